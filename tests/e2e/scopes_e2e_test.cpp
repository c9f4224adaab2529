// The track scopes on the desktop: opened with Alt-Q, moving while a song
// plays, a click mutes a track, flat after F8, closed with Esc.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "editor/track_scopes.h"
#include "module/mod_builder.h"
#include "platform/picture.h"
#include "ui/menu.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks the track scopes by reading back the dots and text they draw while a generated song
// plays. ScopesTest writes the song and hands it over as a command-line argument, and its helpers
// turn a track number into dots, a flatness test or a label. The long test advances through
// numbered stages from at_wait inside the main loop, because it needs playing time to pass between
// checks; the short one queues its steps with keys() and then().
constexpr kv::KeyCode ALT_Q = 144;

// A looped tone of noise on every track.
std::vector<uint8_t> noise_song() {
  kvtest::ModLayout m;
  // 200 words are the 400 bytes pushed below, and the loop runs from 0 over all 200, so the tone
  // never dies away between checks.
  m.records.push_back({"tone", 200, 0, 64, 0, 200});
  m.data.push_back(kvtest::noise(400, 7));
  for (int t = 0; t < 4; ++t) kvtest::put_cell(m.patterns[0], 0, t, 1, 428, 0, 0);
  return kvtest::build_mod(m);
}

class ScopesTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;
  void configure() override {
    const fs::path song = dir / "noise.mod";
    kvtest::write_bytes(song, noise_song());
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{song.string()}));
  }
  // The dots of track t's scope, row by row.
  static std::vector<bool> dots(int t) {
    std::vector<bool> d;
    // A text cell is 8 dots wide and 16 high. A scope takes SCOPE_ROWS rows plus one for its
    // label, and the extra + 1 skips that label. Dots are stored row by row, so (x, y) is at y *
    // width + x.
    const int x0 = kv::SCOPES_LEFT * 8, y0 = (kv::SCOPES_TOP + t * (kv::SCOPE_ROWS + 1) + 1) * 16;
    for (int y = 0; y < kv::SCOPE_ROWS * 16; ++y)
      for (int x = 0; x < kv::SCOPES_COLS * 8; ++x) d.push_back(kv::picture_dot_shown(x0 + x, y0 + y));
    return d;
  }
  // One dot a column, all on the middle row: a track that adds nothing.
  static bool flat(int t) {
    const std::vector<bool> d = dots(t);
    const int w = kv::SCOPES_COLS * 8;
    for (int x = 0; x < w; ++x) {
      int set = 0, at = -1;
      for (int y = 0; y < kv::SCOPE_ROWS * 16; ++y)
        if (d[static_cast<size_t>(y) * w + x]) {
          ++set;
          at = y;
        }
      // An empty column fails too, since set is then 0. With exactly one dot set, at is its row;
      // for a height of 48 dots the middle would be 47 / 2 = 23.
      if (set != 1 || at != (kv::SCOPE_ROWS * 16 - 1) / 2) return false;
    }
    return true;
  }
  static std::string label(int t) {
    return text(kv::SCOPES_LEFT, kv::SCOPES_TOP + t * (kv::SCOPE_ROWS + 1), kv::SCOPES_COLS);
  }
};

TEST_F(ScopesTest, MoveWhilePlayingMuteOnAClickAndGoFlatWhenStopped) {
  const std::string panel_before = text(kv::SCOPES_LEFT, kv::SCOPES_TOP, kv::SCOPES_COLS);
  const std::string title_before = text(kv::SCOPES_LEFT, 4, kv::SCOPES_COLS);
  keys({ALT_Q});
  then([] {
    ASSERT_TRUE(kv::scopes_open());
    EXPECT_EQ(text(kv::SCOPES_LEFT, 4, kv::SCOPES_COLS), "   scopes  ");
    EXPECT_EQ(label(0), "1          ");
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(flat(t)) << t;
  });
  keys({kv::KEY_F5});
  int stage = 0, stage_wait = 0;
  std::vector<bool> before;
  at_wait = [&](int wait) {
    // Lets at least four waits pass between stages, so that queued input is handled and the song
    // moves on before the next check.
    if (wait - stage_wait < 4) return;
    stage_wait = wait;
    switch (stage++) {
      case 0:
        EXPECT_EQ(label(0), "1 tone     ");
        EXPECT_EQ(label(3), "4 tone     ");
        for (int t = 0; t < 4; ++t) EXPECT_FALSE(flat(t)) << t;
        before = dots(0);
        break;
      case 1:
        EXPECT_NE(dots(0), before) << "the scope moves with the song";
        // A click on the second scope mutes its track, as its switch in
        // Tracks & Volumes would.
        move_to(kv::SCOPES_LEFT + 3, kv::SCOPES_TOP + kv::SCOPE_ROWS + 2);
        // Press and release are only fed in here; their effect is checked a stage later, once the
        // main loop has handled them.
        fe->button(true);
        fe->button(false);
        break;
      case 2:
        EXPECT_EQ(kv::editor.track_enabled[1], 0);
        EXPECT_EQ(*kv::player_state.track_scale[1], 0);
        EXPECT_EQ(label(1), "2 off tone ");
        EXPECT_EQ(text(kv::SCOPES_LEFT, 4, kv::SCOPES_COLS), "   scopes  ") << "after the track header was drawn";
        EXPECT_TRUE(flat(1)) << "a muted track adds nothing";
        EXPECT_FALSE(flat(0));
        // The menus work with the scopes open.
        keys({kv::KEY_F10, kv::KEY_DOWN});
        then([] { EXPECT_TRUE(kv::ui_menu.pull_down_open); });
        // Must close the menu alone: the next stage expects the scopes to be still open.
        keys({kv::KEY_ESC});
        break;
      case 3:
        EXPECT_FALSE(kv::ui_menu.pull_down_open);
        EXPECT_TRUE(kv::scopes_open());
        EXPECT_FALSE(flat(0));
        keys({kv::KEY_F8});
        break;
      case 4:
        for (int t = 0; t < 4; ++t) EXPECT_TRUE(flat(t)) << t;
        // No menu is open now, so this Esc reaches the scopes.
        keys({kv::KEY_ESC});
        break;
      default:
        EXPECT_FALSE(kv::scopes_open());
        EXPECT_FALSE(kv::picture_any());
        keys({kv::KEY_ALT_X});
        at_wait = nullptr;
        break;
    }
  };
  kv::main_loop();
  // stage++ runs once for cases 0 to 5, the last being the default, so 6 proves that no stage was
  // skipped by an early exit.
  EXPECT_EQ(stage, 6);
  EXPECT_EQ(text(kv::SCOPES_LEFT, kv::SCOPES_TOP, kv::SCOPES_COLS), panel_before) << "the help panel is back";
  EXPECT_EQ(text(kv::SCOPES_LEFT, 4, kv::SCOPES_COLS), title_before);
  EXPECT_FALSE(kv::player_state.driver->scope_on);
}

TEST_F(ScopesTest, AltQClosesThemAgainAndTheyStayClosedWithoutPictures) {
  keys({ALT_Q});
  then([] { EXPECT_TRUE(kv::scopes_open()); });
  keys({ALT_Q});
  then([] {
    EXPECT_FALSE(kv::scopes_open());
    // From here on Alt-Q has to answer with a message instead of opening the scopes.
    kv::picture_set_available(false);
  });
  keys({ALT_Q});
  then([] {
    EXPECT_FALSE(kv::scopes_open());
    EXPECT_NE(kv::screen_row(kv::top_window().y + 2).find("UTF-8"), std::string::npos) << "a message says why";
  });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_FALSE(kv::scopes_open());
    // Availability is set outside the fixture, so it is put back before the test ends.
    kv::picture_set_available(true);
  });
  run();
}

}  // namespace
