/*
 * Runs the editor's small modal dialogs and stores what the user picked in the editor record or
 * the caller's variables. Controls live in one static record, and constant item arrays point into
 * it. A run opens a window, draws the items and returns a result code, which the callers compare
 * with the array index of the list, input line or OK button. List boxes fetch their rows through
 * count and text functions, two of which share one text buffer. The exported commands then redraw
 * the status field or pattern view that depends on the new value.
 */
#include "editor/choosers.h"

#include <cstdio>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "ui/parse_number.h"
#include "module/module.h"
#include "platform/program_state.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

namespace {

constexpr uint16_t TOPIC = HELP_DIALOGS;
constexpr const char* CANCEL_HELP = "Cancel dialog window without action";

// The window object lives until the function returns, so the dialog is drawn and run while the
// window is open. The result is a position in the dialog's item array, so callers compare it with
// index_of on that same array.
uint8_t run_in_window(const Dialog& d, int width, int height, const char* title, uint8_t flags) {
  WindowScope window(width, height, title, flags);
  draw_dialog(d);
  uint8_t result = run_dialog(d, 0);
  return result;
}

// Enter on a row ends the dialog with the list itself as the result. That is why callers test for
// the list as well as for the OK button.
ListAnswer accept_list(uint16_t) { return ListAnswer::ACCEPT; }
ListAnswer list_ignores_key(uint16_t, uint8_t) { return ListAnswer::STAY; }

// These are declared ahead because the control initialisers below take their addresses, while
// their bodies need the finished choosers object.
uint16_t sample_count();
const char* sample_text(uint16_t i);
ListAnswer sound_sample_key(uint16_t i, uint8_t key);
uint8_t play_highlighted_sample();
uint16_t command_count();
const char* command_text(uint16_t i);
uint16_t note_count();
const char* note_text(uint16_t i);

// The dialogs' controls and what they edit.
struct Choosers {
  // Shared by the sample and note lists: a returned row text lasts only until the next row is
  // formatted, so it must be used before another is asked for.
  char item_text[48] = {};  // what the lists' text functions hand out

  // Rows count from 0 and samples from 1, so each use of the selected row as a sample number adds
  // 1.
  ListBox sample_list = {.x = 2, .y = 1, .label = "instruments (samples)", .hot = 0, .width = 28, .height = 10,
                         .count_fn = &sample_count, .text_fn = &sample_text, .on_enter = &accept_list,
                         .on_key = &sound_sample_key, .help_line = "Select instrument from instrument list",
                         .help_topic = TOPIC};
  Button sample_ok = {.x = 36, .y = 2, .text = "   OK   ", .hot = 3, .help_line = "Use selected instrument",
                      .help_topic = TOPIC};
  Button sample_play = {.x = 36, .y = 4, .text = "  Play  ", .hot = 2, .action = &play_highlighted_sample,
                        .help_line = "Play selected instrument", .help_topic = TOPIC};
  Button sample_cancel = {.x = 36, .y = 7, .text = " Cancel ", .hot = 1, .help_line = CANCEL_HELP,
                          .help_topic = TOPIC};

  bool command_none_allowed = false;
  ListBox command_list = {.x = 2, .y = 1, .label = "commands", .hot = 0, .width = 20, .height = 11,
                          .count_fn = &command_count, .text_fn = &command_text, .on_enter = &accept_list,
                          .on_key = &list_ignores_key, .help_line = "Select command", .help_topic = TOPIC};
  Button command_ok = {.x = 28, .y = 2, .text = "   OK   ", .hot = 3, .help_line = "Use selected command",
                       .help_topic = TOPIC};
  Button command_cancel = {.x = 28, .y = 4, .text = " Cancel ", .hot = 1, .help_line = CANCEL_HELP,
                           .help_topic = TOPIC};

  ListBox note_list = {.x = 2, .y = 1, .label = "notes", .hot = 0, .width = 11, .height = 10, .count_fn = &note_count,
                       .text_fn = &note_text, .on_enter = &accept_list, .on_key = &list_ignores_key,
                       .help_line = "Select note to be placed at cursor", .help_topic = TOPIC};
  Button note_ok = {.x = 19, .y = 2, .text = "   OK   ", .hot = 3, .help_line = "Accept selected note",
                    .help_topic = TOPIC};
  Button note_cancel = {.x = 19, .y = 4, .text = " Cancel ", .hot = 1, .help_line = CANCEL_HELP, .help_topic = TOPIC};

  // Three digits and the terminating NUL. The largest parameter, 255, just fits, and the input
  // line's max_length of 3 must stay one below this size.
  char parameter_text[4] = {};
  InputLine parameter_input = {.x = 2, .y = 1, .label = "active commnad parameter:", .hot = 0, .field_x = 30,
                               .field_y = 1, .buffer = parameter_text, .max_length = 3,
                               .help_line = "Enter command parameter used with default command", .help_topic = TOPIC};
  Button parameter_ok = {.x = 7, .y = 3, .text = "   OK   ", .hot = 3, .help_line = "Accept this parameter",
                         .help_topic = TOPIC};
  Button parameter_cancel = {.x = 20, .y = 3, .text = " Cancel ", .hot = 1, .help_line = CANCEL_HELP,
                             .help_topic = TOPIC};

  // The typed text stays in the editor record, for the next go to.
  InputLine goto_input = {.x = 2, .y = 1, .label = "enter pattern number:", .hot = 0, .field_x = 24, .field_y = 1,
                          .buffer = editor.goto_text, .max_length = 3,
                          .help_line = "Enter number of pattern where to want to jump", .help_topic = TOPIC};
  Button goto_ok = {.x = 12, .y = 3, .text = "   OK   ", .hot = 3, .help_line = "continue...", .help_topic = TOPIC};
};
// The item arrays below hold addresses of this object's members. It has static storage, so those
// addresses are compile-time constants and stay valid for the whole run.
Choosers choosers;
const ProgramStateRecord choosers_record{"choosers", StateLayer::FEATURES, [] { reset_record(choosers); }};

// ---------------------------------------------------------------- Choose Sample

uint16_t sample_count() { return SAMPLE_COUNT; }
// Row 0 reads "01: " and the name of samples[0]. The modulo keeps the array index in range
// whatever row is asked for.
const char* sample_text(uint16_t i) {
  std::snprintf(choosers.item_text, sizeof choosers.item_text, "%.2d: %s", i + 1,
                the_module.samples[i % SAMPLE_COUNT].name);
  return choosers.item_text;
}

// Lets the user try a sample while browsing: a note key sounds on the cursor's track with the
// highlighted row's sample, without a command. The dialog stays open whether or not the key was a
// note.
ListAnswer sound_sample_key(uint16_t i, uint8_t key) {
  uint8_t semitone, octave;
  if (lookup_note_key(key, &semitone, &octave, last_key_scan(key)))
    play_cell(editor.cursor_track, semitone, octave, static_cast<uint8_t>(i + 1), 0, 0);
  return ListAnswer::STAY;
}

// Plays semitone 0 of the base octave with the highlighted sample; row 4, for example, plays
// sample 5. The pattern being edited is not touched.
uint8_t play_highlighted_sample() {
  play_cell(editor.cursor_track, 0, editor.base_octave, static_cast<uint8_t>(choosers.sample_list.selected + 1),
            0, 0);
  return CTRL_BACK;
}

// The order here sets the result codes: list 0, OK 1, Play 2, Cancel 3. choose_sample looks its
// codes up with index_of, so reordering needs no change there.
constexpr DialogItem SAMPLE_ITEMS[] = {&choosers.sample_list, &choosers.sample_ok, &choosers.sample_play,
                                       &choosers.sample_cancel};
const Dialog SAMPLE_DIALOG{SAMPLE_ITEMS};

// ---------------------------------------------------------------- Choose Command

uint16_t command_count() { return choosers.command_none_allowed ? 17 : 16; }
const char* command_text(uint16_t i) { return i < 16 ? EFFECTS[i].long_name : "<none>"; }

constexpr DialogItem COMMAND_ITEMS[] = {&choosers.command_list, &choosers.command_ok, &choosers.command_cancel};
const Dialog COMMAND_DIALOG{COMMAND_ITEMS};

// ---------------------------------------------------------------- Choose Note

uint8_t note_octave(uint16_t i) { return static_cast<uint8_t>((editor.base_octave + i / 12) % 10); }

// Two octaves of twelve semitones, beginning at the base octave.
uint16_t note_count() { return 24; }
// With base octave 2, row 0 shows octave 2 and row 12 octave 3. With base octave 9 the second half
// wraps to octave 0, since note_octave keeps a single digit.
const char* note_text(uint16_t i) {
  std::snprintf(choosers.item_text, sizeof choosers.item_text, "   %s%d", NOTE_NAMES[i % 12], note_octave(i));
  return choosers.item_text;
}

constexpr DialogItem NOTE_ITEMS[] = {&choosers.note_list, &choosers.note_ok, &choosers.note_cancel};
const Dialog NOTE_DIALOG{NOTE_ITEMS};

// ---------------------------------------------------------------- parameter, go to

constexpr DialogItem PARAMETER_ITEMS[] = {&choosers.parameter_input, &choosers.parameter_ok,
                                          &choosers.parameter_cancel};
const Dialog PARAMETER_DIALOG{PARAMETER_ITEMS};

constexpr DialogItem GOTO_ITEMS[] = {&choosers.goto_input, &choosers.goto_ok};
const Dialog GOTO_DIALOG{GOTO_ITEMS};

}  // namespace

// On false the caller's variable is untouched, so callers can pass a live field directly and skip
// their redraw or commit.
bool choose_sample(uint8_t* sample, const char* title) {
  uint8_t r = run_in_window(SAMPLE_DIALOG, 46, 15, title, WINDOW_DIALOG);
  if (r != index_of(SAMPLE_ITEMS, &choosers.sample_list) && r != index_of(SAMPLE_ITEMS, &choosers.sample_ok))
    return false;
  *sample = static_cast<uint8_t>(choosers.sample_list.selected % SAMPLE_COUNT + 1);
  return true;
}

void choose_command(uint8_t* command, const char* title, bool allow_none) {
  // Must come before the window is drawn, because the list asks command_count for its length.
  choosers.command_none_allowed = allow_none;
  uint8_t r = run_in_window(COMMAND_DIALOG, 38, 16, title, WINDOW_DIALOG);
  if (r != index_of(COMMAND_ITEMS, &choosers.command_list) && r != index_of(COMMAND_ITEMS, &choosers.command_ok))
    return;
  const uint16_t chosen = choosers.command_list.selected;
  *command = chosen < 16 ? static_cast<uint8_t>(chosen) : NO_COMMAND;
}

// The three outputs are written together or not at all, so a cell never gets a semitone without
// its octave.
void choose_note(uint8_t* semitone, uint8_t* octave, uint8_t* has_note) {
  uint8_t r = run_in_window(NOTE_DIALOG, 29, 15, "Choose Note", WINDOW_DIALOG);
  if (r != index_of(NOTE_ITEMS, &choosers.note_list) && r != index_of(NOTE_ITEMS, &choosers.note_ok)) return;
  const uint16_t chosen = choosers.note_list.selected;
  // With base octave 2, row 13 gives semitone 1 and octave 3, tested below as code 3 * 16 + 1 =
  // 49.
  uint8_t s = static_cast<uint8_t>(chosen % 12), o = note_octave(chosen);
  // Notes the period table cannot hold (C#7, for one) are refused, as the
  // note keys refuse them: the pattern keeps what it shows.
  if (note_index_of_code(static_cast<uint8_t>(o * 16 + s)) < 0) return;
  *semitone = s;
  *octave = o;
  *has_note = 1;
}

void choose_active_sample() {
  if (choose_sample(&editor.active_sample, "Choose Active Sample")) draw_active_sample();
}

// choose_command does not report whether a choice was made, so the field is redrawn each time;
// after a cancel it shows the same value again.
void choose_active_command() {
  choose_command(&editor.active_command, "Choose Actice Command", true);
  draw_active_command();
}

// The input starts with the present value in decimal, although the status panel shows it in hex:
// 64 here is 40h there.
void set_active_parameter() {
  std::snprintf(choosers.parameter_text, sizeof choosers.parameter_text, "%d", editor.active_parameter);
  uint8_t r = run_in_window(PARAMETER_DIALOG, 37, 5, "Active Command Parameter", WINDOW_DIALOG);
  if (r == index_of(PARAMETER_ITEMS, &choosers.parameter_input) ||
      r == index_of(PARAMETER_ITEMS, &choosers.parameter_ok)) {
    // Only the low byte is kept, so an entry of 300 becomes 44.
    editor.active_parameter = static_cast<uint8_t>(parse_number(choosers.parameter_text) & 0xFF);
    draw_active_parameter();
  }
}

void new_pattern() {
  if (the_module.pattern_count >= MAX_PATTERNS) {
    message_box("Warning", "You can use only 128 patterns");
    return;
  }
  // The count is also the index of the first free slot: with three patterns, slot 3 is allocated.
  // The count goes up only after success, so a failed allocation leaves the module as it was.
  if (allocate_pattern(the_module.pattern_count) != MemoryResult::OK) {
    message_box("Error", "There's no memory to allocate new pattern");
    return;
  }
  ++the_module.pattern_count;
  draw_pattern_field();
  char text[64];
  std::snprintf(text, sizeof text, "New pattern created. Number of patterns = %d",
                the_module.pattern_count);
  message_box("Info", text);
  mark_changed();
}

void goto_pattern() {
  uint8_t r = run_in_window(GOTO_DIALOG, 31, 5, "goto pattern", WINDOW_SHADOW | WINDOW_CLOSE_BOX);
  if (r == index_of(GOTO_ITEMS, &choosers.goto_input) || r == index_of(GOTO_ITEMS, &choosers.goto_ok))
    editor.goto_target = static_cast<uint8_t>(parse_number(editor.goto_text) & 0xFF);
  // Pattern numbers count from 0, so with five patterns an entry of 9 becomes 4. An empty module
  // gives 0, where a plain count - 1 would wrap to 255 in the byte.
  if (editor.goto_target >= the_module.pattern_count)
    editor.goto_target = static_cast<uint8_t>(the_module.pattern_count ? the_module.pattern_count - 1 : 0);
  editor.current_pattern = editor.goto_target;
  // Drawing reads the decoded view, so decoding comes first. The cursor is put back last because
  // redrawing the tracks paints over it.
  decode_pattern(editor.current_pattern);
  draw_track_area();
  show_cursor();
  draw_pattern_field();
}

}  // namespace kv
