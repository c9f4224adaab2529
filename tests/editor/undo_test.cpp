// The undo history: how many steps and bytes it keeps, what it costs, the
// changed mark, a shortage of memory, a new song, where the editor shows a
// step it took back and what the help line says of it, and a pattern that
// plays when a step takes it away.
#include "editor/undo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "platform/far_heap.h"

namespace {

using kv::editor;
using kv::the_module;

class UndoHistoryTest : public kvtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    put_note(0, 0, 0, 2);
    put_note(4, 1, 7, 1, 2, 12, 0x20);
    kv::reset_undo_history();
    kv::undo_checkpoint();  // the song as loaded
  }

  static std::vector<uint8_t> pattern_bytes(int p) {
    const auto* b = reinterpret_cast<const uint8_t*>(kv::pattern_data(static_cast<uint8_t>(p)));
    return b ? std::vector<uint8_t>(b, b + kv::PATTERN_BYTES) : std::vector<uint8_t>{};
  }
  static std::vector<uint8_t> sample_bytes(uint8_t s) {
    const kv::SampleSlot& x = the_module.samples[s];
    std::vector<uint8_t> out;
    if (!x.allocated) return out;
    out.assign(x.block1, x.block1 + kv::first_block_bytes(s));
    if (x.block2) out.insert(out.end(), x.block2, x.block2 + kv::second_block_bytes(s));
    return out;
  }
  // A sample as a load leaves it: new blocks full of a pattern of bytes.
  static void load_sample(uint8_t s, uint16_t words, uint8_t seed) {
    ASSERT_EQ(kv::allocate_sample_data(s, words), kv::MemoryResult::OK);
    kv::SampleSlot& x = the_module.samples[s];
    x.length = words;
    x.volume = 40;
    for (uint32_t i = 0; i < kv::first_block_bytes(s); ++i) x.block1[i] = static_cast<uint8_t>(i * seed);
    for (uint32_t i = 0; i < kv::second_block_bytes(s); ++i) x.block2[i] = static_cast<uint8_t>(i + seed);
    kv::mark_changed();
  }
  // What load_sample puts in the blocks.
  static std::vector<uint8_t> loaded_bytes(uint16_t words, uint8_t seed) {
    const uint32_t b1 = kv::first_block_bytes_for(words), b2 = kv::second_block_bytes_for(words);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < b1; ++i) out.push_back(static_cast<uint8_t>(i * seed));
    for (uint32_t i = 0; i < b2; ++i) out.push_back(static_cast<uint8_t>(i + seed));
    return out;
  }
  // The help line, without the blank it starts with.
  static std::string help_line() {
    std::string s = text(1, 24, 79);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // One change of the song per call, each different from the one before.
  static void change_cell(int i) {
    stored(0, i % 64, 2).bytes[3] = static_cast<uint8_t>(i % 250 + 1);
    kv::mark_changed();
  }
};

TEST_F(UndoHistoryTest, TheLastThousandStepsAreKeptAndOlderOnesDropOff) {
  std::vector<uint8_t> after_fifth;
  for (int i = 0; i < 1005; ++i) {
    change_cell(i);
    if (i == 4) after_fifth = pattern_bytes(0);
  }
  ASSERT_EQ(kv::undo_steps_available(), kv::UNDO_STEPS);
  for (size_t i = 0; i < kv::UNDO_STEPS; ++i) ASSERT_TRUE(kv::undo_last().done()) << i;
  EXPECT_EQ(pattern_bytes(0), after_fifth) << "back to where the oldest kept step began";
  EXPECT_FALSE(kv::undo_last().done());
  EXPECT_EQ(kv::redo_steps_available(), kv::UNDO_STEPS);
}

TEST_F(UndoHistoryTest, TheHistoryHoldsAtMostItsBytesDroppingTheOldestSteps) {
  // A thousand loads of a 128 KB sample would hold 128 MB of copies.
  constexpr uint16_t WORDS = 65535;
  const size_t one_sample = 2u * WORDS;
  auto seed = [](int i) { return static_cast<uint8_t>(i % 251 + 1); };
  for (int i = 0; i < 1000; ++i) {
    load_sample(0, WORDS, seed(i));
    ASSERT_LE(kv::undo_memory_bytes(), kv::UNDO_BYTES) << "after load " << i;
  }
  const size_t kept = kv::undo_steps_available();
  EXPECT_GE(kept, kv::UNDO_BYTES / one_sample - 2) << "no more dropped than the bound needs";
  EXPECT_LT(kept, 1000u);
  // The newest steps are the ones kept: undone, they end at the load
  // before the oldest of them.
  for (size_t i = 0; i < kept; ++i) ASSERT_TRUE(kv::undo_last().done()) << i;
  EXPECT_FALSE(kv::undo_last().done());
  EXPECT_EQ(sample_bytes(0), loaded_bytes(WORDS, seed(static_cast<int>(999 - kept))));
  ASSERT_TRUE(kv::redo_next().done());
  EXPECT_EQ(sample_bytes(0), loaded_bytes(WORDS, seed(static_cast<int>(1000 - kept))));
}

TEST_F(UndoHistoryTest, CommandsThatChangeNothingMakeNoStep) {
  editor.cursor_column = 1;
  put_note(0, 0, 11, 2);  // B: the sharp key leaves it
  kv::undo_checkpoint();
  const size_t steps = kv::undo_steps_available();
  press('#');
  press(kv::KEY_DOWN);
  press(kv::KEY_TAB);
  kv::undo_checkpoint();
  EXPECT_EQ(kv::undo_steps_available(), steps);
}

TEST_F(UndoHistoryTest, SampleDataIsHeldOnceWhateverTheSteps) {
  load_sample(0, 40000, 3);  // both blocks
  const size_t one_sample = 80000;
  for (int i = 0; i < 300; ++i) {
    the_module.samples[0].name[0] = static_cast<char>('a' + i % 26);
    the_module.samples[0].volume = static_cast<uint8_t>(i % 64);
    kv::mark_changed();
  }
  // The history's own copy, and nothing per step: the steps share it.
  EXPECT_LT(kv::undo_memory_bytes(), 2 * one_sample);
  const std::vector<uint8_t> first = sample_bytes(0);

  load_sample(0, 40000, 5);  // a second sample in the slot: its bytes once more
  EXPECT_LT(kv::undo_memory_bytes(), 3 * one_sample);
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_EQ(sample_bytes(0), first);
  EXPECT_NE(the_module.samples[0].block2, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(kv::undo_last().done());
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_FALSE(the_module.samples[0].allocated) << "before the load the slot was empty";
  EXPECT_EQ(the_module.samples[0].length, 0);
}

TEST_F(UndoHistoryTest, TheChangedMarkShowsWhetherTheSongIsAsSaved) {
  change_cell(0);
  // Saved here: the main loop's checkpoint after the save sees the flag.
  the_module.work_saved = 1;
  kv::undo_checkpoint();
  change_cell(1);
  EXPECT_EQ(the_module.work_saved, 0);

  struct Move {
    bool undo;
    uint8_t saved;
  };
  for (Move m : {Move{true, 1}, Move{true, 0}, Move{false, 1}, Move{false, 0}, Move{true, 1}}) {
    ASSERT_TRUE(m.undo ? kv::undo_last().done() : kv::redo_next().done());
    EXPECT_EQ(the_module.work_saved, m.saved);
  }
  // A new change where the saved state was: it can never come back.
  ASSERT_TRUE(kv::undo_last().done());
  change_cell(7);
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_EQ(the_module.work_saved, 0) << "the saved song is no step of the history any more";
  ASSERT_TRUE(kv::redo_next().done());
  EXPECT_EQ(the_module.work_saved, 0);
}

TEST_F(UndoHistoryTest, AShortageOfMemoryLeavesTheSongAsItWas) {
  load_sample(3, 30000, 7);
  const std::vector<uint8_t> data = sample_bytes(3);
  kv::release_sample(3);
  kv::mark_changed();
  kv::set_far_heap_budget(kv::far_free_size() > 1000 ? 1000 : 0);  // room for no sample
  // The undo tells what happened; the desktop's Ctrl-Z shows it.
  const kv::UndoResult r = kv::undo_last();
  EXPECT_EQ(r.what, kv::UndoDone::NO_MEMORY);
  EXPECT_STREQ(r.title, "Sorry");
  EXPECT_STREQ(r.text, "There's not enough memory to undo this change.");
  EXPECT_FALSE(the_module.samples[3].allocated);
  EXPECT_EQ(kv::undo_steps_available(), 2u);
  kv::push_key(kv::KEY_ENTER);  // the message
  press(kv::KEY_UNDO);
  EXPECT_FALSE(kv::bios_key_waiting()) << "the message was shown";
  EXPECT_EQ(kv::undo_steps_available(), 2u);
  kv::set_far_heap_budget(64u << 20);
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_EQ(sample_bytes(3), data);
}

TEST_F(UndoHistoryTest, ANewSongStartsANewHistory) {
  change_cell(0);
  ASSERT_EQ(kv::undo_steps_available(), 1u);
  kv::new_module();
  kv::refresh_after_load();
  EXPECT_EQ(kv::undo_steps_available(), 0u);
  EXPECT_FALSE(kv::undo_last().done());
  EXPECT_EQ(pattern_bytes(0), std::vector<uint8_t>(kv::PATTERN_BYTES, 0));
}

TEST_F(UndoHistoryTest, UndoShowsThePatternAndCellItChanged) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  ASSERT_EQ(kv::allocate_pattern(2), kv::MemoryResult::OK);
  the_module.pattern_count = 3;
  kv::undo_checkpoint();

  // A note typed on pattern 1, row 30, track 2; then away to pattern 0.
  press('+');
  editor.top_row = 20;
  editor.cursor_row = 10;
  editor.cursor_track = 2;
  kv::undo_checkpoint();
  type("q");
  press('-');
  press(kv::KEY_HOME);
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_EQ(editor.current_pattern, 1);
  EXPECT_EQ(cursor_row(), 30);
  EXPECT_EQ(editor.cursor_track, 2);
  EXPECT_EQ(view(30, 2).has_note, 0);
  EXPECT_EQ(text(36, 5 + editor.cursor_row, 15), " ... .. ... 00 ") << "the view shows the restored cell";

  // A change away from the cursor (as a trace makes it): to its cell.
  press('-');
  editor.top_row = 0;
  editor.cursor_row = 3;
  kv::undo_checkpoint();
  stored(2, 40, 3).bytes[3] = 9;
  kv::mark_changed();
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_EQ(editor.current_pattern, 2);
  EXPECT_EQ(cursor_row(), 40);
  EXPECT_EQ(editor.cursor_track, 3);
  ASSERT_TRUE(kv::redo_next().done());
  EXPECT_EQ(view(40, 3).parameter, 9);
}

TEST_F(UndoHistoryTest, EditsThatChangeNothingLeaveTheMarkAndTheHistory) {
  // Row 0 of track 0 holds C-2 with sample 01; row 1 is empty.
  struct Edit {
    const char* name;
    uint8_t row, column;
    const char* keys;
  };
  const Edit edits[] = {
      {"octave digit of the note's own octave", 0, 2, "2"},
      {"sample digits as they are", 0, 3, "01"},
      {"space on an empty cell", 1, 0, " "},
  };
  for (const Edit& e : edits) {
    editor.top_row = 0;
    editor.cursor_row = e.row;
    editor.cursor_track = 0;
    editor.cursor_column = e.column;
    type(e.keys);
    handle_pushed_keys();
    EXPECT_EQ(cursor_row(), e.row + 1) << e.name << ": the cursor moves on as after any entry";
    EXPECT_EQ(the_module.work_saved, 1) << e.name;
    EXPECT_EQ(kv::undo_steps_available(), 0u) << e.name;
  }
  editor.cursor_row = 0;
  editor.cursor_column = 2;
  press('3');  // another octave: a change
  EXPECT_EQ(the_module.work_saved, 0);
  EXPECT_EQ(kv::undo_steps_available(), 1u);
}

TEST_F(UndoHistoryTest, UndoAndRedoSayWhatTheyDidOnTheHelpLine) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  the_module.pattern_count = 2;
  the_module.song_length = 3;
  kv::undo_checkpoint();
  std::snprintf(the_module.samples[4].name, sizeof the_module.samples[4].name, "bass");
  kv::undo_checkpoint();

  struct Case {
    const char* what;
    void (*change)();
  };
  const Case cases[] = {
      {"pattern 1, row 30", [] { stored(1, 30, 2).bytes[3] = 7; }},
      {"pattern 0, rows 04 to 07", [] {
         for (int r = 4; r < 8; ++r) stored(0, r, 1).bytes[2] = 0x0C;
       }},
      {"new pattern 2", [] {
         ASSERT_EQ(kv::allocate_pattern(2), kv::MemoryResult::OK);
         the_module.pattern_count = 3;
       }},
      {"module name", [] { the_module.song_name[0] = 'x'; }},
      {"pattern sequence, position 2", [] { the_module.sequence[2] = 1; }},
      {"sample 05 bass", [] { the_module.samples[4].volume = 12; }},
  };
  for (const Case& c : cases) {
    c.change();
    kv::mark_changed();
    ASSERT_TRUE(kv::undo_last().done()) << c.what;
    EXPECT_EQ(help_line(), std::string("Undo: ") + c.what);
    ASSERT_TRUE(kv::redo_next().done()) << c.what;
    EXPECT_EQ(help_line(), std::string("Redo: ") + c.what);
  }
  EXPECT_FALSE(kv::redo_next().done());
  EXPECT_EQ(help_line(), "Nothing to redo");
  while (kv::undo_last().done()) {
  }
  EXPECT_EQ(help_line(), "Nothing to undo");
}

TEST_F(UndoHistoryTest, APatternThatPlaysAndIsTakenAwayStopsThePlaying) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  the_module.pattern_count = 2;
  kv::mark_changed();  // the new pattern 1
  stored(0, 3, 0).bytes[3] = 5;
  kv::mark_changed();

  // A change to a pattern that plays keeps it playing.
  kv::loop_pattern(0);
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_EQ(kv::player_state.playing_pattern, 0);
  EXPECT_EQ(help_line(), "Undo: pattern 0, row 03");

  kv::loop_pattern(1);
  ticks(3);
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_EQ(kv::pattern_data(1), nullptr);
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
  EXPECT_EQ(help_line(), "Undo: new pattern 1 - playing stopped, the pattern is gone");
  ASSERT_TRUE(kv::redo_next().done());
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING) << "a redo starts nothing";
}

TEST_F(UndoHistoryTest, UndoingANewPatternLeavesNoViewOnIt) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  the_module.pattern_count = 2;
  kv::mark_changed();
  press('+');
  ASSERT_EQ(editor.current_pattern, 1);
  ASSERT_TRUE(kv::undo_last().done());
  EXPECT_EQ(the_module.pattern_count, 1);
  EXPECT_EQ(kv::pattern_data(1), nullptr);
  EXPECT_EQ(editor.current_pattern, 0);
  ASSERT_TRUE(kv::redo_next().done());
  EXPECT_EQ(the_module.pattern_count, 2);
  EXPECT_EQ(pattern_bytes(1), std::vector<uint8_t>(kv::PATTERN_BYTES, 0));
}

}  // namespace
