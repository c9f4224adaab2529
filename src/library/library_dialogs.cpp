/*
 * Runs the Edit Libraries window and its small windows for moving, editing and naming. The
 * selected library and sample live in `libraries`, which the list callbacks update and the button
 * actions read. File work goes through the library functions, and the lists are then redrawn from
 * `libraries`. Playing, and copying to or from a sample file, pass through one scratch slot. A
 * remembered library and sample pair says what that slot holds, so code that fills it with
 * anything else has to forget the pair. edit_libraries sets all this up and must run before the
 * button actions mean anything.
 */
#include "library/library_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/choosers.h"
#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "library/library_files.h"
#include "module/module.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "samples/sample_dialogs.h"
#include "ui/parse_number.h"
#include "ui/ui.h"

namespace kv {

namespace {

constexpr uint16_t T = HELP_DIALOGS;
// Used as .hot by the buttons that have no hot letter; as an index it lies far beyond the end of
// their texts.
constexpr uint8_t NO_HOT = 255;
// The trailing blanks matter: the text is put over a list already drawn, and they overwrite the
// rest of that row.
constexpr const char* NO_LIBRARY_TEXT = "No library          ";
constexpr const char* EMPTY_LIBRARY_TEXT = "Empty library         ";

bool have_library() { return libraries.library_count > 0; }
// Both counts are tested, so a sample count left from an earlier library does not pass for samples
// once no library exists.
bool have_samples() { return have_library() && libraries.sample_count > 0; }

// After this the pair matches no selection, so the next play_library_sample reads its sample from
// the library file again.
void forget_scratch() { libraries.scratch_library = libraries.scratch_sample = NO_LIBRARY_SAMPLE; }

// The scratch slot empty, and the player told so.
void drop_scratch() {
  // The slot is emptied before the player is told, so that the player takes up the empty slot and
  // not the old blocks. Forgetting the pair belongs to it: otherwise a later play would take the
  // empty slot for a sample already read.
  release_sample(SCRATCH_SAMPLE_SLOT);
  player_set_sample(SCRATCH_SAMPLE_SLOT);
  forget_scratch();
}

// The callbacks of the controls below.
uint16_t library_count();
const char* library_text(uint16_t i);
uint16_t sample_count();
const char* sample_text(uint16_t i);
void on_library_change(uint16_t i);
void on_sample_change(uint16_t i);
ListAnswer on_sample_enter(uint16_t);
ListAnswer on_sample_key(uint16_t, uint8_t key);
// A button action answers with CTRL_BACK to stay in its dialog, or with CTRL_ACCEPT or CTRL_CANCEL
// to leave it.
uint8_t move_confirm_button();
uint8_t move_cancel_button();
uint8_t play_button();
uint8_t to_module_button();
uint8_t to_file_button();
uint8_t from_module_button();
uint8_t from_file_button();
uint8_t move_button();
uint8_t delete_button();
uint8_t edit_button();
uint8_t new_library_button();
uint8_t delete_library_button();
uint8_t rename_library_button();

// The controls and field texts of the Edit Libraries window and its small
// windows; the lists keep their places between openings.
struct LibraryWindows {
  ListBox library_list = {.x = 1, .y = 1, .label = "library", .hot = 0, .width = 22, .height = 11,
                          .count_fn = library_count, .text_fn = library_text, .on_change = on_library_change,
                          .help_line = "Select library from list", .help_topic = T};
  ListBox sample_list = {.x = 29, .y = 1, .label = "samples", .hot = 0, .width = 24, .height = 11,
                         .count_fn = sample_count, .text_fn = sample_text, .on_change = on_sample_change,
                         .on_enter = on_sample_enter, .on_key = on_sample_key,
                         .help_line = "Select sample from current library", .help_topic = T};

  // Move Sample To Other Library.
  ListBox target_list = {.x = 1, .y = 1, .label = "library", .hot = 0, .width = 22, .height = 10,
                         .count_fn = library_count, .text_fn = library_text,
                         .help_line = "Select library to move sample to", .help_topic = T};
  Button move_b = {.x = 29, .y = 2, .text = "  Move  ", .hot = 2, .action = move_confirm_button,
                   .help_line = "Move sample to selected library", .help_topic = T};
  Button move_cancel_b = {.x = 29, .y = 4, .text = " Cancel ", .hot = 1, .action = move_cancel_button,
                          .help_line = "Cancel dialog window without action", .help_topic = T};

  // Edit Sample In Library. The volume word in hexadecimal needs five
  // places ("f840h") whenever the fine tune is not 0.
  char edit_name[LIBRARY_SAMPLE_NAME_BYTES + 1] = {};
  char edit_volume[6] = {};
  char edit_loop_start[6] = {};
  char edit_loop_length[6] = {};
  InputLine edit_name_field = {.x = 2, .y = 1, .label = "name:", .hot = 0, .field_x = 11, .field_y = 1,
                               .buffer = edit_name, .max_length = LIBRARY_SAMPLE_NAME_BYTES,
                               .help_line = "Enter new sapmle name", .help_topic = T};
  InputLine edit_volume_field = {.x = 2, .y = 5, .label = "volume:", .hot = 0, .field_x = 11, .field_y = 5,
                                 .buffer = edit_volume, .max_length = 5, .help_line = "Enter default volume of sample",
                                 .help_topic = T};
  InputLine edit_loop_start_field = {.x = 2, .y = 7, .label = "loops: ", .hot = 4, .field_x = 11, .field_y = 7,
                                     .buffer = edit_loop_start, .max_length = 5,
                                     .help_line = "Enter repeat loop start mark in sample", .help_topic = T};
  InputLine edit_loop_length_field = {.x = 2, .y = 9, .label = "loope: ", .hot = 4, .field_x = 11, .field_y = 9,
                                      .buffer = edit_loop_length, .max_length = 5,
                                      .help_line = "Enter repeat loop end mark in sample", .help_topic = T};
  // Write and Cancel have no action of their own: edit_button tells them apart by the item index
  // that run_dialog returns.
  Button edit_write_b = {.x = 9, .y = 11, .text = " Write ", .hot = 1, .help_line = "Write this information to disk",
                         .help_topic = T};
  Button edit_cancel_b = {.x = 19, .y = 11, .text = " Cancel ", .hot = 1,
                          .help_line = "Cancel dialog window without action", .help_topic = T};

  // New Library / Change Library Name.
  char name_text[LIBRARY_NAME_CHARS + 1] = {};
  InputLine name_field = {.x = 2, .y = 1, .label = "enter name:", .hot = 0, .field_x = 14, .field_y = 1,
                          .buffer = name_text, .max_length = LIBRARY_NAME_CHARS,
                          .help_line = "Enter name of new library", .help_topic = T};
  Button name_ok_b = {.x = 8, .y = 3, .text = "   OK   ", .hot = 3, .help_line = "Accept name and create library",
                      .help_topic = T};
  Button name_cancel_b = {.x = 20, .y = 3, .text = " Cancel ", .hot = 1,
                          .help_line = "Do not create library and close dialog window", .help_topic = T};

  // Edit Libraries.
  Button play_b = {.x = 59, .y = 2, .text = "   Play    ", .hot = 3, .action = play_button,
                   .help_line = "Play selected sample", .help_topic = T};
  Button to_module_b = {.x = 59, .y = 4, .text = " LIB->MOD  ", .hot = NO_HOT, .action = to_module_button,
                        .help_line = "Store sample from library to module in memory", .help_topic = T};
  Button to_file_b = {.x = 59, .y = 6, .text = " LIB->FILE ", .hot = NO_HOT, .action = to_file_button,
                      .help_line = "Store sample from library to the file on your disk", .help_topic = T};
  Button from_module_b = {.x = 59, .y = 8, .text = " LIB<-MOD  ", .hot = NO_HOT, .action = from_module_button,
                          .help_line = "Put sample from module into selected library", .help_topic = T};
  Button from_file_b = {.x = 59, .y = 10, .text = " LIB<-FILE ", .hot = NO_HOT, .action = from_file_button,
                        .help_line = "Put sample from disk into selected library", .help_topic = T};
  Button move_sample_b = {.x = 59, .y = 12, .text = "   Move    ", .hot = 3, .action = move_button,
                          .help_line = "Move selected sample from selected library to other library", .help_topic = T};
  Button delete_b = {.x = 59, .y = 14, .text = "  Delete   ", .hot = 2, .action = delete_button,
                     .help_line = "Delete selected sample", .help_topic = T};
  Button edit_b = {.x = 59, .y = 16, .text = "   Edit    ", .hot = 3, .action = edit_button,
                   .help_line = "Change parameters of selected sample (name, volume, loops, loope)", .help_topic = T};
  Button new_library_b = {.x = 1, .y = 16, .text = " NEW LIB ", .hot = 1, .action = new_library_button,
                          .help_line = "Create new library", .help_topic = T};
  Button delete_library_b = {.x = 13, .y = 16, .text = " DELETE LIB ", .hot = NO_HOT, .action = delete_library_button,
                             .help_line = "Delete selected library", .help_topic = T};
  Button rename_library_b = {.x = 28, .y = 16, .text = " NAME OF LIB ", .hot = NO_HOT, .action = rename_library_button,
                             .help_line = "Change name of selected library", .help_topic = T};
  Button ok_b = {.x = 46, .y = 16, .text = "   OK   ", .hot = 3, .help_line = "Accept settings and close dialog window",
                 .help_topic = T};
};
// The item tables below hold addresses of these controls in constant expressions, which works
// because this object has static storage. It also keeps the list places and field texts between
// openings.
LibraryWindows library_windows;
const ProgramStateRecord library_windows_record{"library windows", StateLayer::FEATURES,
                                                [] { reset_record(library_windows); }};

constexpr DialogItem MOVE_ITEMS[] = {&library_windows.target_list, &library_windows.move_b,
                                     &library_windows.move_cancel_b};
const Dialog MOVE_DIALOG{MOVE_ITEMS};

// run_dialog answers with a position in this table. Cancel is item 5, counted from 0, but
// edit_button finds it with index_of, so the items can change places as long as Cancel stays in
// the table.
constexpr DialogItem EDIT_ITEMS[] = {&library_windows.edit_name_field,       &library_windows.edit_volume_field,
                                     &library_windows.edit_loop_start_field, &library_windows.edit_loop_length_field,
                                     &library_windows.edit_write_b,          &library_windows.edit_cancel_b};
const Dialog EDIT_DIALOG{EDIT_ITEMS};

// Shared by New Library and Change Library Name; name_window looks up the Cancel button here in
// the same way.
constexpr DialogItem NAME_ITEMS[] = {&library_windows.name_field, &library_windows.name_ok_b,
                                     &library_windows.name_cancel_b};
const Dialog NAME_DIALOG{NAME_ITEMS};

constexpr DialogItem LIBRARY_ITEMS[] = {&library_windows.library_list,     &library_windows.sample_list,
                                        &library_windows.play_b,           &library_windows.to_module_b,
                                        &library_windows.to_file_b,        &library_windows.from_module_b,
                                        &library_windows.from_file_b,      &library_windows.move_sample_b,
                                        &library_windows.delete_b,         &library_windows.edit_b,
                                        &library_windows.new_library_b,    &library_windows.delete_library_b,
                                        &library_windows.rename_library_b, &library_windows.ok_b};
const Dialog LIBRARY_DIALOG{LIBRARY_ITEMS};

// ------------------------------------------------------------ the lists

uint16_t library_count() { return libraries.library_count; }
// An index past the end gives an empty text. The pointer leads into `libraries` itself, so a
// redraw shows a name as it is at that moment.
const char* library_text(uint16_t i) { return i < libraries.library_count ? libraries.library_names[i] : ""; }
uint16_t sample_count() { return have_library() ? libraries.sample_count : 0; }
const char* sample_text(uint16_t i) { return i < libraries.sample_count ? libraries.sample_names[i] : ""; }

// Only the selection moves here. The sample itself is read when it is first played, so running
// through the list reads no sample data.
void on_sample_change(uint16_t i) { libraries.selected_sample = static_cast<uint8_t>(i); }
// Enter sounds the sample at semitone 0 of the editor's base octave, as the Play button does, and
// the window stays open.
ListAnswer on_sample_enter(uint16_t) {
  play_library_sample(0, editor.base_octave, false);
  return ListAnswer::STAY;
}
ListAnswer on_sample_key(uint16_t, uint8_t key) {
  uint8_t semitone = 0, octave = 0;
  // Note keys play the selected sample at their own pitch. Key code 0 is not looked up, and keys
  // that are no note fall through without effect.
  if (key && lookup_note_key(key, &semitone, &octave, last_key_scan(key))) play_library_sample(semitone, octave, true);
  return ListAnswer::STAY;
}

// A list shown with entry `i` selected and in view.
void show_list(ListBox& lb, uint16_t i) {
  const uint16_t n = lb.count_fn();
  if (n == 0) {
    lb.selected = lb.top = lb.window_row = 0;
  } else {
    // An index past the end falls back to the last entry. The steps below then scroll no further
    // than needed: with 20 entries, height 11, top 0 and entry 15 chosen, top becomes 15 - 11 + 1
    // = 5 and window_row 10.
    lb.selected = std::min<uint16_t>(i, static_cast<uint16_t>(n - 1));
    if (lb.selected < lb.top) lb.top = lb.selected;
    if (lb.selected >= lb.top + lb.height) lb.top = static_cast<uint16_t>(lb.selected - lb.height + 1);
    // Keeps the list filled to its foot after it has shrunk. With height 11, top 9 and 12 entries
    // left, last_top is 1, so top goes back to 1 and entry 11 stands in window row 10.
    const uint16_t last_top = n > lb.height ? static_cast<uint16_t>(n - lb.height) : 0;
    lb.top = std::min(lb.top, last_top);
    lb.window_row = static_cast<uint16_t>(lb.selected - lb.top);
  }
  redraw_list(lb, false);
}

// The placeholder is written after show_list, because redraw_list would otherwise draw over it.
void show_libraries() {
  ListBox& lb = library_windows.library_list;
  show_list(lb, libraries.selected_library);
  if (!have_library()) put_string(lb.x + 2, lb.y + 2, NO_LIBRARY_TEXT, ui_colours[COLOUR_LIST]);
}
void show_samples() {
  ListBox& lb = library_windows.sample_list;
  show_list(lb, libraries.selected_sample);
  // Asks sample_count() and not the stored count, so the placeholder also appears when there is no
  // library at all.
  if (sample_count() == 0) put_string(lb.x + 2, lb.y + 2, EMPTY_LIBRARY_TEXT, ui_colours[COLOUR_LIST]);
}

// The new library's sample names must be read before show_samples, which draws from them. The
// scratch slot can stay as it is: its pair names the library too, so a sample with the same index
// in another library is not mistaken for it.
void on_library_change(uint16_t i) {
  if (i >= libraries.library_count) return;
  libraries.selected_library = static_cast<uint8_t>(i);
  libraries.selected_sample = 0;
  read_library_samples(libraries.selected_library);
  library_windows.sample_list.top = 0;
  show_samples();
}

// -------------------------------------------------- transfers and playing

// A module slot for a library sample, from the sample chooser (0 .. 30).
bool choose_module_slot(uint8_t* slot) {
  // The chooser counts samples from 1 and slots count from 0, so choice 1 becomes slot 0 and
  // choice 31 slot 30. On a cancel or a number outside that range *slot is left alone.
  uint8_t s = 1;
  if (!choose_sample(&s, "Choose Sample To Store") || s < 1 || s > SAMPLE_COUNT) return false;
  *slot = static_cast<uint8_t>(s - 1);
  return true;
}

uint8_t play_button() {
  play_library_sample(0, editor.base_octave, false);
  return CTRL_BACK;
}

uint8_t to_module_button() {
  if (!have_samples()) return CTRL_BACK;
  uint8_t slot = 0;
  if (!choose_module_slot(&slot)) return CTRL_BACK;
  const uint8_t l = libraries.selected_library, s = libraries.selected_sample;
  // Tried on the scratch slot first: a library file that cannot be read
  // leaves the module's sample as it was.
  const bool readable = read_library_sample(l, s, SCRATCH_SAMPLE_SLOT, false);
  // Done whether or not the read succeeded: the trial read went past the remembered pair, so what
  // the slot held for playing is gone either way.
  drop_scratch();
  if (!readable) return CTRL_BACK;
  read_library_sample(l, s, slot, false);
  player_set_sample(slot);
  // Has to follow the filling of the slot: marking the change makes an undo checkpoint, which
  // compares the module as it is now with the history's copy.
  mark_changed();
  return CTRL_BACK;
}

uint8_t to_file_button() {
  if (!have_samples()) return CTRL_BACK;
  // The scratch slot stands in for a module slot here, so the module's own samples are not
  // touched. It is dropped afterwards even when nothing was saved.
  if (read_library_sample(libraries.selected_library, libraries.selected_sample, SCRATCH_SAMPLE_SLOT, false))
    save_sample_window("Save Sample from Library", SCRATCH_SAMPLE_SLOT);
  drop_scratch();
  return CTRL_BACK;
}

// Shows the message itself, so callers just return. They ask before opening a chooser or file
// window, so the user does not pick a sample for which there is no room.
bool library_full() {
  if (libraries.sample_count < MAX_LIBRARY_SAMPLES) return false;
  message_box(library_result_title(LibraryResult::FULL), library_result_text(LibraryResult::FULL));
  return true;
}

uint8_t from_module_button() {
  // The order of the tests matters: without a library the button does nothing, and the message
  // about a full one is not reached.
  if (!have_library() || library_full()) return CTRL_BACK;
  uint8_t slot = 0;
  if (!choose_module_slot(&slot)) return CTRL_BACK;
  add_sample_to_library(libraries.selected_library, slot);
  show_samples();
  return CTRL_BACK;
}

uint8_t from_file_button() {
  if (!have_library() || library_full()) return CTRL_BACK;
  // load_sample_window fills the slot without setting the remembered pair. If the pair still named
  // the selected library sample, Play would sound the loaded file in its place; dropping before
  // and after prevents that, also when the load is cancelled.
  drop_scratch();
  if (load_sample_window("Load Sample to Library", SCRATCH_SAMPLE_SLOT))
    add_sample_to_library(libraries.selected_library, SCRATCH_SAMPLE_SLOT);
  drop_scratch();
  show_samples();
  return CTRL_BACK;
}

uint8_t delete_button() {
  if (!have_samples()) return CTRL_BACK;
  delete_library_sample(libraries.selected_library, libraries.selected_sample);
  show_samples();
  return CTRL_BACK;
}

// ------------------------------------------------ Move Sample To Other Library

bool moved_to(uint16_t target) {
  // The range test comes first because target_list keeps its selection between openings and there
  // may be fewer libraries by now. True means the sample was moved, and only then do Enter and the
  // Move button close the window.
  return target < libraries.library_count &&
         move_library_sample(libraries.selected_library, libraries.selected_sample, static_cast<uint8_t>(target));
}

ListAnswer on_target_enter(uint16_t i) { return moved_to(i) ? ListAnswer::ACCEPT : ListAnswer::STAY; }
uint8_t move_confirm_button() { return moved_to(library_windows.target_list.selected) ? CTRL_ACCEPT : CTRL_BACK; }
uint8_t move_cancel_button() { return CTRL_CANCEL; }
uint8_t move_button() {
  if (!have_samples()) return CTRL_BACK;
  // Set here and not in the struct's initialiser, since on_target_enter is defined after it.
  // Setting it at each opening also covers a reset of library_windows in between.
  library_windows.target_list.on_enter = on_target_enter;
  WindowScope window(40, 14, "Move Sample To Other Library");
  draw_dialog(MOVE_DIALOG);
  run_dialog(MOVE_DIALOG, 0);
  // The small window has to go before show_samples, which draws at positions in the Edit Libraries
  // window beneath.
  window.close();
  show_samples();
  return CTRL_BACK;
}

// ------------------------------------------------ Edit Sample In Library

uint8_t edit_button() {
  if (!have_samples()) return CTRL_BACK;
  const uint8_t l = libraries.selected_library, s = libraries.selected_sample;
  LibrarySampleInfo info;
  // Read before the window opens, so a failure shows its message and leaves the edit fields as
  // they were.
  const LibraryResult r = read_library_sample_info(l, s, info);
  if (r != LibraryResult::OK) {
    message_box(library_result_title(r), library_result_text(r));
    return CTRL_BACK;
  }
  LibraryWindows& w = library_windows;
  // Copies the whole buffer with its end mark, so info.name must hold at least
  // LIBRARY_SAMPLE_NAME_BYTES + 1 bytes.
  std::memcpy(w.edit_name, info.name, sizeof w.edit_name);
  // The numbers are shown in hexadecimal with an "h" behind and come back through parse_number. A
  // word of 0xf840 gives "f840h", which with the end mark fills all 6 bytes.
  std::snprintf(w.edit_volume, sizeof w.edit_volume, "%xh", info.volume_word);
  std::snprintf(w.edit_loop_start, sizeof w.edit_loop_start, "%xh", info.loop_start);
  std::snprintf(w.edit_loop_length, sizeof w.edit_loop_length, "%xh", info.loop_length);
  WindowScope window(37, 13, "Edit Sample In Library");
  char line[24];
  // The size is plain text and no field, so it cannot be edited. The nine characters before the
  // number, starting at column 2, put it in column 11 under the name field.
  std::snprintf(line, sizeof line, "size:    %xh", info.length);
  put_string(2, 3, line, ui_colours[COLOUR_INTERIOR]);
  draw_dialog(EDIT_DIALOG);
  const uint8_t chosen = run_dialog(EDIT_DIALOG, 0);
  window.close();
  // Enter in a field writes as Write does; only Cancel and Escape do not.
  if (chosen != DIALOG_CANCELLED && chosen != index_of(EDIT_ITEMS, &library_windows.edit_cancel_b)) {
    update_library_sample(l, s, w.edit_name, parse_number(w.edit_volume), parse_number(w.edit_loop_start),
                          parse_number(w.edit_loop_length));
    show_samples();
  }
  return CTRL_BACK;
}

// -------------------------------------- New Library / Change Library Name

// True when the window was left with OK or Enter; the name is in name_text.
bool name_window(const char* title) {
  // The caller fills name_text beforehand. The window closes as this function returns, so callers
  // can redraw their lists straight away.
  WindowScope window(38, 5, title);
  draw_dialog(NAME_DIALOG);
  const uint8_t chosen = run_dialog(NAME_DIALOG, 0);
  return chosen != DIALOG_CANCELLED && chosen != index_of(NAME_ITEMS, &library_windows.name_cancel_b);
}

uint8_t new_library_button() {
  if (libraries.library_count >= MAX_LIBRARIES) {
    message_box(library_result_title(LibraryResult::TOO_MANY), library_result_text(LibraryResult::TOO_MANY));
    return CTRL_BACK;
  }
  // The buffer is shared with Change Library Name and keeps its last text, so it is cleared to
  // open with an empty field.
  std::memset(library_windows.name_text, 0, sizeof library_windows.name_text);
  if (!name_window("New Library")) return CTRL_BACK;
  // Noted before create_library, which can change the count. Only the very first library is
  // selected and read here; when others exist, the selection stays where it was.
  const bool first = !have_library();
  if (create_library(library_windows.name_text) && first) {
    libraries.selected_library = libraries.selected_sample = 0;
    read_library_samples(0);
  }
  show_libraries();
  show_samples();
  return CTRL_BACK;
}

uint8_t delete_library_button() {
  if (!have_library()) return CTRL_BACK;
  delete_library(libraries.selected_library);
  // Both lists are redrawn, since the samples shown belonged to the library that went. With no
  // library left, each shows its placeholder.
  show_libraries();
  show_samples();
  return CTRL_BACK;
}

uint8_t rename_library_button() {
  if (!have_library()) return CTRL_BACK;
  char* const name = library_windows.name_text;
  // The field opens with the present name. The copy takes LIBRARY_NAME_CHARS + 1 bytes, so each
  // entry of library_names must be at least that long. `name` is the field's own buffer and holds
  // the edited text once name_window returns.
  std::memcpy(name, libraries.library_names[libraries.selected_library], sizeof library_windows.name_text);
  if (!name_window("Change Library Name")) return CTRL_BACK;
  rename_library(libraries.selected_library, name);
  show_libraries();
  return CTRL_BACK;
}

// ------------------------------------------------------- Edit Libraries

}  // namespace

// Plays the selected library sample through the scratch slot, which serves as a cache of one.
// Several notes of the same sample read the library file once; choosing another sample or library
// makes the next note read again.
void play_library_sample(uint8_t semitone, uint8_t octave, bool quiet) {
  if (!have_samples()) return;
  const uint8_t l = libraries.selected_library, s = libraries.selected_sample;
  if (libraries.scratch_library != l || libraries.scratch_sample != s) {
    const bool read = read_library_sample(l, s, SCRATCH_SAMPLE_SLOT, quiet);
    // The player is told before the result is looked at, because a failed read may have changed
    // the slot as well.
    player_set_sample(SCRATCH_SAMPLE_SLOT);
    if (!read) {
      forget_scratch();
      return;
    }
    // Set only after a successful read, so the pair never names a sample that is not in the slot.
    libraries.scratch_library = l;
    libraries.scratch_sample = s;
  }
  play_cell(editor.cursor_track, semitone, octave, SCRATCH_SAMPLE_NUMBER, 0, 0);
}

// The order matters: the state is reset, the libraries are scanned, and only then can the samples
// of library 0 be read.
void edit_libraries() {
  reset_library_state();
  scan_libraries();
  if (have_library()) read_library_samples(0);
  // Whatever an earlier opening left in the scratch slot was named by indices that a new scan can
  // give to other libraries.
  drop_scratch();
  WindowScope window(74, 18, "Edit Libraries");
  draw_dialog(LIBRARY_DIALOG);
  // The lists are shown after draw_dialog so that their placeholders end up on top of the drawn
  // controls.
  show_libraries();
  show_samples();
  // The answer is not used: each button has already done its work by the time the window is left,
  // so OK and Escape come to the same.
  run_dialog(LIBRARY_DIALOG, 0);
  window.close();
  drop_scratch();
  redraw_desktop();
}

}  // namespace kv
