#pragma once
// The 80 x 25 character screen: colours, the drawing primitives every other
// part of the toolkit and the program uses, adapter detection, the toolkit's
// character set, and start-up and shut-down of the whole toolkit.
//
// All primitives take columns 0-79 and rows 0-24; while relative_coords is
// on they are relative to the origin (the interior of the topmost window).
// They write straight into the text memory, keep the graphical mouse pointer
// out of what they write, and never write outside the 80 x 25 cells.
#include <cstdint>

#include "platform/video.h"

namespace kv {

constexpr int UI_COLOUR_COUNT = 36;
// The entries of ui_colours, by what each one colours.
enum UiColour : uint8_t {
  COLOUR_CLOSE_BOX,              // window close box; list-box scroll bar and thumb
  COLOUR_TITLE,                  // window title bar and title
  COLOUR_FRAME,                  // window frame
  COLOUR_INTERIOR,               // window interior (dialog background)
  COLOUR_MENU,                   // menu bar and pull-down item text
  COLOUR_MENU_HOT,               // hot letter of a menu item
  COLOUR_MENU_CURRENT,           // highlighted (current) menu item
  COLOUR_MENU_CURRENT_HOT,       // its hot letter
  COLOUR_MENU_DISABLED,          // disabled pull-down item
  COLOUR_MENU_CURRENT_DISABLED,  // highlighted disabled pull-down item
  COLOUR_LABEL,                  // control label, control not focused
  COLOUR_LABEL_FOCUSED,          // control label, control focused
  COLOUR_CHOICE,                 // radio and check lists: item row
  COLOUR_CHOICE_CURRENT,         // current item row
  COLOUR_CHOICE_HOT,             // hot letter
  COLOUR_CHOICE_CURRENT_HOT,     // hot letter in the current row
  COLOUR_LABEL_HOT,              // hot letter of a control label, not focused
  COLOUR_LABEL_FOCUSED_HOT,      // hot letter of a control label, focused
  COLOUR_BUTTON,                 // button face
  COLOUR_BUTTON_FOCUSED,         // button face, focused
  COLOUR_BUTTON_HOT,             // button hot letter
  COLOUR_BUTTON_FOCUSED_HOT,     // button hot letter, focused
  COLOUR_BUTTON_SHADOW,          // button shadow
  COLOUR_INPUT,                  // input-line field
  COLOUR_INPUT_SELECTED,         // input-line text highlighted until the first key
  COLOUR_LIST,                   // list-box interior and items
  COLOUR_LIST_CURRENT_FOCUSED,   // list-box current item, list focused
  COLOUR_LIST_CURRENT,           // list-box current item, list not focused
  COLOUR_LIST_FRAME,             // list-box frame
  COLOUR_SLIDER,                 // slider bar
  COLOUR_STATUS,                 // status line text and help line
  COLOUR_STATUS_MARKED,          // status line text between "~" marks
  COLOUR_STATUS_PRESSED,         // status line region pressed with the mouse
  COLOUR_HELP_TEXT,              // help viewer text
  COLOUR_HELP_LINK,              // help viewer link
  COLOUR_HELP_CURRENT_LINK,      // help viewer current link
};
static_assert(COLOUR_HELP_CURRENT_LINK + 1 == UI_COLOUR_COUNT);
// The attributes of all toolkit drawing (the desktop has its own).
extern uint8_t ui_colours[UI_COLOUR_COUNT];
extern const uint8_t UI_COLOURS_DEFAULT[UI_COLOUR_COUNT];
// The defaults back (the record "ui colours").
void reset_ui_colours();
// Eight background colours only: clears bit 7 of every entry (-NHBACKGR,
// and every screen without a loadable font).
void ui_colours_eight_backgrounds();

constexpr uint8_t GLYPHS_NONE = 0, GLYPHS_EGA = 1, GLYPHS_VGA = 2;

struct ScreenState {
  uint16_t screen_segment = COLOUR_TEXT_SEGMENT;
  uint8_t glyph_mode = GLYPHS_NONE;
  uint8_t char_height = 16;
  uint8_t saved_video_mode = 3;
  bool relative_coords = true;
  uint8_t origin_x = 0, origin_y = 0;
  bool opt_normal_charset = false;  // -NCHARS: set by the shell before ui_startup
  bool font_loaded = false;
  uint8_t* font_save = nullptr;     // 256 x 16 bytes of the adapter's font
};
extern ScreenState ui_screen;
// Gives the font copy back to the far heap and removes the critical-error
// handler, then the start values (the record "ui screen"). Safe with
// nothing allocated or installed, and twice.
void reset_screen_state();

// While alive, primitives work in absolute coordinates.
class AbsoluteCoords {
 public:
  AbsoluteCoords() : saved_(ui_screen.relative_coords) { ui_screen.relative_coords = false; }
  ~AbsoluteCoords() { ui_screen.relative_coords = saved_; }
  AbsoluteCoords(const AbsoluteCoords&) = delete;
  AbsoluteCoords& operator=(const AbsoluteCoords&) = delete;

 private:
  bool saved_;
};

// Whether pictures (waveforms, scopes) are drawn: the front end shows
// them and -NCHARS did not ask for the plain character set. Elsewhere the
// windows keep their text.
bool pictures_shown();

// Byte offset of a cell in the text memory; may lie outside the screen
// when the caller's coordinates do.
int cell_offset(int x, int y, bool absolute = false);
uint8_t* screen_memory();

void put_string(int x, int y, const char* s, uint8_t attr);
void put_string_centred(int y, const char* s, uint8_t attr);
void draw_frame_plain(int x, int y, int w, int h, uint8_t attr);
void draw_frame(int x, int y, int w, int h, uint8_t attr);
// Rows of w cells, 2 bytes a cell, row after row.
void save_rect(int x, int y, int w, int h, uint8_t* buffer);
void restore_rect(int x, int y, int w, int h, const uint8_t* buffer);
void fill_rect(int x, int y, int w, int h, uint8_t character, uint8_t attr);
void paint_rect(int x, int y, int w, int h, uint8_t attr);
void fill_chars(int x, int y, int w, int h, uint8_t character);
void paint_cell(int x, int y, uint8_t attr);
void put_char(int x, int y, uint8_t character);
void put_cell(int x, int y, uint8_t character, uint8_t attr);

// Hardware cursor, at a cell given like the primitives' coordinates.
void cursor_to(int x, int y);
void cursor_normal();
void cursor_block();
void cursor_hide();

// Adapter probing through the video BIOS: GLYPHS_VGA, GLYPHS_EGA or
// GLYPHS_NONE.
uint8_t detect_adapter();
// Mode 3, adapter detection, the font, bright backgrounds, page 0.
void screen_init();
// Font transfer through the character generator's plane 2.
void save_font(uint8_t* buffer);
void load_font(const uint8_t* glyphs, int height);
// Opens plane 2 for the CPU and back; font_plane() is the open plane.
void open_font_plane();
void close_font_plane();
uint8_t* font_plane();

// The end of the process. The hook gets the message and the exit code; the
// default closes the front end, prints the message and exits. Tests set a
// hook that throws. fatal_exit never returns.
using ExitHook = void (*)(const char* message, int code);
void set_exit_hook(ExitHook hook);
[[noreturn]] void fatal_exit(const char* message, int code);

// Buffers, mouse, screen and character set. Ends the process through
// fatal_exit(message, 1) when the buffers cannot be had. Without a loadable
// font the colours are cut to eight backgrounds here.
void ui_startup(const char* out_of_memory_message);
// Gives the screen back (pointer, video mode, font, mouse handler, buffers)
// without ending the process.
void ui_restore_screen();
[[noreturn]] void ui_shutdown(const char* message);

// Every toolkit state back to its start (tests, and a fresh start): the
// resets of the toolkit's records but the help viewer, the clock and the
// exit hook, and the mouse driver's handler whoever installed it.
void ui_reset();

}  // namespace kv
