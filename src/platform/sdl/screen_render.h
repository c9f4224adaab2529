#pragma once
// Draws the text screen of the virtual PC as the VGA's text mode shows it:
// 8-pixel wide cells of char_height rows from the font RAM, the 16-colour
// text palette, blinking or bright backgrounds, the text cursor and the
// mouse driver's text cursor. No SDL here: pixels are 0xAARRGGBB words.
#include <array>
#include <cstdint>

#include "platform/keys.h"
#include "platform/video.h"

namespace kv {

constexpr int PICTURE_WIDTH = TEXT_COLS * 8;

using Palette = std::array<uint32_t, 16>;

// The 16 colours of the text modes; gray gives the shades the BIOS sums
// them to (30% red, 59% green, 11% blue).
Palette vga_palette(bool gray);

struct ScreenLook {
  bool blink_on = true;      // the visible half of the character blink
  bool cursor_on = true;     // the visible half of the cursor blink
  bool show_cursor = false;  // the text cursor is switched on
  int mouse_col = -1;        // the driver's text mouse cursor, -1 = none
  int mouse_row = -1;
};

// Blink phases at the VGA's rates (a 70 Hz frame: characters every 32
// frames, the cursor every 16), from a millisecond clock.
bool vga_blink_on(uint32_t ms);
bool vga_cursor_on(uint32_t ms);
// Milliseconds from ms to the next change of either phase (the character
// blink changes only where the cursor blink does); at least 1.
uint32_t vga_blink_wait(uint32_t ms);

// Scan lines of the text cursor in a cell of char_height rows; CGA-style
// shapes (lines 0..7) are moved down to the bottom the way the VGA BIOS
// emulates them. Returns false when no line is drawn.
bool cursor_lines(const VideoState& v, int* first, int* last);

// Where the picture goes in an output of out_w x out_h pixels: the largest
// whole multiple that fits, centred. An output smaller than the picture
// (a window manager that ignores the minimum size) shows it at scale 1
// from its top left corner, cut off at the right and the bottom.
struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureRect&) const = default;
};
PictureRect fit_picture(int out_w, int out_h, int pic_w, int pic_h);

// 640 x (25 * char_height) pixels; pitch in pixels.
void render_screen(const VideoState& v, const ScreenLook& look, uint32_t* pixels, int pitch);
// Only text rows first..last (columns first_col..last_col) of it, into the
// same picture.
void render_screen_rows(const VideoState& v, const ScreenLook& look, uint32_t* pixels, int pitch, int first,
                        int last, int first_col = 0, int last_col = TEXT_COLS - 1);

}  // namespace kv
