/*
 * Draws the mouse pointer over the text screen and turns the driver's events into pointer moves,
 * status-line and menu calls and a window's close request. In graphical mode the cells under the
 * pointer get four reserved character codes, whose glyphs are rebuilt at each draw from the
 * covered characters plus the pointer shape; in text mode the driver draws its own cursor.
 * ui_mouse holds the position, the covered codes and the flags that hiding, showing and event
 * handling share. A drawn pointer must be hidden before its pixel position changes, because
 * erasing finds the cells from that position.
 */
#include "ui/pointer.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/mouse.h"
#include "platform/picture.h"
#include "platform/program_state.h"
#include "platform/video.h"
#include "ui/glyphs.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

MouseUiState ui_mouse;

const uint16_t POINTER_AND[16] = {0xFFBF, 0xFF1F, 0xFF0F, 0xFF07, 0xFF03, 0xFF01, 0xFF00, 0xFF01,
                                  0xFF01, 0xFFA1, 0xFFF1, 0xFFF0, 0xFFF0, 0xFFF9, 0xFFFF, 0xFFFF};
const uint16_t POINTER_OR[16] = {0x0000, 0x0040, 0x0060, 0x0070, 0x0078, 0x007C, 0x007E, 0x0078,
                                 0x004C, 0x000C, 0x0004, 0x0006, 0x0006, 0x0000, 0x0000, 0x0000};

// remove_mouse comes first because it looks at handler_installed, which reset_record sets back to
// its start value.
void reset_mouse_ui() {
  remove_mouse();
  // A handler left behind by a state that no longer says so goes too.
  if (mouse().handler == on_mouse_event) set_mouse_handler(nullptr);
  reset_record(ui_mouse);
}

namespace {

const ProgramStateRecord ui_mouse_record{"ui mouse", StateLayer::CORE, reset_mouse_ui};

void driver(uint16_t ax, uint16_t cx = 0) {
  Registers r;
  r.ax = ax;
  r.cx = cx;
  int33(r);
}

// Pixels pushed out of the left cell's low byte reappear at the top of the high byte, the right
// cell's leftmost pixels: 0x0040 rotated by 7 gives 0x8000.
uint16_t ror16(uint16_t v, unsigned s) {
  s &= 15;
  return s ? static_cast<uint16_t>((v >> s) | (v << (16 - s))) : v;
}

// The pointer's cells, absolute, and which of them are on the screen.
struct PointerCells {
  int c, r;
  bool right, below;
};

// Needs a nonzero char_height. At x = 639 the column is 79, the last of 80, so right is false and
// the cells beyond the edge are left alone.
PointerCells pointer_cells() {
  PointerCells p;
  p.c = ui_mouse.pointer_x / 8;
  p.r = ui_mouse.pointer_y / ui_screen.char_height;
  p.right = p.c < TEXT_COLS - 1;
  p.below = p.r < TEXT_ROWS - 1;
  return p;
}

uint8_t& cell_char(int c, int r) { return screen_memory()[(r * TEXT_COLS + c) * 2]; }

// Only character codes are swapped, so the pointer shows in the colours of the cells it covers.
// Cells are read before the font plane opens and written after it closes, since the open plane
// maps A000h instead of the text memory.
void draw_graphical_pointer() {
  const int h = ui_screen.char_height;
  PointerCells p = pointer_cells();
  const int s = ui_mouse.pointer_x % 8;
  const int t = ui_mouse.pointer_y % h;
  uint8_t* under = ui_mouse.under_pointer;
  under[0] = cell_char(p.c, p.r);
  under[1] = p.right ? cell_char(p.c + 1, p.r) : 0;
  under[2] = p.below ? cell_char(p.c, p.r + 1) : 0;
  under[3] = p.right && p.below ? cell_char(p.c + 1, p.r + 1) : 0;
  const bool on_screen[4] = {true, p.right, p.below, p.right && p.below};

  static const uint8_t targets[4] = {GLYPH_POINTER_TOP_LEFT, GLYPH_POINTER_TOP_RIGHT,
                                     GLYPH_POINTER_BOTTOM_LEFT, GLYPH_POINTER_BOTTOM_RIGHT};
  open_font_plane();
  if (uint8_t* plane = font_plane()) {
    // Copy all four first: a cell may hold one of the pointer codes itself.
    uint8_t glyphs[4][32] = {};
    for (int k = 0; k < 4; ++k)
      if (on_screen[k]) std::memcpy(glyphs[k], plane + under[k] * 32, static_cast<size_t>(h));
    for (int k = 0; k < 4; ++k) std::memcpy(plane + targets[k] * 32, glyphs[k], static_cast<size_t>(h));
    for (int i = 0; i < h; ++i) {
      int row = t + i;
      uint8_t left = GLYPH_POINTER_TOP_LEFT, right = GLYPH_POINTER_TOP_RIGHT;
      if (row >= h) {
        row -= h;
        left = GLYPH_POINTER_BOTTOM_LEFT;
        right = GLYPH_POINTER_BOTTOM_RIGHT;
      }
      uint16_t a = ror16(POINTER_AND[i], static_cast<unsigned>(s));
      uint16_t o = ror16(POINTER_OR[i], static_cast<unsigned>(s));
      plane[left * 32 + row] &= static_cast<uint8_t>(a);
      plane[right * 32 + row] &= static_cast<uint8_t>(a >> 8);
      plane[left * 32 + row] |= static_cast<uint8_t>(o);
      plane[right * 32 + row] |= static_cast<uint8_t>(o >> 8);
    }
  }
  close_font_plane();

  cell_char(p.c, p.r) = GLYPH_POINTER_TOP_LEFT;
  if (p.right) cell_char(p.c + 1, p.r) = GLYPH_POINTER_TOP_RIGHT;
  if (p.below) cell_char(p.c, p.r + 1) = GLYPH_POINTER_BOTTOM_LEFT;
  if (p.right && p.below) cell_char(p.c + 1, p.r + 1) = GLYPH_POINTER_BOTTOM_RIGHT;
  ui_mouse.pointer_drawn = true;
}

void erase_graphical_pointer() {
  PointerCells p = pointer_cells();
  const uint8_t* under = ui_mouse.under_pointer;
  cell_char(p.c, p.r) = under[0];
  if (p.right) cell_char(p.c + 1, p.r) = under[1];
  if (p.below) cell_char(p.c, p.r + 1) = under[2];
  if (p.right && p.below) cell_char(p.c + 1, p.r + 1) = under[3];
}

}  // namespace

bool detect_mouse() {
  Registers r;
  r.ax = 0;
  int33(r);
  if (r.ax == 0) {
    ui_mouse.no_mouse = true;
    return false;
  }
  return true;
}

void install_mouse() {
  // The pointer's cells are drawn over a picture, not in place of it.
  static constexpr uint8_t POINTER_CELLS[] = {GLYPH_POINTER_TOP_LEFT, GLYPH_POINTER_TOP_RIGHT, GLYPH_POINTER_BOTTOM_LEFT,
                                              GLYPH_POINTER_BOTTOM_RIGHT};
  picture_set_overlay_chars(POINTER_CELLS, 4);
  if (ui_mouse.no_mouse) return;
  driver(0x00);
  // Drops motion counted so far, so that the first move event does not make the pointer jump.
  if (!ui_mouse.text_mouse) driver(0x0B);
  driver(0x0C, 0x7F);
  set_mouse_handler(on_mouse_event);
  ui_mouse.handler_installed = true;
  show_pointer();
}

void remove_mouse() {
  if (!ui_mouse.handler_installed) return;
  driver(0x0C, 0);
  set_mouse_handler(nullptr);
  ui_mouse.handler_installed = false;
}

// Hiding must come before the flag: with no_mouse set, hide_pointer returns without erasing
// anything.
void disable_mouse() {
  hide_pointer();
  ui_mouse.no_mouse = true;
}

void hide_pointer() {
  ui_mouse.pointer_busy = true;
  if (ui_mouse.no_mouse) return;
  if (ui_mouse.text_mouse) {
    driver(0x02);
    return;  // busy until the next show_pointer
  }
  // Only a drawn pointer has cells to give back; a second hide must not
  // write stale codes.
  if (ui_mouse.pointer_drawn) erase_graphical_pointer();
  ui_mouse.pointer_drawn = false;
  ui_mouse.pointer_busy = false;
}

// A pointer already drawn is erased first; otherwise its own four codes would be saved as the
// covered characters.
void show_pointer() {
  ui_mouse.pointer_busy = true;
  if (ui_mouse.no_mouse) return;
  if (ui_mouse.text_mouse) {
    ui_mouse.pointer_drawn = true;
    driver(0x01);
  } else {
    if (ui_mouse.pointer_drawn) erase_graphical_pointer();
    draw_graphical_pointer();
  }
  ui_mouse.pointer_busy = false;
}

// A release is noted even while the pointer is hidden or busy, so left_down cannot stick;
// everything else in such an event is dropped.
void on_mouse_event(uint16_t events, uint16_t cx, uint16_t dx) {
  if (events & MOUSE_LEFT_RELEASED) {
    ui_mouse.left_down = false;
    ui_windows.close_requested = false;
  }
  if (!ui_mouse.pointer_drawn || ui_mouse.pointer_busy) return;

  if (events & MOUSE_MOVED) {
    hide_pointer();
    if (ui_mouse.text_mouse) {
      ui_mouse.pointer_col = static_cast<uint8_t>(cx / 8);
      ui_mouse.pointer_row = static_cast<uint8_t>(dx / 8);
    } else {
      Registers r;
      r.ax = 0x0B;
      int33(r);
      // The counters are signed distances added as pixels: 0xFFFD is -3 and takes x from 320 to
      // 317, column 39.
      int x = ui_mouse.pointer_x + static_cast<int16_t>(r.cx);
      int y = ui_mouse.pointer_y + static_cast<int16_t>(r.dx);
      const int bottom = TEXT_ROWS * ui_screen.char_height - 1;
      x = x < 0 ? 0 : (x > 639 ? 639 : x);
      y = y < 0 ? 0 : (y > bottom ? bottom : y);
      ui_mouse.pointer_x = static_cast<uint16_t>(x);
      ui_mouse.pointer_y = static_cast<uint16_t>(y);
      ui_mouse.pointer_col = static_cast<uint8_t>(x / 8);
      ui_mouse.pointer_row = static_cast<uint8_t>(y / ui_screen.char_height);
    }
    show_pointer();
    if (ui_windows.menus_enabled) menu_track();
    status_track();
  } else {
    driver(0x0B);  // motion counters read and dropped
  }

  if (events & MOUSE_LEFT_PRESSED) {
    ui_mouse.left_down = true;
    status_press();
    if (ui_windows.menus_enabled)
      menu_press();
    else
      ui_mouse.deferred_menu_press = true;
  }

  if (events & MOUSE_LEFT_RELEASED) {
    const Window& w = top_window();
    // The close box is the first two cells of the window's top row. A release there sets the
    // request and reaches neither the status line nor the menus.
    if ((w.flags & WINDOW_CLOSE_BOX) && ui_mouse.pointer_row == w.y &&
        (ui_mouse.pointer_col == w.x || ui_mouse.pointer_col == w.x + 1)) {
      ui_windows.close_requested = true;
      return;
    }
    status_release();
    if (ui_windows.menus_enabled) menu_release();
  }
}

// Asks the driver directly, unlike left_down, which misses presses that arrive while the pointer
// is hidden.
bool left_button_held() {
  if (ui_mouse.no_mouse) return false;
  Registers r;
  r.ax = 0x03;
  int33(r);
  return (r.bx & 1) != 0;
}

int pointer_rel_col() {
  return ui_mouse.pointer_col - (ui_screen.relative_coords ? ui_screen.origin_x : 0);
}
int pointer_rel_row() {
  return ui_mouse.pointer_row - (ui_screen.relative_coords ? ui_screen.origin_y : 0);
}

// For y = 5 and h = 3, a pointer on row 7 gives 2.
int pointer_in_rect(int x, int y, int w, int h) {
  if (ui_mouse.no_mouse) return -1;
  int col = pointer_rel_col(), row = pointer_rel_row();
  if (col >= x && col < x + w && row >= y && row < y + h) return row - y;
  return -1;
}

}  // namespace kv
