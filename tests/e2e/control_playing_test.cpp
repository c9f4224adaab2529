// The info page and the control board on a playing song: what the page
// shows as the driver's ticks go by, and what the board's buttons do to the
// playing state.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "module/mod_builder.h"
#include "platform/sound/sound.h"
#include "sound/info_page.h"
#include "sound/output_settings.h"
#include "sound/tracks_dialogs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kv::player_state;

constexpr kv::KeyCode ALT_I = 151;
constexpr int ROWS_PER_PATTERN = 8;  // a pattern break ends each one

// Three positions of patterns 0, 1, 2. Every row plays sample 1 on track 1,
// sample 2 (17 in pattern 1) on track 2 and sample 3 on tracks 3 and 4, all
// at volume 64.
std::vector<uint8_t> marks_song() {
  // The sequence plays the three patterns in order, so position and pattern numbers agree all
  // through the song and the tests can use one for the other.
  kvtest::ModLayout m;
  m.name = "marks song";
  m.song_length = 3;
  m.sequence = {0, 1, 2};
  m.patterns.assign(3, kvtest::PatternBytes{});
  const char* names[] = {"kick", "snare", "hat"};
  for (int s = 0; s < 17; ++s) m.records.push_back({s < 3 ? names[s] : s == 16 ? "high slot" : "", 0, 0, 64, 0, 1});
  // Samples 1, 2, 3 and 17 have sound; the other records keep length 0. The data blocks must be
  // added in record order, since a module stores them one after another, and 100 words need 200
  // bytes.
  for (int s : {0, 1, 2, 16}) {
    m.records[s].length = 100;
    m.records[s].loop_length = 100;
    m.data.push_back(kvtest::noise(200, static_cast<uint32_t>(s)));
  }
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < ROWS_PER_PATTERN; ++r) {
      kvtest::PatternBytes& pat = m.patterns[p];
      kvtest::put_cell(pat, r, 0, 1, 428, 0, 0);
      kvtest::put_cell(pat, r, 1, p == 1 ? 17 : 2, 428, 0, 0);
      kvtest::put_cell(pat, r, 2, 3, 428, 0, 0);
      // The break sits on track 4 of the last row, with parameter 0, so the next position starts
      // at row 0. At the third position it ends the song.
      kvtest::put_cell(pat, r, 3, 3, 428, r == ROWS_PER_PATTERN - 1 ? 0xD : 0, 0);
    }
  }
  return kvtest::build_mod(m);
}

class ControlPlayingTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;

  void configure() override {
    const fs::path song = dir / "marks.mod";
    kvtest::write_bytes(song, marks_song());
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{song.string()}));
  }
  void SetUp() override {
    kv::sound_hardware_remove();  // no card: nothing but the driver plays
    kvtest::ProgramTest::SetUp();
    // Pages keep global state, so it is cleared both before and after a test; marks left by an
    // earlier song would otherwise pass for this one's.
    kv::reset_info_pages();
    kv::connect_track_controls(kv::editor.track_enabled, kv::editor.track_volume, &kv::editor.volume_bars,
                               kv::draw_track_header);
    kv::set_program_command(kv::ProgramCommand::INFO_PAGE, kv::info_page);
    kv::set_program_command(kv::ProgramCommand::CONTROL_BOARD, kv::control_board);
  }
  void TearDown() override {
    kv::set_program_command(kv::ProgramCommand::INFO_PAGE, nullptr);
    kv::set_program_command(kv::ProgramCommand::CONTROL_BOARD, nullptr);
    kv::reset_track_controls();
    kv::reset_info_pages();
    kvtest::ProgramTest::TearDown();
    kv::reset_output_settings();
  }

  // Interior cells of the top window.
  static std::string inner_text(int x, int y, int w) {
    return text(kv::ui_screen.origin_x + x, kv::ui_screen.origin_y + y, w);
  }
  static uint8_t inner_char(int x, int y) { return static_cast<uint8_t>(inner_text(x, y, 1)[0]); }
  static uint8_t inner_attr(int x, int y) { return attr(kv::ui_screen.origin_x + x, kv::ui_screen.origin_y + y); }
  static int row() { return kv::current_row(); }
  static uint8_t speed() { return player_state.driver->speed; }
  // The function installed on the driver's event interrupt tells what comes at the end of a
  // pattern: on_event_next_position goes on with the song, on_event_stop leaves the player
  // stopped.
  static kv::InterruptFn handler() { return kv::get_vector(kv::EVENT_INT).fn; }
  // Ends the program from inside a wait.
  void quit_now() {
    fe->key_code(kv::KEY_ESC);
    fe->key_code(kv::KEY_ALT_X);
  }
  // What the page's bar of track t (0..3) shows, one letter a cell:
  // '.' off, 'g' green, 'y' yellow, 'r' red.
  static std::string bar(int t) {
    // An attribute outside the four known ones becomes '?', so a wrong colour shows up in the
    // failure text instead of passing as an empty cell.
    std::string s;
    for (int j = 0; j < 16; ++j) {
      const uint8_t a = inner_attr(53 + j, 1 + t);
      s += a == 0x78 ? '.' : a == 0x72 ? 'g' : a == 0x7E ? 'y' : a == 0x7C ? 'r' : '?';
    }
    return s;
  }
};

TEST_F(ControlPlayingTest, InfoPageFollowsTheSongToItsEnd) {
  kv::Command hook_before = nullptr;
  then([&] {
    // Taken before the page opens, so that the last lines can prove that closing it put the
    // previous hook back.
    hook_before = kv::ui_keys.idle_hook;
    kv::editor.volume_bars = 0;  // the page turns the decay on while it is open
    kv::player_set_bar_decay(0);
  });
  keys({kv::KEY_F5, ALT_I});
  then([] {
    EXPECT_NE(kv::screen_row(kv::ui_screen.origin_y - 1).find("marks song"), std::string::npos);
    EXPECT_EQ(inner_text(2, 1, 5), "kick ");
    EXPECT_EQ(inner_text(2, 3, 3), "hat");
    // The list has sixteen samples to a column, so sample 17 is at the top of the second one,
    // level with sample 1.
    EXPECT_EQ(inner_text(26, 1, 9), "high slot");
    EXPECT_EQ(inner_text(2, 18, 9), "pattern: ");
    EXPECT_EQ(inner_text(18, 18, 8), " patseq:");
    EXPECT_EQ(inner_text(50, 1, 3), " 1 ");
    EXPECT_EQ(inner_attr(51, 1), 0x1E);
    EXPECT_EQ(player_state.driver->bar_decay, 1);
  });
  // The wait callback runs again and again, so these flags make each group of checks run once and
  // keep the end from being looked for before position 1 was seen.
  bool at_position_1 = false, at_end = false;
  at_wait = [&](int) {
    // By row 3 the marker has left its first cell, and the rows played so far have set the marks
    // of pattern 1.
    if (!at_position_1 && player_state.playing_position == 1 && row() >= 3) {
      at_position_1 = true;
      EXPECT_EQ(inner_text(11, 18, 7), "001/003");
      EXPECT_EQ(inner_text(27, 18, 7), "001/003");
      // One marker cell stands for two rows of 16 bytes: row 3 has offset 48 and lands in cell 1,
      // row 7 has offset 112 and lands in cell 3.
      const int m = *player_state.row_offset / 32;
      EXPECT_EQ(inner_attr(m + 2, 18), 0x10) << "row marker at " << m;
      EXPECT_EQ(inner_attr(m + 3, 18), 0x70);
      EXPECT_EQ(inner_attr(2, 18), m == 0 ? 0x10 : 0x70) << "the marker of row 0 went back";
      // Marks: glyph 1..4 of the track on the sample about to be played,
      // and a dot where a mark has been.
      EXPECT_EQ(inner_char(1, 1), 0x01);
      EXPECT_EQ(inner_char(25, 1), 0x02) << "track 2 plays sample 17 in pattern 1";
      EXPECT_EQ(inner_char(1, 2), 0xF9) << "sample 2 was marked in pattern 0";
      EXPECT_EQ(inner_char(1, 3), 0x04) << "tracks 3 and 4 share sample 3; the last one marks";
      EXPECT_EQ(inner_attr(25, 1), 0x7E);
      EXPECT_EQ(inner_char(1, 4), ' ') << "never marked";
    }
    if (at_position_1 && !at_end && player_state.playing_pattern == kv::NOT_PLAYING) {
      at_end = true;
      EXPECT_EQ(inner_text(11, 18, 7), "       ");
      EXPECT_EQ(inner_text(27, 18, 7), "       ");
      quit_now();
    }
  };
  kv::main_loop();
  EXPECT_TRUE(at_position_1);
  EXPECT_TRUE(at_end);
  EXPECT_EQ(kv::ui_keys.idle_hook, hook_before);
  // The decay goes back to the 0 set before the page opened, since the editor's own bars are
  // switched off.
  EXPECT_EQ(player_state.driver->bar_decay, 0);
}

TEST_F(ControlPlayingTest, InfoPageSwitchesTracksAndDrawsTheirBarsWithTheScale) {
  keys({kv::KEY_F5, ALT_I});
  keys({'1', '1', '2'});  // track 1 off and on (scale 240), track 2 off
  then([] {
    // Track 1 was switched off and on, so its scale comes from volume 15 (240), while track 3 was
    // never touched and keeps 255. The bars below depend on this difference.
    EXPECT_EQ(*player_state.track_scale[0], 240);
    EXPECT_EQ(*player_state.track_scale[1], 0);
    EXPECT_EQ(*player_state.track_scale[2], 255);
    EXPECT_EQ(inner_text(50, 2, 3), "   ");
    EXPECT_EQ(inner_text(50, 1, 3), " 1 ");
  });
  // The hot letters left the focus on the check list; vol1 is next.
  keys({kv::KEY_TAB, kv::KEY_LEFT});
  then([] {
    EXPECT_EQ(kv::editor.track_volume[0], 14);
    EXPECT_EQ(*player_state.track_scale[0], 224);
  });
  // Puts volume 1 back to 15, so the bar is measured at scale 240 and not at 224.
  keys({kv::KEY_RIGHT});
  bool seen = false;
  at_wait = [&](int) {
    // Levels decay between notes, so the check waits for a wait at which track 1 has just been
    // struck at 64. All tracks play on the same rows, so track 3 is at full level as well.
    if (seen || player_state.playing_position != 1 || *player_state.bar_level[0] != 64) return;
    seen = true;
    // Scale 240 is 15/16 of 256, which fills 15 of the 16 cells. From the left the colours are ten
    // green, four yellow and two red.
    EXPECT_EQ(bar(0), "ggggggggggyyyyr.") << "64 at scale 240: 15 cells";
    EXPECT_EQ(bar(2), "ggggggggggyyyyrr") << "64 at the start-up scale 255: all 16";
    EXPECT_EQ(bar(1), "................") << "a muted track has scale 0";
    EXPECT_EQ(inner_char(1, 2), 0x02) << "a muted track keeps its old mark";
    // Track 2 was switched off during pattern 0, so sample 17, which it alone plays in pattern 1,
    // never gets a mark.
    EXPECT_EQ(inner_char(25, 1), ' ');
    EXPECT_EQ(inner_char(1, 1), 0x01);
    quit_now();
  };
  kv::main_loop();
  EXPECT_TRUE(seen);
  EXPECT_EQ(kv::editor.track_enabled[1], 0) << "the switches are the editor's";
  EXPECT_NE(attr(8 + kv::TRACK_STRIDE, kv::HEADER_ROW), attr(8, kv::HEADER_ROW));
}

TEST_F(ControlPlayingTest, BoardPlayKeepsTheSpeedHomeResetsItStopEnds) {
  kv::Command hook_before = nullptr;
  then([&] {
    hook_before = kv::ui_keys.idle_hook;
    // The driver's state is shared with the timer interrupt, so the interrupt is held off while
    // the speed is written. The lock ends with the callback.
    kv::InterruptLock lock;
    player_state.driver->speed = 3;
  });
  keys({kv::KEY_CTRL_B});
  then([] { EXPECT_NE(kv::screen_row(kv::ui_screen.origin_y - 1).find("Control Board"), std::string::npos); });
  // Play is one step back from the control that has the focus when the board opens. Three more
  // steps back reach Home, and another one reaches Stop.
  keys({kv::KEY_SHIFT_TAB, kv::KEY_ENTER});  // Play on an idle board
  then([] {
    EXPECT_EQ(player_state.playing_position, 0);
    EXPECT_EQ(player_state.playing_pattern, 0);
    EXPECT_EQ(row(), 0);
    EXPECT_EQ(speed(), 3) << "Play keeps the speed";
    EXPECT_EQ(handler(), &kv::on_event_next_position);
  });
  // A key sent during one wait is handled before the next, so each stage sends its keys and the
  // following stage checks their effect.
  int stage = 0;
  at_wait = [&](int) {
    if (stage == 0) {
      EXPECT_EQ(inner_text(1, 3, 10), "p: 000/003");
      EXPECT_EQ(inner_text(23, 3, 11), "ps: 000/003");
      stage = 1;
    } else if (stage == 1 && player_state.playing_position == 1 && row() >= 2) {
      fe->key_code(kv::KEY_ENTER);  // Play again while playing: nothing
      stage = 2;
    } else if (stage == 2) {
      EXPECT_EQ(player_state.playing_position, 1);
      EXPECT_NE(row(), 0);
      for (kv::KeyCode k : {kv::KEY_SHIFT_TAB, kv::KEY_SHIFT_TAB, kv::KEY_SHIFT_TAB, kv::KEY_ENTER}) fe->key_code(k);
      stage = 3;
    } else if (stage == 3) {
      EXPECT_EQ(player_state.playing_position, 0);
      EXPECT_EQ(row(), 0);
      EXPECT_EQ(speed(), 6) << "Home resets the speed";
      for (kv::KeyCode k : {kv::KEY_SHIFT_TAB, kv::KEY_ENTER}) fe->key_code(k);  // Stop
      stage = 4;
    } else if (stage == 4) {
      EXPECT_EQ(player_state.playing_pattern, kv::NOT_PLAYING);
      // The player has stopped by now, but the board's counters are looked at one wait later,
      // after it has had a turn to redraw them as blanks.
      stage = 5;
    } else if (stage == 5) {
      EXPECT_EQ(inner_text(1, 3, 10), std::string(10, ' '));
      EXPECT_EQ(inner_text(23, 3, 11), std::string(11, ' '));
      quit_now();
      stage = 6;
    }
  };
  kv::main_loop();
  EXPECT_EQ(stage, 6);
  EXPECT_EQ(kv::ui_keys.idle_hook, hook_before);
}

TEST_F(ControlPlayingTest, BoardPauseResumesAfterTheLastPlayedRow) {
  keys({kv::KEY_F5, kv::KEY_CTRL_B, kv::KEY_TAB});  // focus on Pause
  int stage = 0, waited = 0;
  uint8_t paused_row = 0;
  at_wait = [&](int) {
    // Pausing inside position 1 rather than at the very start shows that both the position and the
    // row are remembered.
    if (stage == 0 && player_state.playing_position == 1 && row() == 4) {
      fe->key_code(kv::KEY_ENTER);
      stage = 1;
    } else if (stage == 1) {
      const kv::ControlBoardState& b = kv::control_board_state;
      EXPECT_EQ(b.paused, 1);
      EXPECT_EQ(b.paused_position, 1);
      // The song keeps running between the key being sent and being handled, so one more row may
      // have gone by.
      EXPECT_GE(b.paused_row, 4);
      EXPECT_LE(b.paused_row, 5);
      EXPECT_EQ(player_state.playing_pattern, kv::NOT_PLAYING);
      paused_row = b.paused_row;
      stage = 2;
    } else if (stage == 2 && ++waited == 20) {
      EXPECT_EQ(player_state.playing_pattern, kv::NOT_PLAYING) << "a pause holds";
      fe->key_code(kv::KEY_ENTER);  // Pause again: Play
      stage = 3;
    } else if (stage == 3) {
      EXPECT_EQ(kv::control_board_state.paused, 0);
      EXPECT_EQ(player_state.playing_position, 1);
      EXPECT_EQ(player_state.song_position, 1);
      EXPECT_EQ(player_state.playing_pattern, 1);
      // Offsets are 16 bytes a row, so a pause at row 5 must resume at offset 80.
      EXPECT_EQ(*player_state.row_offset, 16 * paused_row) << "the row after the last one played";
      EXPECT_EQ(handler(), &kv::on_event_next_position);
      // The board is closed while paused, which sets up the last check: closing has to clear the
      // flag, or the next board would open as if still paused.
      fe->key_code(kv::KEY_ENTER);  // and pause once more, then close the board
      stage = 4;
    } else if (stage == 4) {
      EXPECT_EQ(kv::control_board_state.paused, 1);
      quit_now();
      stage = 5;
    }
  };
  kv::main_loop();
  EXPECT_EQ(stage, 5);
  EXPECT_EQ(kv::control_board_state.paused, 0) << "a pause does not outlive the board";
}

TEST_F(ControlPlayingTest, BoardForwardKeepsTheRowAndStopsPastTheEndRewindReplays) {
  keys({kv::KEY_F5, kv::KEY_CTRL_B, kv::KEY_SHIFT_TAB, kv::KEY_SHIFT_TAB});  // focus on Fwd
  int stage = 0;
  // Moves the stage on after sending the keys, so the checks for a press belong in the next case.
  auto press = [&](std::initializer_list<kv::KeyCode> ks) {
    for (kv::KeyCode k : ks) fe->key_code(k);
    ++stage;
  };
  at_wait = [&](int) {
    switch (stage) {
      case 0:
        // The row must be well past 0 before Fwd is pressed; otherwise keeping the row and
        // starting at row 0 would look the same.
        if (row() >= 3) press({kv::KEY_ENTER});
        break;
      case 1:
        EXPECT_EQ(player_state.playing_position, 1);
        EXPECT_EQ(player_state.playing_pattern, 1);
        EXPECT_GE(row(), 3) << "the new pattern goes on from the old row";
        EXPECT_EQ(handler(), &kv::on_event_next_position);
        press({kv::KEY_ENTER, kv::KEY_ENTER});  // to position 2, then past the end
        break;
      case 2:
        // The two presses went from position 1 to 2 and then beyond the last one. That ends the
        // song like its natural end, with the stop handler installed and the row cleared.
        EXPECT_EQ(player_state.playing_pattern, kv::NOT_PLAYING);
        EXPECT_EQ(player_state.playing_position, kv::NOT_PLAYING);
        EXPECT_EQ(row(), 0);
        EXPECT_EQ(handler(), &kv::on_event_stop);
        ++stage;
        break;
      case 3:
        EXPECT_EQ(inner_text(1, 3, 10), std::string(10, ' '));
        EXPECT_EQ(inner_text(23, 3, 11), std::string(11, ' '));
        press({kv::KEY_SHIFT_TAB, kv::KEY_ENTER});  // Rew: back to the last position
        break;
      case 4:
        // After running off the end, Rew starts from behind the last position, so one press gives
        // position 2. The two presses that follow go to 1 and then to 0.
        EXPECT_EQ(player_state.playing_position, 2);
        EXPECT_EQ(player_state.playing_pattern, 2);
        EXPECT_EQ(row(), 0);
        press({kv::KEY_ENTER, kv::KEY_ENTER});
        break;
      case 5:
        EXPECT_EQ(player_state.playing_position, 0);
        ++stage;
        break;
      case 6:
        // Waits for row 2 so that the jump back to row 0 can be seen; there is no position before
        // 0, so Rew replays the first one.
        if (row() >= 2) press({kv::KEY_ENTER});  // Rew at position 0
        break;
      case 7:
        EXPECT_EQ(player_state.playing_position, 0);
        EXPECT_EQ(player_state.song_position, 0);
        EXPECT_EQ(row(), 0) << "position 0 again from row 0";
        quit_now();
        ++stage;
        break;
      default: break;
    }
  };
  kv::main_loop();
  EXPECT_EQ(stage, 8);
}

// The commands are called directly, without main_loop or keys, so a window that opened and waited
// for input would never get any.
TEST_F(ControlPlayingTest, AFullWindowStackRefusesEveryWindowAndLeavesTheStackWhole) {
  const kv::Command hook = kv::ui_keys.idle_hook;
  for (kv::Command command : {kv::info_page, kv::control_board, kv::tracks_dialog, kv::tempo_dialog}) {
    // Fills the stack to its limit again for each command, since the end of the loop body closes
    // the fillers down to one window.
    while (kv::ui_windows.window_depth < kv::WINDOW_STACK_SIZE)
      kv::open_window(10, 3, 0, 0, "filler", 0x70, 0x70, 0x70, 0x70, kv::WINDOW_DIALOG, nullptr);
    const std::string top_row = kv::screen_row(kv::ui_screen.origin_y);
    command();  // returns at once: nothing waits for a key
    EXPECT_EQ(kv::screen_row(kv::ui_screen.origin_y), top_row) << "nothing drawn into the window below";
    // The page and the board install their own idle hook while open. A refused one must leave the
    // hook alone, as no closing would follow to restore it.
    EXPECT_EQ(kv::ui_keys.idle_hook, hook);
    // One close must take away exactly one filler. If the refusal were still pending, this call
    // would use it up and the depth would stay at the limit.
    kv::close_window();
    EXPECT_EQ(kv::ui_windows.window_depth, kv::WINDOW_STACK_SIZE - 1) << "no refusal left over to swallow a close";
    while (kv::ui_windows.window_depth > 1) kv::close_window();
  }
}

}  // namespace
