#pragma once
// The mouse: the driver's event handler, the pointer (graphical, drawn by
// rewriting four glyphs, or the driver's text cursor), and the globals the
// controls and the editor poll.
//
// The handler runs inside platform_poll on the main thread, which is this
// machine's interrupt time: it may draw, move the menus and schedule
// commands, but never waits.
#include <cstdint>

namespace kv {

struct MouseUiState {
  bool no_mouse = false;      // no driver, or -NOMOUSE
  bool text_mouse = false;    // the driver's text cursor (-NMOUSE, or no EGA/VGA)
  uint16_t pointer_x = 320, pointer_y = 12 * 16;  // pixels of the graphical pointer
  uint8_t pointer_col = 40, pointer_row = 12;     // the cell under the pointer
  bool left_down = false;
  bool pointer_busy = false;
  bool pointer_drawn = false;
  uint8_t under_pointer[4] = {};  // codes of the cells (c,r) (c+1,r) (c,r+1) (c+1,r+1)
  bool deferred_menu_press = false;
  bool handler_installed = false;
};
extern MouseUiState ui_mouse;
// Removes the toolkit's mouse handler when it is installed, then the start
// values (the record "ui mouse"). Safe without a handler, and twice.
void reset_mouse_ui();

// Pointer shape: one word a pixel row, low byte the left cell.
extern const uint16_t POINTER_AND[16];
extern const uint16_t POINTER_OR[16];

bool detect_mouse();
void install_mouse();
void remove_mouse();
// -NOMOUSE after start-up: the pointer goes and the mouse counts as absent.
void disable_mouse();
void hide_pointer();
void show_pointer();

// The driver's event handler: events as the driver's AX bits, cx and dx
// the driver's position (cell x 8).
void on_mouse_event(uint16_t events, uint16_t cx, uint16_t dx);

// Row of the pointer inside the rectangle (0 .. h - 1), else -1; the
// rectangle is given like the primitives' coordinates. -1 without a mouse.
int pointer_in_rect(int x, int y, int w, int h);
// The pointer's cell relative to the current origin.
int pointer_rel_col();
int pointer_rel_row();
// The left button as the driver has it now (false without a mouse).
bool left_button_held();

}  // namespace kv
