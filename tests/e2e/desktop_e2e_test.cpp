// The desktop through the real main loop: keys, hot keys, menus, the status
// line and the mouse.
#include <cstring>

#include "program_fixture.h"

namespace {

using kv::editor;
using kvtest::ProgramTest;

constexpr kv::KeyCode ALT_F = 161, ALT_B = 176, ALT_S = 159, ALT_N = 177, ALT_K = 165;
constexpr kv::KeyCode CTRL_G = 7, CTRL_K = 11, CTRL_B = 2;

TEST_F(ProgramTest, KeysReachTheEditorHotKeysDoNot) {
  type("zx");
  keys({kv::KEY_F5});
  then([] {
    EXPECT_EQ(kv::cursor_pattern_row(), 2);  // F5 did not move the cursor
    EXPECT_EQ(kv::player_state.playing_pattern, 0);
    EXPECT_EQ(kv::pattern_view[1][0].note, 2);
  });
  keys({kv::KEY_F8});
  run();
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
  EXPECT_EQ(kv::cursor_pattern_row(), 2);
  EXPECT_EQ(editor.quit_requested, 1);
}

TEST_F(ProgramTest, StatusFieldsFollowTheCursor) {
  keys({kv::KEY_TAB, kv::KEY_TAB});
  then([] { EXPECT_EQ(text(35, 2, 11), "Track  : 02"); });
  type("q");
  keys({kv::KEY_UP});
  then([] { EXPECT_EQ(text(35, 3, 13), "Note   : C-3 "); });
  keys({' '});  // clears, and the pushed Down moves the cursor on the next pass
  then([] {
    EXPECT_EQ(kv::cursor_pattern_row(), 1);
    EXPECT_EQ(text(33, 1, 1), "*");  // the change marker
  });
  run();
}

TEST_F(ProgramTest, HelpPanelRedrawsByColumnGroup) {
  keys({kv::KEY_RIGHT});  // column 1
  then([] { kv::video().text[(5 * 80 + 68) * 2] = '#'; });
  keys({kv::KEY_RIGHT});  // column 2: still the notes panel, not drawn again
  then([] { EXPECT_EQ(text(68, 5, 1), "#"); });
  keys({kv::KEY_RIGHT});  // column 3: the samples panel
  then([] { EXPECT_EQ(text(70, 4, 7), "samples"); });
  keys({kv::KEY_RIGHT, kv::KEY_RIGHT});  // column 5
  then([] { EXPECT_EQ(text(70, 4, 7), "effects"); });
  keys({kv::KEY_RIGHT});  // column 6: the first digit of command 0
  then([] { EXPECT_EQ(text(68, 10, 11), "first digit"); });
  keys({kv::KEY_RIGHT});
  then([] { EXPECT_EQ(text(68, 10, 11), "second digt"); });
  run();
}

TEST_F(ProgramTest, AltFOpensFileOnItsRememberedItem) {
  keys({ALT_F, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_ESC});
  then([] {
    EXPECT_EQ(kv::ui_menu.menu_current, -1);
    EXPECT_EQ(kv::FILE_MENU.selected, 2);
  });
  keys({ALT_F});
  then([] {
    EXPECT_TRUE(kv::ui_menu.pull_down_open);
    EXPECT_EQ(text(2, 4, 4), "Save");
    EXPECT_EQ(attr(3, 4), kv::ui_colours[kv::COLOUR_MENU_CURRENT]);  // "Save" highlighted again
    EXPECT_EQ(attr(3, 3), kv::ui_colours[kv::COLOUR_MENU]);
  });
  keys({kv::KEY_ESC});
  run();
  EXPECT_EQ(kv::cursor_pattern_row(), 0);  // the menu keys never reached the editor
}

TEST_F(ProgramTest, AltXQuitsWhileAPullDownIsOpen) {
  keys({ALT_F});
  then([] { EXPECT_TRUE(kv::ui_menu.pull_down_open); });
  run();
  EXPECT_EQ(editor.quit_requested, 1);
  EXPECT_FALSE(kv::ui_menu.pull_down_open);
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
}

TEST_F(ProgramTest, LetterMInTheBlockMenuMarksTheEntireTrack) {
  for (int r = 0; r < 64; ++r) kv::pattern_view[r][1] = kv::DecodedCell{0, 2, 1, 0, 0, 1};
  keys({kv::KEY_TAB, ALT_B, 'm'});
  run();
  EXPECT_EQ(editor.block_start, 0);
  EXPECT_EQ(editor.block_end, 63);
  EXPECT_EQ(editor.block_track, 1);
  EXPECT_EQ(kv::pattern_view[0][1].has_note, 1);  // not moved
  EXPECT_EQ(kv::BLOCK_MENU.selected, 2);
}

TEST_F(ProgramTest, ClickOnF10ActivatesTheMenuAtTheTitleUsedLast) {
  keys({ALT_S, kv::KEY_ESC});
  int f10 = column_of(24, "F10");
  ASSERT_GT(f10, 0);
  click_at(f10, 24);
  then([] {
    EXPECT_EQ(kv::ui_menu.menu_current, 5);
    EXPECT_FALSE(kv::ui_menu.pull_down_open);
    EXPECT_EQ(attr(50, 0), kv::ui_colours[kv::COLOUR_MENU_CURRENT]);
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(ProgramTest, BlockPrefixTakesCtrlBAsItsSecondKey) {
  static bool control_board = false;
  control_board = false;
  kv::set_program_command(kv::ProgramCommand::CONTROL_BOARD, [] { control_board = true; });
  keys({kv::KEY_DOWN, CTRL_K, CTRL_B, kv::KEY_DOWN, kv::KEY_DOWN, CTRL_K, 'k'});
  keys({CTRL_B});  // on the desktop it is the hot key
  run();
  kv::set_program_command(kv::ProgramCommand::CONTROL_BOARD, nullptr);
  EXPECT_EQ(editor.block_start, 1);
  EXPECT_EQ(editor.block_end, 3);
  EXPECT_TRUE(control_board);
}

TEST_F(ProgramTest, MouseClickMovesTheCursor) {
  click_at(25, 8);  // track 1, sample tens digit, view line 3
  then([] {
    EXPECT_EQ(editor.cursor_track, 1);
    EXPECT_EQ(editor.cursor_row, 3);
    EXPECT_EQ(editor.cursor_column, 3);
    EXPECT_EQ(text(70, 4, 7), "samples");
    EXPECT_EQ(text(35, 2, 11), "Track  : 01");
  });
  click_at(10, 4);  // the label of track 1
  then([] { EXPECT_EQ(editor.track_enabled[0], 0); });
  run();
}

TEST_F(ProgramTest, NewPatternsAndGotoThroughHotKeys) {
  keys({ALT_N, kv::KEY_ENTER, ALT_N, kv::KEY_ENTER, CTRL_G});
  type("200");
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_EQ(editor.current_pattern, 2);
    EXPECT_EQ(text(35, 1, 16), "Pattern: 2 of 3 ");
  });
  keys({'-', CTRL_G, kv::KEY_ESC});  // Esc: the number taken last time, clamped
  run();
  EXPECT_EQ(editor.current_pattern, 2);
}

TEST_F(ProgramTest, PlayAndTraceFromRowSixty) {
  keys({kv::KEY_END, kv::KEY_UP, kv::KEY_UP, kv::KEY_UP, ALT_K, kv::KEY_HOME});
  then([] { EXPECT_EQ(editor.play_from_row, 60); });
  keys({kv::KEY_CTRL_P});
  // The trace reads keys itself: the checks come when the program waits
  // on the desktop again.
  bool traced = false, done = false;
  at_wait = [&](int) {
    if (kv::player_state.playing_pattern != kv::NOT_PLAYING) traced = true;
    if (traced && !done && kv::player_state.playing_pattern == kv::NOT_PLAYING) {
      done = true;
      EXPECT_EQ(text(1, 5, 2), "00");
      EXPECT_EQ(attr(1, 5), 0x7E);
      EXPECT_EQ(attr(5, 5), 0x20);
      fe->key_code(kv::KEY_ALT_X);
    }
  };
  kv::main_loop();
  EXPECT_TRUE(done);
  EXPECT_LT(waits, 60);
  EXPECT_EQ(kv::cursor_pattern_row(), 0);
}

TEST_F(ProgramTest, VolumeBarsFollowAPlayingModuleWhileIdle) {
  ASSERT_EQ(kv::allocate_sample_data(0, 4000), kv::MemoryResult::OK);
  kv::SampleSlot& s = kv::the_module.samples[0];
  s.length = 4000;
  s.volume = 64;
  std::memset(s.block1, 0x40, 8000);
  kv::player_set_sample(0);
  kv::pattern_view[0][2] = kv::DecodedCell{0, 2, 1, 0, 0, 1};
  kv::encode_cell(0, 2);
  keys({kv::KEY_F5});
  bool lit = false;
  at_wait = [&](int n) {
    if (attr(35, 22) == 0x0C) lit = true;
    if (n == 30) fe->key_code(kv::KEY_ALT_X);
  };
  kv::main_loop();
  EXPECT_TRUE(lit);
  EXPECT_EQ(attr(3, 22), 0x79);  // silent tracks keep their bars dark
}

}  // namespace
