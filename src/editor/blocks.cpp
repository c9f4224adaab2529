/*
 * Marks a run of rows in one track and copies, moves, clears or stamps it. The marks live in the
 * shared editor record; the edits first pass block_usable, then change the raw pattern cells and
 * decode them again so that the view agrees before it is redrawn. block_prefix turns a second key
 * into one of these commands, and block_break can step in through the block_waiting flag while
 * that key is awaited.
 */
#include "editor/blocks.h"

#include <cstdint>
#include <utility>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "ui/keyboard.h"

namespace kv {

namespace {

// Past this check the marks are set and in order, the rows lie inside the pattern and the pattern
// has data, which block_cell relies on without testing.
bool block_usable() {
  const EditorState& e = editor;
  return e.block_start != MARK_UNSET && e.block_end != MARK_UNSET && e.block_start <= e.block_end &&
         e.block_end < PATTERN_ROWS && e.block_track < TRACKS &&
         e.block_pattern < the_module.pattern_count && pattern_data(e.block_pattern) != nullptr;
}

void order_marks() {
  // An unset mark must not take part in the swap, or it would change places with the real one.
  if (editor.block_start != MARK_UNSET && editor.block_end != MARK_UNSET &&
      editor.block_start > editor.block_end)
    std::swap(editor.block_start, editor.block_end);
}

void redraw() {
  draw_track_area();
  show_cursor();
}

Cell& block_cell(int row) { return pattern_data(editor.block_pattern)->cells[row][editor.block_track]; }

void decode_block_cell(int row) {
  // The decoded view follows the current pattern, so a block in another pattern needs no decoding.
  if (editor.block_pattern == editor.current_pattern)
    decode_cell(editor.block_pattern, static_cast<uint8_t>(row), editor.block_track);
}

// The block's cells, taken before anything is written so that source and
// target may overlap.
int save_block(Cell* saved) {
  // Both marks are inclusive: rows 4 to 7 give 4 cells. A usable block has at most PATTERN_ROWS,
  // the size of the callers' buffers.
  int n = editor.block_end - editor.block_start + 1;
  for (int i = 0; i < n; ++i) saved[i] = block_cell(editor.block_start + i);
  return n;
}

void write_at_cursor(const Cell* saved, int n) {
  Pattern* target = pattern_data(editor.current_pattern);
  if (!target) return;
  int r = cursor_pattern_row();
  uint8_t t = editor.cursor_track & 3;
  // Rows past the end of the pattern are dropped: 10 cells written with 4 rows left store 4.
  for (int i = 0; i < n && r + i < PATTERN_ROWS; ++i) {
    target->cells[r + i][t] = saved[i];
    decode_cell(editor.current_pattern, static_cast<uint8_t>(r + i), t);
  }
}

void clear_block_cells() {
  for (int row = editor.block_start; row <= editor.block_end; ++row) {
    block_cell(row) = Cell{};
    decode_block_cell(row);
  }
}

}  // namespace

void mark_block_begin() {
  editor.block_start = cursor_pattern_row();
  // Tested before the new track and pattern are stored: an end mark set elsewhere does not belong
  // to this block.
  if (editor.block_pattern != editor.current_pattern || editor.block_track != editor.cursor_track)
    editor.block_end = MARK_UNSET;
  editor.block_track = editor.cursor_track;
  editor.block_pattern = editor.current_pattern;
  order_marks();
  redraw();
}

void mark_block_end() {
  editor.block_end = cursor_pattern_row();
  if (editor.block_pattern != editor.current_pattern || editor.block_track != editor.cursor_track)
    editor.block_start = MARK_UNSET;
  editor.block_track = editor.cursor_track;
  editor.block_pattern = editor.current_pattern;
  order_marks();
  redraw();
}

void mark_entire_track() {
  editor.block_start = 0;
  editor.block_end = PATTERN_ROWS - 1;
  editor.block_track = editor.cursor_track;
  editor.block_pattern = editor.current_pattern;
  redraw();
}

void hide_block() {
  // Track and pattern stay stored; the unset marks are enough to make block_usable fail.
  editor.block_start = MARK_UNSET;
  editor.block_end = MARK_UNSET;
  redraw();
}

void copy_block() {
  if (!block_usable()) return;
  Cell saved[PATTERN_ROWS];
  int n = save_block(saved);
  write_at_cursor(saved, n);
  redraw();
  mark_changed();
}

// The source rows are emptied before the target is written, so a move
// onto rows that overlap the block keeps every moved cell.
void move_block() {
  if (!block_usable()) return;
  Cell saved[PATTERN_ROWS];
  int n = save_block(saved);
  clear_block_cells();
  write_at_cursor(saved, n);
  redraw();
  mark_changed();
}

void delete_block() {
  if (!block_usable()) return;
  clear_block_cells();
  redraw();
  mark_changed();
}

void set_samples_in_block() {
  if (!block_usable()) return;
  uint8_t s = editor.active_sample;
  for (int row = editor.block_start; row <= editor.block_end; ++row) {
    Cell& c = block_cell(row);
    // The sample number is split over two bytes: 0x12 puts 1 in the high nibble of byte 0 and 2 in
    // that of byte 2. The low nibbles stay.
    c.bytes[0] = static_cast<uint8_t>((c.bytes[0] & 0x0F) | (s & 0xF0));
    c.bytes[2] = static_cast<uint8_t>((c.bytes[2] & 0x0F) | ((s << 4) & 0xF0));
    decode_block_cell(row);
  }
  if (editor.block_pattern == editor.current_pattern) redraw();
  mark_changed();
}

void set_commands_in_block() {
  if (!block_usable()) return;
  for (int row = editor.block_start; row <= editor.block_end; ++row) {
    Cell& c = block_cell(row);
    // With NO_COMMAND the cells keep their commands and take just the parameter.
    if (editor.active_command != NO_COMMAND)
      c.bytes[2] = static_cast<uint8_t>((c.bytes[2] & 0xF0) | (editor.active_command & 0x0F));
    c.bytes[3] = editor.active_parameter;
    decode_block_cell(row);
  }
  if (editor.block_pattern == editor.current_pattern) redraw();
  mark_changed();
}

void block_prefix() {
  editor.block_waiting = 1;
  while (!key_available()) {
    draw_volume_bars();
    // A break taken as the second key has done its copy already.
    if (!editor.block_waiting) return;
  }
  KeyCode key = next_key();
  // Cleared before the command runs, so that a later break is not taken as the second key.
  editor.block_waiting = 0;
  uint8_t k = static_cast<uint8_t>(key & 0xFF);
  // Folds b (98) to B (66); a Ctrl letter arrives as its number, so Ctrl-B is 2.
  if (k >= 'a' && k <= 'z') k = static_cast<uint8_t>(k - 32);
  if (key > 255) return;
  switch (k) {
    case 'B': case 2: mark_block_begin(); break;
    case 'K': case 11: mark_block_end(); break;
    case 'E': case 5: mark_entire_track(); break;
    case 'H': case 8: hide_block(); break;
    case 'C': case 3: copy_block(); break;
    case 'V': case 22: move_block(); break;
    case 'Y': case 25: delete_block(); break;
    case 'S': case 19: set_samples_in_block(); break;
    case 'O': case 15: set_commands_in_block(); break;
    default: break;
  }
}

bool block_break() {
  if (!editor.block_waiting) return false;
  // With the flag cleared, block_prefix returns at its next poll without reading a key.
  editor.block_waiting = 0;
  copy_block();
  return true;
}

}  // namespace kv
