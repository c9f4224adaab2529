#pragma once
// Waveforms of samples drawn into the picture layer: each dot column shows
// the smallest and the largest value of the bytes under it, joined to its
// neighbours so that a line stays a line when zoomed in.
#include <cstdint>

#include "module/module.h"
#include "platform/picture.h"

namespace kv {

// The bytes of a slot's data as one run (block 1, then block 2).
struct SampleBytes {
  const uint8_t* block1 = nullptr;
  const uint8_t* block2 = nullptr;
  uint32_t count = 0;
  int8_t at(uint32_t i) const {
    return static_cast<int8_t>(i < 65536 ? block1[i] : block2[i - 65536]);
  }
};
SampleBytes sample_bytes(const SampleSlot& x);

// Whether the driver loops the slot (its loop end is above 4 words).
bool sample_loops(const SampleSlot& x);

// Bytes first .. first + span - 1 over dot columns x0 .. x0 + w - 1 and
// rows y0 .. y0 + h - 1 of the area (+127 at the top, -128 at the bottom).
// Columns past the data stay empty.
void draw_waveform(PictureArea& area, const SampleBytes& s, uint32_t first, uint32_t span, int x0, int y0, int w,
                   int h);

// The dot row of a value in a band of h rows.
inline int wave_row(int value, int h) { return (127 - value) * (h - 1) / 255; }

}  // namespace kv
