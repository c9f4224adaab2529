#pragma once
// Draws the picture layer's areas over the rendered text screen: each dot a
// pixel of the 640-pixel picture, in its cell's colour on the cell's
// background; the overlay characters (the graphical pointer) on top.
#include <cstdint>

#include "platform/sdl/screen_render.h"

namespace kv {

// Text rows first..last (columns first_col..last_col) of a picture made by
// render_screen_rows.
void render_picture_rows(const VideoState& v, const ScreenLook& look, uint32_t* pixels, int pitch, int first,
                         int last, int first_col = 0, int last_col = TEXT_COLS - 1);

}  // namespace kv
