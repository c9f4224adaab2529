// The emulated sound hardware as a device routine sees it through the port
// bus and the interrupt vectors, and what the device stream carries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/far_heap.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/sound/sound.h"

namespace {

using kv::DeviceFrame;
using kv::HeardDevice;
using kv::port_in;
using kv::port_out;

void call_function(kv::Registers&, void* fn) { (*static_cast<std::function<void()>*>(fn))(); }

class SoundHardware : public ::testing::Test {
 protected:
  void SetUp() override { install({}); }
  void TearDown() override {
    kv::sound_hardware_remove();
    kv::reset_vectors();
    kv::select_heard_device_auto();
    for (void* b : blocks_) kv::far_free(b);
  }

  void install(const kv::SoundHardwareConfig& c) {
    kv::reset_vectors();
    kv::sound_hardware_install(c);
    kv::select_heard_device_auto();
  }

  // The timer handler a test runs in vector 08h (the driver's place).
  void on_timer(std::function<void()> fn) {
    timer_fn_ = std::move(fn);
    kv::set_vector(kv::TIMER_VECTOR, {call_function, &timer_fn_});
  }
  void on_irq(uint8_t vector, std::function<void()> fn) {
    irq_fn_ = std::move(fn);
    kv::set_vector(vector, {call_function, &irq_fn_});
  }

  static void program_timer(uint16_t divisor) {
    port_out(0x43, 0x34);
    port_out(0x40, static_cast<uint8_t>(divisor));
    port_out(0x40, static_cast<uint8_t>(divisor >> 8));
  }

  // A DMA buffer at offset 0 of a far block of its own; returns its host
  // address and its physical address.
  uint8_t* dma_buffer(uint32_t bytes, uint32_t* physical) {
    void* raw = kv::far_alloc(bytes + 16);
    blocks_.push_back(raw);
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
    kv::FarPtr far = kv::far_address(aligned);
    *physical = uint32_t{far.seg} * 16 + far.off;
    return aligned;
  }

  static void program_dma(uint8_t ch, uint32_t physical, uint16_t count, bool auto_init) {
    static const uint8_t page_port[4] = {0x87, 0x83, 0x81, 0x82};
    port_out(0x0A, static_cast<uint8_t>(ch | 4));
    port_out(0x0C, 0);
    port_out(0x0B, static_cast<uint8_t>(ch | (auto_init ? 0x58 : 0x48)));
    port_out(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(physical));
    port_out(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(physical >> 8));
    port_out(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count));
    port_out(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count >> 8));
    port_out(page_port[ch], static_cast<uint8_t>(physical >> 16));
    port_out(0x0A, ch);
  }

  static void dsp(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
      while (port_in(0x22C) & 0x80) {
      }
      port_out(0x22C, b);
    }
  }
  static void dsp_reset() {
    port_out(0x226, 1);
    port_out(0x226, 0);
  }
  static uint8_t dsp_read() {
    for (int i = 0; i < 1000 && !(port_in(0x22E) & 0x80); ++i) {
    }
    return port_in(0x22A);
  }
  static void unmask_irq(uint8_t irq) { port_out(0x21, static_cast<uint8_t>(port_in(0x21) & ~(1 << irq))); }

  static std::vector<DeviceFrame> run(uint64_t n, kv::CaptureSink* capture = nullptr) {
    kv::CaptureSink local;
    kv::CaptureSink& c = capture ? *capture : local;
    size_t before = c.frames.size();
    kv::run_timer_interrupts(n, &c);
    return {c.frames.begin() + static_cast<std::ptrdiff_t>(before), c.frames.end()};
  }

  std::function<void()> timer_fn_, irq_fn_;
  std::vector<void*> blocks_;
};

// ------------------------------------------------------------------ timer

TEST_F(SoundHardware, TimerDivisorGivesTheInterruptRate) {
  struct Case {
    uint8_t command;
    std::vector<uint8_t> bytes;
    uint32_t divisor;
    double rate;
  };
  const Case cases[] = {
      {0x34, {74, 0}, 74, 16124.08},     // the default mixing speed
      {0x34, {238, 0}, 238, 5013.37},    // the lowest one
      {0x34, {0, 0}, 65536, 18.2065},    // 0 is the standard 65536
      {0x14, {100}, 100, 11931.82},      // low byte only
      {0x24, {0x01}, 256, 4660.87},      // high byte only
  };
  for (const Case& c : cases) {
    port_out(0x43, c.command);
    for (uint8_t b : c.bytes) port_out(0x40, b);
    EXPECT_EQ(kv::timer_divisor(), c.divisor) << int(c.command);
    EXPECT_NEAR(kv::timer_rate_hz(), c.rate, 0.01) << c.divisor;
  }
  // Half a low-then-high pair changes nothing yet.
  port_out(0x43, 0x34);
  port_out(0x40, 50);
  EXPECT_EQ(kv::timer_divisor(), 256u);
  port_out(0x40, 0);
  EXPECT_EQ(kv::timer_divisor(), 50u);
}

TEST_F(SoundHardware, EachInterruptRaisesVector08AndGivesOneFrame) {
  int calls = 0;
  on_timer([&] { ++calls; });
  kv::CaptureSink capture;
  kv::run_timer_interrupts(2500, &capture);  // several batches
  EXPECT_EQ(calls, 2500);
  EXPECT_EQ(capture.frames.size(), 2500u);

  // A masked timer line raises nothing, but time and frames go on.
  port_out(0x21, static_cast<uint8_t>(port_in(0x21) | 1));
  kv::run_timer_interrupts(10, &capture);
  EXPECT_EQ(calls, 2500);
  EXPECT_EQ(capture.frames.size(), 2510u);
  port_out(0x21, static_cast<uint8_t>(port_in(0x21) & ~1));

  // Without a handler (or with the BIOS one, as at power-on) the BIOS
  // counts its ticks.
  kv::set_vector(kv::TIMER_VECTOR, {});
  uint32_t ticks = kv::bios_tick_count();
  kv::run_timer_interrupts(7, nullptr);
  EXPECT_EQ(kv::bios_tick_count(), ticks + 7);
}

TEST_F(SoundHardware, PowerOnTimerVectorIsTheBiosTickCounter) {
  kv::reset_vectors();
  kv::sound_hardware_install();
  ASSERT_NE(kv::get_vector(kv::TIMER_VECTOR).fn, nullptr);
  uint32_t ticks = kv::bios_tick_count();
  kv::run_timer_interrupts(3, nullptr);
  EXPECT_EQ(kv::bios_tick_count(), ticks + 3);
}

TEST_F(SoundHardware, ReprogrammingTheTimerInsideABatchSplitsTheStreamThere) {
  program_timer(74);
  int calls = 0;
  on_timer([&] {
    if (++calls == 5) program_timer(100);
  });
  kv::CaptureSink capture;
  kv::run_timer_interrupts(10, &capture);
  ASSERT_EQ(capture.frames.size(), 10u);
  ASSERT_EQ(capture.formats.size(), 2u);
  EXPECT_EQ(capture.formats[0].first, 0u);
  EXPECT_EQ(capture.formats[0].second.divisor, 74u);
  // The fifth interrupt's frame already runs at the new rate.
  EXPECT_EQ(capture.formats[1].first, 4u);
  EXPECT_EQ(capture.formats[1].second.divisor, 100u);
  EXPECT_EQ(capture.format_at(3).divisor, 74u);
  EXPECT_EQ(capture.format_at(9).divisor, 100u);
}

// ---------------------------------------------------------------- speaker

TEST_F(SoundHardware, SpeakerLevelIsTheShareOfThePeriodCounter2IsHigh) {
  program_timer(74);
  port_out(0x43, 0x90);  // counter 2, low byte only, mode 0
  port_out(0x61, static_cast<uint8_t>(port_in(0x61) | 3));
  EXPECT_EQ(kv::heard_device().device, HeardDevice::PC_SPEAKER);

  struct Step {
    int count;  // written by the handler; -1: no write this interrupt
    uint8_t level;
  };
  const Step steps[] = {
      {32, 145},  // the count of silence: 42 of 74 clocks high
      {1, 252},   {64, 34},
      {0, 0},     // 0 is 65536 clocks: low for the whole period ...
      {-1, 0},    // ... and the next
      {100, 0},   // longer than a period: low throughout ...
      {-1, 165},  // ... and 26 clocks into the next one
      {-1, 255},  // the one-shot has run out: high
  };
  size_t i = 0;
  on_timer([&] {
    if (steps[i].count >= 0) port_out(0x42, static_cast<uint8_t>(steps[i].count));
    ++i;
  });
  std::vector<DeviceFrame> frames = run(std::size(steps));
  for (size_t k = 0; k < std::size(steps); ++k) {
    EXPECT_EQ(frames[k].left, steps[k].level) << "step " << k;
    EXPECT_EQ(frames[k].right, steps[k].level);
  }

  // Gate and data off: the speaker is at rest.
  port_out(0x61, static_cast<uint8_t>(port_in(0x61) & ~3));
  i = 0;
  EXPECT_EQ(run(1)[0], (DeviceFrame{128, 128}));
}

// --------------------------------------------------- parallel-port D/A

TEST_F(SoundHardware, StereoAdapterLatchesLeftOnBit0AndRightOnBit1) {
  struct Write {
    uint16_t port;
    uint8_t value;
  };
  struct Case {
    std::vector<Write> writes;
    DeviceFrame expect;
  };
  // One case per timer interrupt; the latches keep their values between.
  const Case cases[] = {
      {{{0x378, 10}, {0x37A, 1}, {0x37A, 0}, {0x378, 20}, {0x37A, 2}, {0x37A, 0}}, {10, 20}},
      {{{0x378, 30}, {0x37A, 1}, {0x37A, 0}}, {30, 20}},    // left only
      {{{0x378, 40}, {0x37A, 2}, {0x37A, 0}}, {30, 40}},    // right only
      {{{0x378, 70}, {0x37A, 3}, {0x37A, 0}}, {70, 70}},    // both at once
  };
  size_t i = 0;
  on_timer([&] {
    for (const Write& w : cases[i].writes) port_out(w.port, w.value);
    ++i;
  });
  kv::CaptureSink capture;
  std::vector<DeviceFrame> frames = run(std::size(cases), &capture);
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(frames[k], cases[k].expect) << "case " << k;
  EXPECT_EQ(kv::heard_device(), (kv::HeardSelection{HeardDevice::STEREO_DA_1PORT, 0x378, 0}));
  EXPECT_EQ(capture.format_at(0).channels, 2);
}

TEST_F(SoundHardware, TimerHandlerWritesChooseTheConverterHeard) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    kv::HeardSelection heard;
    DeviceFrame frame;
    uint8_t channels;
  };
  const Case cases[] = {
      {"mono on LPT2", {{0x278, 200}}, {HeardDevice::DA_MONO, 0x278, 0}, {200, 200}, 1},
      {"two ports, first is left", {{0x278, 1}, {0x378, 2}}, {HeardDevice::STEREO_DA_2PORTS, 0x278, 0x378}, {1, 2}, 2},
      {"both on one port: the last value", {{0x378, 5}, {0x378, 6}}, {HeardDevice::DA_MONO, 0x378, 0}, {6, 6}, 1},
  };
  for (const Case& c : cases) {
    on_timer([&] {
      for (auto [port, v] : c.writes) port_out(port, v);
    });
    kv::CaptureSink capture;
    std::vector<DeviceFrame> frames = run(1, &capture);
    EXPECT_EQ(kv::heard_device(), c.heard) << c.name;
    EXPECT_EQ(frames[0], c.frame) << c.name;
    EXPECT_EQ(capture.format_at(0).channels, c.channels) << c.name;
  }
}

TEST_F(SoundHardware, Lpt1LoopsDataBit7BackInvertedAndPortTestsDoNotSwitchTheSound) {
  on_timer([] { port_out(0x278, 99); });
  run(1);
  ASSERT_EQ(kv::heard_device().device, HeardDevice::DA_MONO);
  kv::set_vector(kv::TIMER_VECTOR, {});

  // The stereo-on-one-port test, from the foreground.
  port_out(0x378, 0x80);
  EXPECT_EQ(port_in(0x379) & 0x80, 0);
  port_out(0x378, 0x00);
  EXPECT_EQ(port_in(0x379) & 0x80, 0x80);
  // LPT2 has no adapter: the test fails there.
  port_out(0x278, 0x00);
  EXPECT_EQ(port_in(0x279) & 0x80, 0);

  EXPECT_EQ(kv::heard_device(), (kv::HeardSelection{HeardDevice::DA_MONO, 0x278, 0}));
  EXPECT_EQ(port_in(0x378), 0x00);  // the data latch reads back
}

// ---------------------------------------------------------- Sound Blaster

TEST_F(SoundHardware, DspResetAnswersAAAndTheVersionIs302) {
  dsp_reset();
  EXPECT_EQ(port_in(0x22E) & 0x80, 0x80);
  EXPECT_EQ(port_in(0x22A), 0xAA);
  EXPECT_EQ(port_in(0x22E) & 0x80, 0);  // nothing more to read
  EXPECT_EQ(port_in(0x22C) & 0x80, 0);  // ready for a command
  dsp({0xE1});
  EXPECT_EQ(dsp_read(), 3);
  EXPECT_EQ(dsp_read(), 2);
  // A reset only counts when the line goes back to 0.
  port_out(0x226, 1);
  EXPECT_EQ(port_in(0x22E) & 0x80, 0);
  port_out(0x226, 0);
  EXPECT_EQ(dsp_read(), 0xAA);
}

TEST_F(SoundHardware, OtherCardsAnswerAsConfigured) {
  kv::SoundHardwareConfig sb20;
  sb20.dsp_major = 2;
  sb20.dsp_minor = 1;
  install(sb20);
  dsp_reset();
  EXPECT_EQ(dsp_read(), 0xAA);
  dsp({0xE1});
  EXPECT_EQ(dsp_read(), 2);
  EXPECT_EQ(dsp_read(), 1);
  port_out(0x224, 0x22);
  EXPECT_EQ(port_in(0x225), 0xFF);  // no mixer before the Pro

  kv::SoundHardwareConfig none;
  none.sound_blaster = false;
  none.adlib = false;
  install(none);
  port_out(0x226, 1);
  port_out(0x226, 0);
  EXPECT_EQ(port_in(0x22A), 0xFF);
  EXPECT_EQ(port_in(0x388), 0xFF);
}

TEST_F(SoundHardware, OneByteTransferRaisesTheIrqOnlyOnItsChannelAndWhenUnmasked) {
  struct Case {
    kv::SoundHardwareConfig card;
    uint8_t channel;
    bool unmask;
    uint8_t vector;  // 0: no interrupt expected
  };
  kv::SoundHardwareConfig irq7;
  irq7.sb_irq = 7;
  kv::SoundHardwareConfig dma3;
  dma3.sb_dma = 3;
  kv::SoundHardwareConfig irq8;
  irq8.sb_irq = 8;  // the first line of the second controller
  const Case cases[] = {
      {{}, 1, true, 0x0D},   {{}, 2, true, 0},      {{}, 3, true, 0},
      {{}, 1, false, 0},     {irq7, 1, true, 0x0F}, {dma3, 3, true, 0x0D},
      {dma3, 1, true, 0},    {irq8, 1, true, 0},    // beyond the one controller
  };
  for (const Case& c : cases) {
    install(c.card);
    std::vector<uint8_t> seen;
    std::function<void()> fns[3];
    const uint8_t vectors[3] = {0x0B, 0x0D, 0x0F};
    for (int k = 0; k < 3; ++k) {
      fns[k] = [&seen, v = vectors[k]] {
        seen.push_back(v);
        port_in(0x22E);
        port_out(0x20, 0x20);
      };
      kv::set_vector(vectors[k], {call_function, &fns[k]});
    }
    if (c.unmask) port_out(0x21, static_cast<uint8_t>(port_in(0x21) & 0x57));
    dsp_reset();
    dsp_read();
    program_dma(c.channel, 0, 0, true);
    dsp({0x40, 0xD5, 0x14, 0x00, 0x00});
    EXPECT_TRUE(seen.empty());  // no machine time has passed yet
    kv::machine_idle(65536);
    std::vector<uint8_t> expect;
    if (c.vector) expect.push_back(c.vector);
    EXPECT_EQ(seen, expect) << "irq " << int(c.card.sb_irq) << " dma " << int(c.card.sb_dma) << " channel "
                            << int(c.channel) << " unmasked " << c.unmask;
  }
}

// The driver's way of playing: a two-byte auto-initialised DMA buffer the
// timer handler refreshes, the DSP at its own rate, a block end interrupt.
TEST_F(SoundHardware, BlocksEndInTheIrqHandlerAndFramesCarryTheBufferBitForBit) {
  program_timer(74);
  uint32_t physical = 0;
  uint8_t* buffer = dma_buffer(2, &physical);
  buffer[0] = buffer[1] = 0x80;
  const uint16_t block = 256;
  int irqs = 0;
  on_irq(0x0D, [&] {
    ++irqs;
    port_in(0x22E);
    dsp({0x14, static_cast<uint8_t>(block - 1), static_cast<uint8_t>((block - 1) >> 8)});
    port_out(0x20, 0x20);
  });
  unmask_irq(5);
  program_dma(1, physical, 1, true);
  dsp_reset();
  dsp_read();
  dsp({0xD1, 0x40, 0xD2, 0x14, static_cast<uint8_t>(block - 1), static_cast<uint8_t>((block - 1) >> 8)});
  EXPECT_EQ(kv::heard_device().device, HeardDevice::SOUND_BLASTER);

  uint8_t v = 0;
  std::vector<uint8_t> written;
  on_timer([&] {
    v = static_cast<uint8_t>(v * 37 + 11);
    buffer[0] = buffer[1] = v;
    written.push_back(v);
  });
  kv::CaptureSink capture;
  const int n = 1000;
  kv::run_timer_interrupts(n, &capture);
  ASSERT_EQ(capture.frames.size(), size_t{n});
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(capture.frames[i].left, written[i]) << i;
    ASSERT_EQ(capture.frames[i].right, written[i]) << i;
  }
  EXPECT_EQ(capture.format_at(0).channels, 1);
  // 1,000,000 / (256 - 210) bytes a second against 1193182 / 74 interrupts.
  const uint64_t played = uint64_t{n} * 74 * 1000000 / (46 * uint64_t{kv::PIT_CLOCK_HZ});
  EXPECT_EQ(irqs, static_cast<int>(played / block));

  // Halted, the DSP plays nothing more and raises nothing.
  dsp({0xD0});
  int before = irqs;
  kv::run_timer_interrupts(2000, nullptr);
  EXPECT_EQ(irqs, before);
  // Speaker off: silence, whatever the buffer holds.
  dsp({0xD4, 0xD3});
  EXPECT_EQ(run(1)[0], (DeviceFrame{128, 128}));
}

TEST_F(SoundHardware, StereoModeTakesTheBufferBytesAsLeftAndRight) {
  program_timer(74);
  uint32_t physical = 0;
  uint8_t* buffer = dma_buffer(2, &physical);
  buffer[0] = 0x10;
  buffer[1] = 0xF0;
  program_dma(1, physical, 1, true);
  dsp_reset();
  dsp_read();
  dsp({0xD1, 0x40, 0xD2, 0x14, 0xFF, 0xFF});
  port_out(0x224, 0x0E);
  port_out(0x225, 0x22);
  kv::CaptureSink capture;
  std::vector<DeviceFrame> frames = run(100, &capture);
  EXPECT_EQ(frames.back(), (DeviceFrame{0x10, 0xF0}));
  EXPECT_EQ(capture.formats.back().second.channels, 2);
  EXPECT_FALSE(capture.formats.back().second.low_pass);
}

TEST_F(SoundHardware, MaskedDmaChannelHoldsTheDspBack) {
  uint32_t physical = 0;
  uint8_t* buffer = dma_buffer(2, &physical);
  buffer[0] = buffer[1] = 0x33;
  int irqs = 0;
  on_irq(0x0D, [&] { ++irqs; });
  unmask_irq(5);
  program_dma(1, physical, 1, true);
  port_out(0x0A, 1 | 4);  // masked again
  dsp({0xD1, 0x40, 0xD5, 0x14, 0x00, 0x00});
  kv::machine_idle(65536);
  EXPECT_EQ(irqs, 0);
  port_out(0x0A, 1);  // now the byte comes and the block ends
  kv::machine_idle(100);
  EXPECT_EQ(irqs, 1);
}

TEST_F(SoundHardware, DmaReadsStayInsideTheBufferBlock) {
  // A count beyond the block: bytes past its end come as silence, not from
  // whatever memory follows.
  program_timer(74);
  uint32_t physical = 0;
  uint8_t* buffer = dma_buffer(16, &physical);
  std::fill(buffer, buffer + 16, 0x44);
  program_dma(1, physical, 0xFFFF, false);
  dsp({0xD1, 0x40, 0xD2, 0x14, 0xFF, 0xFF});
  std::vector<DeviceFrame> frames = run(40000);
  EXPECT_EQ(frames[0].left, 0x44);
  EXPECT_EQ(frames.back().left, 0x80);
}

TEST_F(SoundHardware, MixerRegistersReadBackAndBecomeGainAndFilter) {
  auto mixer_write = [](uint8_t reg, uint8_t v) {
    port_out(0x224, reg);
    port_out(0x225, v);
  };
  auto mixer_read = [](uint8_t reg) {
    port_out(0x224, reg);
    return port_in(0x225);
  };
  mixer_write(0x22, 0xF8);
  mixer_write(0x04, 0xF0);
  mixer_write(0x0E, 0x02);
  EXPECT_EQ(mixer_read(0x22), 0xF8);
  EXPECT_EQ(mixer_read(0x04), 0xF0);
  EXPECT_EQ(mixer_read(0x0E), 0x02);

  dsp({0xD1, 0x10, 0x90});  // direct output, to be heard
  kv::select_heard_device({HeardDevice::SOUND_BLASTER, 0, 0});
  kv::CaptureSink capture;
  run(1, &capture);
  kv::StreamFormat f = capture.format_at(0);
  EXPECT_EQ(f.channels, 2);
  EXPECT_FLOAT_EQ(f.gain_left, 1.0f);
  EXPECT_EQ(f.gain_right, 0.0f);  // voice right 0: silent
  EXPECT_TRUE(f.low_pass);

  mixer_write(0x04, 0xFF);
  mixer_write(0x0E, 0x20);  // filter off, mono
  run(1, &capture);
  f = capture.formats.back().second;
  EXPECT_EQ(f.channels, 1);
  EXPECT_NEAR(f.gain_right, std::pow(10.0, -14.0 / 20.0), 1e-6);  // master 8: 7 steps of 2 dB
  EXPECT_FALSE(f.low_pass);

  mixer_write(0x00, 0x00);  // reset
  EXPECT_EQ(mixer_read(0x22), 0xFF);
  EXPECT_EQ(mixer_read(0x0E), 0x00);
}

// ------------------------------------------------------------------ AdLib

TEST_F(SoundHardware, AdlibTotalLevelIsTheOutputLevel) {
  EXPECT_NE(port_in(0x388), 0xFF);  // the presence test
  port_out(0x388, 0x40);
  const std::pair<uint8_t, uint8_t> cases[] = {{255, 255}, {0, 0}, {128, 130}, {4, 4}};
  size_t i = 0;
  on_timer([&] { port_out(0x389, static_cast<uint8_t>(cases[i++].first / 4)); });
  std::vector<DeviceFrame> frames = run(std::size(cases));
  EXPECT_EQ(kv::heard_device().device, HeardDevice::ADLIB);
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(frames[k].left, cases[k].second) << int(cases[k].first);
}

TEST_F(SoundHardware, AdlibTimerDetectionSeesAnOpl2) {
  auto reg = [](uint8_t r, uint8_t v) {
    port_out(0x388, r);
    port_out(0x389, v);
  };
  reg(0x04, 0x60);
  reg(0x04, 0x80);
  EXPECT_EQ(port_in(0x388) & 0xE0, 0x00);
  reg(0x02, 0xFF);
  reg(0x04, 0x21);
  EXPECT_EQ(port_in(0x388) & 0xE0, 0xC0);
  EXPECT_EQ(port_in(0x388) & 0x06, 0x06);  // not an OPL3
  reg(0x04, 0x80);
  EXPECT_EQ(port_in(0x388) & 0xE0, 0x00);
}

// --------------------------------------------------------- heard device

TEST_F(SoundHardware, TheDeviceStartedLastIsHeard) {
  // Speaker on.
  port_out(0x61, static_cast<uint8_t>(port_in(0x61) | 3));
  EXPECT_EQ(kv::heard_device().device, HeardDevice::PC_SPEAKER);
  // A Sound Blaster starting its DMA with the speaker on takes over.
  uint32_t physical = 0;
  dma_buffer(2, &physical);
  program_dma(1, physical, 1, true);
  dsp({0xD1, 0x40, 0xD2, 0x14, 0xFF, 0xFF});
  EXPECT_EQ(kv::heard_device().device, HeardDevice::SOUND_BLASTER);
  // The card detection's transfer has the speaker off: no switch.
  port_out(0x61, static_cast<uint8_t>(port_in(0x61) & ~3));
  port_out(0x61, static_cast<uint8_t>(port_in(0x61) | 3));
  EXPECT_EQ(kv::heard_device().device, HeardDevice::PC_SPEAKER);
  dsp_reset();
  dsp({0x40, 0xD5, 0x14, 0x00, 0x00});
  EXPECT_EQ(kv::heard_device().device, HeardDevice::PC_SPEAKER);
  // The AdLib's set-up from the foreground is not its output yet.
  port_out(0x388, 0x40);
  port_out(0x389, 0x3F);
  EXPECT_EQ(kv::heard_device().device, HeardDevice::PC_SPEAKER);
  // A fixed selection ignores the traffic.
  kv::select_heard_device({HeardDevice::DA_MONO, 0x378, 0});
  port_out(0x61, static_cast<uint8_t>(port_in(0x61) & ~3));
  port_out(0x61, static_cast<uint8_t>(port_in(0x61) | 3));
  EXPECT_EQ(kv::heard_device(), (kv::HeardSelection{HeardDevice::DA_MONO, 0x378, 0}));
}

// ------------------------------------------------------------ the clock

TEST_F(SoundHardware, ClockServices) {
  kv::Registers r;
  r.set_ah(0x02);
  ASSERT_TRUE(kv::raise_interrupt(0x1A, r));
  EXPECT_FALSE(r.carry);
  auto bcd_ok = [](uint8_t v, int max) { return (v >> 4) < 10 && (v & 15) < 10 && (v >> 4) * 10 + (v & 15) <= max; };
  EXPECT_TRUE(bcd_ok(r.ch(), 23)) << std::hex << int(r.ch());
  EXPECT_TRUE(bcd_ok(r.cl(), 59));
  EXPECT_TRUE(bcd_ok(r.dh(), 59));

  struct Case {
    uint8_t h, m, s, cs, al;
  };
  for (const Case& c : {Case{23, 59, 59, 99, 0}, Case{24, 0, 0, 0, 0xFF}, Case{12, 60, 0, 0, 0xFF},
                        Case{0, 0, 60, 0, 0xFF}, Case{0, 0, 0, 100, 0xFF}}) {
    kv::Registers t;
    t.set_ah(0x2D);
    t.set_ch(c.h);
    t.set_cl(c.m);
    t.set_dh(c.s);
    t.set_dl(c.cs);
    kv::dos_set_time_service(t);
    EXPECT_EQ(t.al(), c.al) << int(c.h) << ":" << int(c.m) << ":" << int(c.s) << "." << int(c.cs);
  }
}

}  // namespace
