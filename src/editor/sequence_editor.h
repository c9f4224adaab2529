#pragma once
// The pattern sequence editor (F4): one dialog over the song order that
// changes the module at once, marks a block of positions and plays single
// positions, the block or the song from a position.
#include <cstdint>

#include "platform/cpu.h"

namespace kv {

constexpr uint8_t SEQ_MARK_UNSET = 255;

struct SequenceEditorState {
  uint8_t seq_block_start = SEQ_MARK_UNSET;  // marked positions, inclusive
  uint8_t seq_block_end = SEQ_MARK_UNSET;
  uint8_t seq_play_position = 0;             // where the sequence players are
};

extern SequenceEditorState sequence_editor_state;

// Block unset, player position 0 (tests, and a fresh start).
void reset_sequence_editor();

// The F4 command.
void edit_pattern_sequence();
inline void sequence_editor() { edit_pattern_sequence(); }

// The dialog's actions on the list's selected position. They are usable
// without the dialog on screen (the list's selection is kept here).
void enter_pattern_number();
void insert_position();
void delete_position();
void play_selected_position();
void play_from_position();
void mark_sequence_start();
void mark_sequence_end();
void play_sequence_block();
void delete_sequence_block();
void copy_sequence_block();

// The list's selection (position), for the actions and for tests.
uint16_t sequence_selected();
void select_sequence_position(uint16_t position);

// Event handlers of the two sequence players (timer interrupt).
void on_sequence_event(Registers& regs, void* context);
void on_block_event(Registers& regs, void* context);

// The list item of a position: mark character, "pos", position, pattern.
const char* sequence_item_text(uint16_t position);

}  // namespace kv
