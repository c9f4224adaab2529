// Sound Blaster detection against the emulated card, the Sound Blaster Pro
// mixer registers, the device presence tests and the hand-over of the
// output settings to the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/sound/sound.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"

namespace {

// Does nothing when called; the tests need only its address, which tells a restored vector from an
// empty one.
void marker_handler(kv::Registers&, void*) {}

class SoundSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_machine({}); }
  // Recording stops and the log is drained first, so a test that an ASSERT ended early leaves no
  // port log behind.
  void TearDown() override {
    kv::record_ports(false);
    kv::take_port_log();
    kv::player_uninstall();
    kv::player_state_reset();
    kv::reset_sound_blaster_detection();
    kv::reset_output_settings();
    kv::sound_hardware_install();
    kv::reset_vectors();
  }

  // Also called in the middle of a test to swap the card. Detection is reset after the new
  // hardware goes in, so a port found on the previous machine can't carry over.
  void fresh_machine(const kv::SoundHardwareConfig& hw) {
    kv::reset_vectors();
    kv::bios_reset();
    kv::sound_hardware_install(hw);
    kv::reset_sound_blaster_detection();
    kv::reset_output_settings();
  }

  // The EE values mark fields that detection did not write. Zero would not do, since IRQ 0 and DMA
  // 0 are real answers when no interrupt was seen.
  struct Found {
    uint16_t port = 0xEEEE;
    uint8_t irq = 0xEE, dma = 0xEE, major = 0xEE, minor = 0xEE;
  };
  static Found detect() {
    Found f;
    kv::detect_sound_blaster(&f.port, &f.irq, &f.dma, &f.major, &f.minor);
    return f;
  }

  // Both ends of the range count, so passing the same port twice asks about that port alone.
  static bool touched(const std::vector<kv::PortAccess>& log, uint16_t first, uint16_t last) {
    return std::any_of(log.begin(), log.end(), [&](const kv::PortAccess& a) { return a.port >= first && a.port <= last; });
  }
};

struct DetectCase {
  const char* name;
  kv::SoundHardwareConfig hw;
  uint16_t port;
  uint8_t irq, dma, major, minor;
};

TEST_F(SoundSetupTest, DetectionReportsTheCardAsConfigured) {
  // The port and the DSP version do not depend on the interrupt: the last two rows expect IRQ 0
  // and DMA 0, yet still 220h and version 3.2.
  const DetectCase cases[] = {
      {"the machine's own card", {}, 0x220, 5, 1, 3, 2},
      {"SB 2.01 at 240h, IRQ 7, DMA 3", {.sb_port = 0x240, .sb_irq = 7, .sb_dma = 3, .dsp_major = 2, .dsp_minor = 1},
       0x240, 7, 3, 2, 1},
      {"first port, IRQ 3, DMA 2", {.sb_port = 0x210, .sb_irq = 3, .sb_dma = 2}, 0x210, 3, 2, 3, 2},
      {"last port", {.sb_port = 0x260}, 0x260, 5, 1, 3, 2},
      {"IRQ 10 is never seen", {.sb_irq = 10}, 0x220, 0, 0, 3, 2},
      {"IRQ 2 is not one of the three", {.sb_irq = 2}, 0x220, 0, 0, 3, 2},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_machine(c.hw);
    Found f = detect();
    EXPECT_EQ(f.port, c.port);
    EXPECT_EQ(f.irq, c.irq);
    EXPECT_EQ(f.dma, c.dma);
    EXPECT_EQ(f.major, c.major);
    EXPECT_EQ(f.minor, c.minor);
    // The port is also remembered inside the sound code, apart from the values handed back; the
    // mixer calls rely on that copy.
    EXPECT_EQ(kv::detected_sb_port(), c.port);
  }
}

TEST_F(SoundSetupTest, DetectionStopsAtTheCardAndGivesBackVectorsAndMask) {
  // Vector 0Dh is that of IRQ 5 (8 + 5), the line the default card uses, so detection has to give
  // this very entry back.
  kv::set_vector(0x0D, {marker_handler, nullptr});
  // B8h is 10111000b: IRQ 3, 5 and 7 are all masked, so a line that detection opened and left open
  // would change the value.
  const uint8_t mask_before = 0xB8;
  kv::port_out(0x21, mask_before);
  kv::record_ports(true);
  Found f = detect();
  const std::vector<kv::PortAccess> log = kv::take_port_log();
  kv::record_ports(false);

  EXPECT_EQ(f.port, 0x220);
  // 216h is 210h + 6, the reset port of a DSP at 210h.
  EXPECT_TRUE(touched(log, 0x216, 0x216)) << "210h is tried first";
  EXPECT_FALSE(touched(log, 0x230, 0x26F)) << "nothing after the card is tried";
  // The card is found on the first channel, so no later channel is programmed.
  EXPECT_FALSE(touched(log, 0x04, 0x07));
  EXPECT_EQ(kv::get_vector(0x0D), (kv::InterruptVector{marker_handler, nullptr}));
  // 0Bh and 0Fh belong to IRQ 3 and IRQ 7, the other two lines detection listens on; both were
  // empty before and must be empty again.
  EXPECT_EQ(kv::get_vector(0x0B), kv::InterruptVector{});
  EXPECT_EQ(kv::get_vector(0x0F), kv::InterruptVector{});
  EXPECT_EQ(kv::pic_mask(), mask_before);
}

TEST_F(SoundSetupTest, WithoutACardNothingIsWrittenAndNoMixerIsReached) {
  fresh_machine({.sound_blaster = false});
  const auto start = std::chrono::steady_clock::now();
  Found f = detect();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(f.port, 0xEEEE);
  EXPECT_EQ(f.irq, 0xEE);
  EXPECT_EQ(f.dma, 0xEE);
  EXPECT_EQ(f.major, 0xEE);
  EXPECT_EQ(f.minor, 0xEE);
  EXPECT_EQ(kv::detected_sb_port(), 0);
  // Bounded: six empty ports answer at once (a generous bound, not a benchmark).
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 5);

  // With no card found the mixer calls leave every port alone, also the
  // DMA controller's at 04h/05h.
  kv::record_ports(true);
  // The 9s show whether a read call wrote its result. With a port of 0, the mixer's offsets 4 and
  // 5 would land on 04h and 05h.
  uint8_t l = 9, r = 9, on = 9;
  kv::sbpro_write_volume(kv::SBPRO_MASTER_VOLUME, 15, 8);
  kv::sbpro_read_volume(kv::SBPRO_MASTER_VOLUME, &l, &r);
  kv::sbpro_set_filter(1);
  kv::sbpro_read_filter(&on);
  EXPECT_TRUE(kv::take_port_log().empty());
  EXPECT_EQ(l, 9);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(on, 9);
}

TEST_F(SoundSetupTest, MixerRegistersOfTheDetectedCard) {
  // The result is dropped, but the call is needed: without a detected port the mixer calls below
  // would do nothing.
  detect();
  // Goes to the card directly, index at 220h + 4 and data at 220h + 5, so the mixer calls are not
  // checked against themselves.
  auto reg = [](uint8_t r) {
    kv::port_out(0x224, r);
    return kv::port_in(0x225);
  };
  auto set_reg = [](uint8_t r, uint8_t v) {
    kv::port_out(0x224, r);
    kv::port_out(0x225, v);
  };

  // Left goes in the high four bits and right in the low four: 15 and 8 give F8h, 3 and 12 give
  // 3Ch.
  kv::sbpro_write_volume(kv::SBPRO_MASTER_VOLUME, 15, 8);
  EXPECT_EQ(reg(0x22), 0xF8);
  kv::sbpro_write_volume(kv::SBPRO_VOICE_VOLUME, 3, 12);
  EXPECT_EQ(reg(0x04), 0x3C);
  uint8_t l = 0, r = 0;
  kv::sbpro_read_volume(kv::SBPRO_MASTER_VOLUME, &l, &r);
  EXPECT_EQ(l, 15);
  EXPECT_EQ(r, 8);

  struct FilterCase {
    uint8_t before, on, after;
  };
  // Bit 5 set means the filter is off, bit 1 is kept and the other bits are cleared. So 22h with
  // the filter on becomes 02h, FDh becomes 00h since its bit 1 is clear, and 00h with the filter
  // off becomes 20h.
  for (FilterCase c : {FilterCase{0x22, 1, 0x02}, FilterCase{0x22, 0, 0x22}, FilterCase{0xFD, 1, 0x00},
                       FilterCase{0x00, 0, 0x20}}) {
    SCOPED_TRACE(testing::Message() << "register " << int(c.before) << " filter " << int(c.on));
    set_reg(0x0E, c.before);
    kv::sbpro_set_filter(c.on);
    EXPECT_EQ(reg(0x0E), c.after);
    uint8_t read = 9;
    kv::sbpro_read_filter(&read);
    EXPECT_EQ(read, c.on);
  }
}

TEST_F(SoundSetupTest, PresenceOfEachDevice) {
  // References to the live globals: what is assigned through them below is what the presence tests
  // read.
  kv::OutputSettings& s = kv::output_settings;
  kv::SoundState& st = kv::sound_state;
  auto present = [](uint8_t code) { return kv::device_present(code); };

  // Two parallel ports listed, the stereo adapter on LPT1, an AdLib, no card detected.
  EXPECT_EQ(kv::count_parallel_ports(), 2);
  EXPECT_TRUE(present(kv::DEVICE_PC_SPEAKER));
  EXPECT_TRUE(present(kv::DEVICE_DA_MONO));
  EXPECT_TRUE(present(kv::DEVICE_STEREO_DA_1PORT));
  EXPECT_TRUE(present(kv::DEVICE_STEREO_DA_2PORTS));
  EXPECT_TRUE(present(kv::DEVICE_ADLIB));
  EXPECT_FALSE(present(kv::DEVICE_SOUND_BLASTER));
  EXPECT_FALSE(present(kv::DEVICE_SB_PRO));
  EXPECT_FALSE(present(7));

  s.port1 = 0x278;  // a plain port: no loop-back of bit 7
  EXPECT_FALSE(present(kv::DEVICE_STEREO_DA_1PORT));
  s.port1 = 0x378;
  // Clears the second word of the BIOS port table, LPT2. One port is left, enough for the mono
  // adapter but not for the two-port one.
  kv::set_bios_word(kv::BDA_LPT_PORTS + 2, 0);
  EXPECT_EQ(kv::count_parallel_ports(), 1);
  EXPECT_FALSE(present(kv::DEVICE_STEREO_DA_2PORTS));
  EXPECT_TRUE(present(kv::DEVICE_DA_MONO));

  struct CardCase {
    uint8_t major, dma, irq;
    bool sb, sbpro, sb_usable;
  };
  // A Sound Blaster counts as present in every row. The Pro also needs DSP version 3 and a DMA
  // channel other than 0, and being usable needs an interrupt: the last row is a present Pro with
  // IRQ 0, so not usable.
  for (CardCase c : {CardCase{3, 1, 5, true, true, true}, CardCase{3, 0, 0, true, false, false},
                     CardCase{2, 1, 7, true, false, true}, CardCase{3, 1, 0, true, true, false}}) {
    SCOPED_TRACE(testing::Message() << "DSP " << int(c.major) << " DMA " << int(c.dma) << " IRQ " << int(c.irq));
    detect();  // a detected port, for the usable test
    st.dsp_major = c.major;
    s.dma = c.dma;
    s.irq = c.irq;
    EXPECT_EQ(present(kv::DEVICE_SOUND_BLASTER), c.sb);
    EXPECT_EQ(present(kv::DEVICE_SB_PRO), c.sbpro);
    EXPECT_EQ(kv::device_usable(kv::DEVICE_SOUND_BLASTER), c.sb_usable);
  }

  fresh_machine({.adlib = false});
  EXPECT_FALSE(present(kv::DEVICE_ADLIB));
}

TEST_F(SoundSetupTest, OutputReachesTheDriverWithTheDetectedPortForDet) {
  // An ASSERT, because the driver pointer is dereferenced below and means nothing if the install
  // failed.
  ASSERT_EQ(kv::player_install(), kv::MemoryResult::OK);
  // Unlike detect(), this fills the program's own state, from which apply_current_output() takes
  // the card's IRQ and DMA.
  kv::detect_sound_blaster(&kv::sound_state.sb_port, &kv::output_settings.irq, &kv::output_settings.dma,
                           &kv::sound_state.dsp_major, &kv::sound_state.dsp_minor);
  kv::output_settings.device = kv::DEVICE_SB_PRO;
  kv::output_settings.filter = 1;
  kv::sound_state.sb_port = 0;  // "DET"
  kv::apply_current_output();
  // Bound once and read again after the second apply, so both calls are checked on the same driver
  // object.
  const kv::PlayerDriver& d = *kv::player_state.driver;
  EXPECT_EQ(d.selected_device, kv::DEVICE_SB_PRO);
  EXPECT_EQ(d.sbpro.port, 0x220);
  EXPECT_EQ(d.sbpro.irq, 5);
  EXPECT_EQ(d.sbpro.dma, 1);
  EXPECT_EQ(kv::output_settings.filter, 0) << "the SB Pro start switches the filter off";

  // A Sound Blaster whose interrupt was never seen is not started: its IRQ 0
  // would take the timer's vector.
  kv::output_settings.irq = 0;
  kv::output_settings.device = kv::DEVICE_SOUND_BLASTER;
  kv::apply_current_output();
  // The fallback is written into the settings as well as the driver, so the two agree on the
  // device in use.
  EXPECT_EQ(kv::output_settings.device, kv::DEVICE_PC_SPEAKER);
  EXPECT_EQ(d.selected_device, kv::DEVICE_PC_SPEAKER);
}

}  // namespace
