// The machine clock's batches: a run of timer interrupts handed to the
// driver at once must give the very frames, formats and device state that
// raising the vector once per interrupt gives, on every device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>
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
  bool quiet = false;  // the machine saw nothing but steady writes at the end
  std::vector<uint8_t> dma;  // channel 1's address and count, and the status, as read back
  uint32_t bios_ticks = 0;
  std::vector<uint8_t> driver;  // the driver record but the last block's mix
};

// The driver record's bytes, without the sums of the last block mixed (a
// scratch area whose filling depends on how many samples were mixed at once).
std::vector<uint8_t> driver_bytes(const kv::PlayerDriver& d) {
  const auto* p = reinterpret_cast<const uint8_t*>(&d);
  std::vector<uint8_t> out(p, p + offsetof(kv::PlayerDriver, mix_left));
  out.insert(out.end(), p + offsetof(kv::PlayerDriver, mix_right) + sizeof d.mix_right, p + sizeof d);
  return out;
}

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
  if (a.bios_ticks != b.bios_ticks) return "the BIOS tick count";
  if (a.dma != b.dma) return "the DMA channel";
  for (size_t i = 0; i < a.driver.size() && i < b.driver.size(); ++i)
    if (a.driver[i] != b.driver[i]) return "the driver record at byte " + std::to_string(i);
  return {};
}

// What plays: the song; nothing (a stopped player: an empty play buffer);
// the song stopped a third of the way in and started again at two thirds;
// the song with samples that hold only silence.
enum class Scene : uint8_t { SONG, STOPPED, STOP_AND_START, SILENT_SAMPLES };

struct Case {
  const char* name;
  uint8_t device;
  uint8_t quality = kv::QUALITY_NORMAL;
  uint8_t surround = kv::SURROUND_NONE;
  bool idle_switch = false;  // the speaker switched off between notes
  bool rate_changes = false;  // every pattern end changes the mixing rate
  Scene scene = Scene::SONG;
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

// Every device (and the speaker with its idle switch) in each scene where
// nothing, or for a while nothing, sounds.
std::vector<Case> quiet_cases() {
  struct Device {
    const char* name;
    uint8_t device, quality, surround;
    bool idle_switch;
  };
  static const Device DEVICES[] = {
      {"speaker", kv::DEVICE_PC_SPEAKER, kv::QUALITY_NORMAL, kv::SURROUND_NONE, false},
      {"speaker with the idle switch", kv::DEVICE_PC_SPEAKER, kv::QUALITY_2BITS, kv::SURROUND_NONE, true},
      {"D/A", kv::DEVICE_DA_MONO, kv::QUALITY_1BIT, kv::SURROUND_NONE, false},
      {"Sound Blaster", kv::DEVICE_SOUND_BLASTER, kv::QUALITY_NORMAL, kv::SURROUND_NONE, false},
      {"stereo D/A on one port", kv::DEVICE_STEREO_DA_1PORT, kv::QUALITY_NORMAL, kv::SURROUND_2, false},
      {"stereo D/A on two ports", kv::DEVICE_STEREO_DA_2PORTS, kv::QUALITY_2BITS, kv::SURROUND_1, false},
      {"Sound Blaster Pro", kv::DEVICE_SB_PRO, kv::QUALITY_NORMAL, kv::SURROUND_1, false},
      {"AdLib", kv::DEVICE_ADLIB, kv::QUALITY_NORMAL, kv::SURROUND_NONE, false},
  };
  static const std::pair<Scene, const char*> SCENES[] = {
      {Scene::STOPPED, "stopped"}, {Scene::STOP_AND_START, "stopped and started"},
      {Scene::SILENT_SAMPLES, "silent samples"}};
  static std::vector<std::string> names;
  std::vector<Case> out;
  names.reserve(std::size(DEVICES) * std::size(SCENES));
  for (const auto& [scene, what] : SCENES) {
    for (const Device& dev : DEVICES) {
      names.push_back(std::string(dev.name) + ", " + what);
      out.push_back({names.back().c_str(), dev.device, dev.quality, dev.surround, dev.idle_switch, false, scene});
    }
  }
  return out;
}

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

  void put_song() {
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
  }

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
    set_sample(1, c.scene == Scene::SILENT_SAMPLES ? quiet_note : short_note);
    set_sample(2, c.scene == Scene::SILENT_SAMPLES ? quiet_loop : looping);
    std::memset(buffer.data(), 0, 1024);
    if (c.scene != Scene::STOPPED) put_song();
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
    if (c.scene == Scene::STOP_AND_START) {
      kv::run_timer_interrupts(n / 3, &o.capture);
      kv::driver_call(*d, kv::PD_SILENCE);  // as the program's stop does
      std::memset(buffer.data(), 0, 1024);
      kv::run_timer_interrupts(n / 3, &o.capture);
      put_song();
      set_row(0);
      kv::run_timer_interrupts(n - 2 * (n / 3), &o.capture);
    } else if (c.scene == Scene::STOPPED) {
      // Then the song from its start: what the DSP's timing and the tracks
      // were left at shows in its frames.
      kv::run_timer_interrupts(n, &o.capture);
      o.quiet = kv::machine_quiet();
      put_song();
      set_row(0);
      kv::run_timer_interrupts(20000, &o.capture);
    } else {
      kv::run_timer_interrupts(n, &o.capture);
    }
    if (c.scene != Scene::STOPPED) o.quiet = kv::machine_quiet();
    o.bios_ticks = kv::bios_tick_count();
    kv::port_out(0x0C, 0);  // the flip-flop to the low byte
    for (uint16_t port : {0x02, 0x02, 0x03, 0x03, 0x08}) o.dma.push_back(kv::port_in(port));
    o.driver = driver_bytes(*d);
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
    quiet_note = make_sample(150, 0, 64);
    quiet_loop = make_sample(600, 0, 48, 0, 100, 500);
  }

  kv::SampleEntry short_note{}, looping{}, quiet_note{}, quiet_loop{};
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
                         [](const ::testing::TestParamInfo<Case>& i) { return kvtest::case_name(i.param.name); });

// While nothing sounds the machine takes a batch's interrupts in one step;
// what the program can see stays what one interrupt at a time gives.
class QuietBatches : public MachineBatches {};

TEST_P(QuietBatches, GiveWhatOneInterruptAtATimeGives) {
  const Case& c = GetParam();
  // Pattern ends, and Sound Blaster blocks ending and restarting by their IRQ.
  const uint32_t n = 300000;
  const Outcome one = play(c, false, n);
  const Outcome batched = play(c, true, n);
  EXPECT_EQ(first_difference(one, batched), "") << c.name;
  EXPECT_GE(one.events, 2u) << c.name << ": the pattern ends still came";
  const std::vector<uint8_t> left = one.capture.left();
  const std::set<uint8_t> levels(left.begin(), left.end());
  switch (c.scene) {
    case Scene::STOPPED:
      EXPECT_TRUE(batched.quiet) << c.name << ": the machine saw steady writes";
      EXPECT_LE(std::set<uint8_t>(left.begin(), left.begin() + n).size(), 2u) << c.name;
      break;
    case Scene::STOP_AND_START: {
      EXPECT_GT(levels.size(), 8u) << c.name;
      const size_t mid = left.size() / 2;
      EXPECT_EQ(std::set<uint8_t>(left.begin() + mid - 1000, left.begin() + mid + 1000).size(), 1u)
          << c.name << ": stopped in the middle";
      break;
    }
    case Scene::SILENT_SAMPLES:
    case Scene::SONG:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, QuietBatches, ::testing::ValuesIn(quiet_cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return kvtest::case_name(i.param.name); });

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
    if (kv::module_startup() != kv::MemoryResult::OK || kv::player_install() != kv::MemoryResult::OK) {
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
