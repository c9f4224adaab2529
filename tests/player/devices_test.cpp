// The devices' port traffic, the timer functions and the idle switch.
#include <gtest/gtest.h>

#include <string>

#include "player/driver_tables.h"
#include "player_fixture.h"

namespace {

using kv::PortAccess;
using kvtest::cell;

// A register that reads back what was written (the interrupt-controller
// mask, port 61h).
class Latch : public kv::PortDevice {
 public:
  explicit Latch(uint8_t v) : value(v) {}
  void out(uint16_t, uint8_t v) override { value = v; }
  uint8_t in(uint16_t) override { return value; }
  uint8_t value;
};

// A DSP that is always ready and answers a reset strobe with AAh.
class FakeDsp : public kv::PortDevice {
 public:
  // The reset answer depends on the order of the writes: a 1 to base + 6 arms strobe_, and a
  // following 0 sets ready_. Nothing clears either flag, so a second reset is answered at once
  // too.
  explicit FakeDsp(uint16_t base) : base_(base) {}
  void out(uint16_t port, uint8_t v) override {
    if (port == base_ + 6) {
      if (v == 1) strobe_ = true;
      if (v == 0 && strobe_) ready_ = true;
    }
  }
  uint8_t in(uint16_t port) override {
    // Before a completed strobe the data port reads FFh, which a driver can't mistake for the AAh
    // of a card that is present.
    if (port == base_ + 0x0A) return ready_ ? 0xAA : 0xFF;
    return 0x00;  // write status: ready
  }

 private:
  uint16_t base_;
  bool strobe_ = false, ready_ = false;
};

// The third member tells a write from a read. For a read, v is the value the device is expected to
// return, so a comparison checks the device's answer as well as the driver's access.
PortAccess W(uint16_t port, uint8_t v) { return {port, v, true}; }
PortAccess R(uint16_t port, uint8_t v) { return {port, v, false}; }

void append(std::vector<PortAccess>& a, const std::vector<PortAccess>& b) { a.insert(a.end(), b.begin(), b.end()); }

// It does nothing when called; its address and context identify the vectors that were in place
// before the driver took them over.
void marker_handler(kv::Registers&, void*) {}

class Devices : public kvtest::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    kv::claim_ports(0x21, 0x21, &pic);
    kv::claim_ports(0x61, 0x61, &port61);
    kv::claim_ports(0x220, 0x22F, &dsp);
    // Known handlers go in before a test starts the driver, so that it can check whether these
    // same vectors come back after a stop.
    kv::set_vector(0x0D, {&marker_handler, &pic});
    kv::set_vector(kv::TIMER_VECTOR, {&marker_handler, &port61});
  }
  void TearDown() override {
    DriverTest::TearDown();
    // The port table holds pointers to members of this fixture, so the claims must end before the
    // fixture is destroyed.
    kv::claim_ports(0x21, 0x21, nullptr);
    kv::claim_ports(0x61, 0x61, nullptr);
    kv::claim_ports(0x220, 0x22F, nullptr);
  }
  void call(uint8_t code, uint8_t al = 0, uint16_t bx = 0) {
    kv::Registers r;
    r.set_al(al);
    r.bx = bx;
    kv::driver_call(*d, code, r);
  }
  // Recording covers just the call itself. Taking the log also empties it, so successive calls can
  // be compared separately.
  std::vector<PortAccess> traffic_of(uint8_t code, uint8_t al = 0, uint16_t bx = 0) {
    kv::record_ports(true);
    call(code, al, bx);
    kv::record_ports(false);
    return kv::take_port_log();
  }
  std::vector<PortAccess> start_traffic(uint8_t device, uint16_t cx, uint16_t dx) {
    kv::record_ports(true);
    select_output(device, kv::QUALITY_NORMAL, kv::SURROUND_NONE, cx, dx);
    kv::record_ports(false);
    return kv::take_port_log();
  }
  static std::vector<PortAccess> dsp_reset_traffic() { return {W(0x226, 1), W(0x226, 0), R(0x22A, 0xAA)}; }
  // FakeDsp reports ready at the first status read, which is why one read stands before each byte.
  // A busy card would produce more.
  static std::vector<PortAccess> dsp_write_traffic(std::initializer_list<uint8_t> bytes) {
    std::vector<PortAccess> v;
    for (uint8_t b : bytes) {
      v.push_back(R(0x22C, 0));
      v.push_back(W(0x22C, b));
    }
    return v;
  }
  // Programs DMA channel 1: mask it, reset the byte flip-flop, set the mode, send address and
  // count low byte first, set the page, unmask. The count register holds length minus one, so 1
  // means two bytes, and mode 59h repeats them without reprogramming. For 1234h:0002h the physical
  // address is 12342h: bytes 42h and 23h, page 1.
  static std::vector<PortAccess> dma_traffic(const void* buffer) {
    const kv::FarPtr f = kv::far_address(buffer);
    const uint32_t phys = uint32_t{f.seg} * 16 + f.off;
    return {W(0x0A, 5),
            W(0x0C, 0),
            W(0x0B, 0x59),
            W(0x02, static_cast<uint8_t>(phys)),
            W(0x02, static_cast<uint8_t>(phys >> 8)),
            W(0x03, 1),
            W(0x03, 0),
            W(0x83, static_cast<uint8_t>((phys >> 16) & 0x0F)),
            W(0x0A, 1)};
  }

  // Bit 5 of B8h is set; clearing it gives the 98h that the start tests expect.
  Latch pic{0xB8};  // IRQ 5 masked
  Latch port61{0x30};
  FakeDsp dsp{0x220};
};

// Track 1 alone on byte 64 at mix volume 63: mono value 143, stereo 159 / 128.
struct WriteCase {
  std::string name;
  uint8_t device;
  // Empty for the Sound Blaster devices, whose sample goes to memory for the DMA to fetch and
  // causes no port write of its own.
  std::vector<PortAccess> writes;  // per output sample, before the end of interrupt
};

class DeviceWrites : public Devices, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(DeviceWrites, OneOutputSample) {
  const WriteCase& c = GetParam();
  hold_ticks();
  constant_track(0, 64, 63);
  // The Sound Blasters take a base port and a word with DMA channel 1 in the high byte and IRQ 5
  // in the low byte; the other devices get two parallel port addresses.
  const bool blaster = c.device == kv::DEVICE_SOUND_BLASTER || c.device == kv::DEVICE_SB_PRO;
  select_output(c.device, kv::QUALITY_NORMAL, kv::SURROUND_NONE, blaster ? 0x220 : 0x378, blaster ? 0x0105 : 0x278);
  std::vector<PortAccess> expected = c.writes;
  // 20h to port 20h is the end of interrupt. It comes after the sample's own writes and is
  // expected even when there are none.
  expected.push_back(W(0x20, 0x20));
  // Through the timer vector, one interrupt, and through the batched entry.
  kv::record_ports(true);
  kv::Registers regs;
  kv::driver_timer_interrupt(regs, d);
  EXPECT_EQ(kv::take_port_log(), expected);
  kv::driver_run_interrupts(*d, 2);
  append(expected, expected);
  EXPECT_EQ(kv::take_port_log(), expected);
  kv::record_ports(false);
  // The port log can't show these devices' samples, so the buffer is read. The DMA loops over both
  // bytes: the mono card needs the same value twice, the stereo card a left and a right byte.
  if (c.device == kv::DEVICE_SOUND_BLASTER) {
    EXPECT_EQ(d->sb_dma_buffer[0], 143);
    EXPECT_EQ(d->sb_dma_buffer[1], 143);
  }
  if (c.device == kv::DEVICE_SB_PRO) {
    EXPECT_EQ(d->sbpro_dma_buffer[0], 159);
    EXPECT_EQ(d->sbpro_dma_buffer[1], 128);
  }
}

// The values come from 64 × 63 = 4032: 4032 / 256 gives 15 and mono 128 + 15 = 143, while 4032 /
// 128 gives 31 and left 128 + 31 = 159. The right side is silent at 128. With one port for both
// sides, each value must be on 378h before its strobe on 37Ah rises and falls.
const WriteCase WRITE_CASES[] = {
    {"PcSpeakerPulseWidth", kv::DEVICE_PC_SPEAKER, {W(0x42, kv::SPEAKER_TABLE[143 - 128])}},
    {"DaMono", kv::DEVICE_DA_MONO, {W(0x378, 143)}},
    {"SoundBlasterOnlyFillsItsLatch", kv::DEVICE_SOUND_BLASTER, {}},
    {"StereoDaOnOnePort",
     kv::DEVICE_STEREO_DA_1PORT,
     {W(0x378, 159), W(0x37A, 1), W(0x37A, 0), W(0x378, 128), W(0x37A, 2), W(0x37A, 0)}},
    {"StereoDaOnTwoPorts", kv::DEVICE_STEREO_DA_2PORTS, {W(0x378, 159), W(0x278, 128)}},
    {"SoundBlasterProOnlyFillsItsLatch", kv::DEVICE_SB_PRO, {}},
    {"AdLibTakesAQuarter", kv::DEVICE_ADLIB, {W(0x389, 143 / 4)}},
};

INSTANTIATE_TEST_SUITE_P(Devices, DeviceWrites, ::testing::ValuesIn(WRITE_CASES),
                         [](const ::testing::TestParamInfo<WriteCase>& i) { return i.param.name; });

TEST_F(Devices, AdLibLevelRunsFrom0To63) {
  select_output(kv::DEVICE_ADLIB);
  hold_ticks();
  struct Case {
    int8_t left, right;
    uint8_t level;
  };
  // Value 255 (sum 0x7F00), 0 (sum 0x8000) and silence (128).
  for (const Case& c : {Case{127, 127, 63}, Case{-128, -128, 0}, Case{0, 0, 32}}) {
    // The volumes 255 and 1 add up to 256, so equal bytes b sum to b × 256. For 127 that is 7F00h;
    // its high byte 127 plus 128 is 255, and 255 / 4 gives level 63.
    constant_track(0, c.left, 255);
    constant_track(1, c.right, 1);
    kv::record_ports(true);
    kv::driver_run_interrupts(*d, 1);
    kv::record_ports(false);
    EXPECT_EQ(kv::take_port_log().front(), W(0x389, c.level));
  }
}

TEST_F(Devices, AdLibStartHoldsOneOperatorAndSelectsItsLevel) {
  std::vector<PortAccess> expected;
  // Each register takes an index write and a data write. The status reads between them spend the
  // time the chip needs, 15 after the index and 48 after the data.
  for (const auto& [reg, value] : kv::ADLIB_SETUP) {
    expected.push_back(W(0x388, reg));
    for (int i = 0; i < 15; ++i) expected.push_back(R(0x388, 0xFF));
    expected.push_back(W(0x389, value));
    for (int i = 0; i < 48; ++i) expected.push_back(R(0x388, 0xFF));
  }
  // Register 40h stays selected after the setup, so a sample later costs a single write to 389h.
  // Any other index write during playback would send the samples to the wrong register.
  expected.push_back(W(0x388, 0x40));
  EXPECT_EQ(start_traffic(kv::DEVICE_ADLIB, 0, 0), expected);
}

TEST_F(Devices, PcSpeakerGatesCounter2OnAndOff) {
  // 90h puts counter 2 in mode 0 with low byte access, so one write to 42h makes one pulse. Bits 0
  // and 1 of port 61h open the gate and the speaker; the remaining bits of 30h must survive.
  EXPECT_EQ(start_traffic(kv::DEVICE_PC_SPEAKER, 0, 0), (std::vector<PortAccess>{W(0x43, 0x90), R(0x61, 0x30), W(0x61, 0x33)}));
  EXPECT_EQ(traffic_of(kv::PD_OUTPUT_OFF), (std::vector<PortAccess>{R(0x61, 0x33), W(0x61, 0x30)}));
  EXPECT_EQ(d->current_output, kv::OUTPUT_NONE);
}

TEST_F(Devices, SoundBlasterStartAndStopGiveBackVectorAndMask) {
  const kv::InterruptVector before = kv::get_vector(0x0D);
  std::vector<PortAccess> start = dsp_reset_traffic();
  append(start, {R(0x21, 0xB8), W(0x21, 0x98)});
  append(start, dma_traffic(d->sb_dma_buffer));
  // D1h turns the speaker on and 40h sets the time constant: 1,000,000 / (256 - 210) is about
  // 21,739 bytes a second. 14h with FFFFh plays 65,536 bytes, which is 32,768 passes over the
  // two-byte buffer before the card interrupts.
  append(start, dsp_write_traffic({0xD1, 0x40, 0xD2, 0x14, 0xFF, 0xFF}));
  EXPECT_EQ(start_traffic(kv::DEVICE_SOUND_BLASTER, 0x220, 0x0105), start);
  EXPECT_EQ(kv::get_vector(0x0D).context, d);
  EXPECT_EQ(pic.value, 0x98);

  // The interrupt after 65,536 bytes: acknowledge, next block, end of interrupt.
  kv::record_ports(true);
  kv::Registers regs;
  kv::raise_interrupt(0x0D, regs);
  kv::record_ports(false);
  // Reading 22Eh acknowledges the card's interrupt. The 14h command covers a single block, so
  // without a new one the output would end here.
  std::vector<PortAccess> ack = {R(0x22E, 0)};
  append(ack, dsp_write_traffic({0x14, 0xFF, 0xFF}));
  ack.push_back(W(0x20, 0x20));
  EXPECT_EQ(kv::take_port_log(), ack);

  // The saved mask is written back without reading port 21h again.
  std::vector<PortAccess> stop = {W(0x21, 0xB8), W(0x22C, 0xD0)};  // D0h at once, without waiting
  append(stop, dsp_write_traffic({0xD3}));
  append(stop, dsp_reset_traffic());
  EXPECT_EQ(traffic_of(kv::PD_OUTPUT_OFF), stop);
  EXPECT_EQ(kv::get_vector(0x0D), before);
  EXPECT_EQ(pic.value, 0xB8);
}

TEST_F(Devices, SoundBlasterProSwitchesStereoOnAndBack) {
  std::vector<PortAccess> start = dsp_reset_traffic();
  append(start, {R(0x21, 0xB8), W(0x21, 0x98)});
  append(start, dma_traffic(d->sbpro_dma_buffer));
  append(start, dsp_write_traffic({0xD1, 0x40, 0xD2, 0x14, 0xFF, 0xFF}));
  // Mixer register 0Eh gets 22h: bit 1 selects stereo and bit 5 bypasses the output filter. The
  // stop writes 0 to the same register.
  append(start, {W(0x224, 0x0E), R(0x22C, 0), W(0x225, 0x22)});
  EXPECT_EQ(start_traffic(kv::DEVICE_SB_PRO, 0x220, 0x0105), start);

  // D3h follows the mixer write here without a status read of its own, so this list can't be built
  // with dsp_write_traffic.
  std::vector<PortAccess> stop = {W(0x21, 0xB8), W(0x22C, 0xD0), R(0x22C, 0),      W(0x224, 0x0E),
                                  R(0x22C, 0),   W(0x225, 0),    W(0x22C, 0xD3)};
  append(stop, dsp_reset_traffic());
  EXPECT_EQ(traffic_of(kv::PD_OUTPUT_OFF), stop);
  EXPECT_EQ(kv::get_vector(0x0D).fn, &marker_handler);
}

TEST_F(Devices, DmaLatchesSitAtTheDriversSegmentStart) {
  // The emulated DMA finds a buffer as far_resolve(address >> 4, address & 15).
  const kv::FarPtr sb = kv::far_address(d->sb_dma_buffer);
  const kv::FarPtr pro = kv::far_address(d->sbpro_dma_buffer);
  // The round trip through a physical address works while the offset is below 16: segment × 16 + 2
  // splits back into the same segment and offset 2. A larger offset would name another segment,
  // which far_resolve may not know.
  EXPECT_EQ(sb.off, 0);
  EXPECT_EQ(pro.off, 2);
  EXPECT_EQ(kv::far_resolve(sb.seg, 0), d->sb_dma_buffer);
  // 80h is the midpoint of unsigned samples, so DMA that starts before the first mixed sample
  // plays silence.
  EXPECT_EQ(d->sb_dma_buffer[0], 0x80);
  EXPECT_EQ(d->sbpro_dma_buffer[1], 0x80);
}

TEST_F(Devices, ARestartKeepsWhatTheFirstStartSaved) {
  const kv::InterruptVector before = kv::get_vector(0x0D);
  select_output(kv::DEVICE_SOUND_BLASTER, kv::QUALITY_NORMAL, kv::SURROUND_NONE, 0x220, 0x0105);
  // If a restart saved the state again, it would save the driver's own vector and the mask 98h,
  // and the final stop would put those back.
  call(kv::PD_OUTPUT_RESTART);
  call(kv::PD_IDLE_SWITCH, 1);  // restarts the device as well
  call(kv::PD_OUTPUT_OFF);
  EXPECT_EQ(kv::get_vector(0x0D), before);
  EXPECT_EQ(pic.value, 0xB8);
  call(kv::PD_OUTPUT_OFF);  // a second stop gives nothing back twice
  EXPECT_EQ(kv::get_vector(0x0D), before);
  EXPECT_EQ(pic.value, 0xB8);
}

TEST_F(Devices, DspWaitsAreBounded) {
  // No card at 240h: every status read answers FFh (busy).
  kv::record_ports(true);
  select_output(kv::DEVICE_SOUND_BLASTER, kv::QUALITY_NORMAL, kv::SURROUND_NONE, 0x240, 0x0105);
  kv::record_ports(false);
  const std::vector<PortAccess> log = kv::take_port_log();
  int resets = 0, status_reads = 0, writes = 0;
  for (const PortAccess& a : log) {
    // This counts reads of the reset answer, not strobes.
    if (!a.write && a.port == 0x24A) ++resets;
    if (!a.write && a.port == 0x24C) ++status_reads;
    if (a.write && a.port == 0x24C) ++writes;
  }
  EXPECT_EQ(resets, 15 * 100) << "15 reset attempts of 100 reads";
  // The six bytes D1h, 40h, D2h, 14h, FFh and FFh are still sent after their waits run out, so a
  // missing card costs time but can't hang the start.
  EXPECT_EQ(writes, 6);
  EXPECT_EQ(status_reads, 6 * static_cast<int>(kv::DSP_WAIT_LIMIT));
}

TEST_F(Devices, TimerFunctions) {
  // 34h sets counter 0 to mode 2 with low byte, then high byte. The divisor is 1,193,182 / 16,000
  // rounded down to 74; a divisor of 0 counts as 65,536, the standard 18.2 Hz.
  const std::vector<PortAccess> rate74 = {W(0x43, 0x34), W(0x40, 74), W(0x40, 0)};
  const std::vector<PortAccess> standard = {W(0x43, 0x34), W(0x40, 0), W(0x40, 0)};
  const kv::InterruptVector driver_timer{&kv::driver_timer_interrupt, d};
  const kv::InterruptVector bios = kv::get_vector(kv::TIMER_VECTOR);

  EXPECT_EQ(d->pit_divisor, 74);
  // 16,000 samples at 50 ticks a second give 320 a tick, and the step constant is 74 × 384 =
  // 28,416. Both must follow a change of rate, as the 5,000 Hz case checks.
  EXPECT_EQ(d->samples_per_tick, 320);
  EXPECT_EQ(d->step_constant, 28416u);
  EXPECT_EQ(traffic_of(kv::PD_START_TIMER), rate74);
  EXPECT_EQ(kv::get_vector(kv::TIMER_VECTOR), driver_timer);
  EXPECT_TRUE(traffic_of(kv::PD_START_TIMER).empty()) << "already taken";

  EXPECT_EQ(traffic_of(kv::PD_SET_MIXING_RATE, 0, 5000),
            (std::vector<PortAccess>{W(0x43, 0x34), W(0x40, 238), W(0x40, 0)}));
  EXPECT_EQ(d->pit_divisor, 238);
  EXPECT_EQ(d->samples_per_tick, 100);
  EXPECT_EQ(d->step_constant, 238u * 384);

  EXPECT_EQ(traffic_of(kv::PD_SUSPEND, 1), standard);
  EXPECT_EQ(kv::get_vector(kv::TIMER_VECTOR), bios);
  EXPECT_TRUE(traffic_of(kv::PD_SET_MIXING_RATE, 0, 16000).empty()) << "the BIOS keeps its rate while suspended";
  // The rate set during the suspension was stored without touching the timer; resuming programs
  // it, so the divisor is 74 and no longer 238.
  EXPECT_EQ(traffic_of(kv::PD_SUSPEND, 0), rate74);
  EXPECT_EQ(kv::get_vector(kv::TIMER_VECTOR), driver_timer);

  EXPECT_EQ(traffic_of(kv::PD_STOP_TIMER), standard);
  EXPECT_EQ(kv::get_vector(kv::TIMER_VECTOR), bios);
  EXPECT_TRUE(traffic_of(kv::PD_STOP_TIMER).empty());
  EXPECT_TRUE(traffic_of(kv::PD_SUSPEND, 1).empty()) << "only while the timer is taken";
}

TEST_F(Devices, IdleSwitchTurnsTheSpeakerOffWhileNothingSounds) {
  set_sample(1, make_sample(100, 50, 64));  // about 1.2 ticks long at period 428
  put(0, 0, cell(428, 1));
  put(3, 0, cell(428, 1));
  select_output(kv::DEVICE_PC_SPEAKER);
  call(kv::PD_IDLE_SWITCH, 0);
  set_row(0);
  tick();
  EXPECT_EQ(port61.value & 3, 3);
  // With six ticks to a row, this reaches tick 7, the row tick of row 1. The next two groups of
  // six end on the row ticks of rows 2 and 3.
  ticks(6);  // row 1: the note has ended
  EXPECT_EQ(port61.value & 3, 0);
  EXPECT_EQ(d->current_output, kv::OUTPUT_NONE);
  kv::record_ports(true);
  ticks(6);
  kv::record_ports(false);
  for (const PortAccess& a : kv::take_port_log()) EXPECT_NE(a.port, 0x42) << "no pulses while off";
  ticks(6);  // row 3: a new note
  EXPECT_EQ(port61.value & 3, 3);
  // The idle switch clears current_output but leaves selected_output alone, which is how a new
  // note can bring the same device back.
  EXPECT_EQ(d->current_output, d->selected_output);
  EXPECT_EQ(d->output_off_by_idle, 0);
}

TEST_F(Devices, IdleSwitchIgnoresLoopingSamplesAndCanBeDisarmed) {
  set_sample(1, make_sample(100, 50, 64, 0, 10, 90));
  put(0, 0, cell(428, 1));
  select_output(kv::DEVICE_PC_SPEAKER);
  call(kv::PD_IDLE_SWITCH, 0);
  set_row(0);
  ticks(60);
  EXPECT_EQ(port61.value & 3, 3) << "a looping sample never ends";
  call(kv::PD_SILENCE);
  // Any six ticks in a row contain one row tick, so the silence is noticed whatever the position
  // in the row.
  ticks(6);
  EXPECT_EQ(port61.value & 3, 0);
  call(kv::PD_IDLE_SWITCH, 1);
  EXPECT_EQ(port61.value & 3, 3) << "disarming restarts the device";
  EXPECT_EQ(d->output_off_by_idle, 0);
  // Two more rows pass with all tracks silent, which would turn an armed switch off again.
  ticks(12);
  EXPECT_EQ(port61.value & 3, 3);
}

}  // namespace
