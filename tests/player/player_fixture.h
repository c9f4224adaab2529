#pragma once
// A driver in far memory with a play buffer, sample data and an event
// recorder, for the driver's tests.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "support/fresh_program.h"
#include "platform/far_heap.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "player/driver.h"
#include "player/driver_internal.h"

namespace kvtest {

// An aligned far block that goes with the object.
class FarBlock {
 public:
  explicit FarBlock(uint32_t bytes) {
    raw_ = kv::far_alloc(bytes + 16);
    if (!raw_) throw std::bad_alloc();
    data_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw_) + 15) & ~uintptr_t{15});
    std::memset(data_, 0, bytes);
    seg_ = kv::segment_of(data_);
  }
  ~FarBlock() { free(); }
  FarBlock(const FarBlock&) = delete;
  FarBlock& operator=(const FarBlock&) = delete;
  void free() {
    kv::far_free(raw_);
    raw_ = nullptr;
  }
  uint8_t* data() const { return data_; }
  int8_t* bytes() const { return reinterpret_cast<int8_t*>(data_); }
  kv::Segment seg() const { return seg_; }

 private:
  void* raw_ = nullptr;
  uint8_t* data_ = nullptr;
  kv::Segment seg_ = 0;
};

using CellBytes = std::array<uint8_t, 4>;

// A MOD cell: period, sample number, command and parameter.
inline CellBytes cell(uint16_t period, uint8_t sample = 0, uint8_t command = 0, uint8_t parameter = 0) {
  return {static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F)), static_cast<uint8_t>(period),
          static_cast<uint8_t>(((sample & 0x0F) << 4) | (command & 0x0F)), parameter};
}
// A command without note or sample.
inline CellBytes fx(uint8_t command, uint8_t parameter) { return cell(0, 0, command, parameter); }

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_program();
    d = kv::driver_create();
    ASSERT_NE(d, nullptr);
    events.clear();
    kv::set_vector(kv::EVENT_INT, {&record_event, &events});
    kv::Registers r;
    r.dx = buffer.seg();
    kv::driver_call(*d, kv::PD_SET_PLAY_BUFFER, r);
    set_mixing_rate(16000);
  }
  void TearDown() override {
    kv::driver_destroy(d);
    fresh_program();
  }

  void set_mixing_rate(uint16_t rate) {
    kv::Registers r;
    r.bx = rate;
    kv::driver_call(*d, kv::PD_SET_MIXING_RATE, r);
  }
  void set_row(uint8_t row) {
    kv::Registers r;
    r.set_al(row);
    kv::driver_call(*d, kv::PD_SET_ROW, r);
  }
  void put(int row, int track, const CellBytes& c) { std::memcpy(buffer.data() + 16 * row + 4 * track, c.data(), 4); }

  // Sample number n (1..32) from an entry, through PD_SET_SAMPLE.
  void set_sample(uint8_t n, const kv::SampleEntry& e) {
    FarBlock block(16);
    std::memcpy(block.data(), &e, sizeof e);
    kv::Registers r;
    r.set_al(static_cast<uint8_t>(n - 1));
    r.dx = block.seg();
    r.cx = 0;
    kv::driver_call(*d, kv::PD_SET_SAMPLE, r);
  }
  // A sample of words × 2 bytes of one value, kept for the test's length.
  kv::SampleEntry make_sample(uint16_t words, int8_t value, uint8_t volume, int8_t fine_tune = 0,
                              uint16_t loop_start = 0, uint16_t loop_end = 0) {
    auto& block = samples.emplace_back(std::make_unique<FarBlock>(uint32_t{words} * 2));
    std::memset(block->data(), static_cast<uint8_t>(value), uint32_t{words} * 2);
    kv::SampleEntry e{};
    e.segment1 = block->seg();
    e.end = words;
    e.loop_start = loop_start;
    e.loop_end = loop_end;
    e.volume = volume;
    e.fine_tune = fine_tune;
    return e;
  }

  // No tick for the next 65,535 interrupts: the mixer runs on the fields a
  // test sets.
  void hold_ticks() {
    d->samples_per_tick = 0xFFFF;
    d->sample_counter = 0;
  }
  // Track t plays a long sample of one byte value at a fixed mix volume.
  void constant_track(int t, int8_t value, uint8_t mix_volume, uint16_t step = 0x100) {
    kv::mixer_take_sample(d->mixer[t], make_sample(20000, value, 64));
    d->mixer[t].position = 0;
    d->mixer[t].step = step;
    d->mixer[t].mix_volume = mix_volume;
  }
  void select_output(uint8_t device, uint8_t quality = kv::QUALITY_NORMAL, uint8_t surround = kv::SURROUND_NONE,
                     uint16_t cx = 0x378, uint16_t dx = 0x278) {
    kv::Registers r;
    r.set_al(device);
    r.set_bl(quality);
    r.set_bh(surround);
    kv::driver_call(*d, kv::PD_SELECT_OUTPUT, r);
    r = kv::Registers{};
    r.cx = cx;
    r.dx = dx;
    kv::driver_call(*d, kv::PD_OUTPUT_ON, r);
  }
  std::vector<uint8_t> render(uint32_t n) {
    std::vector<uint8_t> out(size_t{n} * kv::driver_output_channels(*d));
    kv::driver_render(*d, out.data(), n);
    return out;
  }

  // Runs the interrupts up to and including the next tick.
  void tick() { kv::driver_run_interrupts(*d, kv::driver_interrupts_to_tick(*d)); }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
  }

  static void record_event(kv::Registers& regs, void* context) {
    static_cast<std::vector<uint16_t>*>(context)->push_back(regs.ax);
  }

  kv::PlayerDriver* d = nullptr;
  FarBlock buffer{1024};
  std::vector<std::unique_ptr<FarBlock>> samples;
  std::vector<uint16_t> events;
};

}  // namespace kvtest
