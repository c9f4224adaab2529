/*
 * Turns a slot's one or two data blocks into a single run of bytes and plots it as one vertical
 * bar per dot column. sample_bytes builds the run that draw_waveform reads; it only points into
 * the slot's blocks, so these must stay in place while drawing.
 */
#include "samples/waveform.h"

#include <algorithm>

namespace kv {

SampleBytes sample_bytes(const SampleSlot& x) {
  SampleBytes s;
  if (!x.allocated || !x.block1 || x.length == 0) return s;
  s.block1 = x.block1;
  s.block2 = x.block2;
  s.count = uint32_t{x.length} * 2;
  // Without a second block, reading from byte 65536 on would go through a null pointer, so the run
  // ends there.
  if (s.count > 65536 && !s.block2) s.count = 65536;
  return s;
}

bool sample_loops(const SampleSlot& x) {
  return x.loop_length > 0 && uint32_t{x.loop_start} + x.loop_length > 4;
}

void draw_waveform(PictureArea& area, const SampleBytes& s, uint32_t first, uint32_t span, int x0, int y0, int w,
                   int h) {
  if (w <= 0 || h <= 0 || span == 0 || first >= s.count) return;
  int prev_top = 0, prev_bottom = 0;
  bool have_prev = false;
  for (int c = 0; c < w; ++c) {
    uint32_t b0 = first + static_cast<uint32_t>(uint64_t{span} * c / w);
    uint32_t b1 = first + static_cast<uint32_t>(uint64_t{span} * (c + 1) / w);
    if (b0 >= s.count) break;
    // Zoomed in past one byte per column, b0 and b1 can be equal; each column still takes at least
    // one byte.
    b1 = std::min(std::max(b1, b0 + 1), s.count);
    int lo = 127, hi = -128;
    if (b1 <= 65536 || b0 >= 65536) {
      const uint8_t* p = b0 < 65536 ? s.block1 + b0 : s.block2 + (b0 - 65536);
      for (uint32_t n = b1 - b0; n > 0; --n, ++p) {
        const int v = static_cast<int8_t>(*p);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    } else {
      for (uint32_t i = b0; i < b1; ++i) {
        const int v = s.at(i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    // Rows, top (high values) first.
    const int top = wave_row(hi, h), bottom = wave_row(lo, h);
    int from = top, to = bottom;
    if (have_prev) {
      // Joined to the column before: no gaps in a steep line.
      from = std::min(from, prev_bottom + 1);
      // Previous rows 10 to 12 and own rows 20 to 22 give a bar from 13 to 22.
      to = std::max(to, prev_top - 1);
    }
    area.column(x0 + c, y0 + from, y0 + to);
    prev_top = top;
    prev_bottom = bottom;
    have_prev = true;
  }
}

}  // namespace kv
