/*
 * Edits 8-bit samples in memory: sample_edit_of copies a slot's bytes and loop into a SampleEdit,
 * apply_sample_op changes that copy, and store_sample_edit puts it into the slot and tells the
 * player. Positions come in words of two bytes and are doubled to index the bytes. Cuts, pastes
 * and resampling correct the loop through move_loop, which expects the bytes to have their new
 * length already. Until the store, neither the slot nor the player sees the edit.
 */
#include "samples/sample_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/interrupts.h"
#include "player/player_ops.h"
#include "samples/waveform.h"

namespace kv {

namespace {

// Results can leave the range: -(-128) is 128 and becomes 127.
int8_t clamp8(int v) { return static_cast<int8_t>(std::clamp(v, -128, 127)); }

bool loops(uint32_t start, uint32_t length) { return length > 0 && start + length > 4; }

// The loop after the words [from, to) became `now` words: points before the
// range stay, points after it move with the data, points inside it scale.
void move_loop(SampleEdit& e, uint32_t from, uint32_t to, uint32_t now) {
  // Read before the fields are overwritten: a loop that was already too short is moved but not
  // zeroed.
  const bool looped = loops(e.loop_start, e.loop_length);
  // Cutting words 5 to 8 moves a loop of 10 to 20 to 7 to 17. Halving words 10 to 20 takes a point
  // at 14 to 10 + 4 * 5 / 10 = 12.
  const auto map = [&](uint32_t x, bool is_end) -> uint32_t {
    // An insertion moves a start at its place along, not an end there.
    if (from == to) return x > from || (x == from && !is_end) ? x + now : x;
    if (x < from) return x;
    if (x >= to) return x - (to - from) + now;
    return from + static_cast<uint32_t>(uint64_t{x - from} * now / (to - from));
  };
  uint32_t start = map(e.loop_start, false), end = map(e.loop_start + e.loop_length, true);
  // Both ends are held to the new length, and the end never falls before the start, so the
  // unsigned length cannot wrap.
  const uint32_t words = e.words();
  start = std::min(start, words);
  end = std::clamp(end, start, words);
  e.loop_start = start;
  e.loop_length = end - start;
  // A loop the edit made too short to play is no loop.
  if (looped && (!loops(e.loop_start, e.loop_length) || e.loop_length < 2)) e.loop_start = e.loop_length = 0;
}

// The loudest value of a range as a magnitude (-128 counts 128).
int peak(const int8_t* p, uint32_t n) {
  int m = 0;
  for (uint32_t i = 0; i < n; ++i) m = std::max(m, std::abs(static_cast<int>(p[i])));
  return m;
}

}  // namespace

bool apply_sample_op(SampleEdit& e, SampleOp op, uint32_t from, uint32_t to, int percent,
                     std::vector<int8_t>& clipboard, std::string* message) {
  const uint32_t words = e.words();
  // A start beyond the sample becomes its end and an end before the start becomes the start, so a
  // bad range turns out empty.
  from = std::min(from, words);
  to = std::clamp(to, from, words);
  const uint32_t b0 = from * 2, b1 = to * 2, n = b1 - b0;
  // Points into the vector's storage, so a case may use it only until its first erase or insert.
  int8_t* p = e.bytes.data() + b0;
  const auto too_long = [&](uint64_t new_words) {
    if (new_words <= SAMPLE_MAX_WORDS) return false;
    if (message) *message = "A sample holds at most 65535 words: " + std::to_string(new_words) + " is too long";
    return true;
  };
  switch (op) {
    case SampleOp::COPY:
      if (n == 0) return false;
      clipboard.assign(p, p + n);
      return true;
    case SampleOp::CUT:
      if (n == 0) return false;
      clipboard.assign(p, p + n);
      e.bytes.erase(e.bytes.begin() + b0, e.bytes.begin() + b1);
      move_loop(e, from, to, 0);
      return true;
    case SampleOp::PASTE: {
      if (clipboard.empty()) {
        if (message) *message = "Nothing to paste: cut or copy a part of a sample first";
        return false;
      }
      // Whole words: an odd clipboard (never made here) gets a silent byte.
      std::vector<int8_t> add = clipboard;
      if (add.size() % 2) add.push_back(0);
      if (too_long(uint64_t{words} + add.size() / 2)) return false;
      e.bytes.insert(e.bytes.begin() + b0, add.begin(), add.end());
      // The same place twice marks an insertion: 10 words pasted at 5 turn a loop of 5 to 9 into
      // 15 to 19.
      move_loop(e, from, from, static_cast<uint32_t>(add.size() / 2));
      return true;
    }
    case SampleOp::CROP:
      if (n == 0) return false;
      // The tail goes first; taking the front first would shift the data and make b1 wrong.
      e.bytes.erase(e.bytes.begin() + b1, e.bytes.end());
      e.bytes.erase(e.bytes.begin(), e.bytes.begin() + b0);
      {
        // The loop within the kept part, shifted to its new start.
        const uint32_t s = std::clamp(e.loop_start, from, to), end = std::clamp(e.loop_start + e.loop_length, from, to);
        const bool looped = loops(e.loop_start, e.loop_length);
        // Cropping to 10 to 30 leaves words 20 to 30 of a loop from 20 to 40, stored as start 10,
        // length 10.
        e.loop_start = s - from;
        e.loop_length = end - s;
        if (looped && (!loops(e.loop_start, e.loop_length) || e.loop_length < 2)) e.loop_start = e.loop_length = 0;
      }
      return true;
    case SampleOp::SILENCE: std::fill(p, p + n, int8_t{0}); return n > 0;
    case SampleOp::REVERSE: std::reverse(p, p + n); return n > 0;
    case SampleOp::INVERT:
      for (uint32_t i = 0; i < n; ++i) p[i] = clamp8(-p[i]);
      return n > 0;
    case SampleOp::VOLUME:
      for (uint32_t i = 0; i < n; ++i) p[i] = clamp8(static_cast<int>(std::lround(p[i] * percent / 100.0)));
      return n > 0;
    case SampleOp::NORMALISE: {
      // With a peak of 64, -32 becomes -63.5 and rounds away from zero to -64; a peak of 128 takes
      // -128 to -127.
      const int m = peak(p, n);
      if (m == 0) {
        if (message) *message = "The part is silent: nothing to normalise";
        return false;
      }
      for (uint32_t i = 0; i < n; ++i) p[i] = clamp8(static_cast<int>(std::lround(p[i] * 127.0 / m)));
      return true;
    }
    case SampleOp::FADE_IN:
    case SampleOp::FADE_OUT:
      if (n < 2) return false;
      for (uint32_t i = 0; i < n; ++i) {
        // The weight includes both ends: four bytes fading in are scaled by 0, 1/3, 2/3 and 1.
        const uint32_t k = op == SampleOp::FADE_IN ? i : n - 1 - i;
        p[i] = clamp8(static_cast<int>(std::lround(p[i] * static_cast<double>(k) / (n - 1))));
      }
      return true;
    case SampleOp::HALF_RATE: {
      if (n < 4) return false;
      // Each pair of values becomes their mean.
      std::vector<int8_t> half(n / 2);
      // The shift rounds down: 3 and 4 give 3, -1 and 0 give -1.
      for (uint32_t i = 0; i < half.size(); ++i) half[i] = static_cast<int8_t>((p[2 * i] + p[2 * i + 1]) >> 1);
      // An odd number of words halves to an odd number of bytes: 6 become 3, and a zero completes
      // the second word.
      if (half.size() % 2) half.push_back(0);
      e.bytes.erase(e.bytes.begin() + b0, e.bytes.begin() + b1);
      e.bytes.insert(e.bytes.begin() + b0, half.begin(), half.end());
      move_loop(e, from, to, static_cast<uint32_t>(half.size() / 2));
      return true;
    }
    case SampleOp::DOUBLE_RATE: {
      if (n == 0) return false;
      if (too_long(uint64_t{words} + n / 2)) return false;
      // Every value, then the midpoint to the next (the last one repeated).
      std::vector<int8_t> twice(2 * n);
      // The bytes 10, 20 become 10, 15, 20, 20.
      for (uint32_t i = 0; i < n; ++i) {
        const int next = i + 1 < n ? p[i + 1] : p[i];
        twice[2 * i] = p[i];
        twice[2 * i + 1] = static_cast<int8_t>((p[i] + next) >> 1);
      }
      e.bytes.erase(e.bytes.begin() + b0, e.bytes.begin() + b1);
      e.bytes.insert(e.bytes.begin() + b0, twice.begin(), twice.end());
      move_loop(e, from, to, 2 * (to - from));
      return true;
    }
  }
  return false;
}

// An unknown slot gives an empty edit. The bytes are filled first because the loop is held to
// words(), which comes from their count: a loop of 20 at 90 in 100 words is cut to 10.
SampleEdit sample_edit_of(uint8_t slot) {
  SampleEdit e;
  if (slot >= SAMPLE_SLOT_COUNT) return e;
  const SampleSlot& x = the_module.samples[slot];
  const SampleBytes b = sample_bytes(x);
  e.bytes.resize(b.count);
  for (uint32_t i = 0; i < b.count; ++i) e.bytes[i] = b.at(i);
  e.loop_start = std::min<uint32_t>(x.loop_start, e.words());
  e.loop_length = std::min<uint32_t>(x.loop_length, e.words() - e.loop_start);
  return e;
}

bool store_sample_edit(uint8_t slot, const SampleEdit& e) {
  if (slot >= SAMPLE_SLOT_COUNT) return false;
  const uint16_t words = static_cast<uint16_t>(std::min<uint32_t>(e.words(), SAMPLE_MAX_WORDS));
  SampleSlot& x = the_module.samples[slot];
  if (words == 0) {
    // All of it cut: the slot keeps its name and settings, without data.
    InterruptLock lock;
    // Name, volume and fine tune are set aside here and put back after release_sample.
    char name[sizeof x.name];
    std::memcpy(name, x.name, sizeof name);
    const uint8_t volume = x.volume;
    const int8_t finetune = x.finetune;
    release_sample(slot);
    std::memcpy(x.name, name, sizeof name);
    x.volume = volume;
    x.finetune = finetune;
    player_set_sample(slot);
    return true;
  }
  SampleBlocks blocks;
  // Allocated before the slot is touched and before the lock is taken, so a failure returns with
  // the old sample in place.
  if (allocate_sample_blocks(words, blocks) != MemoryResult::OK) return false;
  const auto align = [](void* raw) {
    // Rounds up to a multiple of 16: 0x1009 becomes 0x1010, and an aligned address stays. The raw
    // block needs up to 15 bytes to spare for this.
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
  };
  const uint32_t b1 = first_block_bytes_for(words), b2 = second_block_bytes_for(words);
  std::memcpy(align(blocks.raw1), e.bytes.data(), b1);
  if (b2) std::memcpy(align(blocks.raw2), e.bytes.data() + b1, b2);
  // The old blocks go and the new ones reach the driver in one step: no
  // interrupt between them sees a table naming freed memory.
  InterruptLock lock;
  take_sample_blocks(slot, blocks);
  x.length = words;
  x.loop_start = static_cast<uint16_t>(std::min<uint32_t>(e.loop_start, words));
  x.loop_length = static_cast<uint16_t>(std::min<uint32_t>(e.loop_length, words - x.loop_start));
  player_set_sample(slot);
  return true;
}

}  // namespace kv
