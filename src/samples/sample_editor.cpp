/*
 * Two modal windows edit the module's sample slots in place: one works on the stored values of a
 * slot, the other moves its loop, volume and tuning with sliders and lists. Controls and callbacks
 * share one state record, and the callbacks find their sample through the slot number kept there.
 * Typed values pass through the rule functions near the end, are written to the slot, and go to
 * the player when something really changed. Actions that open another window take a copy of the
 * slot first and compare afterwards to decide whether there is unsaved work. Modify Sample writes
 * live, so its Cancel button restores values from a copy taken at opening.
 */
#include "samples/sample_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "samples/sample_dialogs.h"
#include "samples/sample_view.h"
#include "samples/waveform.h"
#include "ui/parse_number.h"
#include "ui/ui.h"

namespace kv {

namespace {

constexpr uint16_t T = HELP_DIALOGS;
// Both the width of the bar in cells and the highest slider position, so positions run from 0 to
// 70 inclusive.
constexpr int SLIDER_POSITIONS = 70;

// Callbacks of the controls below.
uint16_t sample_count();
const char* sample_text(uint16_t i);
void on_sample_change(uint16_t i);
ListAnswer on_sample_enter(uint16_t);
ListAnswer on_sample_key(uint16_t, uint8_t key);
void on_name_exit(KeyCode);
void on_volume_exit(KeyCode);
void on_loop_start_exit(KeyCode);
void on_loop_length_exit(KeyCode);
void on_tune_exit(KeyCode);
uint8_t play_button();
uint8_t load_button();
uint8_t save_button();
uint8_t delete_button();
uint8_t modify_button();
void on_start_slider(uint8_t p);
void on_end_slider(uint8_t p);
uint16_t volume_count();
const char* volume_text_of(uint16_t i);
uint16_t tune_count();
const char* tune_text_of(uint16_t i);
ListAnswer on_volume_enter(uint16_t i);
ListAnswer on_tune_enter(uint16_t i);
ListAnswer on_modify_key(uint16_t, uint8_t key);
uint8_t modify_play();
uint8_t modify_quiet();
uint8_t modify_cancel();
bool edit_window_key(KeyCode key);
bool modify_window_key(KeyCode key);

// Edit Samples and Modify Sample: the slot each works on, the texts the
// fields edit, and the controls.
struct SampleEditorWindows {
  uint8_t edit_slot = 0;  // the slot the Edit Samples list has selected
  // Shared by every row of the samples list: each call of sample_text overwrites it.
  char list_line[40] = {};
  char name_text[SAMPLE_NAME_CHARS + 1] = {};
  // Room for three characters and the terminator, as in "40h"; max_length of the field must stay
  // one below the array size.
  char volume_text[4] = {};
  // Five characters and the terminator, enough for the largest 16-bit value, "ffffh".
  char loop_start_text[6] = {};
  char loop_length_text[6] = {};
  char tune_text[3] = {};

  ListBox samples_list = {.x = 1, .y = 1, .label = "samples", .hot = 1, .width = 28, .height = 10,
                          .count_fn = sample_count, .text_fn = sample_text, .on_change = on_sample_change,
                          .on_enter = on_sample_enter, .on_key = on_sample_key, .help_line = "Select sample",
                          .help_topic = T};
  InputLine name_field = {.x = 35, .y = 1, .label = "name:", .hot = 0, .field_x = 41, .field_y = 1,
                          .buffer = name_text, .max_length = SAMPLE_NAME_CHARS, .on_exit = on_name_exit,
                          .help_line = "Change name of sample", .help_topic = T};
  InputLine volume_field = {.x = 35, .y = 5, .label = "volume:", .hot = 0, .field_x = 43, .field_y = 5,
                            .buffer = volume_text, .max_length = 3, .on_exit = on_volume_exit,
                            .help_line = "Enter default volume of sample", .help_topic = T};
  InputLine loop_start_field = {.x = 35, .y = 7, .label = "loops :", .hot = 1, .field_x = 43, .field_y = 7,
                                .buffer = loop_start_text, .max_length = 5, .on_exit = on_loop_start_exit,
                                .help_line = "Enter loop start position in sample", .help_topic = T};
  InputLine loop_length_field = {.x = 35, .y = 9, .label = "loope :", .hot = 4, .field_x = 43, .field_y = 9,
                                 .buffer = loop_length_text, .max_length = 5, .on_exit = on_loop_length_exit,
                                 .help_line = "Enter loop end position in sample", .help_topic = T};
  InputLine tune_field = {.x = 35, .y = 11, .label = "f.tune:", .hot = 0, .field_x = 43, .field_y = 11,
                          .buffer = tune_text, .max_length = 2, .on_exit = on_tune_exit,
                          .help_line = "Enter tine tuning value <-8 ; +7>", .help_topic = T};
  Button play_b = {.x = 52, .y = 3, .text = "   Play   ", .hot = 3, .action = play_button,
                   .help_line = "Play selected sample", .help_topic = T};
  Button load_b = {.x = 52, .y = 5, .text = "   Load   ", .hot = 3, .action = load_button,
                   .help_line = "Load selected sample from disk", .help_topic = T};
  Button save_b = {.x = 52, .y = 7, .text = "   Save   ", .hot = 3, .action = save_button,
                   .help_line = "Save selected sample to disk", .help_topic = T};
  Button delete_b = {.x = 52, .y = 9, .text = "  Delete  ", .hot = 2, .action = delete_button,
                     .help_line = "Remove selected sample", .help_topic = T};
  Button modify_b = {.x = 52, .y = 11, .text = "  Modify  ", .hot = 2, .action = modify_button,
                     .help_line = "Userfiendly modification of sample", .help_topic = T};
  // Needs no action: the fields have stored their values through their exit callbacks, so nothing
  // is left to write.
  Button ok_b = {.x = 52, .y = 13, .text = "    OK    ", .hot = 5, .help_line = "Userfiendly modification of sample",
                 .help_topic = T};

  // Modify Sample.
  uint8_t modify_slot = 0;
  // Slider positions, not sample positions. They are derived from the slot by loop_slider_position
  // and have to be computed again whenever the sample's length changes.
  uint8_t start_position = 0, end_position = 0;
  // The slot as modify_sample found it. Cancel takes volume, fine tune and loop from here; name
  // and sample data are not put back.
  SampleSlot remembered{};
  // Filled by modify_sample before the lists are drawn: "00" to "63" here, "-8" to " 7" in
  // tune_lines.
  char volume_lines[64][4] = {};
  char tune_lines[16][4] = {};

  Slider start_slider = {.x = 1, .y = 2, .bar_x = 1, .bar_y = 2, .length = SLIDER_POSITIONS,
                         .value = &start_position, .on_change = on_start_slider,
                         .help_line = "Start of sample looping", .help_topic = T};
  Slider end_slider = {.x = 1, .y = 4, .bar_x = 1, .bar_y = 4, .length = SLIDER_POSITIONS, .value = &end_position,
                       .on_change = on_end_slider, .help_line = "End of sample looping", .help_topic = T};
  ListBox volume_list = {.x = 1, .y = 7, .label = "volume:", .hot = 0, .width = 5, .height = 3,
                         .count_fn = volume_count, .text_fn = volume_text_of, .on_enter = on_volume_enter,
                         .on_key = on_modify_key, .help_line = "Enter volume of sample", .help_topic = T};
  ListBox tune_list = {.x = 15, .y = 7, .label = "fine tune:", .hot = 0, .width = 5, .height = 3,
                       .count_fn = tune_count, .text_fn = tune_text_of, .on_enter = on_tune_enter,
                       .on_key = on_modify_key, .help_line = "Enter fine tuning value", .help_topic = T};
  Button modify_play_b = {.x = 31, .y = 13, .text = "  Play  ", .hot = 2, .action = modify_play,
                          .help_line = "Play edited sample", .help_topic = T};
  Button modify_quiet_b = {.x = 41, .y = 13, .text = " Quiet ", .hot = 1, .action = modify_quiet,
                           .help_line = "Stop playing", .help_topic = T};
  Button modify_cancel_b = {.x = 50, .y = 13, .text = " Cancel ", .hot = 1, .action = modify_cancel,
                            .help_line = "Cancel changes", .help_topic = T};
  // Without an action, since every change is already in the slot by the time OK is pressed.
  Button modify_ok_b = {.x = 60, .y = 13, .text = "   OK   ", .hot = 3, .help_line = "Accespt changes",
                        .help_topic = T};
  // The waveform in the bar between the sliders.
  PictureArea bar_picture;
};
// The callbacks get no context argument, so they reach their state through this one object. The
// controls inside it also point at its own text buffers and positions, so a copy would still edit
// the original's.
SampleEditorWindows sample_editor;
const ProgramStateRecord sample_editor_record{"sample editor", StateLayer::FEATURES,
                                              [] { reset_record(sample_editor); }};

constexpr DialogItem EDIT_ITEMS[] = {&sample_editor.samples_list,      &sample_editor.name_field,
                                     &sample_editor.volume_field,      &sample_editor.loop_start_field,
                                     &sample_editor.loop_length_field, &sample_editor.tune_field,
                                     &sample_editor.play_b,            &sample_editor.load_b,
                                     &sample_editor.save_b,            &sample_editor.delete_b,
                                     &sample_editor.modify_b,          &sample_editor.ok_b};
const Dialog EDIT_DIALOG{EDIT_ITEMS, edit_window_key};

constexpr DialogItem MODIFY_ITEMS[] = {&sample_editor.start_slider,    &sample_editor.end_slider,
                                       &sample_editor.volume_list,     &sample_editor.tune_list,
                                       &sample_editor.modify_play_b,   &sample_editor.modify_quiet_b,
                                       &sample_editor.modify_cancel_b, &sample_editor.modify_ok_b};
const Dialog MODIFY_DIALOG{MODIFY_ITEMS, modify_window_key};

// Gives the live slot, unchecked: s must be below SAMPLE_COUNT. on_sample_change clamps edit_slot
// and modify_sample refuses a larger number, which keeps the callbacks within range.
SampleSlot& slot_of(uint8_t s) { return the_module.samples[s]; }

// For changes that are final. The Modify Sample callbacks call player_set_sample alone and leave
// the unsaved mark to after_window, because Cancel may still take the change back.
void changed(uint8_t s) {
  player_set_sample(s);
  mark_changed();
}

void play_at(uint8_t s, uint8_t semitone, uint8_t octave) {
  // Slots count from 0 but the cell is given slot + 1, so slot 4 plays as sample 5. The note goes
  // to the track under the cursor.
  play_cell(editor.cursor_track, semitone, octave, static_cast<uint8_t>(s + 1), 0, 0);
}
void play_at_c(uint8_t s) { play_at(s, 0, editor.base_octave); }

// A piano key plays slot s at its note; other keys do nothing.
void play_note_key(uint8_t s, uint8_t key) {
  uint8_t semitone = 0, octave = 0;
  if (key && lookup_note_key(key, &semitone, &octave, last_key_scan(key))) play_at(s, semitone, octave);
}

// Edit Samples.

uint16_t sample_count() { return SAMPLE_COUNT; }
// The result points into list_line and holds until the next call, so a caller must use one row's
// text before asking for another.
const char* sample_text(uint16_t i) {
  if (i >= SAMPLE_COUNT) return "";
  std::snprintf(sample_editor.list_line, sizeof sample_editor.list_line, "%.2d: %s", i + 1,
                the_module.samples[i].name);
  return sample_editor.list_line;
}

// 64 becomes "40h". The exit callbacks hand this text to parse_number even if nobody typed, so the
// form written here must be one it reads back to the same value.
void hex_text(char* out, size_t size, unsigned v) { std::snprintf(out, size, "%xh", v); }

// The clamp limits the text to two characters, "-8" at the longest, which fits tune_text with its
// terminator. The remainder changes nothing within -8 to 7.
void tune_to_text(int8_t t, char* out, size_t size) {
  std::snprintf(out, size, "%d", std::clamp<int>(t, -8, 7) % 10);
}

void put_info(int x, int y, const char* text) { put_string(x, y, text, ui_colours[COLOUR_INTERIOR]); }

void draw_info_lines() {
  const SampleSlot& x = slot_of(sample_editor.edit_slot);
  char line[32];
  // The trailing blanks wipe the tail of a longer number left by the sample selected before; the
  // same holds for the lines below.
  std::snprintf(line, sizeof line, "size: %xh   ", x.length);
  put_info(35, 3, line);
  put_info(35, 6, "max   :  40h");
  std::snprintf(line, sizeof line, "max   :  %xh   ", x.length);
  put_info(35, 8, line);
  // The longest loop that fits behind the present start, matching set_sample_loop_length: size
  // 1000 and start 700 leave 300. The inner min gives 0 instead of a negative number if the start
  // lies past the end.
  std::snprintf(line, sizeof line, "max   :  %xh   ", static_cast<unsigned>(x.length - std::min(x.loop_start, x.length)));
  put_info(35, 10, line);
  put_info(35, 12, "max   :  <-8;7>");
}

void fill_fields() {
  const SampleSlot& x = slot_of(sample_editor.edit_slot);
  std::memcpy(sample_editor.name_text, x.name, sizeof sample_editor.name_text);
  // Ends the text even if the slot's name has no terminator within its first SAMPLE_NAME_CHARS
  // characters.
  sample_editor.name_text[SAMPLE_NAME_CHARS] = 0;
  hex_text(sample_editor.volume_text, sizeof sample_editor.volume_text, x.volume);
  hex_text(sample_editor.loop_start_text, sizeof sample_editor.loop_start_text, x.loop_start);
  hex_text(sample_editor.loop_length_text, sizeof sample_editor.loop_length_text, x.loop_length);
  tune_to_text(x.finetune, sample_editor.tune_text, sizeof sample_editor.tune_text);
}

// The buffers are filled before the inputs are drawn, since the inputs show the buffers and not
// the slot. This is also how a typed value that a rule has limited is replaced on screen by the
// stored one.
void show_selected() {
  fill_fields();
  SampleEditorWindows& e = sample_editor;
  for (const InputLine* in : {&e.name_field, &e.volume_field, &e.loop_start_field, &e.loop_length_field, &e.tune_field})
    draw_input(*in);
  draw_info_lines();
}

void on_sample_change(uint16_t i) {
  // An index past the end selects the last slot, so later slot_of calls stay inside the sample
  // table.
  sample_editor.edit_slot = static_cast<uint8_t>(std::min<uint16_t>(i, SAMPLE_COUNT - 1));
  show_selected();
}
ListAnswer on_sample_enter(uint16_t) {
  play_at_c(sample_editor.edit_slot);
  return ListAnswer::STAY;
}
ListAnswer on_sample_key(uint16_t, uint8_t key) {
  play_note_key(sample_editor.edit_slot, key);
  return ListAnswer::STAY;
}

// A value whose rules ran: the fields show what is stored; a real change
// reaches the player and counts as unsaved work.
void after_rule(const SampleSlot& before) {
  const SampleSlot& x = slot_of(sample_editor.edit_slot);
  // Stored values are compared, not typed text, so passing through a field without editing it
  // leaves the module unmarked. All four are checked because one rule can alter two of them: a
  // later loop start may shorten the loop.
  if (x.volume != before.volume || x.finetune != before.finetune || x.loop_start != before.loop_start ||
      x.loop_length != before.loop_length)
    changed(sample_editor.edit_slot);
  show_selected();
}

void on_name_exit(KeyCode) {
  SampleSlot& x = slot_of(sample_editor.edit_slot);
  // An unchanged name returns here, before the module is marked as changed.
  if (std::strncmp(sample_editor.name_text, x.name, SAMPLE_NAME_CHARS) == 0) return;
  // Clearing the whole array first leaves no remains of a longer old name behind the new one, and
  // same_slot compares the array byte by byte.
  std::memset(x.name, 0, sizeof x.name);
  std::memcpy(x.name, sample_editor.name_text, strnlen(sample_editor.name_text, SAMPLE_NAME_CHARS));
  // The list row contains the name and must follow it. The player is not told, as no playing value
  // has changed.
  redraw_list(sample_editor.samples_list, false);
  mark_changed();
}
void on_volume_exit(KeyCode) {
  // Has to be a copy: slot_of returns a reference, and through a reference after_rule would
  // compare the slot with itself and find no change.
  const SampleSlot before = slot_of(sample_editor.edit_slot);
  set_sample_volume(sample_editor.edit_slot, parse_number(sample_editor.volume_text));
  after_rule(before);
}
void on_loop_start_exit(KeyCode) {
  const SampleSlot before = slot_of(sample_editor.edit_slot);
  set_sample_loop_start(sample_editor.edit_slot, parse_number(sample_editor.loop_start_text));
  after_rule(before);
}
void on_loop_length_exit(KeyCode) {
  const SampleSlot before = slot_of(sample_editor.edit_slot);
  // The number counts words from the loop start; it is stored as a length, not as a position in
  // the sample.
  set_sample_loop_length(sample_editor.edit_slot, parse_number(sample_editor.loop_length_text));
  after_rule(before);
}
void on_tune_exit(KeyCode) {
  const SampleSlot before = slot_of(sample_editor.edit_slot);
  // Stored directly because parse_fine_tune already limits its result to -8 to 7; text that is not
  // a number gives 0.
  slot_of(sample_editor.edit_slot).finetune = parse_fine_tune(sample_editor.tune_text);
  after_rule(before);
}

// The sample data is not compared byte by byte. block1, allocated and data_stamp stand in for it,
// so an edit that keeps the length must alter one of these to be noticed by after_window.
bool same_slot(const SampleSlot& a, const SampleSlot& b) {
  return std::memcmp(a.name, b.name, sizeof a.name) == 0 && a.length == b.length && a.volume == b.volume &&
         a.finetune == b.finetune && a.loop_start == b.loop_start && a.loop_length == b.loop_length &&
         a.block1 == b.block1 && a.allocated == b.allocated && a.data_stamp == b.data_stamp;
}

// After a window on top: the list and fields from the slot; a changed
// slot is handed to the player and counts as unsaved work.
void after_window(const SampleSlot& before) {
  if (!same_slot(before, slot_of(sample_editor.edit_slot))) changed(sample_editor.edit_slot);
  redraw_list(sample_editor.samples_list, false);
  show_selected();
}

uint8_t play_button() {
  play_at_c(sample_editor.edit_slot);
  return CTRL_BACK;
}
uint8_t load_button() {
  const SampleSlot before = slot_of(sample_editor.edit_slot);
  // The result is not needed: after_window compares the slot itself and so learns whether anything
  // was loaded.
  load_sample_window("LOAD SAMPLE", sample_editor.edit_slot);
  after_window(before);
  return CTRL_BACK;
}
uint8_t save_button() {
  save_sample_window("SAVE SAMPLE", sample_editor.edit_slot);
  return CTRL_BACK;
}
uint8_t delete_button() {
  // The pointer is tested before the flag. With no pointer or a cleared flag, the sample is
  // deleted without a question.
  if (sample_links.confirm_delete && *sample_links.confirm_delete &&
      !confirm_yes_no("Warning", "Do you really want to delete this sample"))
    return CTRL_BACK;
  release_sample(sample_editor.edit_slot);
  // Called without a comparison, so deleting an already empty slot counts as a change too.
  changed(sample_editor.edit_slot);
  redraw_list(sample_editor.samples_list, false);
  show_selected();
  return CTRL_BACK;
}
uint8_t modify_button() {
  // Changes made in Modify Sample reach the player at once but are marked as unsaved in
  // after_window. If Cancel restores every value and the data is untouched, the copies match and
  // the module is not marked.
  const SampleSlot before = slot_of(sample_editor.edit_slot);
  modify_sample(sample_editor.edit_slot);
  after_window(before);
  return CTRL_BACK;
}

// Shows start and end in decimal, while Edit Samples shows start and length in hexadecimal. The
// end is summed in a wider type, so it does not wrap past 65535, and the padding to six columns
// erases longer old numbers.
void draw_loop_numbers() {
  const SampleSlot& x = slot_of(sample_editor.modify_slot);
  char line[16];
  std::snprintf(line, sizeof line, "%-6d", x.loop_start);
  put_info(13, 1, line);
  std::snprintf(line, sizeof line, "%-6u", static_cast<unsigned>(x.loop_start + x.loop_length));
  put_info(13, 5, line);
}

// The bar's waveform, the loop part in its own colour; without a picture
// (an empty sample, -NCHARS, a terminal without UTF-8) the bar keeps its
// text.
void draw_bar_picture() {
  SampleEditorWindows& e = sample_editor;
  const SampleSlot& x = slot_of(e.modify_slot);
  const SampleBytes bytes = sample_bytes(x);
  const uint8_t attr = ui_colours[COLOUR_SLIDER];
  if (!e.bar_picture.is_open()) {
    if (bytes.count == 0 || !pictures_shown()) return;
    // The picture is placed in screen cells, hence the window's origin is added, while fill_rect
    // below takes window coordinates. The bar's text is blanked after a successful open, so a
    // failed one leaves it readable.
    if (!e.bar_picture.open(ui_screen.origin_x + 1, ui_screen.origin_y + 3, SLIDER_POSITIONS, 1)) return;
    fill_rect(1, 3, SLIDER_POSITIONS, 1, PICTURE_BLANK, attr);
  }
  PictureArea& a = e.bar_picture;
  a.clear();
  draw_waveform(a, bytes, 0, bytes.count, 0, 0, a.dots_wide(), a.dots_high());
  const uint8_t wave = attr & 0x0F;
  // Picks a second colour that differs from the wave's: 4, or 1 if the wave already has 4.
  const uint8_t loop = wave == 4 ? 1 : 4;
  const bool loops = sample_loops(x);
  // Loop points count 16-bit words and the waveform counts bytes, so both are doubled, in 32 bits
  // because 65535 * 2 does not fit in 16.
  const uint32_t loop_from = uint32_t{x.loop_start} * 2, loop_to = (uint32_t{x.loop_start} + x.loop_length) * 2;
  for (int c = 0; c < SLIDER_POSITIONS; ++c) {
    // The byte at the middle of cell c decides its colour. With 1400 bytes, cell 0 stands for byte
    // 10 and cell 69 for byte 1390; a loop over bytes 700 to 1399 starts colouring at cell 35
    // (byte 710), not cell 34 (byte 690).
    const uint32_t middle = static_cast<uint32_t>((uint64_t{bytes.count} * (2 * c + 1)) / (2 * SLIDER_POSITIONS));
    a.colour(c, 0, loops && middle >= loop_from && middle < loop_to ? loop : wave);
  }
  a.show();
}

void draw_volume_value() {
  char line[8];
  std::snprintf(line, sizeof line, "%.02d", slot_of(sample_editor.modify_slot).volume);
  put_info(9, 7, line);
}
void draw_tune_value() {
  // Clamped because it indexes tune_lines: -8 is entry 0, -3 is entry 5 and 7 is entry 15.
  const int t = std::clamp<int>(slot_of(sample_editor.modify_slot).finetune, -8, 7);
  char line[8];
  std::snprintf(line, sizeof line, "%s ", sample_editor.tune_lines[t + 8]);
  put_info(26, 7, line);
}

void on_start_slider(uint8_t p) {
  SampleSlot& x = slot_of(sample_editor.modify_slot);
  // Past the end slider the loop would end before it starts: nothing is stored.
  if (sample_editor.end_position < p) return;
  // The loop end stays where it is and the length absorbs the move. In a 1000-word sample with
  // start 100 and length 400, position 10 gives start 140 and length 360. Limiting the start to
  // the end keeps the subtraction from going below zero.
  const uint32_t end = uint32_t{x.loop_start} + x.loop_length;
  const uint16_t start = std::min<uint32_t>(loop_point_of_position(x.length, p), end);
  x.loop_start = start;
  x.loop_length = static_cast<uint16_t>(end - start);
  draw_loop_numbers();
  draw_bar_picture();
  player_set_sample(sample_editor.modify_slot);
}

void on_end_slider(uint8_t p) {
  if (p < sample_editor.start_position) return;
  SampleSlot& x = slot_of(sample_editor.modify_slot);
  const uint16_t end = loop_point_of_position(x.length, p);
  // Here the start stays and the length follows the slider. An end at or before the start gives an
  // empty loop rather than a wrapped 16-bit length.
  x.loop_length = static_cast<uint16_t>(end > x.loop_start ? end - x.loop_start : 0);
  draw_loop_numbers();
  draw_bar_picture();
  player_set_sample(sample_editor.modify_slot);
}

uint16_t volume_count() { return 64; }
const char* volume_text_of(uint16_t i) { return i < 64 ? sample_editor.volume_lines[i] : ""; }
uint16_t tune_count() { return 16; }
const char* tune_text_of(uint16_t i) { return i < 16 ? sample_editor.tune_lines[i] : ""; }

ListAnswer on_volume_enter(uint16_t i) {
  slot_of(sample_editor.modify_slot).volume = static_cast<uint8_t>(std::min<uint16_t>(i, 63));
  // The player gets the new value before the test note, so that the note is heard with it.
  player_set_sample(sample_editor.modify_slot);
  draw_volume_value();
  play_at_c(sample_editor.modify_slot);
  return ListAnswer::STAY;
}
ListAnswer on_tune_enter(uint16_t i) {
  // Entry 0 is -8, entry 8 is 0 and entry 15 is +7, the same order in which modify_sample fills
  // tune_lines.
  slot_of(sample_editor.modify_slot).finetune = static_cast<int8_t>(std::min<uint16_t>(i, 15) - 8);
  player_set_sample(sample_editor.modify_slot);
  draw_tune_value();
  play_at_c(sample_editor.modify_slot);
  return ListAnswer::STAY;
}
ListAnswer on_modify_key(uint16_t, uint8_t key) {
  play_note_key(sample_editor.modify_slot, key);
  return ListAnswer::STAY;
}

uint8_t modify_play() {
  play_at_c(sample_editor.modify_slot);
  return CTRL_BACK;
}
uint8_t modify_quiet() {
  stop_playing();
  return CTRL_BACK;
}
uint8_t modify_cancel() {
  SampleSlot& x = slot_of(sample_editor.modify_slot);
  x.volume = sample_editor.remembered.volume;
  x.finetune = sample_editor.remembered.finetune;
  // Within the sample as it is now: the sample view may have shortened it.
  set_sample_loop_start(sample_editor.modify_slot, sample_editor.remembered.loop_start);
  // Must follow the start, since the permitted length depends on it. In a 1000-word sample now
  // looping 800 + 200, restoring 100 + 400 with the length first would cut it to 200, and the
  // later start would not bring it back.
  set_sample_loop_length(sample_editor.modify_slot, sample_editor.remembered.loop_length);
  player_set_sample(sample_editor.modify_slot);
  // The other buttons here answer CTRL_BACK and leave the window open; this one ends the dialog.
  return CTRL_ACCEPT;
}

// Alt-W, which no control of either window has as its hot letter: the
// sample view of the selected sample.
bool edit_window_key(KeyCode key) {
  // False leaves the key to the dialog; true below reports it as handled.
  if (hot_letter_of_key(key) != 'W') return false;
  const SampleSlot before = slot_of(sample_editor.edit_slot);
  sample_view(sample_editor.edit_slot);
  after_window(before);
  return true;
}

bool modify_window_key(KeyCode key) {
  if (hot_letter_of_key(key) != 'W') return false;
  SampleEditorWindows& e = sample_editor;
  sample_view(e.modify_slot);
  // The sample may be another length now: sliders, numbers and bar anew.
  const SampleSlot& x = slot_of(e.modify_slot);
  e.start_position = loop_slider_position(x.length, x.loop_start);
  e.end_position = loop_slider_position(x.length, uint32_t{x.loop_start} + x.loop_length);
  char line[24];
  std::snprintf(line, sizeof line, "size: %-6d", x.length);
  put_info(60, 5, line);
  draw_loop_numbers();
  draw_dialog(MODIFY_DIALOG);
  // The sample view may have emptied the sample while its picture is open. The picture is closed
  // and the bar's text put back, and draw_bar_picture then returns early because there are no
  // bytes to draw.
  if (sample_bytes(x).count == 0 && e.bar_picture.is_open()) {
    e.bar_picture.close();
    fill_rect(1, 3, SLIDER_POSITIONS, 1, ' ', ui_colours[COLOUR_SLIDER]);
    put_string(30, 3, "S A M P L E", ui_colours[COLOUR_SLIDER]);
  }
  draw_bar_picture();
  return true;
}

// A list opened on entry `i`, the entry in view.
void select_in_list(ListBox& lb, uint16_t i) {
  const uint16_t n = lb.count_fn();
  const uint16_t last_top = n > lb.height ? static_cast<uint16_t>(n - lb.height) : 0;
  lb.selected = std::min<uint16_t>(i, static_cast<uint16_t>(n - 1));
  lb.top = std::min(lb.selected, last_top);
  lb.window_row = static_cast<uint16_t>(lb.selected - lb.top);
  redraw_list(lb, false);
}

}  // namespace

uint8_t set_sample_volume(uint8_t s, uint16_t typed) {
  SampleSlot& x = slot_of(s);
  // The low byte is taken first and limited afterwards, so 12Ch becomes 2Ch and not the maximum.
  // Like the two loop rules, this changes the slot alone; telling the player and marking the
  // module is left to the caller.
  x.volume = static_cast<uint8_t>(typed & 0xFF);
  if (x.volume > MAX_SAMPLE_VOLUME) x.volume = MAX_SAMPLE_VOLUME;
  return x.volume;
}

void set_sample_loop_start(uint8_t s, uint16_t typed) {
  SampleSlot& x = slot_of(s);
  x.loop_start = std::min(typed, x.length);
  // Keeps start + length within the sample by shortening the loop. In 1000 words looping 200 +
  // 600, a start of 700 leaves length 300, and a start of 1000 or more becomes 1000 with length 0.
  if (uint32_t{x.loop_start} + x.loop_length > x.length) x.loop_length = static_cast<uint16_t>(x.length - x.loop_start);
}

void set_sample_loop_length(uint8_t s, uint16_t typed) {
  SampleSlot& x = slot_of(s);
  x.loop_length = typed;
  // Used for the subtraction below: a stored start beyond the sample's end then gives length 0
  // instead of wrapping.
  const uint16_t start = std::min(x.loop_start, x.length);
  // The sum is made in 32 bits; in 16 bits, 60000 + 10000 would wrap to 4464 and seem to fit.
  if (uint32_t{x.loop_start} + x.loop_length > x.length) x.loop_length = static_cast<uint16_t>(x.length - start);
}

// Reads one digit after an optional minus sign and limits it to the range: "-9" gives -8 and "9"
// gives 7. Null, an empty text, a lone "-" or any other first character, including "+", gives 0.
int8_t parse_fine_tune(const char* text) {
  if (!text) return 0;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text[0] == '-') return digit(text[1]) ? static_cast<int8_t>(-std::min(text[1] - '0', 8)) : 0;
  if (digit(text[0])) return static_cast<int8_t>(std::min(text[0] - '0', 7));
  return 0;
}

// Rounds down to whole steps. Length 1000 has a step of 14, so word 500 is position 35; word 1000
// would be 71 and is held at 70. A length of 35 has no whole step, and word 10 scales to 20. An
// empty sample gives 0.
uint8_t loop_slider_position(uint16_t length, uint32_t point) {
  if (length == 0) return 0;
  const uint32_t step = length / SLIDER_POSITIONS;
  // Below 70 words a position is less than a word: scale instead of dividing by zero.
  const uint32_t p = step ? point / step : point * SLIDER_POSITIONS / length;
  return static_cast<uint8_t>(std::min<uint32_t>(p, SLIDER_POSITIONS));
}

// The way back from loop_slider_position, with the same step so the two agree: length 35, position
// 20 is word 10 again. Longer samples lose the remainder: in 1000 words, 500 becomes position 35,
// which gives 490. An empty sample gives 0 here without a division by its length.
uint16_t loop_point_of_position(uint16_t length, uint8_t position) {
  const uint32_t step = length / SLIDER_POSITIONS;
  const uint32_t p = std::min<uint32_t>(position, SLIDER_POSITIONS);
  const uint32_t point = step ? step * p : p * length / SLIDER_POSITIONS;
  return static_cast<uint16_t>(std::min<uint32_t>(point, length));
}

void modify_sample(uint8_t s) {
  if (s >= SAMPLE_COUNT) return;
  sample_editor.modify_slot = s;
  SampleSlot& x = slot_of(s);
  // Taken before the dialog runs, as the callbacks write straight into the slot.
  sample_editor.remembered = x;
  sample_editor.start_position = loop_slider_position(x.length, x.loop_start);
  sample_editor.end_position = loop_slider_position(x.length, uint32_t{x.loop_start} + x.loop_length);
  SampleEditorWindows& e = sample_editor;
  for (int i = 0; i < 64; ++i) std::snprintf(e.volume_lines[i], sizeof e.volume_lines[i], "%.02d", i);
  for (int i = 0; i < 16; ++i)
    std::snprintf(e.tune_lines[i], sizeof e.tune_lines[i], i < 8 ? "-%d" : " %d", i < 8 ? 8 - i : i - 8);

  char title[48];
  std::snprintf(title, sizeof title, "Modify Sample #%.2d: %s", s + 1, x.name);
  WindowScope window(72, 15, title);
  put_info(1, 1, "loop start:");
  put_info(1, 5, "loop end  :");
  char line[24];
  std::snprintf(line, sizeof line, "size: %d", x.length);
  put_info(60, 5, line);
  fill_rect(1, 3, SLIDER_POSITIONS, 1, ' ', ui_colours[COLOUR_SLIDER]);
  put_string(30, 3, "S A M P L E", ui_colours[COLOUR_SLIDER]);
  draw_loop_numbers();
  draw_dialog(MODIFY_DIALOG);
  draw_bar_picture();
  // The list ends at 63, so a higher volume opens on the last entry. Opening does not store
  // anything; the slot keeps its volume until Enter is pressed in the list.
  select_in_list(sample_editor.volume_list, std::min<uint8_t>(x.volume, 63));
  select_in_list(sample_editor.tune_list, static_cast<uint16_t>(std::clamp<int>(x.finetune, -8, 7) + 8));
  draw_volume_value();
  draw_tune_value();
  // Closed however the dialog is left (a quit unwinds through here), before its window.
  struct CloseBar {
    ~CloseBar() { sample_editor.bar_picture.close(); }
  } close_bar;
  run_dialog(MODIFY_DIALOG, 0);
}

void edit_samples() {
  sample_editor.edit_slot = 0;
  {
    WindowScope window(66, 15, "Edit Samples");
    // Fills the text buffers before the dialog draws its inputs from them; otherwise they would
    // show what the last opening left.
    fill_fields();
    draw_dialog(EDIT_DIALOG);
    draw_info_lines();
    run_dialog(EDIT_DIALOG, 0);
  }
  // Outside the inner block, so the window has been closed before the desktop's sample display is
  // drawn again with the edited values.
  draw_active_sample();
}

}  // namespace kv
