/*
 * Paints picture cells into a pixel buffer that already holds the rendered text. A cell that
 * picture_cell declines keeps its pixels, so the text must be drawn first. In the other cells
 * every pixel is written anew: an overlay glyph's bit wins, then a picture dot, then the
 * background.
 */
#include "platform/sdl/picture_render.h"

#include <algorithm>

#include "platform/picture.h"

namespace kv {

void render_picture_rows(const VideoState& v, const ScreenLook& look, uint32_t* pixels, int pitch, int first,
                         int last, int first_col, int last_col) {
  if (!picture_any()) return;
  first = std::max(first, 0);
  last = std::min(last, TEXT_ROWS - 1);
  first_col = std::max(first_col, 0);
  last_col = std::min(last_col, TEXT_COLS - 1);
  const Palette pal = vga_palette(v.gray_summing);
  const int h = v.char_height;
  for (int row = first; row <= last; ++row) {
    for (int col = first_col; col <= last_col; ++col) {
      PictureCell pc;
      if (!picture_cell(v, col, row, &pc)) continue;
      const int cell = (row * TEXT_COLS + col) * 2;
      const uint8_t ch = v.text[cell], attr = v.text[cell + 1];
      uint32_t fg = pal[pc.colour & 0x0F];
      // Without bright backgrounds bit 7 is dropped: attribute 0x9F gives colour 1, not 9.
      uint32_t bg = pal[v.bright_backgrounds ? attr >> 4 : (attr >> 4) & 7];
      if (col == look.mouse_col && row == look.mouse_row) std::swap(fg, bg);
      const uint32_t text_fg = pal[attr & 0x0F];
      const bool overlay = picture_overlay_char(ch);
      const uint8_t* glyph = &v.font[ch * 32];
      // pitch counts pixels, not bytes, as out is a uint32_t pointer.
      uint32_t* out = pixels + static_cast<size_t>(row) * h * pitch + col * 8;
      for (int y = 0; y < h; ++y, out += pitch) {
        // A shorter cell (the 8 x 14 font) shows the dot rows evenly spread.
        const int dy = h == PICTURE_DOTS_Y ? y : y * PICTURE_DOTS_Y / h;
        const uint8_t bits = overlay ? glyph[y] : 0;
        for (int x = 0; x < 8; ++x)
          out[x] = (bits & (0x80 >> x)) ? text_fg : pc.dot(x * PICTURE_DOTS_X / 8, dy) ? fg : bg;
      }
    }
  }
}

}  // namespace kv
