// How long the program lets the host sleep on input: long while nothing on
// the screen moves by itself, short while a song plays or a bar is up, so
// that the bars, the trace and the pages keep moving.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "module/mod_builder.h"
#include "platform/sound/sound.h"
#include "sound/info_page.h"
#include "sound/tracks_dialogs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kv::player_state;

// One pattern: a looped sample struck on every track every fourth row.
std::vector<uint8_t> beat_song() {
  kvtest::ModLayout m;
  m.name = "beat";
  m.song_length = 1;
  m.sequence = {0};
  m.patterns.assign(1, kvtest::PatternBytes{});
  m.records.push_back({"beat", 0, 0, 64, 0, 1});
  m.records[0].length = 100;
  m.records[0].loop_length = 100;
  m.data.push_back(kvtest::noise(200, 7));
  for (int r = 0; r < 64; r += 4)
    for (int t = 0; t < 4; ++t) kvtest::put_cell(m.patterns[0], r, t, 1, 428, 0, 0);
  return kvtest::build_mod(m);
}

class IdleWaitsTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;

  void configure() override {
    const fs::path song = dir / "beat.mod";
    kvtest::write_bytes(song, beat_song());
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{song.string()}));
  }
  void SetUp() override {
    kv::sound_hardware_remove();  // no card: nothing but the driver plays
    kvtest::ProgramTest::SetUp();
    kv::reset_info_pages();
    kv::set_program_command(kv::ProgramCommand::INFO_PAGE, kv::info_page);
  }
  void TearDown() override {
    kv::set_program_command(kv::ProgramCommand::INFO_PAGE, nullptr);
    kv::reset_info_pages();
    kvtest::ProgramTest::TearDown();
  }

  static bool something_moves() {
    if (player_state.playing_pattern != kv::NOT_PLAYING) return true;
    for (const uint8_t* bar : player_state.bar_level)
      if (bar && *bar) return true;
    return false;
  }
};

TEST_F(IdleWaitsTest, SleepsLongOnlyWhileNothingMoves) {
  constexpr int PLAY_AT = 4, STOP_AT = 60, QUIT_AT = 400;
  struct Wait {
    int timeout;
    bool moving;
  };
  std::vector<Wait> before, playing, after;
  at_wait = [&](int n) {
    const Wait w{fe->last_timeout(), something_moves()};
    (n < PLAY_AT ? before : n < STOP_AT ? playing : after).push_back(w);
    if (n == PLAY_AT - 1) fe->key_code(kv::KEY_F5);
    if (n == STOP_AT - 1) fe->key_code(kv::KEY_F8);
    if (n == QUIT_AT) fe->key_code(kv::KEY_ALT_X);
  };
  kv::main_loop();

  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(playing.empty());
  ASSERT_FALSE(after.empty());
  for (const std::vector<Wait>* part : {&before, &playing, &after})
    for (const Wait& w : *part) EXPECT_EQ(w.timeout, w.moving ? kv::POLL_WAIT_MS : kv::QUIET_WAIT_MS);
  for (const Wait& w : before) EXPECT_FALSE(w.moving);
  for (const Wait& w : playing) EXPECT_TRUE(w.moving);
  // Stopped: the bars fall, and then the long waits come back.
  EXPECT_FALSE(after.back().moving);
}

TEST_F(IdleWaitsTest, TheInfoPageKeepsTheWaitsShortEvenWhenStopped) {
  // Its row marker follows the driver's row, which runs on while stopped.
  constexpr kv::KeyCode ALT_I = 151;
  std::vector<int> open, closed;
  bool page_open = false;
  at_wait = [&](int n) {
    if (n == 2) {
      fe->key_code(ALT_I);
      page_open = true;
    } else if (n == 8) {
      fe->key_code(kv::KEY_ESC);
      page_open = false;
    } else if (n == 14) {
      fe->key_code(kv::KEY_ALT_X);
    } else if (n > 2) {
      (page_open ? open : closed).push_back(fe->last_timeout());
    }
  };
  kv::main_loop();
  ASSERT_FALSE(open.empty());
  ASSERT_FALSE(closed.empty());
  for (int t : open) EXPECT_EQ(t, kv::POLL_WAIT_MS);
  EXPECT_EQ(closed.back(), kv::QUIET_WAIT_MS);
}

TEST_F(IdleWaitsTest, AHeldButtonKeepsTheWaitsShort) {
  // A drag may scroll by time (a list held below its end), so it must not
  // sleep long even when nothing plays.
  std::vector<int> held;
  at_wait = [&](int n) {
    if (n == 1) {
      fe->motion(40, 12);
      fe->button(true);
    } else if (n > 1 && n < 6) {
      held.push_back(fe->last_timeout());
    } else if (n == 6) {
      fe->button(false);
      fe->key_code(kv::KEY_ALT_X);
    }
  };
  kv::main_loop();
  ASSERT_FALSE(held.empty());
  for (int t : held) EXPECT_EQ(t, kv::POLL_WAIT_MS);
}

}  // namespace
