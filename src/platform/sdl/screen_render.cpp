/*
 * Turns the text screen's character and attribute bytes into 32-bit pixels, 8 per column and
 * char_height rows per cell. The rows renderer builds the palette and cursor lines once per call,
 * then draws each cell of the clamped range from its font glyph. Blinking is not timed there: the
 * caller passes the phases in ScreenLook, and the vga_ functions derive such phases from a
 * millisecond count. Palette and cursor helpers keep no state.
 */
#include "platform/sdl/screen_render.h"

#include <algorithm>

namespace kv {

Palette vga_palette(bool gray) {
  static constexpr Palette COLOURS = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  Palette p;
  for (int i = 0; i < 16; ++i) {
    uint32_t c = COLOURS[i];
    if (gray) {
      uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      // Weighted brightness, with 50 added to round to nearest: 0xAA5500 gives (5100 + 5015 + 0 +
      // 50) / 100 = 101, or 0x65.
      uint32_t y = (30 * r + 59 * g + 11 * b + 50) / 100;
      c = (y << 16) | (y << 8) | y;
    }
    p[i] = 0xFF000000u | c;
  }
  return p;
}

// Counts frames at 70 a second, 16 on and 16 off: on for ms 0 to 228, off from 229. The product is
// 64-bit because ms * 70 can overflow 32 bits.
bool vga_blink_on(uint32_t ms) { return (uint64_t{ms} * 70 / 1000 / 16) % 2 == 0; }
bool vga_cursor_on(uint32_t ms) { return (uint64_t{ms} * 70 / 1000 / 8) % 2 == 0; }
uint32_t vga_blink_wait(uint32_t ms) {
  const uint64_t phase = uint64_t{ms} * 70 / 8000;
  // Rounded up: from ms 0 the edge is 8069 / 70 = 115, as 114 * 70 is still short of 8000.
  const uint64_t edge = ((phase + 1) * 8000 + 69) / 70;  // the first ms of the next phase
  return static_cast<uint32_t>(std::max<uint64_t>(1, edge - ms));
}

// A 1500 x 1000 output and a 640 x 400 picture give scale 2, so 1280 x 800 at (110, 100).
PictureRect fit_picture(int out_w, int out_h, int pic_w, int pic_h) {
  PictureRect r;
  if (out_w <= 0 || out_h <= 0 || pic_w <= 0 || pic_h <= 0) return r;
  // A whole multiple keeps every pixel row and column: never below 1, where
  // rows would be dropped.
  const int scale = std::max(1, std::min(out_w / pic_w, out_h / pic_h));
  r.w = pic_w * scale;
  r.h = pic_h * scale;
  // Centred; a side that does not fit keeps its start (the menu bar, the
  // row numbers) and loses its end.
  r.x = std::max(0, (out_w - r.w) / 2);
  r.y = std::max(0, (out_h - r.h) / 2);
  return r;
}

bool cursor_lines(const VideoState& v, int* first, int* last) {
  int h = v.char_height;
  int s = v.cursor_start & 0x1F, e = v.cursor_end & 0x1F;
  // With 16 lines, a cursor of 6 to 7 moves by 7 and becomes 13 to 14.
  if (h > 8 && s <= 7 && e <= 7) {
    // Lines near the bottom of a CGA cell stay near the bottom.
    if (s >= 4) s += h - 9;
    if (e >= 4) e += h - 9;
  }
  if (s >= h) return false;
  if (e >= h) e = h - 1;
  if (e < s) return false;  // the VGA shows nothing for an inverted shape
  *first = s;
  *last = e;
  return true;
}

void render_screen(const VideoState& v, const ScreenLook& look, uint32_t* pixels, int pitch) {
  render_screen_rows(v, look, pixels, pitch, 0, TEXT_ROWS - 1);
}

void render_screen_rows(const VideoState& v, const ScreenLook& look, uint32_t* pixels, int pitch, int first,
                        int last, int first_col, int last_col) {
  first = std::max(first, 0);
  last = std::min(last, TEXT_ROWS - 1);
  first_col = std::max(first_col, 0);
  last_col = std::min(last_col, TEXT_COLS - 1);
  const Palette pal = vga_palette(v.gray_summing);
  const int h = v.char_height;
  int cur_first = 0, cur_last = -1;
  bool cursor = look.show_cursor && look.cursor_on && cursor_lines(v, &cur_first, &cur_last);
  for (int row = first; row <= last; ++row) {
    for (int col = first_col; col <= last_col; ++col) {
      const int cell = (row * TEXT_COLS + col) * 2;
      const uint8_t ch = v.text[cell];
      uint8_t attr = v.text[cell + 1];
      if (col == look.mouse_col && row == look.mouse_row) attr = mouse_cursor_attribute(attr);
      uint32_t fg = pal[attr & 0x0F];
      uint32_t bg;
      bool hide_fg = false;
      if (v.bright_backgrounds) {
        bg = pal[attr >> 4];
      } else {
        bg = pal[(attr >> 4) & 7];
        hide_fg = (attr & 0x80) && !look.blink_on;
      }
      const uint8_t* glyph = &v.font[ch * 32];
      const bool cursor_cell = cursor && col == v.cursor_col && row == v.cursor_row;
      uint32_t* out = pixels + static_cast<size_t>(row) * h * pitch + col * 8;
      for (int y = 0; y < h; ++y, out += pitch) {
        uint8_t bits = hide_fg ? 0 : glyph[y];
        // Applied after hide_fg, so the cursor still shows on a character that is blinked off.
        if (cursor_cell && y >= cur_first && y <= cur_last) bits = 0xFF;
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

}  // namespace kv
