// Playing from the editor and the trace. Time passes only when the trace
// waits with nothing to do: each such wait runs one tick of the player.
#include "editor/trace.h"

#include <cstring>
#include <functional>

#include "editor_fixture.h"

namespace {

using kv::editor;

class TraceTest : public kvtest::EditorTest {
 protected:
  int waits = 0;
  std::function<void(int)> at_wait;  // sees every wait before its tick

  void SetUp() override {
    EditorTest::SetUp();
    for (int r = 0; r < 64; ++r) put_note(r, 0, static_cast<uint8_t>(r % 12), 2, 1);
    kv::draw_track_area();
    kv::show_cursor();
    fe->on_starved = [this] {
      if (++waits > 20000) throw kvtest::Starved();
      if (at_wait) at_wait(waits);
      ticks(1);
    };
  }
  // Keys typed once the player has run for some ticks.
  void type_after(int wait, std::function<void()> keys) {
    at_wait = [wait, keys](int n) {
      if (n == wait) keys();
    };
  }
  static std::string characters() {
    std::string s;
    for (int row = 0; row < 25; ++row) s += kv::screen_row(row);
    return s;
  }
  static std::string row_numbers() {
    std::string s;
    for (int line = 0; line < 18; ++line) s += kv::screen_text(1, 5 + line, 2) + "|";
    return s;
  }
};

TEST_F(TraceTest, PlayAndTraceFromRowSixtyEndsWithThePattern) {
  editor.play_from_row = 60;
  kv::hide_cursor();
  editor.cursor_row = 3;
  editor.cursor_column = 2;
  kv::show_cursor();
  std::string before = characters();
  int highest_row_seen = -1;
  at_wait = [&](int) {
    if (kv::player_state.playing_pattern == 0) highest_row_seen = std::max<int>(highest_row_seen, kv::current_row());
    EXPECT_GE(kv::current_row(), 60);
  };
  kv::play_and_trace_pattern();
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
  EXPECT_EQ(highest_row_seen, 63);
  EXPECT_LT(waits, 6 * 5 + 10);  // four rows at speed 6, then the end
  // The desktop as before the trace, cursor included.
  EXPECT_EQ(characters(), before);
  EXPECT_EQ(attr(cursor_col(), 5 + 3), 0x20);
  EXPECT_EQ(attr(4, 5), 0x7E);
}

TEST_F(TraceTest, FirstRowsShowBlankLinesAboveRowZero) {
  type_after(3, [this] {  // row 0 has sounded, row 1 is next
    EXPECT_EQ(row_numbers(), "  |  |  |  |  |  |  |00|01|02|03|04|05|06|07|08|09|10|");
    EXPECT_EQ(text(4, 5, 15), std::string(15, ' '));
    EXPECT_EQ(text(4, 11, 15), std::string(15, ' '));
    EXPECT_EQ(text(4, 12, 15), " C-2 01 ... 00 ");
    EXPECT_EQ(text(4, 13, 15), " C#2 01 ... 00 ");
    EXPECT_EQ(attr(4, 13), 0x1E);
    EXPECT_EQ(attr(4, 14), 0x70);
    EXPECT_EQ(attr(1, 5 + 8), 0x70);  // no highlight colours while tracing
    fe->key_code(kv::KEY_ESC);
  });
  kv::loop_and_trace_pattern();
  EXPECT_EQ(kv::player_state.playing_pattern, 0);  // Esc ends only the trace
  EXPECT_EQ(text(1, 5, 2), "00");
}

TEST_F(TraceTest, ViewFollowsThePlayingRow) {
  bool checked = false;
  at_wait = [&](int) {
    if (!checked && text(1, 13, 2) == "12") {
      checked = true;
      // Row 12 is about to sound: line 8 shows it, the rows around it above and below.
      EXPECT_EQ(text(1, 5, 2), "04");
      EXPECT_EQ(text(1, 22, 2), "21");
      EXPECT_EQ(text(4, 13, 15), " C-2 01 ... 00 ");
      EXPECT_EQ(text(4, 12, 15), " B-2 01 ... 00 ");
      EXPECT_EQ(attr(10, 12), 0x70);
      EXPECT_EQ(attr(10, 13), 0x1E);
      fe->key_code(kv::KEY_F8);
    }
  };
  kv::play_module_and_trace();
  EXPECT_TRUE(checked);
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);  // F8 ends both
}

TEST_F(TraceTest, TraceWhileNothingPlaysReturnsAtOnce) {
  editor.top_row = 10;
  kv::draw_track_area();
  kv::trace_module();
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(text(1, 5, 2), "10");
}

TEST_F(TraceTest, SongTraceShowsPatternAndPosition) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  kv::the_module.pattern_count = 2;
  kv::the_module.song_length = 2;
  kv::the_module.sequence[1] = 1;
  kv::pattern_data(1)->cells[3][1] = kv::encode_cell_value({4, 1, 2, 0, 0, 1});
  bool saw_second = false;
  at_wait = [&](int) {
    if (kv::player_state.playing_position == 1 && text(1, 13, 2) == "05") {
      saw_second = true;
      EXPECT_EQ(text(12, 1, 14), "PatSeq: 1 of 2");
      EXPECT_EQ(text(35, 1, 12), "Pattern: 1 o");
      EXPECT_EQ(text(20, 11, 15), " E-1 02 ... 00 ");  // row 3 two lines above line 8
    }
  };
  kv::play_module_and_trace();  // ends with the song
  EXPECT_TRUE(saw_second);
  EXPECT_EQ(editor.current_pattern, 0);
  EXPECT_EQ(text(12, 1, 18), std::string(18, ' '));
  EXPECT_EQ(text(35, 1, 12), "Pattern: 0 o");
}

TEST_F(TraceTest, NotesTypedWhileTracingLandOnTheShownRow) {
  editor.stereo_edit = 1;
  editor.cursor_track = 2;
  editor.play_note_on_entry = 0;
  int first_row = -1, second_row = -1;
  at_wait = [&](int n) {
    if (n == 20) {
      first_row = std::stoi(text(1, 13, 2));
      EXPECT_EQ(attr(4 + 32 + 1, 13), 0x20);  // the cursor mark on track 2
      fe->text("z");
    }
    if (n == 40) {
      second_row = std::stoi(text(1, 13, 2));
      EXPECT_EQ(attr(4 + 48 + 1, 13), 0x20);  // stereo edit moved it to track 3
      EXPECT_EQ(text(35, 2, 11), "Track  : 03");
      fe->text("q");
      fe->key_code(kv::KEY_ESC);
    }
  };
  kv::play_module_and_edit();
  ASSERT_GE(first_row, 0);
  EXPECT_EQ(kv::pattern_data(0)->cells[first_row][2].bytes[1], 0xAC);  // C-2 = 428
  EXPECT_EQ(kv::pattern_data(0)->cells[second_row][3].bytes[1], 0xD6);
  EXPECT_EQ(editor.cursor_track, 2);  // put back after the trace
  EXPECT_EQ(kv::the_module.work_saved, 0);
  EXPECT_EQ(kv::player_state.playing_pattern, 0);
}

TEST_F(TraceTest, EditingKeysDuringTheTrace) {
  // Each key's field shows its new value while the trace goes on.
  type_after(10, [this] {
    struct Step {
      kv::KeyCode key;
      int col, row;  // where the field starts
      const char* shown;
    };
    const Step steps[] = {
        {kv::KEY_TAB, 35, 2, "Track  : 01"}, {kv::KEY_RIGHT, 35, 2, "Track  : 02"},
        {kv::KEY_LEFT, 35, 2, "Track  : 01"}, {kv::KEY_SHIFT_TAB, 35, 2, "Track  : 00"},
        {kv::KEY_LEFT, 35, 2, "Track  : 03"}, {'*', 1, 2, "Sample: 02"},
        {248 + 4, 1, 1, "Octave: 05"},  // Alt-5
    };
    for (const Step& s : steps) {
      fe->key_code(s.key);
      fe->call([s] {
        EXPECT_EQ(text(s.col, s.row, static_cast<int>(std::strlen(s.shown))), s.shown) << s.key;
        EXPECT_NE(kv::player_state.playing_pattern, kv::NOT_PLAYING);
      });
    }
    fe->key_code(kv::KEY_F8);
  });
  kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, kv::SHIFT_RIGHT);
  kv::loop_and_trace_pattern();  // Shift held: with editing
  kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, 0);
  EXPECT_EQ(editor.active_sample, 2);
  EXPECT_EQ(editor.base_octave, 5);
  EXPECT_EQ(editor.cursor_track, 0);
  EXPECT_EQ(text(35, 2, 11), "Track  : 00");  // the track from before the trace
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
}

TEST_F(TraceTest, PlayAndLoopWithoutTrace) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  kv::the_module.pattern_count = 2;
  editor.current_pattern = 1;
  editor.play_from_row = 7;
  kv::play_active_pattern();
  EXPECT_EQ(kv::player_state.playing_pattern, 1);
  EXPECT_EQ(kv::current_row(), 7);
  kv::loop_active_pattern();
  EXPECT_EQ(kv::player_state.looped_pattern, 1);
  EXPECT_EQ(kv::current_row(), 0);
}

}  // namespace
