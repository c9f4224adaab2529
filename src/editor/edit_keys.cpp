/*
 * Turns keys, mouse clicks and wheel steps into cursor moves, pattern edits and editor commands.
 * Each key handler returns whether it used the key, so a caller can offer the key to the next one.
 * A cell edit changes the decoded view first; commit_cell then encodes it into the pattern and
 * redraws it, the cursor advances, and mark_changed records the undo step. Cursor moves hide the
 * cursor, change its fields and show it again. Mouse and wheel input goes through the same helpers
 * as the keys.
 */
#include "editor/edit_keys.h"

#include <cstdlib>
#include <cstring>

#include "editor/blocks.h"
#include "editor/choosers.h"
#include "editor/desktop.h"
#include "editor/editor_state.h"
#include "editor/help_texts.h"
#include "editor/note_keys.h"
#include "editor/player_link.h"
#include "editor/undo.h"
#include "module/module.h"
#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/sound/sound.h"
#include "ui/pointer.h"
#include "ui/window.h"

namespace kv {

namespace {

constexpr KeyCode KEY_CTRL_G = 7, KEY_CTRL_ENTER = 10, KEY_CTRL_K = 11;
// editor_commands relies on the Alt digits being consecutive: Alt-1 is 248, Alt-9 is 256 and Alt-0
// is 257.
constexpr KeyCode KEY_ALT_G = 162, KEY_ALT_K = 165, KEY_ALT_1 = 248, KEY_ALT_0 = 257;
constexpr KeyCode KEY_CTRL_LEFT = 243, KEY_CTRL_RIGHT = 244, KEY_CTRL_END = 245,
                  KEY_CTRL_PGDN = 246, KEY_CTRL_HOME = 247, KEY_CTRL_PGUP = 260;
constexpr KeyCode KEY_ALT_F4 = 235;

// Writing through this reference changes the decoded view alone until encode_cell runs. A
// reference taken earlier stays on its old cell when the cursor moves.
DecodedCell& cursor_cell() { return pattern_view[cursor_pattern_row() & 63][editor.cursor_track & 3]; }

bool shift_held() { return (bios_byte(BDA_SHIFT_FLAGS) & (SHIFT_LEFT | SHIFT_RIGHT)) != 0; }

// The octave goes into the high digit of the note code and the semitone into the low one: octave
// 3, semitone 1 is 49. The semitone is checked first because a larger one would spill into other
// codes.
bool playable(uint8_t semitone, uint8_t octave) {
  return semitone <= 11 && note_index_of_code(static_cast<uint8_t>(octave * 16 + semitone)) >= 0;
}

// Takes capital letters only; entry_keys raises the character before it gets here.
int hex_value(uint8_t k) {
  if (k >= '0' && k <= '9') return k - '0';
  if (k >= 'A' && k <= 'F') return k - 'A' + 10;
  return -1;
}

uint8_t upper(uint8_t k) { return k >= 'a' && k <= 'z' ? static_cast<uint8_t>(k - 32) : k; }

void redraw_whole_view_if(uint8_t old_top) {
  if (editor.top_row != old_top) draw_track_area();
}

void next_track() {
  editor.cursor_track = static_cast<uint8_t>((editor.cursor_track + 1) & 3);
  editor.cursor_column = 0;
}

void previous_track() {
  // Adding 3 and masking steps back by one without going below 0: track 0 becomes 3.
  editor.cursor_track = static_cast<uint8_t>((editor.cursor_track + 3) & 3);
  editor.cursor_column = 0;
}

// Moves the cursor within the view while it can, then scrolls the view. On row 0 of the pattern it
// does nothing.
void cursor_up() {
  if (editor.cursor_row > 0) {
    --editor.cursor_row;
  } else if (editor.top_row > 0) {
    --editor.top_row;
    scroll_view_down();
  }
}

void move_rows(int first, int last, int delta) {
  // Cells of one track shifted by delta rows (first..last are the sources,
  // taken in the order that never overwrites a source before it moved).
  uint8_t t = editor.cursor_track & 3;
  if (delta > 0) {
    for (int r = last; r >= first; --r) {
      // The decoded view and the stored pattern are changed together, row by row, so they agree
      // when the loop ends.
      pattern_view[r + delta][t] = pattern_view[r][t];
      encode_cell(static_cast<uint8_t>(r + delta), t);
    }
  } else {
    for (int r = first; r <= last; ++r) {
      pattern_view[r + delta][t] = pattern_view[r][t];
      encode_cell(static_cast<uint8_t>(r + delta), t);
    }
  }
}

bool enter_note_from_key(KeyCode key) {
  uint8_t semitone, octave;
  if (!lookup_note_key(key, &semitone, &octave, last_key_scan(key))) return false;
  // A note entry replaces the whole cell. With no active command, the cell's old command and
  // parameter are cleared to 0.
  uint8_t command = 0, parameter = 0;
  if (editor.active_command != NO_COMMAND) {
    command = editor.active_command & 15;
    parameter = editor.active_parameter;
  }
  if (editor.play_note_on_entry)
    play_cell(editor.cursor_track, semitone, octave, editor.active_sample, command, parameter);
  cursor_cell() = DecodedCell{semitone, octave, editor.active_sample, command, parameter, 1};
  commit_cell();
  // Order matters here: commit_cell shows the cursor on the old cell, stereo_switch hides it there
  // before changing the track, and advance_after_entry shows it at its final place.
  stereo_switch();
  advance_after_entry();
  mark_changed();
  return true;
}

bool sharp_key() {
  DecodedCell& c = cursor_cell();
  if (!c.has_note || c.note > 11) return true;
  // The step to the other half of each natural and sharp pair: 0 goes to 1 and 1 back to 0.
  // Semitones 4 and 11 have no sharp, so their step is 0.
  static constexpr int8_t STEP[12] = {1, -1, 1, -1, 0, 1, -1, 1, -1, 1, -1, 0};
  int8_t step = STEP[c.note];
  uint8_t other = static_cast<uint8_t>(c.note + step);
  // Returning true uses up the key without a change, here as for an empty cell.
  if (step == 0 || !playable(other, c.octave)) return true;
  c.note = other;
  commit_cell();
  advance_after_entry();
  mark_changed();
  return true;
}

// k is the raised character, while key keeps the code as it came, because the note lookup compares
// it with the keyboard buffer. A digit that fits the column but cannot be stored still returns
// true and so goes to no other handler.
bool entry_in_column(uint8_t k, KeyCode key) {
  DecodedCell& c = cursor_cell();
  switch (editor.cursor_column) {
    case 0:
      return enter_note_from_key(key);
    case 1:
      if (k != '#') return false;
      return sharp_key();
    case 2:
      if (k < '0' || k > '9') return false;
      if (!c.has_note || !playable(c.note, static_cast<uint8_t>(k - '0'))) return true;
      c.octave = static_cast<uint8_t>(k - '0');
      commit_cell();
      advance_after_entry();
      mark_changed();
      return true;
    case 3:
    case 4:
      if (k == KEY_ENTER) {
        // The dialog writes straight into the cell of the decoded view, so only a true result
        // needs the commit.
        if (choose_sample(&c.sample, "Choose Sample")) {
          commit_cell();
          advance_after_entry();
          mark_changed();
        }
        return true;
      }
      if (k < '0' || k > '9') return false;
      if (editor.cursor_column == 3) {
        // Replaces the tens and keeps the units: sample 12 with digit 3 becomes 32. The column
        // moves before the commit because commit_cell redraws the cell and shows the cursor at the
        // new column.
        c.sample = static_cast<uint8_t>(10 * (k - '0') + c.sample % 10);
        editor.cursor_column = 4;
        commit_cell();
      } else {
        // Replaces the units: 32 with digit 5 becomes 35. The column returns to the tens, ready
        // for the next row's number.
        c.sample = static_cast<uint8_t>(10 * (c.sample / 10) + (k - '0'));
        editor.cursor_column = 3;
        commit_cell();
        advance_after_entry();
      }
      mark_changed();
      return true;
    case 5:
      if (k == KEY_ENTER) {
        // After a cancel the command is as it was, and the commit stores the same cell again. The
        // cursor advances in either case.
        choose_command(&c.command, "Choose Command", false);
        commit_cell();
        advance_after_entry();
        mark_changed();
        return true;
      }
      for (uint8_t command = 0; command < 16; ++command) {
        char hot = effect_hot_letter(command);
        // Effects without a hot letter return 0 and are passed over.
        if (hot && static_cast<uint8_t>(hot) == k) {
          c.command = command;
          commit_cell();
          advance_after_entry();
          mark_changed();
          return true;
        }
      }
      return false;
    case 6:
    case 7: {
      int h = hex_value(k);
      if (h < 0) return false;
      if (editor.cursor_column == 6) {
        // Replaces the high hex digit: 0x3A with C becomes 0xCA. The low digit follows in the next
        // column, and only that one advances the cursor.
        c.parameter = static_cast<uint8_t>(16 * h + c.parameter % 16);
        editor.cursor_column = 7;
        commit_cell();
      } else {
        c.parameter = static_cast<uint8_t>(16 * (c.parameter / 16) + h);
        editor.cursor_column = 6;
        commit_cell();
        advance_after_entry();
      }
      mark_changed();
      return true;
    }
  }
  return false;
}

}  // namespace

void mark_changed() {
  // Each change is a step of its own for undo, and marks the song; an edit
  // that left it as it was (an octave digit on a note in that octave) does
  // neither.
  undo_record_change();
}

// Finds the scan code of a key already read by looking back in the BIOS keyboard ring. A result of
// 0 means that it is not known.
uint8_t last_key_scan(KeyCode key) {
  uint16_t start = bios_word(BDA_KBD_START), end = bios_word(BDA_KBD_END);
  uint16_t head = bios_word(BDA_KBD_HEAD);
  if (start >= end || head < start || head >= end) return 0;
  // The entry just taken stays in the ring until the buffer wraps round to
  // it, which the BIOS refuses while that slot is the one behind head.
  uint16_t prev = head == start ? static_cast<uint16_t>(end - 2) : static_cast<uint16_t>(head - 2);
  // A ring entry is two bytes, the character and then the scan code. With the usual ring from 0x1E
  // to 0x3E and head at 0x1E, the last entry taken is at 0x3C.
  uint8_t character = bios_byte(prev), scan = bios_byte(static_cast<uint16_t>(prev + 1));
  // A character that differs from the key means the entry belongs to some other key press, so its
  // scan code must not be used.
  if (character == 0 || character == 0xE0 || character != (key & 0xFF)) return 0;
  return scan;
}

// The outputs are written only on success. A key that is on the piano still fails when the base
// octave carries its note outside the period table.
bool lookup_note_key(KeyCode key, uint8_t* semitone, uint8_t* octave, uint8_t scan) {
  char c = piano_character(static_cast<uint8_t>(key & 0xFF), scan);
  if (!c) return false;
  const NoteKey* k = find_note_key(c);
  if (!k) return false;
  uint8_t o = static_cast<uint8_t>(editor.base_octave + k->octave_offset);
  if (!playable(k->semitone, o)) return false;
  *semitone = k->semitone;
  *octave = o;
  return true;
}

// Sounds a note by writing it into the scratch pattern at the player's current row; the edited
// pattern is not changed. Without a scratch pattern nothing is written.
void play_cell(uint8_t track, uint8_t semitone, uint8_t octave, uint8_t sample, uint8_t command,
               uint8_t parameter) {
  Cell cell = encode_cell_value(DecodedCell{semitone, octave, sample, command, parameter, 1});
  audio_wake();  // the note starts at the next row, not after a quiet timer's long step
  // Reading the current row and writing the cell must not be split by the player's interrupt,
  // which could move on or read a half-written cell. Encoding is done earlier to keep this stretch
  // short.
  InterruptLock lock;
  if (Pattern* buffer = pattern_data(SCRATCH_PATTERN))
    buffer->cells[current_row() & 63][track & 3] = cell;
}

// Clears both the decoded cell and the stored one, without drawing or recording an undo step;
// callers do that.
void clear_cell(uint8_t row, uint8_t track) {
  pattern_view[row & 63][track & 3] = DecodedCell{};
  if (Pattern* p = pattern_data(editor.current_pattern)) p->cells[row & 63][track & 3] = Cell{};
}

void toggle_track(uint8_t track) {
  track &= 3;
  editor.track_enabled[track] ^= 1;
  // An enabled track gets 16 times its volume, so 15 gives 240. A disabled one gets 0, and its
  // volume setting is kept for when it is switched on again.
  link_set_track_scale(track, editor.track_enabled[track]
                                  ? static_cast<uint8_t>(16 * editor.track_volume[track])
                                  : 0);
}

// Stores and redraws the cell under the cursor. Redrawing the cell removes the old cursor mark, so
// the column may have changed beforehand, but the row and track may not.
void commit_cell() {
  encode_cell(cursor_pattern_row(), editor.cursor_track);
  draw_current_cell();
  show_cursor();
}

// Moves down within the view, then scrolls, and stops at the pattern's last row. It does not hide
// or show the cursor, so callers do so around it.
void cursor_down() {
  if (editor.cursor_row < VIEW_LINES - 1) {
    ++editor.cursor_row;
  } else if (cursor_pattern_row() < PATTERN_ROWS - 1) {
    ++editor.top_row;
    scroll_view_up();
  }
}

void advance_after_entry() {
  for (int i = 0; i < editor.skip_lines; ++i) {
    hide_cursor();
    cursor_down();
  }
  // Needed even when skip_lines is 0, because stereo_switch may have left the cursor hidden.
  show_cursor();
}

void stereo_switch() {
  if (!editor.stereo_edit) return;
  hide_cursor();
  // Swaps tracks 0 and 1, or 2 and 3, so successive notes alternate within a pair. The cursor
  // stays hidden until the caller's next step shows it.
  editor.cursor_track ^= 1;
}

bool cursor_keys(KeyCode key) {
  if (key == KEY_CTRL_ENTER) {
    if (!(bios_byte(BDA_SHIFT_FLAGS) & SHIFT_CTRL)) return false;
    const DecodedCell& c = cursor_cell();
    if (c.has_note)
      play_cell(editor.cursor_track, c.note, c.octave, c.sample, c.command, c.parameter);
    // The move down is queued as a key press, so it takes the same path as the Down key.
    push_key(KEY_DOWN);
    return true;
  }
  // Sorts out foreign keys first, so that the cursor is hidden only for a key that the second
  // switch handles.
  switch (key) {
    case KEY_DOWN: case KEY_UP: case KEY_RIGHT: case KEY_LEFT: case KEY_TAB: case KEY_CTRL_RIGHT:
    case KEY_SHIFT_TAB: case KEY_CTRL_LEFT: case KEY_PGDN: case KEY_PGUP: case KEY_HOME:
    case KEY_END: case KEY_CTRL_HOME: case KEY_CTRL_END: case KEY_CTRL_PGUP: case KEY_CTRL_PGDN:
      break;
    default:
      return false;
  }
  hide_cursor();
  uint8_t old_top = editor.top_row;
  switch (key) {
    case KEY_DOWN: cursor_down(); break;
    case KEY_UP: cursor_up(); break;
    case KEY_RIGHT:
      if (editor.cursor_column < 7) ++editor.cursor_column;
      else next_track();
      break;
    case KEY_LEFT:
      if (editor.cursor_column > 0) {
        --editor.cursor_column;
      } else {
        previous_track();
        // previous_track sets column 0, so the last column has to be set after it.
        editor.cursor_column = 7;
      }
      break;
    case KEY_TAB: case KEY_CTRL_RIGHT: next_track(); break;
    case KEY_SHIFT_TAB: case KEY_CTRL_LEFT: previous_track(); break;
    case KEY_PGDN:
      // A page is 17 rows, which leaves one of the 18 lines visible as context. Near the end the
      // view goes to its last position, and from there the next press moves the cursor to the
      // bottom line.
      if (editor.top_row <= TOP_ROW_MAX - 19) editor.top_row = static_cast<uint8_t>(editor.top_row + 17);
      else if (editor.top_row == TOP_ROW_MAX) editor.cursor_row = VIEW_LINES - 1;
      else editor.top_row = TOP_ROW_MAX;
      redraw_whole_view_if(old_top);
      break;
    case KEY_PGUP:
      if (editor.top_row >= 17) editor.top_row = static_cast<uint8_t>(editor.top_row - 17);
      else if (editor.top_row == 0) editor.cursor_row = 0;
      else editor.top_row = 0;
      redraw_whole_view_if(old_top);
      break;
    case KEY_HOME:
      editor.top_row = 0;
      editor.cursor_row = 0;
      redraw_whole_view_if(old_top);
      break;
    case KEY_END:
      if (editor.top_row < TOP_ROW_MAX) editor.top_row = TOP_ROW_MAX;
      editor.cursor_row = VIEW_LINES - 1;
      redraw_whole_view_if(old_top);
      break;
    case KEY_CTRL_HOME: editor.cursor_row = 0; break;
    case KEY_CTRL_END: editor.cursor_row = VIEW_LINES - 1; break;
    case KEY_CTRL_PGUP:
      // Scrolls the view under a cursor that keeps its screen line, so the cursor's pattern row
      // changes by one.
      if (editor.top_row > 0) {
        --editor.top_row;
        scroll_view_down();
      }
      break;
    case KEY_CTRL_PGDN:
      if (editor.top_row + VIEW_LINES - 1 < PATTERN_ROWS - 1) {
        ++editor.top_row;
        scroll_view_up();
      }
      break;
  }
  show_cursor();
  return true;
}

bool editor_commands(KeyCode key) {
  if (key >= KEY_ALT_1 && key <= KEY_ALT_0) {
    editor.base_octave = key == KEY_ALT_0 ? 0 : static_cast<uint8_t>(key - KEY_ALT_1 + 1);
    draw_octave();
    // The notes panel names the octaves too.
    if (editor.cursor_column <= 2) draw_help_panel();
    return true;
  }
  if (key >= KEY_ALT_F1 && key <= KEY_ALT_F4) {
    toggle_track(static_cast<uint8_t>(key - KEY_ALT_F1));
    draw_track_header();
    return true;
  }
  switch (key) {
    case KEY_CTRL_G:
      goto_pattern();
      return true;
    case KEY_UNDO:
    case KEY_REDO:
      // A result without a title has nothing to show in a box.
      if (const UndoResult r = key == KEY_UNDO ? undo_last() : redo_next(); r.title) message_box(r.title, r.text);
      return true;
    case '*':
      editor.active_sample = editor.active_sample >= SAMPLE_COUNT ? 1 : editor.active_sample + 1;
      draw_active_sample();
      return true;
    case '/':
      editor.active_sample = editor.active_sample <= 1 ? SAMPLE_COUNT : editor.active_sample - 1;
      draw_active_sample();
      return true;
    case '+':
    case '-': {
      uint8_t last = static_cast<uint8_t>(the_module.pattern_count ? the_module.pattern_count - 1 : 0);
      // Going forward from the last pattern wraps to 0. Going back from 0, or from a number beyond
      // the last, lands on the last one.
      if (key == '+')
        editor.current_pattern = editor.current_pattern >= last ? 0 : editor.current_pattern + 1;
      else
        editor.current_pattern = editor.current_pattern == 0 || editor.current_pattern > last
                                     ? last
                                     : editor.current_pattern - 1;
      decode_pattern(editor.current_pattern);
      draw_track_area();
      show_cursor();
      draw_pattern_field();
      return true;
    }
    case KEY_ALT_G:
      editor.samples_page ^= 1;
      // Forgets the last panel code. The panel is redrawn at once only when the cursor is on the
      // sample digits, where the samples are listed.
      editor.help_code = 0xFFFF;
      if (editor.cursor_column == 3 || editor.cursor_column == 4) draw_help_panel();
      return true;
    case KEY_ALT_K:
      // With Shift held the start goes back to row 0; otherwise it becomes the cursor's row.
      editor.play_from_row = shift_held() ? 0 : cursor_pattern_row();
      draw_row_numbers();
      return true;
  }
  return false;
}

bool entry_keys(KeyCode key) {
  uint8_t k = upper(static_cast<uint8_t>(key & 0xFF));
  if (k == KEY_SPACE) {
    // Space empties the whole cell, whatever column the cursor is in.
    clear_cell(cursor_pattern_row(), editor.cursor_track);
    draw_current_cell();
    // The cursor is hidden before the column changes, so the right screen cell is restored. It
    // appears again when the queued Down key is handled.
    hide_cursor();
    editor.cursor_column = 0;
    push_key(KEY_DOWN);
    mark_changed();
    return true;
  }
  if (k == KEY_ENTER && editor.cursor_column <= 2) {
    DecodedCell& c = cursor_cell();
    choose_note(&c.note, &c.octave, &c.has_note);
    commit_cell();
    advance_after_entry();
    mark_changed();
    return true;
  }
  return entry_in_column(k, key);
}

bool insert_delete_keys(KeyCode key) {
  uint8_t k = static_cast<uint8_t>(key & 0xFF);
  uint8_t row = cursor_pattern_row();
  switch (k) {
    case KEY_CTRL_K:
      block_prefix();
      return true;
    case KEY_INS & 0xFF:
      // Inserting at row 10 moves rows 10 to 62 down to 11 to 63, and the old row 63 is lost. On
      // row 63 there is nothing to move, so the row is only cleared.
      if (row < PATTERN_ROWS - 1) move_rows(row, PATTERN_ROWS - 2, 1);
      clear_cell(row, editor.cursor_track);
      break;
    case KEY_DEL & 0xFF:
      // Deleting at row 10 moves rows 11 to 63 up by one, and the last row, now a duplicate, is
      // cleared.
      if (row < PATTERN_ROWS - 1) move_rows(row + 1, PATTERN_ROWS - 1, -1);
      clear_cell(PATTERN_ROWS - 1, editor.cursor_track);
      break;
    default:
      return false;
  }
  draw_track_area();
  show_cursor();
  mark_changed();
  return true;
}

void editor_mouse() {
  // Takes the click, so that it is handled once.
  ui_mouse.left_down = false;
  int col = ui_mouse.pointer_col, row = ui_mouse.pointer_row;
  if (row == HEADER_ROW) {
    for (uint8_t t = 0; t < TRACKS; ++t) {
      if (col >= 8 + TRACK_STRIDE * t && col <= 14 + TRACK_STRIDE * t) {
        toggle_track(t);
        draw_track_header();
      }
    }
    return;
  }
  if (row < VIEW_TOP || row >= VIEW_TOP + VIEW_LINES) return;
  int line = row - VIEW_TOP;
  if (col >= 5 && col <= 65) {
    hide_cursor();
    // Column 28 gives 23, which is position 7 in track 1 and so the command column. A click on a
    // blank between fields moves the row and track but keeps the cursor column.
    int p = (col - 5) % 16;
    if (p <= 12) {
      editor.cursor_row = static_cast<uint8_t>(line);
      editor.cursor_track = static_cast<uint8_t>((col - 5) / 16);
      if (p <= 2) editor.cursor_column = static_cast<uint8_t>(p);
      else if (p == 4 || p == 5) editor.cursor_column = static_cast<uint8_t>(p - 1);
      else if (p >= 7 && p <= 9) editor.cursor_column = 5;
      else if (p == 11 || p == 12) editor.cursor_column = static_cast<uint8_t>(p - 5);
    }
    show_cursor();
    return;
  }
  if (col == 1 || col == 2) {
    hide_cursor();
    editor.cursor_row = static_cast<uint8_t>(line);
    show_cursor();
    return;
  }
  if (col < PANEL_LEFT || col > PANEL_LEFT + 10) return;
  DecodedCell& c = cursor_cell();
  uint8_t column = editor.cursor_column;
  if (column <= 2) {
    if (line > 11) return;
    // Each panel line lists two notes, with their key letters at positions 0 and 6. The clicked
    // half picks the letter, which then goes through the same lookup as a typed key.
    char letter = NOTES_PANEL[line][col <= 72 ? 0 : 6];
    uint8_t semitone, octave;
    if (!lookup_note_key(static_cast<uint8_t>(letter), &semitone, &octave)) return;
    c.note = semitone;
    c.octave = octave;
    c.has_note = 1;
    commit_cell();
    stereo_switch();
    advance_after_entry();
    mark_changed();
  } else if (column <= 4 || column == 5) {
    if (column == 5) {
      if (line > 15) return;
      c.command = static_cast<uint8_t>(line);
    } else {
      c.sample = static_cast<uint8_t>(line + (editor.samples_page ? 14 : 1));
    }
    commit_cell();
    hide_cursor();
    cursor_down();
    show_cursor();
    mark_changed();
  }
}

void editor_wheel(int steps) {
  const int row = ui_mouse.pointer_row;
  if (row < VIEW_TOP || row >= VIEW_TOP + VIEW_LINES) return;
  // Each wheel step acts as one press of Up or Down, so scrolling stops at the same pattern ends
  // as the keys.
  for (int i = 0; i < std::abs(steps); ++i) cursor_keys(steps < 0 ? KEY_UP : KEY_DOWN);
}

}  // namespace kv
