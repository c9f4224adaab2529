/*
 * Runs a modal dialog that plays, clears, deletes, copies and exchanges whole patterns, picked in
 * two lists over the same set of patterns. Buttons reach the public operations through a small
 * template adapter, and those operations read their operands from the list selections, so a caller
 * without the dialog sets the selections first. Each editing operation checks its selections,
 * changes the pattern bytes, and ends in mark_changed once it has gone through. Delete and
 * exchange can also rewrite the song sequence so that it follows patterns that moved. When the
 * dialog ends, the desktop is decoded and drawn again from the module.
 */
#include "editor/patterns_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "platform/interrupts.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

// The check box holds the address of update_sequence, so the dialog and the operations share this
// one record.
PatternsEditorSettings patterns_editor_settings{};

namespace {

constexpr uint16_t TOPIC = HELP_DIALOGS;
constexpr uint8_t NO_HOT = 255;

Module& m() { return the_module; }

uint16_t pattern_count_fn() { return m().pattern_count; }
// Declared ahead because the list initialisers below take its address, while its body needs
// patterns_dialog, which is defined after them.
const char* pattern_text(uint16_t i);

bool is_pattern(uint16_t p) { return p < m().pattern_count; }

// Serves both as the lists' Enter handler and as the body of play_p1 and play_p2, which drop the
// answer. A selection at or past the pattern count plays nothing.
ListAnswer play_listed(uint16_t p) {
  if (is_pattern(p)) play_pattern_once(static_cast<uint8_t>(p), 0);
  return ListAnswer::STAY;
}
ListAnswer list_ignores_key(uint16_t, uint8_t) { return ListAnswer::STAY; }

// Turns a plain void function into a button callback. The function is a template argument, so each
// button gets its own ordinary function pointer and needs no stored state.
template <void (*Action)()>
uint8_t button_action() {
  Action();
  return CTRL_BACK;
}

// No hot letter: the index lies just past the text.
const CheckItem SEQUENCE_CHECK[] = {{"pattern sequence", 16, &patterns_editor_settings.update_sequence, nullptr,
                                     "Enable or disable pattern sequence updating", TOPIC}};

// The dialog's controls; the lists keep their selections between openings.
struct PatternsDialog {
  // Both lists share this buffer, so a returned text holds only until the next pattern_text call.
  // Eight bytes fit a space, the five digits of the largest uint16_t and the terminator.
  char item_text[8] = {};  // what the lists' text function hands out
  bool open = false;
  ListBox p1_list = {.x = 1, .y = 1, .label = "pattern P1", .hot = NO_HOT, .width = 6, .height = 10,
                     .count_fn = &pattern_count_fn, .text_fn = &pattern_text, .on_enter = &play_listed,
                     .on_key = &list_ignores_key, .help_line = "Select pattern P1", .help_topic = TOPIC};
  ListBox p2_list = {.x = 13, .y = 1, .label = "pattern P2", .hot = NO_HOT, .width = 6, .height = 10,
                     .count_fn = &pattern_count_fn, .text_fn = &pattern_text, .on_enter = &play_listed,
                     .on_key = &list_ignores_key, .help_line = "Select pattern P2", .help_topic = TOPIC};
  Button play1_button = {.x = 25, .y = 2, .text = "  Play P1  ", .hot = 8, .action = &button_action<play_p1>,
                         .help_line = "Play pattern selected in P1", .help_topic = TOPIC};
  Button play2_button = {.x = 39, .y = 2, .text = "  Play P2  ", .hot = 8, .action = &button_action<play_p2>,
                         .help_line = "Play pattern selected in P2", .help_topic = TOPIC};
  Button clear_button = {.x = 25, .y = 4, .text = "  Clear P1 ", .hot = 3, .action = &button_action<clear_p1>,
                         .help_line = "Clear pattern P1", .help_topic = TOPIC};
  Button delete_button = {.x = 39, .y = 4, .text = " Delete P1 ", .hot = 1, .action = &button_action<delete_p1>,
                          .help_line = "Remove pattern P1 from module", .help_topic = TOPIC};
  Button copy_button = {.x = 25, .y = 6, .text = "   Copy   ", .hot = 3, .action = &button_action<copy_p1_to_p2>,
                        .help_line = "Copy selected pattern from P1 to selected position in P2", .help_topic = TOPIC};
  Button exchange_button = {.x = 39, .y = 6, .text = " Exchange  ", .hot = 1,
                            .action = &button_action<exchange_p1_p2>,
                            .help_line = "Exchange pattern P1 and pattern P2", .help_topic = TOPIC};
  CheckList changes_check = {.x = 25, .y = 8, .width = 25, .title = "make changes in", .items = SEQUENCE_CHECK};
  Button ok_button = {.x = 25, .y = 11, .text = "   OK   ", .hot = 3,
                      .help_line = "Accept settings and close dialog window", .help_topic = TOPIC};
};
PatternsDialog patterns_dialog;
const ProgramStateRecord patterns_dialog_record{"patterns editor dialog", StateLayer::FEATURES,
                                                [] { reset_record(patterns_dialog); }};
const ProgramStateRecord patterns_editor_record{"patterns editor", StateLayer::FEATURES, reset_patterns_editor};

const char* pattern_text(uint16_t i) {
  std::snprintf(patterns_dialog.item_text, sizeof patterns_dialog.item_text, " %d", i);
  return patterns_dialog.item_text;
}

// These pointers are fixed at compile time, so patterns_dialog must stay one static object that is
// reset in place.
constexpr DialogItem PATTERN_ITEMS[] = {&patterns_dialog.p1_list, &patterns_dialog.p2_list,
                                        &patterns_dialog.play1_button, &patterns_dialog.play2_button,
                                        &patterns_dialog.clear_button,
                                        &patterns_dialog.delete_button, &patterns_dialog.copy_button,
                                        &patterns_dialog.exchange_button, &patterns_dialog.changes_check,
                                        &patterns_dialog.ok_button};
const Dialog PATTERN_DIALOG{PATTERN_ITEMS};

// Keeps selected == top + window_row, with the selected line as low in the window as it can be.
// With height 10, index 12 gives window_row 9 and top 3; index 4 gives window_row 4 and top 0. The
// index is not checked against the pattern count.
void select_in(ListBox& lb, uint16_t index) {
  lb.selected = index;
  lb.window_row = std::min<uint16_t>(index, static_cast<uint16_t>(lb.height - 1));
  lb.top = static_cast<uint16_t>(index - lb.window_row);
}

// Asks when the confirmation is on; true to go ahead.
bool confirmed(const char* question) {
  // The one setting covers clearing as well as deleting.
  if (!patterns_editor_settings.confirm_pattern_delete) return true;
  return confirm_yes_no("Warning", question);
}

// The selection is 16 bits wide and is narrowed here, so callers test it with is_pattern first.
uint8_t p1() { return static_cast<uint8_t>(patterns_dialog.p1_list.selected); }
uint8_t p2() { return static_cast<uint8_t>(patterns_dialog.p2_list.selected); }

// Pattern p's 1,024 bytes (the slot is always held below the count).
uint8_t* bytes_of(uint8_t p) { return reinterpret_cast<uint8_t*>(pattern_data(p)); }

// Removes every position that holds `gone` and renumbers the patterns after
// it, as a deletion of that pattern needs.
void renumber_sequence_after_delete(uint8_t gone) {
  // Compacts in place: kept never passes pos, so no entry is overwritten before it is read.
  // Deleting pattern 1 from 0, 2, 1, 3 leaves 0, 1, 2 and a length of 3.
  const uint8_t length = m().song_length;
  uint8_t kept = 0;
  for (uint8_t pos = 0; pos < length; ++pos) {
    const uint8_t p = m().sequence[pos];
    if (p == gone) continue;
    m().sequence[kept++] = p > gone ? static_cast<uint8_t>(p - 1) : p;
  }
  // A song keeps at least one position; if every one held the deleted pattern, a single position
  // with pattern 0 remains.
  if (kept == 0) {
    kept = 1;
    m().sequence[0] = 0;
  }
  m().song_length = kept;
}

}  // namespace

// The check list's current item lives in the dialog record, so resetting the settings alone would
// not bring it back to 0.
void reset_patterns_editor() {
  reset_record(patterns_editor_settings);
  patterns_dialog.changes_check.current = 0;
}

uint16_t selected_p1() { return patterns_dialog.p1_list.selected; }
uint16_t selected_p2() { return patterns_dialog.p2_list.selected; }
void select_p1(uint16_t pattern) { select_in(patterns_dialog.p1_list, pattern); }
void select_p2(uint16_t pattern) { select_in(patterns_dialog.p2_list, pattern); }

void play_p1() { play_listed(patterns_dialog.p1_list.selected); }
void play_p2() { play_listed(patterns_dialog.p2_list.selected); }

void clear_p1() {
  if (!is_pattern(patterns_dialog.p1_list.selected)) return;
  if (!confirmed("Do you really want to clear whole pattern?")) return;
  clear_pattern(p1());
  mark_changed();
}

void delete_p1() {
  const uint8_t count = m().pattern_count;
  // The last remaining pattern cannot be deleted.
  if (count <= 1 || !is_pattern(patterns_dialog.p1_list.selected)) return;
  if (!confirmed("Do you really want to delete whole pattern?")) return;
  const uint8_t gone = p1();
  {
    // The song player reads the sequence and the patterns from the timer
    // interrupt; it sees either the old module or the new one.
    InterruptLock lock;
    // Runs upward so that each slot is copied down before it is overwritten. With 5 patterns and
    // gone = 2, slot 3 goes to 2 and slot 4 to 3; slot 4 is then released.
    for (uint8_t p = static_cast<uint8_t>(gone + 1); p < count; ++p)
      std::memcpy(bytes_of(static_cast<uint8_t>(p - 1)), bytes_of(p), PATTERN_BYTES);
    if (patterns_editor_settings.update_sequence) renumber_sequence_after_delete(gone);
    m().pattern_count = static_cast<uint8_t>(count - 1);
    release_pattern(static_cast<uint8_t>(count - 1));
  }
  // Keeps the editor on the same music: with gone = 2, current pattern 4 becomes 3 and 1 stays. If
  // the deleted pattern was the current one, the editor goes to pattern 0.
  if (editor.current_pattern == gone)
    editor.current_pattern = 0;
  else if (editor.current_pattern > gone)
    --editor.current_pattern;
  // Deleting the last pattern leaves P1 one past the end, so it steps back by one. Lowering either
  // window_row or top along with selected keeps their sum equal to it. After any other deletion
  // the same index names the pattern that moved down.
  if (gone == count - 1) {
    ListBox& lb = patterns_dialog.p1_list;
    if (lb.selected > 0) --lb.selected;
    if (lb.window_row != 0)
      --lb.window_row;
    else if (lb.top > 0)
      --lb.top;
  }
  // The lists are on screen only while the dialog runs; a call from elsewhere must not draw them.
  if (patterns_dialog.open) {
    redraw_list(patterns_dialog.p1_list, false);
    redraw_list(patterns_dialog.p2_list, false);
  }
  mark_changed();
}

void copy_p1_to_p2() {
  if (!is_pattern(patterns_dialog.p1_list.selected) || !is_pattern(patterns_dialog.p2_list.selected)) return;
  if (p1() != p2()) {
    InterruptLock lock;
    std::memcpy(bytes_of(p2()), bytes_of(p1()), PATTERN_BYTES);
  }
  mark_changed();
}

void exchange_p1_p2() {
  if (!is_pattern(patterns_dialog.p1_list.selected) || !is_pattern(patterns_dialog.p2_list.selected)) return;
  const uint8_t a = p1(), b = p2();
  if (a == b) return;
  {
    // Held over the swap and the sequence update together, so the timer interrupt cannot play a
    // half-exchanged pattern or a new pattern under an old number.
    InterruptLock lock;
    uint8_t saved[PATTERN_BYTES];
    std::memcpy(saved, bytes_of(a), PATTERN_BYTES);
    std::memcpy(bytes_of(a), bytes_of(b), PATTERN_BYTES);
    std::memcpy(bytes_of(b), saved, PATTERN_BYTES);
    // With the option on, the sequence follows the data and the song plays as before: 0, 1, 1
    // becomes 1, 0, 0 when 0 and 1 trade places. With it off, the positions keep their numbers and
    // play the other pattern's data.
    if (patterns_editor_settings.update_sequence) {
      for (int pos = 0; pos < m().song_length; ++pos) {
        uint8_t& e = m().sequence[pos];
        if (e == a)
          e = b;
        else if (e == b)
          e = a;
      }
    }
  }
  mark_changed();
}

void edit_entire_patterns() {
  WindowScope window(52, 15, "Edit Entire Patterns");
  draw_dialog(PATTERN_DIALOG);
  patterns_dialog.open = true;
  run_dialog(PATTERN_DIALOG, 0);
  patterns_dialog.open = false;
  // Closed explicitly rather than at scope exit, so that the desktop is drawn after the window is
  // gone. The current pattern's number or contents may have changed, so it is decoded again before
  // the track area is drawn.
  window.close();
  draw_status_panels();
  decode_pattern(editor.current_pattern);
  draw_track_area();
  show_cursor();
}

}  // namespace kv
