// The machine clock's batches: a run of timer interrupts handed to the
// driver at once must give the very frames, formats and device state that
// raising the vector once per interrupt gives, on every device.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "module/mod_file.h"
#include "module/module.h"
#include "platform/sound/sound.h"
#include "player/player_ops.h"
#include "player_fixture.h"
#include "shell/player_glue.h"
#include "support/test_support.h"

namespace {

using kvtest::cell;

struct Outcome {
  kv::CaptureSink capture;
  uint8_t port61 = 0;
  kv::HeardSelection heard;
  uint16_t row_offset = 0;
  uint8_t current_output = 0;
  size_t events = 0;
};

// Where two runs first part, for a readable failure.
std::string first_difference(const Outcome& a, const Outcome& b) {
  const auto& fa = a.capture.frames;
  const auto& fb = b.capture.frames;
  if (fa.size() != fb.size()) return "frame counts " + std::to_string(fa.size()) + " and " + std::to_string(fb.size());
  for (size_t i = 0; i < fa.size(); ++i) {
    if (!(fa[i] == fb[i]))
      return "frame " + std::to_string(i) + ": " + std::to_string(fa[i].left) + "/" + std::to_string(fa[i].right) +
             " against " + std::to_string(fb[i].left) + "/" + std::to_string(fb[i].right);
  }
  if (a.capture.formats != b.capture.formats) return "the format runs";
  if (a.port61 != b.port61) return "port 61h";
  if (!(a.heard == b.heard)) return "the heard device";
  if (a.row_offset != b.row_offset || a.current_output != b.current_output) return "the driver's row or output";
  if (a.events != b.events) return "the events";
  return {};
}

struct Case {
  const char* name;
  uint8_t device;
  uint8_t quality = kv::QUALITY_NORMAL;
  uint8_t surround = kv::SURROUND_NONE;
  bool idle_switch = false;  // the speaker switched off between notes
  bool rate_changes = false;  // every pattern end changes the mixing rate
};

const Case CASES[] = {
    {"speaker", kv::DEVICE_PC_SPEAKER},
    {"speaker with the idle switch", kv::DEVICE_PC_SPEAKER, kv::QUALITY_2BITS, kv::SURROUND_NONE, true},
    {"speaker at changing rates", kv::DEVICE_PC_SPEAKER, kv::QUALITY_NORMAL, kv::SURROUND_NONE, false, true},
    {"D/A", kv::DEVICE_DA_MONO, kv::QUALITY_1BIT},
    {"Sound Blaster", kv::DEVICE_SOUND_BLASTER},
    {"Sound Blaster at changing rates", kv::DEVICE_SOUND_BLASTER, kv::QUALITY_NORMAL, kv::SURROUND_NONE, false, true},
    {"stereo D/A on one port", kv::DEVICE_STEREO_DA_1PORT, kv::QUALITY_NORMAL, kv::SURROUND_2},
    {"stereo D/A on two ports", kv::DEVICE_STEREO_DA_2PORTS, kv::QUALITY_2BITS, kv::SURROUND_1},
    {"Sound Blaster Pro", kv::DEVICE_SB_PRO},
    {"AdLib", kv::DEVICE_ADLIB},
    {"AdLib with the idle switch", kv::DEVICE_ADLIB, kv::QUALITY_1BIT, kv::SURROUND_NONE, true},
    {"AdLib at changing rates", kv::DEVICE_ADLIB, kv::QUALITY_NORMAL, kv::SURROUND_NONE, false, true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MachineBatches : public kvtest::DriverTest, public ::testing::WithParamInterface<Case> {
 protected:
  void TearDown() override {
    kv::machine_allow_batches(true);
    kv::select_heard_device_auto();
    kvtest::DriverTest::TearDown();
    kv::sound_hardware_remove();
  }

  // Pattern ends switch between two rates, so the divisor (and the stream's
  // format) changes inside a tick.
  static void change_rate(kv::Registers&, void* context) {
    auto* self = static_cast<MachineBatches*>(context);
    ++self->events_seen;
    kv::Registers r;
    r.bx = self->events_seen % 2 ? 11025 : 16000;
    kv::driver_call(*self->d, kv::PD_SET_MIXING_RATE, r);
  }
  static void count_event(kv::Registers&, void* context) { ++static_cast<MachineBatches*>(context)->events_seen; }

  // A short song: a note that ends between rows, a looping one, slides,
  // vibrato, arpeggio, a speed change and silent rows; played from a fresh
  // machine for n interrupts.
  Outcome play(const Case& c, bool batches, uint32_t n) {
    kv::machine_allow_batches(batches);
    kv::driver_release(*d);
    kv::sound_hardware_install();
    kv::select_heard_device_auto();
    kv::driver_init(*d);
    events_seen = 0;
    kv::set_vector(kv::EVENT_INT, {c.rate_changes ? &change_rate : &count_event, this});
    kv::Registers r;
    r.dx = buffer.seg();
    kv::driver_call(*d, kv::PD_SET_PLAY_BUFFER, r);
    set_mixing_rate(16000);
    set_sample(1, short_note);
    set_sample(2, looping);
    put(0, 0, cell(428, 1));
    put(0, 1, cell(320, 2, 0x4, 0x46));
    put(2, 2, cell(214, 1, 0x0, 0x37));
    put(4, 3, cell(856, 2, 0x1, 0x04));
    put(6, 0, cell(0, 0, 0xF, 0x03));
    put(9, 0, cell(500, 1, 0xA, 0x02));
    put(12, 3, cell(428, 1));  // short notes take the place of the looping ones
    put(20, 1, cell(428, 1, 0xC, 0x20));  // then silence until row 32
    put(32, 2, cell(300, 2, 0x3, 0x08));
    put(40, 2, cell(300, 1));
    const uint16_t cx = c.device == kv::DEVICE_SOUND_BLASTER || c.device == kv::DEVICE_SB_PRO ? 0x220 : 0x378;
    const uint16_t dx = c.device == kv::DEVICE_SOUND_BLASTER || c.device == kv::DEVICE_SB_PRO ? 0x0105 : 0x278;
    select_output(c.device, c.quality, c.surround, cx, dx);
    if (c.idle_switch) {
      kv::Registers idle;
      idle.set_al(0);
      kv::driver_call(*d, kv::PD_IDLE_SWITCH, idle);
    }
    kv::driver_call(*d, kv::PD_START_TIMER);
    set_row(0);
    Outcome o;
    kv::run_timer_interrupts(n, &o.capture);
    o.port61 = kv::port_in(0x61);
    o.heard = kv::heard_device();
    o.row_offset = d->row_offset;
    o.current_output = d->current_output;
    o.events = events_seen;
    kv::driver_call(*d, kv::PD_STOP_TIMER);
    kv::driver_call(*d, kv::PD_OUTPUT_OFF);
    return o;
  }

  void SetUp() override {
    kvtest::DriverTest::SetUp();
    short_note = make_sample(150, 0, 64);
    looping = make_sample(600, 0, 48, 0, 100, 500);
    // Shapes rather than constants, so that every value is seen.
    auto fill = [](const kv::SampleEntry& e, int mul) {
      int8_t* p = reinterpret_cast<int8_t*>(kv::far_resolve(e.segment1));
      for (uint32_t i = 0; i < uint32_t{e.end} * 2; ++i) p[i] = static_cast<int8_t>((i * mul) ^ (i >> 3));
    };
    fill(short_note, 7);
    fill(looping, 3);
  }

  kv::SampleEntry short_note{}, looping{};
  size_t events_seen = 0;
};

TEST_P(MachineBatches, GiveWhatOneInterruptAtATimeGives) {
  const Case& c = GetParam();
  // Two and a half passes of the pattern at speed 6, then 3.
  const uint32_t n = 300000;
  const Outcome one = play(c, false, n);
  const Outcome batched = play(c, true, n);
  EXPECT_EQ(first_difference(one, batched), "") << c.name;
  // The song really sounded, and the run saw what the case is about.
  const std::vector<uint8_t> left = one.capture.left();
  EXPECT_GT(std::set<uint8_t>(left.begin(), left.end()).size(), 8u) << c.name;
  if (c.rate_changes) {
    EXPECT_GE(one.capture.formats.size(), 3u) << c.name;
  }
  if (c.idle_switch && c.device == kv::DEVICE_PC_SPEAKER) {
    size_t switched_off = 0;
    for (size_t i = 1; i < left.size(); ++i) switched_off += left[i] == 128 && left[i - 1] != 128;
    EXPECT_GE(switched_off, 3u) << "the speaker went off between notes, pass after pass";
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, MachineBatches, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::to_string(i.index); });

TEST_F(MachineBatches, StepAsideWhileThePortsAreRecorded) {
  const Case c{"speaker", kv::DEVICE_PC_SPEAKER};
  const Outcome unrecorded = play(c, true, 20000);
  kv::record_ports(true);
  const Outcome recorded = play(c, true, 20000);
  const std::vector<kv::PortAccess> log = kv::take_port_log();
  kv::record_ports(false);
  EXPECT_EQ(first_difference(unrecorded, recorded), "");
  size_t pulses = 0, ends = 0;
  for (const kv::PortAccess& a : log) {
    pulses += a.write && a.port == 0x42;
    ends += a.write && a.port == 0x20;
  }
  EXPECT_GE(ends, 20000u) << "every interrupt's end is in the log";
  EXPECT_GE(pulses, 19000u) << "and its pulse";
}

// The program's own player on the corpus songs: the first seconds of each
// through every device.
class CorpusBatches : public ::testing::Test {
 protected:
  void TearDown() override {
    kv::machine_allow_batches(true);
    kv::select_heard_device_auto();
    kv::sound_hardware_remove();
    kv::reset_vectors();
  }
  static kv::CaptureSink play(const std::filesystem::path& song, uint8_t device, bool batches, uint32_t n) {
    kv::machine_allow_batches(batches);
    kv::reset_vectors();
    kv::sound_hardware_install();
    kv::select_heard_device_auto();
    kv::CaptureSink capture;
    if (kv::module_startup() || kv::player_install()) {
      ADD_FAILURE() << "no player";
      return capture;
    }
    kv::attach_module_to_player();
    kv::player_set_mixing_rate(16000);
    kv::player_set_tempo(20);
    if (kv::load_mod_file(song.string().c_str()) == kv::ModResult::OK) {
      kv::player_set_all_samples();
      kv::PlayerOutput out{device, kv::QUALITY_NORMAL, kv::SURROUND_NONE, 0x378, 0x278, 0x220, 5, 1, 0};
      kv::apply_output_settings(out);
      kv::player_start(1);
      kv::play_module();
      kv::run_timer_interrupts(n, &capture);
      kv::stop_playing();
    }
    kv::player_stop();
    kv::player_uninstall();
    kv::module_shutdown();
    return capture;
  }
};

TEST_F(CorpusBatches, EverySongOnEveryDeviceAsOneInterruptAtATime) {
  KV_REQUIRE_CORPUS();
  const uint8_t devices[] = {kv::DEVICE_PC_SPEAKER,       kv::DEVICE_DA_MONO, kv::DEVICE_SOUND_BLASTER,
                             kv::DEVICE_STEREO_DA_1PORT,  kv::DEVICE_SB_PRO,  kv::DEVICE_ADLIB,
                             kv::DEVICE_STEREO_DA_2PORTS};
  const uint32_t n = 4 * 16124;
  for (const auto& song : kvtest::corpus_files("mod")) {
    for (uint8_t device : devices) {
      const kv::CaptureSink one = play(song, device, false, n);
      const kv::CaptureSink batched = play(song, device, true, n);
      const std::string name = song.filename().string() + " on device " + std::to_string(device);
      ASSERT_EQ(one.frames.size(), batched.frames.size()) << name;
      size_t diff = 0;
      while (diff < one.frames.size() && one.frames[diff] == batched.frames[diff]) ++diff;
      EXPECT_EQ(diff, one.frames.size()) << name << ": first different frame";
      EXPECT_EQ(one.formats, batched.formats) << name;
    }
  }
}

}  // namespace
