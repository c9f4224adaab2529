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

PatternsEditorSettings patterns_editor_settings{};

namespace {

constexpr uint16_t TOPIC = HELP_DIALOGS;
constexpr uint8_t NO_HOT = 255;

Module& m() { return the_module; }

uint16_t pattern_count_fn() { return m().pattern_count; }
const char* pattern_text(uint16_t i);

bool is_pattern(uint16_t p) { return p < m().pattern_count; }

uint8_t play_listed(uint16_t p) {
  if (is_pattern(p)) play_pattern_once(static_cast<uint8_t>(p), 0);
  return 0;
}
uint8_t list_ignores_key(uint16_t, uint8_t) { return 0; }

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
  char item_text[8] = {};  // what the lists' text function hands out
  bool open = false;
  ListBox p1_list = {1,  1,       "pattern P1", NO_HOT, 6, 10, 0, 0, 0, &pattern_count_fn, &pattern_text,
                     nullptr, &play_listed, &list_ignores_key, "Select pattern P1", TOPIC};
  ListBox p2_list = {13, 1,       "pattern P2", NO_HOT, 6, 10, 0, 0, 0, &pattern_count_fn, &pattern_text,
                     nullptr, &play_listed, &list_ignores_key, "Select pattern P2", TOPIC};
  Button play1_button = {25, 2, "  Play P1  ", 8, &button_action<play_p1>, "Play pattern selected in P1", TOPIC};
  Button play2_button = {39, 2, "  Play P2  ", 8, &button_action<play_p2>, "Play pattern selected in P2", TOPIC};
  Button clear_button = {25, 4, "  Clear P1 ", 3, &button_action<clear_p1>, "Clear pattern P1", TOPIC};
  Button delete_button = {39, 4, " Delete P1 ", 1, &button_action<delete_p1>, "Remove pattern P1 from module",
                          TOPIC};
  Button copy_button = {25, 6, "   Copy   ", 3, &button_action<copy_p1_to_p2>,
                        "Copy selected pattern from P1 to selected position in P2", TOPIC};
  Button exchange_button = {39, 6, " Exchange  ", 1, &button_action<exchange_p1_p2>,
                            "Exchange pattern P1 and pattern P2", TOPIC};
  CheckList changes_check = {25, 8, 25, "make changes in", 1, 0, SEQUENCE_CHECK};
  Button ok_button = {25, 11, "   OK   ", 3, nullptr, "Accept settings and close dialog window", TOPIC};
};
PatternsDialog patterns_dialog;
const ProgramStateRecord patterns_dialog_record{"patterns editor dialog", StateLayer::FEATURES,
                                                [] { reset_record(patterns_dialog); }};
const ProgramStateRecord patterns_editor_record{"patterns editor", StateLayer::FEATURES, reset_patterns_editor};

const char* pattern_text(uint16_t i) {
  std::snprintf(patterns_dialog.item_text, sizeof patterns_dialog.item_text, " %d", i);
  return patterns_dialog.item_text;
}

const DialogItem PATTERN_ITEMS[] = {
    {CONTROL_LIST, &patterns_dialog.p1_list},          {CONTROL_LIST, &patterns_dialog.p2_list},
    {CONTROL_BUTTON, &patterns_dialog.play1_button},   {CONTROL_BUTTON, &patterns_dialog.play2_button},
    {CONTROL_BUTTON, &patterns_dialog.clear_button},   {CONTROL_BUTTON, &patterns_dialog.delete_button},
    {CONTROL_BUTTON, &patterns_dialog.copy_button},    {CONTROL_BUTTON, &patterns_dialog.exchange_button},
    {CONTROL_CHECK, &patterns_dialog.changes_check},   {CONTROL_BUTTON, &patterns_dialog.ok_button},
};
const Dialog PATTERN_DIALOG = {sizeof PATTERN_ITEMS / sizeof PATTERN_ITEMS[0], PATTERN_ITEMS};

void select_in(ListBox& lb, uint16_t index) {
  lb.selected = index;
  lb.window_row = std::min<uint16_t>(index, static_cast<uint16_t>(lb.height - 1));
  lb.top = static_cast<uint16_t>(index - lb.window_row);
}

// Asks when the confirmation is on; true to go ahead.
bool confirmed(const char* question) {
  if (!patterns_editor_settings.confirm_pattern_delete) return true;
  return confirm_yes_no("Warning", question) == 0;
}

uint8_t p1() { return static_cast<uint8_t>(patterns_dialog.p1_list.selected); }
uint8_t p2() { return static_cast<uint8_t>(patterns_dialog.p2_list.selected); }

// Pattern p's 1,024 bytes (the slot is always held below the count).
uint8_t* bytes_of(uint8_t p) { return reinterpret_cast<uint8_t*>(pattern_data(p)); }

// Removes every position that holds `gone` and renumbers the patterns after
// it, as a deletion of that pattern needs.
void renumber_sequence_after_delete(uint8_t gone) {
  const uint8_t length = m().song_length;
  uint8_t kept = 0;
  for (uint8_t pos = 0; pos < length; ++pos) {
    const uint8_t p = m().sequence[pos];
    if (p == gone) continue;
    m().sequence[kept++] = p > gone ? static_cast<uint8_t>(p - 1) : p;
  }
  if (kept == 0) {
    kept = 1;
    m().sequence[0] = 0;
  }
  m().song_length = kept;
}

}  // namespace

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
  if (count <= 1 || !is_pattern(patterns_dialog.p1_list.selected)) return;
  if (!confirmed("Do you really want to delete whole pattern?")) return;
  const uint8_t gone = p1();
  {
    // The song player reads the sequence and the patterns from the timer
    // interrupt; it sees either the old module or the new one.
    InterruptLock lock;
    for (uint8_t p = static_cast<uint8_t>(gone + 1); p < count; ++p)
      std::memcpy(bytes_of(static_cast<uint8_t>(p - 1)), bytes_of(p), PATTERN_BYTES);
    if (patterns_editor_settings.update_sequence) renumber_sequence_after_delete(gone);
    m().pattern_count = static_cast<uint8_t>(count - 1);
    release_pattern(static_cast<uint8_t>(count - 1));
  }
  if (editor.current_pattern == gone)
    editor.current_pattern = 0;
  else if (editor.current_pattern > gone)
    --editor.current_pattern;
  if (gone == count - 1) {
    ListBox& lb = patterns_dialog.p1_list;
    if (lb.selected > 0) --lb.selected;
    if (lb.window_row != 0)
      --lb.window_row;
    else if (lb.top > 0)
      --lb.top;
  }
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
    InterruptLock lock;
    uint8_t saved[PATTERN_BYTES];
    std::memcpy(saved, bytes_of(a), PATTERN_BYTES);
    std::memcpy(bytes_of(a), bytes_of(b), PATTERN_BYTES);
    std::memcpy(bytes_of(b), saved, PATTERN_BYTES);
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
  window.close();
  draw_status_panels();
  decode_pattern(editor.current_pattern);
  draw_track_area();
  show_cursor();
}

}  // namespace kv
