// Real songs: every corpus module and the demo song play without harm, and the driver sounds
// through each emulated device of the virtual PC.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "module/mod_file.h"
#include "module/module.h"
#include "shell/player_glue.h"
#include "platform/interrupts.h"
#include "platform/sound/sound.h"
#include "player/player_ops.h"
#include "support/test_support.h"

namespace {

using kv::player_state;

// Unlike the player operation tests, SetUp does not start the timer: songs are rendered straight
// from the driver, and the device test calls player_start itself.
class Songs : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::reset_vectors();
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
    ASSERT_EQ(kv::player_install(), kv::MemoryResult::OK);
    kv::attach_module_to_player();
    kv::player_set_mixing_rate(16000);
    kv::player_set_tempo(20);
    kv::set_event_handler(&kv::on_event_stop);
  }
  // Runs after every test, so stopping the player and removing the sound hardware also have to
  // work where a test started neither.
  void TearDown() override {
    kv::player_stop();
    kv::player_uninstall();
    kv::module_shutdown();
    kv::sound_hardware_remove();
    kv::reset_vectors();
  }
  // Up to two minutes of the loaded song on a stereo device, a second at a
  // time: the song position after each second.
  static std::vector<uint16_t> play_through() {
    kv::PlayerOutput out{kv::DEVICE_STEREO_DA_2PORTS, kv::QUALITY_2BITS, kv::SURROUND_1, 0x378, 0x278, 0, 0, 0, 0};
    kv::apply_output_settings(out);
    kv::play_module();
    std::vector<uint16_t> positions;
    // Two bytes a frame, left and right, for the 16,000 frames of one second.
    std::vector<uint8_t> frames(2 * 16000);
    // The position is read after each second is rendered, so a song that ends leaves NOT_PLAYING
    // as the last entry. One that loops is stopped after 120 entries, and a position shorter than
    // a second can be missed.
    for (int second = 0; second < 120 && player_state.playing_position != kv::NOT_PLAYING; ++second) {
      kv::driver_render(*player_state.driver, frames.data(), 16000);
      positions.push_back(player_state.playing_position);
    }
    kv::stop_playing();
    return positions;
  }
  // The driver plays from its own sample table, so the samples are handed over after each load;
  // without that it would keep the entries of the song before.
  bool load(const std::filesystem::path& p) {
    if (kv::load_mod_file(p.string().c_str()) != kv::ModResult::OK) return false;
    kv::player_set_all_samples();
    return true;
  }
};

TEST_F(Songs, EveryCorpusModulePlaysThroughItsPositions) {
  KV_REQUIRE_CORPUS();
  std::vector<std::filesystem::path> files = kvtest::corpus_files("mod");
  for (const auto& f : kvtest::corpus_files("behaviour")) files.push_back(f);
  for (const auto& f : kvtest::corpus_files("broken")) files.push_back(f);
  int played = 0;
  for (const auto& path : files) {
    if (!load(path)) continue;  // foreign or cut-off files the reader refuses
    ++played;
    const std::vector<uint16_t> positions = play_through();
    const std::set<uint16_t> distinct(positions.begin(), positions.end());
    const uint8_t length = kv::the_module.song_length;
    // A song of one position needs one distinct value and a song of 40 needs three, since two
    // minutes need not reach the end. NOT_PLAYING counts as a value too.
    EXPECT_GE(distinct.size(), std::min<size_t>(length, 3)) << path.filename();
  }
  // Refused files are skipped without a failure, so this lower bound catches a reader that turns
  // nearly everything down.
  EXPECT_GE(played, 20);
}

TEST_F(Songs, TheDemoSongPlaysEveryPositionInOrderAndEnds) {
  ASSERT_TRUE(load(kvtest::demo_song()));
  const std::vector<uint16_t> positions = play_through();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), kv::NOT_PLAYING);
  // Drops repeats in a row, so 0, 0, 1, 1, 2 becomes 0, 1, 2. A return to an earlier position
  // would stay in the list and fail the comparison.
  std::vector<uint16_t> order;
  for (uint16_t p : positions)
    if (p != kv::NOT_PLAYING && (order.empty() || order.back() != p)) order.push_back(p);
  std::vector<uint16_t> expected(kv::the_module.song_length);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint16_t>(i);
  EXPECT_EQ(order, expected);
}

TEST_F(Songs, SoundsThroughEveryEmulatedDevice) {
  ASSERT_TRUE(load(kvtest::demo_song()));
  struct Case {
    uint8_t device;
    kv::HeardDevice heard;
    uint8_t channels;
  };
  // The SB Pro is heard as a Sound Blaster, so its two channels are what tells the two cases
  // apart.
  const Case cases[] = {
      {kv::DEVICE_PC_SPEAKER, kv::HeardDevice::PC_SPEAKER, 1},
      {kv::DEVICE_DA_MONO, kv::HeardDevice::DA_MONO, 1},
      {kv::DEVICE_SOUND_BLASTER, kv::HeardDevice::SOUND_BLASTER, 1},
      {kv::DEVICE_STEREO_DA_1PORT, kv::HeardDevice::STEREO_DA_1PORT, 2},
      {kv::DEVICE_STEREO_DA_2PORTS, kv::HeardDevice::STEREO_DA_2PORTS, 2},
      {kv::DEVICE_SB_PRO, kv::HeardDevice::SOUND_BLASTER, 2},
      {kv::DEVICE_ADLIB, kv::HeardDevice::ADLIB, 1},
  };
  for (const Case& c : cases) {
    kv::sound_hardware_install();
    kv::PlayerOutput out{c.device, kv::QUALITY_NORMAL, kv::SURROUND_NONE, 0x378, 0x278, 0x220, 5, 1, 0};
    kv::apply_output_settings(out);
    kv::player_start(1);
    // The timer divides by a whole number: 16,000 Hz was asked for, and 1,193,182 / 74 gives
    // 16,124.
    EXPECT_NEAR(kv::timer_rate_hz(), 16124.0, 1.0);
    kv::play_module();
    kv::CaptureSink capture;
    // Three seconds of interrupts at that rate, run through the timer vector and not by direct
    // rendering, so the path to the device is tested as well.
    kv::run_timer_interrupts(3 * 16124, &capture);
    const std::string name = "device " + std::to_string(c.device);
    EXPECT_EQ(kv::heard_device().device, c.heard) << name;
    ASSERT_FALSE(capture.formats.empty()) << name;
    EXPECT_EQ(capture.formats.back().second.channels, c.channels) << name;
    const std::vector<uint8_t> left = capture.left();
    const std::set<uint8_t> levels(left.begin(), left.end());
    // A silent device would hold one level; more than ten different ones mean that a waveform came
    // through.
    EXPECT_GT(levels.size(), 10u) << name << ": the song is heard";
    EXPECT_NE(player_state.playing_position, kv::NOT_PLAYING) << name;
    kv::stop_playing();
    kv::player_stop();
    // While the player runs, the vector's context is the driver. It has to be cleared before the
    // next device starts the player again.
    EXPECT_EQ(kv::get_vector(kv::TIMER_VECTOR).context, nullptr) << name << ": the timer is given back";
  }
}

}  // namespace
