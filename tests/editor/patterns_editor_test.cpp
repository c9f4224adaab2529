// The entire patterns editor: clearing, deleting, copying and exchanging
// whole patterns, with and without the song order following.
#include "editor/patterns_editor.h"

#include <vector>

#include "editor_fixture.h"

namespace {

using kv::editor;
using kv::the_module;

kv::KeyCode alt(char c) { return kv::ALT_LETTER_CODES[c - 'a']; }

class PatternsEditorTest : public kvtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    kv::reset_patterns_editor();
    kv::select_p1(0);
    kv::select_p2(0);
  }

  // Patterns 0..count-1, each filled with its own number plus one, so that
  // every byte tells which pattern it came from.
  void make_patterns(int count) {
    for (int p = 0; p < count; ++p) {
      if (p >= the_module.pattern_count) {
        ASSERT_EQ(kv::allocate_pattern(static_cast<uint8_t>(p)), kv::MemoryResult::OK);
      }
      std::memset(kv::pattern_data(static_cast<uint8_t>(p)), p + 1, kv::PATTERN_BYTES);
    }
    the_module.pattern_count = static_cast<uint8_t>(count);
  }
  // The label of each pattern in turn (0 for a cleared one).
  static std::vector<int> labels() {
    std::vector<int> out;
    for (int p = 0; p < the_module.pattern_count; ++p) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(kv::pattern_data(static_cast<uint8_t>(p)));
      out.push_back(b[0]);
      for (uint32_t i = 1; i < kv::PATTERN_BYTES; ++i)
        if (b[i] != b[0]) {
          out.back() = -1;  // mixed: a torn copy
          break;
        }
    }
    return out;
  }
  static void set_song(const std::vector<int>& song) {
    for (size_t i = 0; i < song.size(); ++i) the_module.sequence[i] = static_cast<uint8_t>(song[i]);
    the_module.song_length = static_cast<uint8_t>(song.size());
  }
  static std::vector<int> song() {
    return {the_module.sequence, the_module.sequence + the_module.song_length};
  }
  static int screen_row_of(const std::string& s) {
    for (int row = 0; row < 25; ++row)
      if (kv::screen_row(row).find(s) != std::string::npos) return row;
    return -1;
  }
  void run_dialog() {
    fe->key_code(kv::KEY_ESC);
    kv::edit_entire_patterns();
  }
};

TEST_F(PatternsEditorTest, DeleteWithOnePatternDoesNothing) {
  kv::delete_p1();
  EXPECT_EQ(the_module.pattern_count, 1);
  EXPECT_NE(kv::pattern_data(0), nullptr);
  EXPECT_EQ(the_module.work_saved, 1);
}

TEST_F(PatternsEditorTest, DeleteRenumbersTheSequence) {
  struct Case {
    uint8_t update;
    std::vector<int> before, after;
  } cases[] = {
      {1, {0, 2, 2, 3, 1}, {0, 2, 1}},
      {0, {0, 2, 2, 3, 1}, {0, 2, 2, 3, 1}},  // the numbers stay: 3 now names the former 4
      {1, {2, 2}, {0}},                       // nothing left: one position of pattern 0
  };
  for (const Case& c : cases) {
    make_patterns(5);
    set_song(c.before);
    kv::patterns_editor_settings.update_sequence = c.update;
    kv::select_p1(2);
    kv::delete_p1();
    EXPECT_EQ(song(), c.after);
    EXPECT_EQ(the_module.pattern_count, 4);
    EXPECT_EQ(labels(), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(kv::pattern_data(4), nullptr);  // the last slot is released
    EXPECT_EQ(the_module.work_saved, 0);
  }
}

TEST_F(PatternsEditorTest, DeleteMovesTheCurrentPattern) {
  struct Case {
    int current, deleted, after;
  } cases[] = {{2, 2, 0}, {3, 2, 2}, {1, 2, 1}, {3, 3, 0}};
  for (const Case& c : cases) {
    make_patterns(4);
    editor.current_pattern = static_cast<uint8_t>(c.current);
    kv::select_p1(static_cast<uint16_t>(c.deleted));
    kv::delete_p1();
    EXPECT_EQ(editor.current_pattern, c.after) << c.current << " " << c.deleted;
  }
}

TEST_F(PatternsEditorTest, DeletingTheLastPatternLeavesP2OnTheReleasedSlot) {
  make_patterns(3);
  kv::select_p1(2);
  kv::select_p2(2);
  kv::delete_p1();
  EXPECT_EQ(kv::selected_p1(), 1);
  EXPECT_EQ(kv::selected_p2(), 2);
  // P2 names no pattern now: its actions do nothing.
  the_module.work_saved = 1;
  kv::copy_p1_to_p2();
  kv::exchange_p1_p2();
  kv::play_p2();
  EXPECT_EQ(the_module.work_saved, 1);
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
  EXPECT_EQ(labels(), (std::vector<int>{1, 2}));
}

TEST_F(PatternsEditorTest, CopyAndExchange) {
  make_patterns(3);
  set_song({0, 1, 2, 1});
  kv::select_p1(0);
  kv::select_p2(2);
  kv::copy_p1_to_p2();
  EXPECT_EQ(labels(), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(song(), (std::vector<int>{0, 1, 2, 1}));

  make_patterns(3);
  kv::select_p1(1);
  kv::select_p2(2);
  kv::exchange_p1_p2();  // the song follows: it sounds as before
  EXPECT_EQ(labels(), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(song(), (std::vector<int>{0, 2, 1, 2}));
  kv::patterns_editor_settings.update_sequence = 0;
  kv::exchange_p1_p2();
  EXPECT_EQ(labels(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(song(), (std::vector<int>{0, 2, 1, 2}));
}

TEST_F(PatternsEditorTest, SamePatternTwice) {
  make_patterns(2);
  set_song({0, 1});
  kv::select_p1(1);
  kv::select_p2(1);
  kv::exchange_p1_p2();
  EXPECT_EQ(labels(), (std::vector<int>{1, 2}));
  EXPECT_EQ(song(), (std::vector<int>{0, 1}));
  EXPECT_EQ(the_module.work_saved, 1);
  kv::copy_p1_to_p2();  // nothing moves, yet the module counts as changed
  EXPECT_EQ(labels(), (std::vector<int>{1, 2}));
  EXPECT_EQ(the_module.work_saved, 0);
}

TEST_F(PatternsEditorTest, ClearAndDeleteAskWhenConfirmationIsOn) {
  make_patterns(3);
  kv::patterns_editor_settings.confirm_pattern_delete = 1;
  kv::select_p1(1);
  fe->call([] { EXPECT_GE(screen_row_of("Do you really want to clear whole pattern?"), 0); });
  fe->key_code('n');
  kv::clear_p1();
  EXPECT_EQ(labels(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(the_module.work_saved, 1);
  fe->key_code(kv::KEY_ESC);
  kv::clear_p1();
  EXPECT_EQ(labels(), (std::vector<int>{1, 2, 3}));
  fe->key_code('y');
  kv::clear_p1();
  EXPECT_EQ(labels(), (std::vector<int>{1, 0, 3}));
  EXPECT_EQ(the_module.work_saved, 0);

  fe->call([] { EXPECT_GE(screen_row_of("Do you really want to delete whole pattern?"), 0); });
  fe->key_code('n');
  kv::delete_p1();
  EXPECT_EQ(the_module.pattern_count, 3);
  fe->key_code('y');
  kv::delete_p1();
  EXPECT_EQ(labels(), (std::vector<int>{1, 3}));

  // Off: no question at all (an unexpected one would starve the script).
  kv::patterns_editor_settings.confirm_pattern_delete = 0;
  kv::clear_p1();
  EXPECT_EQ(labels(), (std::vector<int>{1, 0}));
}

TEST_F(PatternsEditorTest, DialogDeletesByHotKeyAndRedrawsBothLists) {
  make_patterns(4);
  set_song({0, 3, 2});
  editor.current_pattern = 3;
  fe->call([] {
    const int row = screen_row_of("pattern P1");
    ASSERT_GE(row, 0);
    EXPECT_NE(kv::screen_row(row).find("pattern P2"), std::string::npos);
    EXPECT_GE(screen_row_of("Edit Entire Patterns"), 0);
    const int col = static_cast<int>(kv::screen_row(row).find("pattern P1"));
    EXPECT_EQ(text(col + 2, row + 5, 2), " 3");
    EXPECT_NE(kv::screen_row(row + 1).find("  Play P1  "), std::string::npos);
    // (the mouse pointer covers "ak" of the title)
    EXPECT_NE(kv::screen_row(row + 7).find("changes in"), std::string::npos);
    EXPECT_NE(kv::screen_row(row + 8).find("pattern sequence"), std::string::npos);
  });
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_DOWN);  // P1 = 2
  fe->key_code(alt('d'));
  fe->call([] {
    const int row = screen_row_of("pattern P1");
    const int col = static_cast<int>(kv::screen_row(row).find("pattern P1"));
    const int col2 = static_cast<int>(kv::screen_row(row).find("pattern P2"));
    EXPECT_EQ(text(col + 2, row + 4, 2), " 2");
    EXPECT_EQ(text(col + 2, row + 5, 2), "  ");  // both lists hold 0..2 now
    EXPECT_EQ(text(col2 + 2, row + 5, 2), "  ");
  });
  run_dialog();
  EXPECT_EQ(song(), (std::vector<int>{0, 2}));
  EXPECT_EQ(labels(), (std::vector<int>{1, 2, 4}));
  // The desktop shows the current pattern, renumbered, again.
  EXPECT_EQ(editor.current_pattern, 2);
  EXPECT_EQ(kv::view_pattern, 2);
  EXPECT_EQ(text(35, 1, 15), "Pattern: 2 of 3");
}

TEST_F(PatternsEditorTest, CheckBoxSwitchesSequenceUpdating) {
  make_patterns(3);
  set_song({1, 2});
  // Tab through both lists and six buttons to the check box and switch it
  // off; then exchange P1 = 0 and P2 = 2 by the hot key.
  for (int i = 0; i < 8; ++i) fe->key_code(kv::KEY_TAB);
  fe->key_code(kv::KEY_SPACE);
  fe->call([] { EXPECT_EQ(kv::patterns_editor_settings.update_sequence, 0); });
  fe->key_code(kv::KEY_TAB);  // OK
  fe->key_code(kv::KEY_TAB);  // P1
  fe->key_code(kv::KEY_TAB);  // P2
  fe->key_code(kv::KEY_END);
  fe->key_code(alt('e'));
  run_dialog();
  EXPECT_EQ(labels(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(song(), (std::vector<int>{1, 2}));
}

TEST_F(PatternsEditorTest, EnterOnAListPlaysThePattern) {
  make_patterns(3);
  fe->key_code(kv::KEY_TAB);  // P2
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_ENTER);
  fe->call([] {
    EXPECT_EQ(kv::player_state.playing_pattern, 1);
    EXPECT_EQ(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[5][2].bytes[0], 2);
  });
  fe->key_code(kv::ALT_DIGIT_CODES[1]);  // "  Play P1  " by its hot digit
  fe->call([] { EXPECT_EQ(kv::player_state.playing_pattern, 0); });
  run_dialog();
}

// The play buffer is a copy and a released slot is never loaded again, so
// deleting or exchanging what plays leaves the driver on live memory (the
// sanitizer build checks the reads).
TEST_F(PatternsEditorTest, DeletingAndExchangingWhatPlays) {
  make_patterns(3);
  set_song({2, 2, 1});
  kv::play_module();
  ticks(20);
  kv::select_p1(2);
  kv::delete_p1();  // the song becomes "1"
  EXPECT_EQ(song(), (std::vector<int>{1}));
  ticks(400);  // past the pattern's end: the song ends at its one position
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);

  kv::loop_pattern(1);
  ticks(10);
  kv::select_p1(1);
  kv::delete_p1();  // the looped number now names no pattern
  ticks(800);
  EXPECT_EQ(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[0][0].bytes[0], 0);
  kv::stop_playing();

  make_patterns(3);
  kv::loop_pattern(0);
  kv::select_p1(0);
  kv::select_p2(2);
  kv::exchange_p1_p2();
  ticks(400);  // reloaded at the loop: the exchanged contents
  EXPECT_EQ(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[0][0].bytes[0], 3);
}

}  // namespace
