#pragma once
// The pattern editor's state: one record of byte values shared by the
// desktop, the editing keys, the blocks, the choosers and the trace.
#include <cstdint>

namespace kv {

constexpr int VIEW_LINES = 18;     // pattern rows shown at once
constexpr int PATTERN_ROWS = 64;
constexpr int TRACKS = 4;
constexpr uint8_t TOP_ROW_MAX = PATTERN_ROWS - VIEW_LINES;  // 46
constexpr uint8_t MARK_UNSET = 255;
constexpr uint8_t NO_COMMAND = 255;

struct EditorState {
  uint8_t current_pattern = 0;
  uint8_t active_sample = 1;       // 1..31
  uint8_t base_octave = 2;
  uint8_t top_row = 0;             // 0..46
  uint8_t cursor_row = 0;          // view line 0..17
  uint8_t cursor_column = 0;       // 0-2 note, 3-4 sample, 5 command, 6-7 parameter
  uint8_t cursor_track = 0;
  uint8_t track_enabled[TRACKS] = {1, 1, 1, 1};
  uint8_t track_volume[TRACKS] = {15, 15, 15, 15};
  uint8_t skip_lines = 1;
  uint8_t highlight_step = 4;
  uint8_t stereo_edit = 0;
  uint8_t play_note_on_entry = 1;
  uint8_t volume_bars = 1;
  uint8_t active_command = NO_COMMAND;
  uint8_t active_parameter = 0;
  uint8_t samples_page = 0;
  uint8_t block_pattern = MARK_UNSET;
  uint8_t block_track = MARK_UNSET;
  uint8_t block_start = MARK_UNSET;
  uint8_t block_end = MARK_UNSET;
  uint8_t play_from_row = 0;
  uint8_t quit_requested = 0;
  // Quit's Save did not save (cancelled, or it failed): the program ends all
  // the same, with the emergency copy written first.
  uint8_t quit_unsaved = 0;

  uint8_t block_waiting = 0;       // Ctrl-K waits for its second key
  uint8_t goto_target = 0;         // last number taken by go to pattern
  char goto_text[4] = {};          // what was typed there last time

  // What the screen shows, so that idle drawing touches only what changed.
  uint8_t bars_drawn[TRACKS] = {0, 0, 0, 0};
  uint16_t help_code = 0xFFFF;     // information panel last drawn; 0xFFFF none
  uint16_t trace_shown_pattern = 255;
  uint16_t trace_shown_top = 255;
};

extern EditorState editor;

// Back to the state of a fresh start (tests, and the program's first run).
void reset_editor_state();

// The cursor's pattern row.
inline uint8_t cursor_pattern_row() {
  return static_cast<uint8_t>(editor.top_row + editor.cursor_row);
}

// One effect command as the editor names it.
struct EffectName {
  const char* long_name;
  const char* short_name;  // at most 9 characters
  uint8_t hot;             // index of the hot letter in short_name (9 = none)
  char abbreviation[4];
};

extern const EffectName EFFECTS[16];

// The hot letter of a command in upper case, or 0 for the command that has
// none (8).
char effect_hot_letter(uint8_t command);

}  // namespace kv
