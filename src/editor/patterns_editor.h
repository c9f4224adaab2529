#pragma once
// The entire patterns editor (F9): whole patterns picked from two lists
// (P1, P2) are played, cleared, deleted, copied or exchanged; the song order
// can follow deletions and exchanges.
#include <cstdint>

namespace kv {

// Settings the configuration file keeps and the setup dialogs change.
struct PatternsEditorSettings {
  uint8_t update_sequence = 1;         // the check box "pattern sequence"
  uint8_t confirm_pattern_delete = 0;  // the confirmation "delete or clear pattern"
};

extern PatternsEditorSettings patterns_editor_settings;

void reset_patterns_editor();

// The F9 command.
void edit_entire_patterns();
inline void entire_patterns_editor() { edit_entire_patterns(); }

// The button actions, on the two lists' selections.
void clear_p1();
void delete_p1();
void copy_p1_to_p2();
void exchange_p1_p2();
void play_p1();
void play_p2();

// The lists' selections (pattern numbers), for the actions and tests.
uint16_t selected_p1();
uint16_t selected_p2();
void select_p1(uint16_t pattern);
void select_p2(uint16_t pattern);

}  // namespace kv
