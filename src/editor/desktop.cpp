/*
 * Paints the 80 by 25 text screen from the editor record, the module and the decoded pattern view.
 * Pattern cells pass through format_cell and cell_attribute into character and attribute buffers,
 * which go to the screen as rectangles. The view must therefore be decoded before it is drawn. The
 * cursor is just one cell with another attribute: hide it before its position changes or the view
 * scrolls, and show it afterwards. The help panel and the volume bars remember what they last drew
 * and skip work when nothing changed.
 */
#include "editor/track_scopes.h"
#include "editor/desktop.h"

#include <cstdio>
#include <cstring>

#include "editor/editor_state.h"
#include "editor/help_texts.h"
#include "editor/player_link.h"
#include "editor/undo.h"
#include "platform/program_state.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

// Columns 0 to 2 are the note's three characters, 3 and 4 the sample digits, 5 the command and 6
// and 7 the parameter digits. The jumps step over the blanks between fields. Offsets count from
// the character after the cell's leading blank, which cursor_screen_col adds.
const uint8_t CURSOR_OFFSETS[8] = {0, 1, 2, 4, 5, 7, 11, 12};

namespace {

// The menu pointers are borrowed, not copied, so the objects behind them must outlive their use by
// the desktop.
struct DesktopState {
  // The shell's menus, put back whenever the desktop draws itself.
  const MenuBar* bar = nullptr;
  const HotKeyTable* hot_keys = nullptr;
  const StatusLine* status = nullptr;
  // Fifteen characters and a NUL, the size format_decoded_cell writes.
  char cell_text[16] = {};  // what format_cell hands out
  bool note_shown = false;  // the help line holds a note, not the status line
};
DesktopState desktop_state;
const ProgramStateRecord desktop_record{"desktop", StateLayer::FEATURES, [] { reset_record(desktop_state); }};

// Character and attribute cells of one track's view lines, put on the
// screen as one rectangle.
using TrackCells = uint8_t[CELL_CHARS * VIEW_LINES * 2];

// Columns 3, 19, 35 and 51 stand just left of each track's text, which starts at 4 + 16 * track.
// Columns 67 and 79 enclose the help panel. The first four also serve as the volume bars.
constexpr int SEPARATOR_COLS[7] = {0, 3, 19, 35, 51, 67, 79};

// The top bit of a text attribute gives a bright background only in 16-colour background mode;
// otherwise it normally means blinking. Each of these three functions therefore has a variant
// without that bit.
uint8_t header_attr() { return bright_backgrounds() ? 0x9F : 0x1F; }
uint8_t separator_attr() { return bright_backgrounds() ? 0x79 : 0x71; }
uint8_t unlit_bar_attr() { return bright_backgrounds() ? 0x09 : 0x01; }

void put_text(int x, int y, const char* s, uint8_t attr) {
  AbsoluteCoords abs;
  put_string(x, y, s, attr);
}

// One view line of a track into cells, at line `line`.
void format_into_buffer(TrackCells& cells, int line, const char* text, uint8_t attr) {
  uint8_t* p = cells + line * CELL_CHARS * 2;
  // Copies a fixed 15 characters without looking for a NUL, so the text must be at least that
  // long; format_cell's layout provides this.
  for (int i = 0; i < CELL_CHARS; ++i) {
    p[i * 2] = static_cast<uint8_t>(text[i]);
    p[i * 2 + 1] = attr;
  }
}

// Only the first line of the buffer is filled, and the height of 1 keeps the unfilled rest off the
// screen. The screen row and the pattern row are separate because the view may be scrolled.
void put_cell_line(int track, int screen_row, int pattern_row) {
  AbsoluteCoords abs;
  TrackCells cells;
  format_into_buffer(cells, 0, format_cell(pattern_row, track), cell_attribute(pattern_row, track));
  restore_rect(TRACK_LEFT + TRACK_STRIDE * track, screen_row, CELL_CHARS, 1, cells);
}

// Track 1 with the cursor on the command gives 4 + 1 + 16 + 7 = 28. editor_mouse does the reverse
// sum, so a change of layout must reach both.
int cursor_screen_col() {
  return TRACK_LEFT + 1 + TRACK_STRIDE * editor.cursor_track + CURSOR_OFFSETS[editor.cursor_column & 7];
}

void blank_panel() {
  AbsoluteCoords abs;
  fill_chars(PANEL_LEFT, HEADER_ROW, 11, 1, ' ');
  fill_chars(PANEL_LEFT, VIEW_TOP, 11, VIEW_LINES, ' ');
}

void panel_title(int x, const char* title) { put_text(x, HEADER_ROW, title, header_attr()); }

void draw_notes_panel() {
  panel_title(71, "notes");
  for (int i = 0; i < 12; ++i) {
    char line[12];
    std::memcpy(line, NOTES_PANEL[i], 12);
    // The panel text is a template with an octave digit at positions 4 and 10. They are filled
    // with the base octave and the one above, so base octave 9 shows 9 and 0.
    line[4] = static_cast<char>('0' + editor.base_octave % 10);
    line[10] = static_cast<char>('0' + (editor.base_octave + 1) % 10);
    put_text(PANEL_LEFT, VIEW_TOP + i, line, ATTR_VIEW);
  }
}

void draw_samples_panel() {
  panel_title(70, "samples");
  // The two pages overlap so that both fill all 18 lines: samples 1 to 18, then 14 to 31.
  // editor_mouse uses the same starting numbers to turn a clicked line into a sample.
  int first = editor.samples_page ? 14 : 1;
  for (int i = 0; i < VIEW_LINES; ++i) {
    char line[40];
    int s = first + i;
    std::snprintf(line, sizeof line, "%.2d:%-22s", s, the_module.samples[s - 1].name);
    // Cuts the line to the panel's 11 columns: two digits, the colon and eight characters of the
    // name.
    line[11] = 0;
    put_text(PANEL_LEFT, VIEW_TOP + i, line, ATTR_VIEW);
  }
}

void draw_effects_panel() {
  panel_title(70, "effects");
  AbsoluteCoords abs;
  for (int c = 0; c < 16; ++c) {
    char line[12];
    std::snprintf(line, sizeof line, "%-9s", EFFECTS[c].short_name);
    put_string(PANEL_LEFT + 1, VIEW_TOP + c, line, ATTR_VIEW);
    if (effect_hot_letter(static_cast<uint8_t>(c)))
      paint_cell(PANEL_LEFT + 1 + EFFECTS[c].hot, VIEW_TOP + c, 0x74);
  }
}

void draw_info_panel(const DecodedCell& cell, bool second_digit) {
  panel_title(70, "effect");
  const char* const* lines = effect_info_lines(cell.command, second_digit, cell.parameter);
  for (int i = 0; i < INFO_LINES; ++i) {
    char line[12];
    // A missing line is printed as an empty string, since a null pointer must not reach %s.
    // Padding to 11 characters keeps all lines the same width.
    std::snprintf(line, sizeof line, "%-11s", lines[i] ? lines[i] : "");
    put_text(PANEL_LEFT, VIEW_TOP + i, line, ATTR_VIEW);
  }
}

// A bar is a separator column recoloured from row 22 up to row 7. The column holds full block
// characters, which show only their foreground colour, so changing attributes is enough. Height 0
// makes the whole bar unlit.
void draw_bar(int track, int height) {
  AbsoluteCoords abs;
  int col = 3 + TRACK_STRIDE * track;
  for (int i = 0; i < BAR_CELLS; ++i) paint_cell(col, 22 - i, i < height ? 0x0C : unlit_bar_attr());
}

const DecodedCell& cursor_cell() { return pattern_view[cursor_pattern_row() & 63][editor.cursor_track & 3]; }

}  // namespace

// Only stores the pointers; the menu bar and hot keys take effect at the next paint of the
// desktop.
void set_desktop_menus(const MenuBar* bar, const HotKeyTable* hot_keys, const StatusLine* status) {
  desktop_state.bar = bar;
  desktop_state.hot_keys = hot_keys;
  desktop_state.status = status;
}

const StatusLine* desktop_status_line() { return desktop_state.status; }

void show_desktop_note(const char* text) {
  show_help_line(text);
  desktop_state.note_shown = true;
}

void end_desktop_note() {
  // Without a note this returns at once, so it can be called for every key.
  if (!desktop_state.note_shown) return;
  desktop_state.note_shown = false;
  // A window draws its own status line and puts the desktop's back.
  if (ui_windows.window_depth <= 1 && desktop_state.status) draw_status_line(desktop_state.status);
}

bool bright_backgrounds() { return ui_screen.glyph_mode != GLYPHS_NONE; }

// ---------------------------------------------------------------- cells

void format_decoded_cell(const DecodedCell& c, char* out) {
  // Question marks stand for values that cannot be shown. Each is replaced only when its field is
  // in range, so a damaged cell still gives text of the normal width.
  char name[3] = "??", octave = '?', sample[3] = "??", param[3];
  if (c.note <= 11) {
    std::memcpy(name, NOTE_NAMES[c.note], 2);
    if (c.octave <= 9) octave = static_cast<char>('0' + c.octave);
  }
  if (c.sample <= 99) {
    sample[0] = static_cast<char>('0' + c.sample / 10);
    sample[1] = static_cast<char>('0' + c.sample % 10);
  }
  std::snprintf(param, sizeof param, "%.2X", c.parameter);
  const char* abbreviation = EFFECTS[c.command & 15].abbreviation;
  // The field positions are fixed: note at 1, sample at 5, command at 8, parameter at 12. The dots
  // below are written over those places, so this format, the dots and CURSOR_OFFSETS must change
  // together.
  std::snprintf(out, 16, " %s%c %s %s %s ", name, octave, sample, abbreviation, param);
  if (!c.has_note) std::memcpy(out + 1, "...", 3);
  if (c.sample == 0) std::memcpy(out + 5, "..", 2);
  // Command 0 counts as empty only while its parameter is 0 too; with a parameter it keeps its
  // abbreviation.
  if (c.command == 0 && c.parameter == 0) std::memcpy(out + 8, "...", 3);
}

const char* format_cell(int row, int track) {
  format_decoded_cell(pattern_view[row & 63][track & 3], desktop_state.cell_text);
  return desktop_state.cell_text;
}

uint8_t cell_attribute(int row, int track) {
  // A step of 0 is taken as 1, which avoids a division by zero and highlights every row. A step of
  // 4 highlights rows 0, 4, 8 and so on.
  uint8_t step = editor.highlight_step ? editor.highlight_step : 1;
  uint8_t base = row % step == 0 ? ATTR_VIEW_HIGHLIGHT : ATTR_VIEW;
  // The row-number column follows the highlight step but never takes the block colour.
  if (track >= TRACKS) return base;
  const EditorState& e = editor;
  // Both marks must be set and both end rows belong to the block. Only the background changes, so
  // a highlighted row keeps its foreground: 0x7E becomes 0x1E.
  if (e.block_pattern == e.current_pattern && e.block_track == track && e.block_start != MARK_UNSET &&
      e.block_end != MARK_UNSET && e.block_start <= row && row <= e.block_end)
    return static_cast<uint8_t>((base & 0x0F) | 0x10);
  return base;
}

const char* cell_sample_name(uint8_t sample) {
  // The player takes two bits of the high nibble only: 65 plays sample 1.
  uint8_t played = static_cast<uint8_t>(((sample >> 4) & 3) * 16 + (sample & 15));
  // Slot 0 and numbers past the last slot have no name: 64 reads as 0 and 32 stays 32, and both
  // give nullptr.
  if (played < 1 || played > SAMPLE_COUNT) return nullptr;
  return the_module.samples[played - 1].name;
}

// ---------------------------------------------------------------- whole screen

namespace {

// The picture alone: file name, folder, cursor and view stay as they are.
void paint_desktop() {
  set_menu_bar(desktop_state.bar);
  ui_keys.hot_keys = desktop_state.hot_keys;
  {
    AbsoluteCoords abs;
    // Painted from back to front: the whole screen first, then the status area and the header row
    // over it.
    fill_rect(0, 0, 80, 25, ' ', 0x70);
    fill_rect(0, 1, 80, 3, ' ', 0x1F);
    fill_rect(0, HEADER_ROW, 80, 1, ' ', header_attr());
  }
  draw_track_header();
  {
    AbsoluteCoords abs;
    uint8_t attr = separator_attr();
    fill_rect(0, BOTTOM_ROW, 80, 1, CHAR_LOWER_BLOCK, attr);
    // Comes after the bottom line, so that full blocks replace its half blocks where the columns
    // meet it.
    for (int col : SEPARATOR_COLS) {
      fill_rect(col, VIEW_TOP, 1, VIEW_LINES, CHAR_BLOCK, attr);
      put_cell(col, BOTTOM_ROW, CHAR_BLOCK, attr);
    }
  }
  // The separators have just been painted over the bars. Without this reset a level equal to the
  // remembered one would be skipped and its bar would stay missing.
  for (uint8_t& b : editor.bars_drawn) b = 0;
  draw_track_area();
  if (desktop_state.status) draw_status_line(desktop_state.status);
  draw_menu_bar();
  draw_status_panels();
  // No panel code is this high (they end at 47), so the help panel is sure to be drawn again.
  editor.help_code = 0xFFFF;
  draw_help_panel();
}

}  // namespace

void draw_desktop() {
  std::snprintf(the_module.module_directory, sizeof the_module.module_directory, "%s",
                the_module.configured_module_directory);
  std::snprintf(the_module.module_file_name, sizeof the_module.module_file_name, "%s", NO_FILE_NAME);
  paint_desktop();
}

void redraw_desktop() {
  paint_desktop();
  show_cursor();
}

void refresh_after_load() {
  editor.current_pattern = 0;
  editor.active_sample = 1;
  editor.top_row = 0;
  editor.cursor_row = 0;
  editor.cursor_track = 0;
  // The help panel, the note field and the track area all read the decoded view, so the new
  // pattern must be decoded before any of them is drawn.
  decode_pattern(0);
  editor.help_code = 0xFFFF;
  draw_help_panel();
  draw_status_panels();
  draw_track_area();
  show_cursor();
  player_set_all_samples();
  // A new song starts a history of its own.
  undo_checkpoint();
}

// ---------------------------------------------------------------- status fields

void draw_status_panels() {
  draw_octave();
  draw_change_marker();
  draw_pattern_field();
  draw_active_command();
  draw_active_sample();
  draw_track_field();
  draw_active_parameter();
  draw_song_name();
  draw_note_field();
}

void draw_octave() {
  char s[16];
  std::snprintf(s, sizeof s, "Octave: %.2d", editor.base_octave);
  put_text(1, 1, s, ATTR_STATUS);
}

void draw_play_position(uint16_t position, uint16_t length) {
  char s[32];
  // The trailing blanks wipe what a longer text left behind, as when 10 is followed by 9.
  std::snprintf(s, sizeof s, "PatSeq: %d of %d    ", position, length);
  put_text(12, 1, s, ATTR_STATUS);
}

void clear_play_position() { put_text(12, 1, "                  ", ATTR_STATUS); }

void draw_change_marker() { put_text(33, 1, the_module.work_saved ? " " : "*", 0x10); }

void draw_pattern_field() {
  char s[32];
  std::snprintf(s, sizeof s, "Pattern: %d of %d    ", editor.current_pattern, the_module.pattern_count);
  put_text(35, 1, s, ATTR_STATUS);
}

void draw_active_command() {
  char s[16];
  std::snprintf(s, sizeof s, "Command: %-4s",
                editor.active_command > 15 ? "none" : EFFECTS[editor.active_command].abbreviation);
  put_text(66, 1, s, ATTR_STATUS);
}

void draw_active_sample() {
  char s[40];
  uint8_t n = editor.active_sample;
  const char* name = n >= 1 && n <= SAMPLE_COUNT ? the_module.samples[n - 1].name : "";
  std::snprintf(s, sizeof s, "Sample: %.2d %-22s", n, name);
  put_text(1, 2, s, ATTR_STATUS);
}

void draw_track_field() {
  char s[16];
  std::snprintf(s, sizeof s, "Track  : %.2d", editor.cursor_track);
  put_text(35, 2, s, ATTR_STATUS);
}

void draw_active_parameter() {
  char s[16];
  std::snprintf(s, sizeof s, "Param  : %.2xh", editor.active_parameter);
  put_text(66, 2, s, ATTR_STATUS);
}

void draw_song_name() {
  char s[32];
  std::snprintf(s, sizeof s, "Song  : %-20.20s", the_module.song_name);
  put_text(1, 3, s, ATTR_STATUS);
}

void draw_note_field() {
  const DecodedCell& c = cursor_cell();
  char note[4] = "???";
  if (!c.has_note) {
    std::memcpy(note, "...", 3);
  } else if (c.note <= 11) {
    std::memcpy(note, NOTE_NAMES[c.note], 2);
    note[2] = c.octave <= 9 ? static_cast<char>('0' + c.octave) : '?';
  }
  char sample[11] = "";
  if (c.sample != 0) {
    const char* name = cell_sample_name(c.sample);
    std::snprintf(sample, sizeof sample, "%.10s", name ? name : "no sample");
  }
  bool effect = c.command != 0 || c.parameter != 0;
  char s[96];
  int n = std::snprintf(s, sizeof s, "Note   : %s (%s) %s ", note, sample,
                        effect ? EFFECTS[c.command & 15].long_name : "");
  if (effect) n += std::snprintf(s + n, sizeof s - n, "%.2x", c.parameter);
  // Pads the text to the right edge of the screen, 45 characters from column 35, to wipe the
  // previous text. The NUL at that place also cuts a longer one.
  for (; n < 80 - 35; ++n) s[n] = ' ';
  s[80 - 35] = 0;
  put_text(35, 3, s, ATTR_STATUS);
}

// ---------------------------------------------------------------- pattern view

void draw_track_header() {
  for (int t = 0; t < TRACKS; ++t) {
    char label[8];
    std::snprintf(label, sizeof label, "track %d", t + 1);
    uint8_t attr = editor.track_enabled[t] ? (bright_backgrounds() ? 0x94 : 0x14) : header_attr();
    put_text(8 + TRACK_STRIDE * t, HEADER_ROW, label, attr);
  }
}

void draw_row_numbers() {
  AbsoluteCoords abs;
  for (int line = 0; line < VIEW_LINES; ++line) {
    int row = editor.top_row + line;
    char s[4];
    std::snprintf(s, sizeof s, "%.2d", row);
    uint8_t attr = cell_attribute(row, ROW_NUMBER_TRACK);
    // The row where playing starts keeps its foreground and gets background 4, so 0x70 becomes
    // 0x40.
    if (row == editor.play_from_row) attr = static_cast<uint8_t>((attr & 0x0F) | 0x40);
    put_string(ROW_NUMBER_COL, VIEW_TOP + line, s, attr);
  }
}

// Redraws the row numbers and all visible cells but not the cursor, so callers follow it with
// show_cursor.
void draw_track_area() {
  draw_row_numbers();
  AbsoluteCoords abs;
  for (int t = 0; t < TRACKS; ++t) {
    TrackCells cells;
    for (int line = 0; line < VIEW_LINES; ++line) {
      int row = editor.top_row + line;
      format_into_buffer(cells, line, format_cell(row, t), cell_attribute(row, t));
    }
    restore_rect(TRACK_LEFT + TRACK_STRIDE * t, VIEW_TOP, CELL_CHARS, VIEW_LINES, cells);
  }
}

// Expects top_row to be raised already. The 17 lines that stay visible are copied up on the screen
// and only the new bottom line is formatted. Attributes are copied too, so a cursor left showing
// would move along as a stray mark.
void scroll_view_up() {
  draw_row_numbers();
  for (int t = 0; t < TRACKS; ++t) {
    {
      AbsoluteCoords abs;
      int x = TRACK_LEFT + TRACK_STRIDE * t;
      TrackCells cells;
      save_rect(x, VIEW_TOP + 1, CELL_CHARS, VIEW_LINES - 1, cells);
      restore_rect(x, VIEW_TOP, CELL_CHARS, VIEW_LINES - 1, cells);
    }
    put_cell_line(t, VIEW_TOP + VIEW_LINES - 1, editor.top_row + VIEW_LINES - 1);
  }
}

// The mirror of scroll_view_up: top_row is already lowered, and only the new top line is
// formatted.
void scroll_view_down() {
  draw_row_numbers();
  for (int t = 0; t < TRACKS; ++t) {
    {
      AbsoluteCoords abs;
      int x = TRACK_LEFT + TRACK_STRIDE * t;
      TrackCells cells;
      save_rect(x, VIEW_TOP, CELL_CHARS, VIEW_LINES - 1, cells);
      restore_rect(x, VIEW_TOP + 1, CELL_CHARS, VIEW_LINES - 1, cells);
    }
    put_cell_line(t, VIEW_TOP, editor.top_row);
  }
}

void draw_current_cell() {
  put_cell_line(editor.cursor_track & 3, VIEW_TOP + editor.cursor_row, cursor_pattern_row());
}

void show_cursor() {
  AbsoluteCoords abs;
  paint_cell(cursor_screen_col(), VIEW_TOP + editor.cursor_row, ATTR_CURSOR);
}

// Works out the cell's normal attribute from the present cursor position, so it must run before
// the cursor fields change; afterwards it would repaint the wrong cell.
void hide_cursor() {
  AbsoluteCoords abs;
  paint_cell(cursor_screen_col(), VIEW_TOP + editor.cursor_row,
             cell_attribute(cursor_pattern_row(), editor.cursor_track));
}

// ---------------------------------------------------------------- help panel

void draw_help_panel() {
  if (scopes_open()) return;  // the scopes stand in its place
  uint8_t col = editor.cursor_column;
  if (col >= 6) {
    const DecodedCell& c = cursor_cell();
    // With command 3 the high digit gives code 3 and the low digit 19. Command 14 with parameter
    // 0x93 gives 32 + 9 = 41 on the low digit.
    uint16_t code = static_cast<uint16_t>((c.command & 15) + 16 * (col - 6));
    // The extended command's second digit explains the sub-command in the
    // parameter's high digit, so each sub-command is a panel of its own.
    if (col == 7 && (c.command & 15) == 14) code = static_cast<uint16_t>(32 + (c.parameter >> 4));
    if (code == editor.help_code) return;
    editor.help_code = code;
    blank_panel();
    draw_info_panel(c, col == 7);
    return;
  }
  // The notes, samples and effects panels are drawn again on each call. Forgetting the code makes
  // sure the effect text returns when the cursor goes back to the parameter.
  editor.help_code = 0xFFFF;
  blank_panel();
  if (col <= 2)
    draw_notes_panel();
  else if (col <= 4)
    draw_samples_panel();
  else
    draw_effects_panel();
}

// ---------------------------------------------------------------- volume bars

void draw_volume_bars() {
  draw_scopes();
  if (editor.volume_bars) {
    for (int t = 0; t < TRACKS; ++t) {
      uint8_t level = link_bar_level(t);
      if (level == editor.bars_drawn[t]) continue;
      editor.bars_drawn[t] = level;
      // The level times the track's scale, divided by 1024, is the number of lit cells: level 64
      // at scale 240 gives 15.
      draw_bar(t, (level * link_track_scale(t)) >> 10);
    }
    return;
  }
  // With the bars switched off, the first level that is not 0 clears all four tracks. Later calls
  // find zeros and draw nothing until a new level arrives.
  for (int t = 0; t < TRACKS; ++t) {
    if (link_bar_level(t) != 0) {
      clear_volume_bars();
      return;
    }
  }
}

void clear_volume_bars() {
  for (int t = 0; t < TRACKS; ++t) {
    link_set_bar_level(t, 0);
    editor.bars_drawn[t] = 0;
    draw_bar(t, 0);
  }
}

}  // namespace kv
