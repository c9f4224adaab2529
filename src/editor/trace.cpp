#include "editor/trace.h"

#include <cstdint>
#include <cstdio>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "editor/undo.h"
#include "module/module.h"
#include "platform/bios.h"
#include "platform/frontend.h"
#include "player/player_ops.h"
#include "ui/keyboard.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

namespace {

constexpr int PLAYING_LINE = 8;  // view line of the row about to sound
constexpr int NO_ROW = -1000;
constexpr KeyCode KEY_ALT_1 = 248, KEY_ALT_0 = 257;

// Character and attribute cells of one track's view lines.
using TraceCells = uint8_t[CELL_CHARS * VIEW_LINES * 2];

bool shift_held() { return (bios_byte(BDA_SHIFT_FLAGS) & (SHIFT_LEFT | SHIFT_RIGHT)) != 0; }

void put_trace_line(TraceCells& cells, int track, int line, int row, uint8_t attr) {
  char text[16];
  if (row < 0 || row >= PATTERN_ROWS)
    std::snprintf(text, sizeof text, "%15s", "");
  else
    format_decoded_cell(pattern_view[row][track], text);
  uint8_t* p = cells + line * CELL_CHARS * 2;
  for (int i = 0; i < CELL_CHARS; ++i) {
    p[i * 2] = static_cast<uint8_t>(text[i]);
    p[i * 2 + 1] = attr;
  }
}

int track_x(int track) { return TRACK_LEFT + TRACK_STRIDE * track; }

bool playing() { return player_state.playing_pattern != NOT_PLAYING; }

void show_position_field() {
  if (player_state.playing_position != NOT_PLAYING)
    draw_play_position(player_state.playing_position, the_module.song_length);
}

// Forgets the last full drawing, so the next one redraws everything.
void invalidate_view(int* drawn_row) {
  editor.trace_shown_pattern = 255;
  editor.trace_shown_top = 255;
  *drawn_row = NO_ROW;
}

// A key handled during a trace with editing; false when it ends the trace.
bool editing_key(KeyCode key, int row) {
  switch (key) {
    case KEY_TAB:
    case KEY_RIGHT:
      editor.cursor_track = static_cast<uint8_t>((editor.cursor_track + 1) & 3);
      draw_track_field();
      return true;
    case KEY_SHIFT_TAB:
    case KEY_LEFT:
      editor.cursor_track = static_cast<uint8_t>((editor.cursor_track + 3) & 3);
      draw_track_field();
      return true;
    case '/':
      editor.active_sample = editor.active_sample <= 1 ? SAMPLE_COUNT : editor.active_sample - 1;
      draw_active_sample();
      return true;
    case '*':
      editor.active_sample = editor.active_sample >= SAMPLE_COUNT ? 1 : editor.active_sample + 1;
      draw_active_sample();
      return true;
    case KEY_UNDO:
    case KEY_REDO:
      // The view follows the player; the loop decodes the pattern again.
      if (const UndoResult r = key == KEY_UNDO ? undo_last(UndoView::KEEP) : redo_next(UndoView::KEEP); r.title)
        message_box(r.title, r.text);
      draw_pattern_field();
      draw_song_name();
      draw_active_sample();
      return true;
  }
  if (key >= KEY_ALT_1 && key <= KEY_ALT_0) {
    editor.base_octave = key == KEY_ALT_0 ? 0 : static_cast<uint8_t>(key - KEY_ALT_1 + 1);
    draw_octave();
    return true;
  }
  uint8_t semitone, octave;
  KeyCode low = static_cast<KeyCode>(key & 0xFF);
  if (!lookup_note_key(low, &semitone, &octave, last_key_scan(low))) return false;
  if (row < 0 || row >= PATTERN_ROWS) return true;
  uint8_t command = 0, parameter = 0;
  if (editor.active_command != NO_COMMAND) {
    command = editor.active_command & 15;
    parameter = editor.active_parameter;
  }
  uint8_t t = editor.cursor_track & 3;
  if (editor.play_note_on_entry) play_cell(t, semitone, octave, editor.active_sample, command, parameter);
  pattern_view[row][t] = DecodedCell{semitone, octave, editor.active_sample, command, parameter, 1};
  encode_cell(static_cast<uint8_t>(row), t);
  // The desktop cursor is not on the screen during a trace.
  if (editor.stereo_edit) {
    editor.cursor_track ^= 1;
    draw_track_field();
  }
  mark_changed();
  return true;
}

// The trace loop; with editing, the cursor track is shown and the editing
// keys are taken without ending it.
void run_trace(bool editing) {
  uint8_t remembered_pattern = editor.current_pattern;
  uint8_t remembered_track = editor.cursor_track;
  int drawn_row = NO_ROW;
  invalidate_view(&drawn_row);
  // Keys are read here directly; the mouse must not open menus over the
  // view either (a hot key starts a trace while the menus are enabled).
  bool menus_were_enabled = ui_windows.menus_enabled;
  ui_windows.menus_enabled = false;
  hide_pointer();
  KeyCode key = 0;
  for (;;) {
    while (playing() && !key_available()) {
      uint16_t pattern = player_state.playing_pattern;
      editor.current_pattern = static_cast<uint8_t>(pattern);
      draw_pattern_field();
      show_position_field();
      int row = current_row();
      uint16_t position = player_state.playing_position;
      decode_pattern(static_cast<uint8_t>(pattern));
      while (player_state.playing_pattern == pattern && !key_available()) {
        if (row != drawn_row) {
          draw_trace_view(row - PLAYING_LINE, editing ? editor.cursor_track : TRACKS);
          drawn_row = row;
        }
        row = current_row();
        draw_volume_bars();
        if (player_state.playing_position != position) {
          position = player_state.playing_position;
          show_position_field();
        }
      }
    }
    key = 0;
    // Only a key in the buffer is read: a command a click has scheduled is
    // left for the main loop.
    if (!bios_key_waiting()) break;
    key = read_key();
    end_desktop_note();
    if (!editing || key == KEY_F8) break;
    if (!editing_key(key, drawn_row)) break;
    invalidate_view(&drawn_row);
  }
  editor.cursor_track = remembered_track;
  editor.current_pattern = remembered_pattern;
  // An undo during the trace may have taken that pattern away.
  if (editor.current_pattern >= the_module.pattern_count)
    editor.current_pattern = static_cast<uint8_t>(the_module.pattern_count ? the_module.pattern_count - 1 : 0);
  decode_pattern(editor.current_pattern);
  draw_pattern_field();
  draw_track_field();  // the editing keys may have shown another track
  clear_play_position();
  draw_track_area();
  show_cursor();
  show_pointer();
  ui_windows.menus_enabled = menus_were_enabled;
  // Clicks made while tracing did nothing; they do nothing later either.
  ui_mouse.deferred_menu_press = false;
  ui_mouse.left_down = false;
  if (key == KEY_F8) stop_playing();
}

}  // namespace

void draw_trace_view(int first, int cursor_track) {
  AbsoluteCoords abs;
  for (int line = 0; line < VIEW_LINES; ++line) {
    int row = first + line;
    char s[4] = "  ";
    if (row >= 0 && row < PATTERN_ROWS) std::snprintf(s, sizeof s, "%.2d", row);
    put_string(ROW_NUMBER_COL, VIEW_TOP + line, s, ATTR_VIEW);
  }
  bool one_down = editor.current_pattern == editor.trace_shown_pattern &&
                  first == static_cast<int16_t>(editor.trace_shown_top) + 1;
  for (int t = 0; t < TRACKS; ++t) {
    int x = track_x(t);
    TraceCells cells;
    if (one_down) {
      save_rect(x, VIEW_TOP + 1, CELL_CHARS, VIEW_LINES - 1, cells);
      restore_rect(x, VIEW_TOP, CELL_CHARS, VIEW_LINES - 1, cells);
      paint_rect(x, VIEW_TOP + PLAYING_LINE - 1, CELL_CHARS, 1, ATTR_VIEW);
      paint_rect(x, VIEW_TOP + PLAYING_LINE, CELL_CHARS, 1, ATTR_PLAYING_ROW);
      if (t == cursor_track) paint_cell(x + 1, VIEW_TOP + PLAYING_LINE, ATTR_CURSOR);
      put_trace_line(cells, t, 0, first + VIEW_LINES - 1, ATTR_VIEW);
      restore_rect(x, VIEW_TOP + VIEW_LINES - 1, CELL_CHARS, 1, cells);
    } else {
      for (int line = 0; line < VIEW_LINES; ++line)
        put_trace_line(cells, t, line, first + line, line == PLAYING_LINE ? ATTR_PLAYING_ROW : ATTR_VIEW);
      if (t == cursor_track) cells[(PLAYING_LINE * CELL_CHARS + 1) * 2 + 1] = ATTR_CURSOR;
      restore_rect(x, VIEW_TOP, CELL_CHARS, VIEW_LINES, cells);
    }
  }
  if (!one_down) {
    editor.trace_shown_pattern = editor.current_pattern;
    editor.trace_shown_top = static_cast<uint16_t>(first);
  }
}

void trace() { run_trace(false); }
void trace_with_editing() { run_trace(true); }

void play_active_pattern() { play_pattern_once(editor.current_pattern, editor.play_from_row); }
void loop_active_pattern() { loop_pattern(editor.current_pattern); }

void play_module_and_trace() {
  play_module();
  trace();
}

void play_and_trace_pattern() {
  play_pattern_once(editor.current_pattern, editor.play_from_row);
  if (shift_held())
    trace_with_editing();
  else
    trace();
}

void loop_and_trace_pattern() {
  loop_pattern(editor.current_pattern);
  if (shift_held())
    trace_with_editing();
  else
    trace();
}

void play_module_and_edit() {
  play_module();
  trace_with_editing();
}

void trace_module() { trace(); }
void trace_module_and_edit() { trace_with_editing(); }

}  // namespace kv
