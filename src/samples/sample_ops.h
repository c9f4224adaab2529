#pragma once
// The sample view's operations on a sample's bytes and loop, apart from any
// window: each takes a range of words (the selection, or the whole sample)
// and leaves a valid sample: the loop moved or clipped with the data, a
// loop that no longer plays (end at 4 words or less, or shorter than two
// words) removed, and never more than a slot holds.
#include <cstdint>
#include <string>
#include <vector>

#include "module/module.h"

namespace kv {

constexpr uint32_t SAMPLE_MAX_WORDS = 65535;

struct SampleEdit {
  std::vector<int8_t> bytes;  // 2 x the length in words
  uint32_t loop_start = 0, loop_length = 0;  // words
  uint32_t words() const { return static_cast<uint32_t>(bytes.size() / 2); }
};

enum class SampleOp : uint8_t {
  CUT,          // takes the range out (into the clipboard)
  COPY,         // the range into the clipboard, the sample unchanged
  PASTE,        // the clipboard in at the range's start
  CROP,         // keeps only the range
  SILENCE,
  REVERSE,
  INVERT,
  VOLUME,       // by `percent`
  NORMALISE,    // the loudest byte of the range to full scale
  FADE_IN,
  FADE_OUT,
  HALF_RATE,    // resampled to half the length: an octave up at the same note
  DOUBLE_RATE,  // twice the length: an octave down
};

// Applies op to words [from, to) of e (clipped to the sample). False, with
// the reason in *message, when it cannot be done (nothing is changed then).
[[nodiscard]] bool apply_sample_op(SampleEdit& e, SampleOp op, uint32_t from, uint32_t to, int percent,
                                   std::vector<int8_t>& clipboard, std::string* message);

// A slot's bytes and loop, and back into the slot: new blocks (so the undo
// history sees a change and the player never reads half-written data),
// handed to the player. False when memory ran out (the slot is unchanged).
SampleEdit sample_edit_of(uint8_t slot);
[[nodiscard]] bool store_sample_edit(uint8_t slot, const SampleEdit& e);

}  // namespace kv
