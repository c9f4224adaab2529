// The pattern sequence editor: its list, its edits of the song order and
// its two players, driven by scripted keys where the dialog matters.
#include "editor/sequence_editor.h"

#include <vector>

#include "editor_fixture.h"

namespace {

using kv::the_module;

// Takes lower-case letters only: the table index is c - 'a', so a capital or a digit would read
// outside it.
kv::KeyCode alt(char c) { return kv::ALT_LETTER_CODES[c - 'a']; }

// The checks mix two ways of driving the editor: direct calls of its actions, and keys queued
// first and then consumed by run_dialog(). Checks queued with fe->call() run at their place among
// the keys, while the dialog is still open.
class SequenceEditorTest : public kvtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The marks and the selection are global state that outlives a test, so both are put back
    // here; otherwise a block left by one test would show up in the next.
    kv::reset_sequence_editor();
    kv::select_sequence_position(0);
  }

  // Patterns 0..count-1, each with its number as the parameter of its first
  // cell so that the play buffer tells which one was loaded.
  void make_patterns(int count) {
    // Slots below the current count are taken as allocated and are only rewritten. Starting from
    // one pattern, make_patterns(3) allocates slots 1 and 2. The count is stored after the loop
    // because the loop compares against the old one; a failed ASSERT returns from this helper
    // alone, with the count unchanged.
    for (int p = 0; p < count; ++p) {
      if (p >= the_module.pattern_count) {
        ASSERT_EQ(kv::allocate_pattern(static_cast<uint8_t>(p)), kv::MemoryResult::OK);
      }
      // Replaces the whole cell at row 0, track 0. Byte 3 carries the number, and
      // PlayButtonPlaysTheSelectedPositionOnce reads that byte back from the play buffer.
      stored(p, 0, 0) = kv::Cell{{0, 0, 0x0C, static_cast<uint8_t>(p)}};
    }
    the_module.pattern_count = static_cast<uint8_t>(count);
  }
  // Entries past the new length keep their old values, and work_saved is left alone, so a test can
  // set a song and still expect 1 there when the action under test refuses to act.
  static void set_song(const std::vector<int>& song) {
    for (size_t i = 0; i < song.size(); ++i) the_module.sequence[i] = static_cast<uint8_t>(song[i]);
    the_module.song_length = static_cast<uint8_t>(song.size());
  }
  static std::vector<int> song() {
    return {the_module.sequence, the_module.sequence + the_module.song_length};
  }
  // Writes the marks directly, without the defaults and the ordering that mark_sequence_start()
  // and mark_sequence_end() apply. This allows blocks that reach past the end of the song.
  static void block(int first, int last) {
    kv::sequence_editor_state.seq_block_start = static_cast<uint8_t>(first);
    kv::sequence_editor_state.seq_block_end = static_cast<uint8_t>(last);
  }
  // Gives the topmost row containing the text, or -1. Tests use -1 to prove a text is gone, and
  // must rule it out before calculating neighbouring rows from the result.
  static int screen_row_of(const std::string& s) {
    for (int row = 0; row < 25; ++row)
      if (kv::screen_row(row).find(s) != std::string::npos) return row;
    return -1;
  }
  // Runs the dialog over the keys queued so far, closing it with Esc.
  void run_dialog() {
    // Esc goes in behind everything queued so far, so each key and check meant for this dialog
    // must be queued before the call.
    fe->key_code(kv::KEY_ESC);
    kv::edit_pattern_sequence();
  }
  // Ticks until the player stops; the song positions it played, in order.
  static std::vector<int> positions_played(int max_ticks = 20000) {
    // Repeats in a row are merged: a position lasting hundreds of ticks gives one entry, and one
    // that restarted itself would too. The position is read before each tick, so the starting one
    // is recorded. A pattern played outside the song order gives the single entry NOT_PLAYING. The
    // tick limit ends the loop if the player never stops.
    std::vector<int> seen;
    for (int i = 0; i < max_ticks && kv::player_state.playing_pattern != kv::NOT_PLAYING; ++i) {
      const int pos = kv::player_state.playing_position;
      if (seen.empty() || seen.back() != pos) seen.push_back(pos);
      ticks(1);
    }
    return seen;
  }
};

TEST_F(SequenceEditorTest, ItemTextsShowTheBlockMarks) {
  set_song({7, 1, 2, 3, 4, 5});
  const std::string plain = std::string(" pos 000 = pat 007");
  EXPECT_EQ(kv::sequence_item_text(0), plain);
  // The first character depends on where the position lies in the block: for 1..3, a corner at 1,
  // a bar at 2, the other corner at 3 and a blank at 0 and 4. When start and end coincide the bar
  // wins over both corners.
  struct Case {
    int first, last, position;
    char mark;
  } cases[] = {
      {1, 3, 1, '\xDA'}, {1, 3, 2, '\xB3'}, {1, 3, 3, '\xC0'}, {1, 3, 0, ' '}, {1, 3, 4, ' '},
      {2, 2, 2, '\xB3'},  // a block of one position
  };
  for (const Case& c : cases) {
    block(c.first, c.last);
    EXPECT_EQ(kv::sequence_item_text(static_cast<uint16_t>(c.position))[0], c.mark)
        << c.first << ".." << c.last << " at " << c.position;
  }
  // The longest song, read at its last index. Block 2..2 from the last case is still set, so the
  // comparison skips the mark character.
  set_song(std::vector<int>(128, 0));
  the_module.sequence[127] = 127;
  EXPECT_STREQ(kv::sequence_item_text(127) + 1, "pos 127 = pat 127");
}

TEST_F(SequenceEditorTest, DialogShowsHeadingsAndTheSong) {
  make_patterns(3);
  set_song({0, 2, 1});
  block(1, 2);
  fe->call([] {
    const int row = screen_row_of("pos 000 = pat 000");
    // Without this stop a row of -1 would go on into the row arithmetic below. It leaves only the
    // lambda; the dialog still runs on to its Esc.
    ASSERT_GE(row, 0);
    EXPECT_NE(kv::screen_row(row + 1).find("\xDApos 001 = pat 002"), std::string::npos);
    EXPECT_NE(kv::screen_row(row + 2).find("\xC0pos 002 = pat 001"), std::string::npos);
    EXPECT_NE(kv::screen_row(row - 2).find("sequence"), std::string::npos);
    EXPECT_GE(screen_row_of("Edit Pattern Sequence"), 0);
    const int heading = screen_row_of("pattern:");
    ASSERT_GE(heading, 0);
    const int col = static_cast<int>(kv::screen_row(heading).find("pattern:"));
    EXPECT_EQ(attr(col, heading), 0x70);
    EXPECT_EQ(kv::screen_row(heading).find("block:"), static_cast<size_t>(col + 11));
    EXPECT_EQ(kv::screen_row(heading + 1).find(" Play "), static_cast<size_t>(col));
    EXPECT_EQ(kv::screen_row(heading + 11).find("   OK   "), static_cast<size_t>(col));
  });
  run_dialog();
  // Only looking changes nothing.
  EXPECT_EQ(the_module.work_saved, 1);
  EXPECT_EQ(screen_row_of("Edit Pattern Sequence"), -1);  // the desktop is back
}

TEST_F(SequenceEditorTest, InsertAndDeleteFromTheList) {
  make_patterns(4);
  set_song({1, 2, 3});
  fe->key_code(kv::KEY_DOWN);
  // The new entry is pattern 0, placed before the selected position, and the selection stays at 1,
  // now on the new entry. The next Down therefore reaches position 2, which holds pattern 2, and
  // Del removes that one.
  fe->key_code(kv::KEY_INS);  // 1 0 2 3
  fe->call([] { EXPECT_GE(screen_row_of("pos 001 = pat 000"), 0); });
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_DEL);  // 1 0 3
  fe->call([] { EXPECT_GE(screen_row_of("pos 002 = pat 003"), 0); });
  fe->key_code('x');          // other keys do nothing
  run_dialog();
  EXPECT_EQ(song(), (std::vector<int>{1, 0, 3}));
  EXPECT_EQ(the_module.work_saved, 0);
}

TEST_F(SequenceEditorTest, InsertAndDeleteAtTheLimits) {
  // 128 positions is the upper limit and one the lower. Both refusals must also leave work_saved
  // at 1, which is checked once after the pair.
  set_song(std::vector<int>(128, 0));
  kv::select_sequence_position(5);
  kv::insert_position();
  EXPECT_EQ(the_module.song_length, 128);
  set_song({0});
  kv::select_sequence_position(0);
  kv::delete_position();
  EXPECT_EQ(the_module.song_length, 1);
  EXPECT_EQ(the_module.work_saved, 1);
  // Inserting at the last position keeps the 127 other entries.
  set_song(std::vector<int>(127, 0));
  // With 127 entries, index 126 is the last. The 9 there must move to 127, the final index, and
  // pattern 0 takes its place.
  the_module.sequence[126] = 9;
  kv::select_sequence_position(126);
  kv::insert_position();
  EXPECT_EQ(the_module.song_length, 128);
  EXPECT_EQ(the_module.sequence[126], 0);
  EXPECT_EQ(the_module.sequence[127], 9);
}

TEST_F(SequenceEditorTest, DeletingTheLastPositionSelectsTheNewLast) {
  make_patterns(2);
  // End selects position 14 of 15. Deleting it leaves 14 positions, so the selection has to step
  // back to 13 to stay inside the song.
  set_song(std::vector<int>(15, 1));
  fe->key_code(kv::KEY_END);
  fe->key_code(kv::KEY_DEL);
  fe->call([] {
    EXPECT_EQ(kv::sequence_selected(), 13);
    // The bar stays on screen: the last ten items, the new last one lit.
    const int row = screen_row_of("pos 013 = pat 001");
    ASSERT_GE(row, 0);
    const int col = static_cast<int>(kv::screen_row(row).find("pos 013"));
    EXPECT_EQ(attr(col, row), kv::ui_colours[kv::COLOUR_LIST_CURRENT_FOCUSED]);
    EXPECT_EQ(screen_row_of("pos 014"), -1);
  });
  // Acts on the corrected selection, position 13, and brings the length from 14 to 13.
  fe->key_code(kv::KEY_DEL);
  run_dialog();
  EXPECT_EQ(the_module.song_length, 13);
}

TEST_F(SequenceEditorTest, DeletingAPositionMovesTheBlockMarksAfterIt) {
  set_song({0, 0, 0, 0, 0, 0});
  // A mark moves down by one only when it lies after the deleted position. For block 2..4,
  // deleting 1 moves both marks, deleting 3 moves only the end, and deleting 4 or 5 moves neither.
  // The last case shows that a mark at 0 does not go below zero.
  struct Case {
    int first, last, deleted, new_first, new_last;
  } cases[] = {{2, 4, 1, 1, 3}, {2, 4, 3, 2, 3}, {2, 4, 4, 2, 4}, {2, 4, 5, 2, 4}, {0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    set_song({0, 0, 0, 0, 0, 0});
    block(c.first, c.last);
    kv::select_sequence_position(static_cast<uint16_t>(c.deleted));
    kv::delete_position();
    EXPECT_EQ(kv::sequence_editor_state.seq_block_start, c.new_first) << c.deleted;
    EXPECT_EQ(kv::sequence_editor_state.seq_block_end, c.new_last) << c.deleted;
  }
}

TEST_F(SequenceEditorTest, EnterPatternNumber) {
  make_patterns(50);
  set_song({0, 1});
  // The cases run in order on the same position, so the 44 expected after Esc is what the case
  // before it stored. 300 is cut to eight bits before the range check: 300 - 256 = 44, which is
  // below 50, hence no warning.
  struct Case {
    const char* typed;
    kv::KeyCode end;
    int stored;
    bool warned;
  } cases[] = {
      {"12", kv::KEY_ENTER, 12, false},
      {"99", kv::KEY_ENTER, 49, true},   // past the last pattern: the last
      {"300", kv::KEY_ENTER, 44, false}, // the low eight bits
      {"7", kv::KEY_ESC, 44, false},     // Esc gives the field its text back
      {"", kv::KEY_ENTER, 0, false},
  };
  for (const Case& c : cases) {
    kv::select_sequence_position(1);
    // The field opens with the present number in it. Three backspaces empty it for any number up
    // to three digits; without them the typed digits would join the old ones.
    fe->key_code(kv::KEY_BACKSPACE);
    fe->key_code(kv::KEY_BACKSPACE);
    fe->key_code(kv::KEY_BACKSPACE);
    fe->text(c.typed);
    fe->key_code(c.end);
    // The warning needs its own Enter. It is queued only where a warning is expected, since a
    // spare key would remain in the script and fail the pending() check.
    if (c.warned) {
      fe->call([] { EXPECT_GE(screen_row_of("You enter value that exceed number of last pattern."), 0); });
      fe->key_code(kv::KEY_ENTER);
    }
    kv::enter_pattern_number();
    EXPECT_EQ(the_module.sequence[1], c.stored) << c.typed;
    EXPECT_EQ(the_module.sequence[0], 0);
    EXPECT_EQ(fe->pending(), 0u) << c.typed;
  }
}

TEST_F(SequenceEditorTest, EnterFieldStartsWithTheNumberAndWarnsWithTenPatterns) {
  // Ten patterns make 9 the last number, so the 99 typed below is stored as 9.
  make_patterns(10);
  set_song({0, 3});
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_ENTER);
  fe->call([] {
    const int row = screen_row_of("enter number of pattern:");
    ASSERT_GE(row, 0);
    EXPECT_GE(screen_row_of("Enter patter Number"), 0);
    EXPECT_EQ(kv::screen_row(row + 1).substr(kv::screen_row(row).find("enter") + 9, 5), " 3   ");
  });
  fe->text("99");
  fe->key_code(kv::KEY_ENTER);
  fe->key_code(kv::KEY_ENTER);  // the warning
  fe->call([] { EXPECT_GE(screen_row_of("pos 001 = pat 009"), 0); });
  run_dialog();
  EXPECT_EQ(the_module.sequence[1], 9);
  EXPECT_EQ(the_module.work_saved, 0);
}

TEST_F(SequenceEditorTest, MarkingOrdersTheBlock) {
  set_song({0, 0, 0, 0, 0, 0});
  auto& s = kv::sequence_editor_state;
  kv::select_sequence_position(3);
  // The sequence of marks is 3..5, then 1..5, then 1..1. Marking the end at 0 would give 1..0, so
  // the two are exchanged to 0..1 and start never exceeds end.
  kv::mark_sequence_start();  // the end defaults to the last position
  EXPECT_EQ(s.seq_block_start, 3);
  EXPECT_EQ(s.seq_block_end, 5);
  kv::select_sequence_position(1);
  kv::mark_sequence_start();
  EXPECT_EQ(s.seq_block_start, 1);
  kv::mark_sequence_end();  // 1..1
  EXPECT_EQ(s.seq_block_end, 1);
  kv::select_sequence_position(0);
  kv::mark_sequence_end();  // end before the start: swapped
  EXPECT_EQ(s.seq_block_start, 0);
  EXPECT_EQ(s.seq_block_end, 1);

  kv::reset_sequence_editor();
  kv::select_sequence_position(4);
  kv::mark_sequence_end();  // the start defaults to 0
  EXPECT_EQ(s.seq_block_start, 0);
  EXPECT_EQ(s.seq_block_end, 4);
  EXPECT_EQ(the_module.work_saved, 1);  // marks are no change of the module
}

TEST_F(SequenceEditorTest, BlockMarksAndCopyByHotKeys) {
  make_patterns(6);
  set_song({0, 1, 2, 3, 4, 5});
  // Start on 4, end on 5 (the buttons give the focus back to the list),
  // then copy to position 1.
  for (int i = 0; i < 4; ++i) fe->key_code(kv::KEY_DOWN);
  // Position 4 becomes the start and the end defaults to 5, the last position; the later Alt-N
  // confirms that end explicitly.
  fe->key_code(alt('s'));
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(alt('n'));
  fe->call([] {
    EXPECT_GE(screen_row_of("\xDApos 004 = pat 004"), 0);
    EXPECT_GE(screen_row_of("\xC0pos 005 = pat 005"), 0);
  });
  fe->key_code(kv::KEY_HOME);
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(alt('c'));
  run_dialog();
  // The copy goes in before position 1 and pushes the old entries 1 to 5 up by two. Positions 4
  // and 5 now hold patterns 2 and 3, so the old marks would name other entries; they are cleared.
  EXPECT_EQ(song(), (std::vector<int>{0, 4, 5, 1, 2, 3, 4, 5}));
  EXPECT_EQ(kv::sequence_editor_state.seq_block_start, kv::SEQ_MARK_UNSET);
  EXPECT_EQ(kv::sequence_editor_state.seq_block_end, kv::SEQ_MARK_UNSET);
  EXPECT_EQ(kv::sequence_selected(), 0);
  EXPECT_EQ(the_module.work_saved, 0);
}

TEST_F(SequenceEditorTest, BlockMarksSurviveReopening) {
  set_song({0, 0, 0});
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(alt('s'));
  run_dialog();
  // Queued after the first dialog has returned, so this check runs inside the second one. The end
  // mark at 2 is the default set by Alt-S.
  fe->call([] {
    EXPECT_EQ(kv::sequence_selected(), 0);  // the list starts at the top again
    EXPECT_GE(screen_row_of("\xDApos 001"), 0);
    EXPECT_GE(screen_row_of("\xC0pos 002"), 0);
  });
  run_dialog();
}

TEST_F(SequenceEditorTest, CopyThatWouldPassTheLimitDoesNothing) {
  set_song(std::vector<int>(120, 0));
  // Both ends count, so 0..8 is nine entries and 120 + 9 = 129. The copy is refused as a whole,
  // not shortened, and the marks remain for another try.
  block(0, 8);  // 9 more would make 129
  kv::copy_sequence_block();
  EXPECT_EQ(the_module.song_length, 120);
  EXPECT_EQ(kv::sequence_editor_state.seq_block_start, 0);
  block(0, 7);  // exactly 128
  kv::copy_sequence_block();
  EXPECT_EQ(the_module.song_length, 128);
}

TEST_F(SequenceEditorTest, DeleteBlock) {
  make_patterns(6);
  struct Case {
    std::vector<int> before;
    int first, last;
    std::vector<int> after;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5}, 1, 3, {0, 4, 5}},
      {{0, 1, 2, 3, 4, 5}, 4, 5, {0, 1, 2, 3}},
      {{3, 1, 2}, 0, 2, {0}},  // the whole song: one position of pattern 0
  };
  for (const Case& c : cases) {
    set_song(c.before);
    block(c.first, c.last);
    // Selects a position other than 0 so that the check below proves the deletion moved the
    // selection to the top.
    kv::select_sequence_position(2);
    kv::delete_sequence_block();
    EXPECT_EQ(song(), c.after);
    EXPECT_EQ(kv::sequence_selected(), 0);
    EXPECT_EQ(kv::sequence_editor_state.seq_block_start, kv::SEQ_MARK_UNSET);
  }
  // Without a block nothing happens.
  the_module.work_saved = 1;
  // The last case left the song as one position and the marks unset, which is the state these two
  // calls must not change.
  kv::delete_sequence_block();
  kv::copy_sequence_block();
  EXPECT_EQ(song(), (std::vector<int>{0}));
  EXPECT_EQ(the_module.work_saved, 1);
}

TEST_F(SequenceEditorTest, MarksLeftPastTheSongTouchNoPosition) {
  // Deleting the last position leaves a mark on it, past the new end.
  make_patterns(3);
  set_song({0, 1, 2});
  // The mark equals the deleted position, so it does not move: it stays at 2 while the song now
  // ends at 1. Play and delete must then both find an empty block.
  block(2, 2);
  kv::select_sequence_position(2);
  kv::delete_position();
  ASSERT_EQ(kv::sequence_editor_state.seq_block_start, 2);
  kv::play_sequence_block();
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
  kv::delete_sequence_block();
  EXPECT_EQ(song(), (std::vector<int>{0, 1}));

  // A block reaching past the end is cut at the end.
  set_song({0, 1, 2});
  block(1, 2);
  kv::select_sequence_position(2);
  kv::delete_position();  // 0 1, block 1..2
  kv::select_sequence_position(0);
  // Only position 1 of block 1..2 still exists, so a single entry, pattern 1, is inserted before
  // position 0.
  kv::copy_sequence_block();
  EXPECT_EQ(song(), (std::vector<int>{1, 0, 1}));
  set_song({0, 1});
  // Cut at the end, 0..2 covers the whole two-position song, so the result is again one position
  // of pattern 0.
  block(0, 2);
  kv::delete_sequence_block();
  EXPECT_EQ(song(), (std::vector<int>{0}));
}

TEST_F(SequenceEditorTest, PlayButtonPlaysTheSelectedPositionOnce) {
  make_patterns(3);
  set_song({0, 2, 1});
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(alt('p'));
  // The button plays the pattern on its own, not as part of the song, so playing_position stays
  // NOT_PLAYING while the play buffer holds pattern 2.
  fe->call([] {
    EXPECT_EQ(kv::player_state.playing_pattern, 2);
    EXPECT_EQ(kv::player_state.playing_position, kv::NOT_PLAYING);
    EXPECT_EQ(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[0][0].bytes[3], 2);
  });
  run_dialog();
  // Players go on after the dialog closed.
  EXPECT_EQ(kv::player_state.playing_pattern, 2);
  EXPECT_EQ(positions_played(), (std::vector<int>{kv::NOT_PLAYING}));
}

TEST_F(SequenceEditorTest, PlayFromPositionRunsToTheEndOfTheSong) {
  make_patterns(4);
  set_song({0, 3, 1, 2});
  kv::select_sequence_position(1);
  kv::play_from_position();
  EXPECT_EQ(kv::player_state.playing_pattern, 3);
  EXPECT_EQ(kv::sequence_editor_state.seq_play_position, 1);
  // These are positions, not patterns: the patterns heard are 3, 1 and 2. Once the song ends, the
  // event vector points to on_event_stop and the first cell of the play buffer is zero.
  EXPECT_EQ(positions_played(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(kv::player_state.playing_position, kv::NOT_PLAYING);
  EXPECT_EQ(kv::get_vector(kv::EVENT_INT).fn, &kv::on_event_stop);
  for (uint8_t b : kv::pattern_data(kv::SCRATCH_PATTERN)->cells[0][0].bytes) EXPECT_EQ(b, 0);

  // From the last position: that pattern once.
  kv::select_sequence_position(3);
  kv::play_from_position();
  EXPECT_EQ(positions_played(), (std::vector<int>{3}));
}

TEST_F(SequenceEditorTest, PlayFromPositionFollowsNoJumpAndStopsAtAMissingPattern) {
  make_patterns(3);
  // Pattern 0 jumps to position 0 and breaks; the sequence player goes on
  // by one position all the same.
  stored(0, 0, 1) = kv::Cell{{0, 0, 0x0B, 0x00}};
  // Position 2 names pattern 7 while only 0 to 2 exist. The player stops there and does not skip
  // ahead to position 3.
  set_song({0, 1, 7, 2});
  kv::select_sequence_position(0);
  kv::play_from_position();
  EXPECT_EQ(positions_played(), (std::vector<int>{0, 1}));
}

TEST_F(SequenceEditorTest, BlockPlayerPlaysTheBlockAndStops) {
  make_patterns(5);
  set_song({0, 1, 2, 3, 4});
  // Marks 2..4 by keys, then starts the block player with Alt-L. No ticks pass before the checks
  // after the dialog, so the first pattern of the block is still playing.
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(alt('s'));
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(alt('n'));
  fe->key_code(alt('l'));
  run_dialog();
  EXPECT_EQ(kv::player_state.playing_pattern, 2);
  EXPECT_EQ(kv::get_vector(kv::EVENT_INT).fn, &kv::on_block_event);
  EXPECT_EQ(positions_played(), (std::vector<int>{2, 3, 4}));
  // A block before the end stops at its own end.
  block(0, 1);
  // The song has five positions, so stopping after 1 shows that the end mark is obeyed and not
  // merely the end of the song.
  kv::play_sequence_block();
  EXPECT_EQ(positions_played(), (std::vector<int>{0, 1}));
}

TEST_F(SequenceEditorTest, ChangingTheSongWhilePlayingFromAPosition) {
  make_patterns(3);
  set_song({0, 1, 2});
  kv::select_sequence_position(0);
  kv::play_from_position();
  // Ten ticks are far less than a pattern, so position 0 is still playing when position 1 is
  // deleted.
  ticks(10);
  kv::select_sequence_position(1);
  kv::delete_position();  // 0 2: the next position now names pattern 2
  // Collects patterns because positions would read 0, 1 with or without the deletion. The player
  // looks up the song when it moves on, so position 1 gives pattern 2 and pattern 1 is not heard.
  std::vector<int> patterns;
  for (int i = 0; i < 5000 && kv::player_state.playing_pattern != kv::NOT_PLAYING; ++i) {
    if (patterns.empty() || patterns.back() != kv::player_state.playing_pattern)
      patterns.push_back(kv::player_state.playing_pattern);
    ticks(1);
  }
  EXPECT_EQ(patterns, (std::vector<int>{0, 2}));
}

}  // namespace
