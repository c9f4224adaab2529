#pragma once
// The desktop: the permanent screen with the status panels, the track
// header, the 18-line view of the current pattern, the volume bars and the
// help panel. Everything here draws in absolute screen coordinates, also
// while a window is open.
#include <cstdint>

#include "module/module.h"
#include "ui/keyboard.h"
#include "ui/menu.h"

namespace kv {

// Screen geometry.
constexpr int VIEW_TOP = 5;            // screen row of view line 0
constexpr int ROW_NUMBER_COL = 1;
constexpr int TRACK_LEFT = 4;          // column of track 0's cell text; + 16 a track
constexpr int TRACK_STRIDE = 16;
constexpr int CELL_CHARS = 15;
constexpr int PANEL_LEFT = 68;
constexpr int HEADER_ROW = 4;
constexpr int BOTTOM_ROW = 23;
constexpr int BAR_CELLS = 16;
constexpr int ROW_NUMBER_TRACK = 4;    // cell_attribute's "track" of the row numbers
constexpr uint8_t CHAR_BLOCK = 0xDB;
constexpr uint8_t CHAR_LOWER_BLOCK = 0xDC;
constexpr uint8_t ATTR_CURSOR = 0x20;
constexpr uint8_t ATTR_STATUS = 0x1E;
constexpr uint8_t ATTR_VIEW = 0x70;
constexpr uint8_t ATTR_VIEW_HIGHLIGHT = 0x7E;
constexpr uint8_t ATTR_PLAYING_ROW = 0x1E;

// Column offsets of the cursor inside a cell, by cursor_column.
extern const uint8_t CURSOR_OFFSETS[8];

// The menus the desktop installs whenever it draws itself (the shell's).
void set_desktop_menus(const MenuBar* bar, const HotKeyTable* hot_keys, const StatusLine* status);
const StatusLine* desktop_status_line();
// A short note on the help line in place of the desktop's status line (what
// an undo did), and the status line back: the main loop and the trace end
// the note at the next key.
void show_desktop_note(const char* text);
void end_desktop_note();

// True when the adapter shows 16 background colours with the toolkit's own
// character set; otherwise the desktop uses its eight-colour variant.
bool bright_backgrounds();

// Start-up only: the desktop from scratch, with the file name "noname.mod"
// in the configured modules folder.
void draw_desktop();
// Every later redraw of the whole desktop: the module keeps its file name
// and folder, the editor its view, and the cursor is shown again.
void redraw_desktop();
void draw_status_panels();
void draw_octave();
void draw_active_sample();
void draw_song_name();
void draw_pattern_field();
void draw_track_field();
void draw_note_field();
void draw_active_command();
void draw_active_parameter();
void draw_play_position(uint16_t position, uint16_t length);
void clear_play_position();
void draw_change_marker();
void draw_track_header();
void draw_track_area();
void scroll_view_up();
void scroll_view_down();
void draw_row_numbers();
void draw_current_cell();
void show_cursor();
void hide_cursor();
void draw_help_panel();
void draw_volume_bars();
void clear_volume_bars();

// The 15 characters of one cell (row 0..63, track 0..3 of the pattern view),
// NUL-terminated, in a buffer that the next call reuses.
const char* format_cell(int row, int track);
// The same for any decoded cell; out holds 16 bytes.
void format_decoded_cell(const DecodedCell& c, char* out);
// Attribute of a cell of the view; track 4 is the row-number column.
uint8_t cell_attribute(int row, int track);

// The name of the sample slot a cell's sample number plays: the number as
// the player reads it; nullptr when it names no slot of the module.
const char* cell_sample_name(uint8_t sample);

// After New and after a load: the editor back on pattern 0 with the cursor
// at the top, the view decoded, the desktop's fields redrawn and all sample
// slots handed to the player.
void refresh_after_load();

}  // namespace kv
