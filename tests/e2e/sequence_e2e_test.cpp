// The sequence editor (F4) and the entire patterns editor (F9) through the
// real main loop, on the demo song, while it plays.
#include <vector>

#include "e2e/program_fixture.h"
#include "editor/patterns_editor.h"
#include "editor/sequence_editor.h"
#include "support/test_support.h"

namespace {

using kv::the_module;

kv::KeyCode alt(char c) { return kv::ALT_LETTER_CODES[c - 'a']; }
constexpr kv::KeyCode ALT_T = 148;

class SequenceProgramTest : public kvtest::ProgramTest {
 protected:
  void configure() override {
    kv::reset_sequence_editor();
    kv::reset_patterns_editor();
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{kvtest::demo_song().string()}));
  }
  void TearDown() override {
    kv::set_program_command(kv::ProgramCommand::SEQUENCE_EDITOR, nullptr);
    kv::set_program_command(kv::ProgramCommand::ENTIRE_PATTERNS, nullptr);
    ProgramTest::TearDown();
  }
  void register_editors() {
    kv::set_program_command(kv::ProgramCommand::SEQUENCE_EDITOR, kv::sequence_editor);
    kv::set_program_command(kv::ProgramCommand::ENTIRE_PATTERNS, kv::entire_patterns_editor);
  }
  // Keys pushed while the script is empty (a trace runs until then);
  // Alt-X and Quit without saving end the program.
  void quit_now() {
    fe->key_code(kv::KEY_ALT_X);
    fe->key_code('q');
  }
  // A status field as the screen holds it, blank after a short number.
  static std::string field(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
  }
  static std::vector<int> song() {
    return {the_module.sequence, the_module.sequence + the_module.song_length};
  }
};

TEST_F(SequenceProgramTest, F4InsertsAndPlaysFromThePositionAndTheTraceFollows) {
  register_editors();
  const std::vector<int> before = song();
  ASSERT_GE(before.size(), 4u);
  keys({kv::KEY_F4, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_INS});
  keys({alt('f')});  // PlayFP on the new position 2 (pattern 0)
  keys({alt('o')});
  then([] {
    EXPECT_EQ(kv::player_state.playing_position, 2);
    EXPECT_EQ(kv::player_state.playing_pattern, 0);
    EXPECT_EQ(kv::get_vector(kv::EVENT_INT).fn, &kv::on_sequence_event);
  });
  // The player goes on after the dialog; the trace shows its positions.
  std::string shown, marker;
  at_wait = [&](int) {
    if (kv::player_state.playing_position == 3 && shown.empty()) {
      shown = text(12, 1, 15);
      marker = text(33, 1, 1);
      fe->key_code(kv::KEY_F8);  // ends the trace and the playing
    } else if (!shown.empty() && kv::player_state.playing_pattern == kv::NOT_PLAYING) {
      quit_now();
    }
  };
  keys({ALT_T});
  kv::main_loop();
  EXPECT_EQ(marker, "*");
  std::vector<int> expected = before;
  expected.insert(expected.begin() + 2, 0);
  EXPECT_EQ(song(), expected);
  EXPECT_EQ(shown, field("PatSeq: 3 of " + std::to_string(expected.size()), 15));
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
}

TEST_F(SequenceProgramTest, F9DeletesThePatternThatPlaysTheSong) {
  register_editors();
  const uint8_t playing = the_module.sequence[0];
  const uint8_t count = the_module.pattern_count;
  std::vector<int> expected;
  for (int p : song())
    if (p != playing) expected.push_back(p > playing ? p - 1 : p);
  keys({kv::KEY_F5});
  then([] { ASSERT_NE(kv::player_state.playing_pattern, kv::NOT_PLAYING); });
  keys({kv::KEY_F9});
  for (int i = 0; i < playing; ++i) keys({kv::KEY_DOWN});
  keys({alt('d'), kv::KEY_ESC});
  then([count] {
    EXPECT_EQ(the_module.pattern_count, count - 1);
    EXPECT_EQ(text(35, 1, 16), field("Pattern: 0 of " + std::to_string(count - 1), 16));
    EXPECT_EQ(kv::pattern_data(count - 1), nullptr);
  });
  // The song plays on over the renumbered order.
  int waited = 0;
  at_wait = [&](int) {
    ++waited;
    if (waited == 1500) fe->key_code(kv::KEY_F8);
    if (waited == 1501) quit_now();
  };
  keys({ALT_T});
  kv::main_loop();
  EXPECT_EQ(song(), expected);
  EXPECT_GE(waited, 1500);
}

TEST_F(SequenceProgramTest, F9DeletesTheLastPatternWhilePlayingIt) {
  register_editors();
  const uint8_t count = the_module.pattern_count;
  // Both lists on the last pattern, Enter plays it from P2, Delete P1
  // releases its slot.
  keys({kv::KEY_F9, kv::KEY_END, kv::KEY_TAB, kv::KEY_END, kv::KEY_ENTER});
  then([count] { EXPECT_EQ(kv::player_state.playing_pattern, count - 1); });
  keys({kv::KEY_SHIFT_TAB, alt('d')});
  keys({kv::ALT_DIGIT_CODES[2]});  // P2 still names the released slot: nothing plays anew
  then([count] {
    EXPECT_EQ(kv::player_state.playing_pattern, count - 1);
    EXPECT_EQ(kv::selected_p1(), count - 2);
  });
  keys({alt('o')});
  // The copy in the play buffer runs out and the playing, with the trace,
  // ends by itself.
  bool ended = false;
  at_wait = [&](int) {
    if (!ended && kv::player_state.playing_pattern == kv::NOT_PLAYING) {
      ended = true;
      quit_now();
    }
  };
  keys({ALT_T});
  kv::main_loop();
  EXPECT_TRUE(ended);
  EXPECT_EQ(the_module.pattern_count, count - 1);
}

}  // namespace
