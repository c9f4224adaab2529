// Blocks: marking, the Ctrl-K prefix, copy, move, delete and stamping.
#include "editor/blocks.h"

#include "editor_fixture.h"

namespace {

using kv::editor;

class BlockTest : public kvtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Track 0 holds a recognisable cell on every row: sample = row % 31 + 1.
    for (int r = 0; r < 64; ++r) put_note(r, 0, static_cast<uint8_t>(r % 12), 2, static_cast<uint8_t>(r % 31 + 1));
  }
  static void go(int row, int track = 0) {
    editor.top_row = static_cast<uint8_t>(row > 46 ? 46 : 0);
    editor.cursor_row = static_cast<uint8_t>(row - editor.top_row);
    editor.cursor_track = static_cast<uint8_t>(track);
  }
  // Ctrl-K and a second key, as typed.
  void ctrl_k(kv::KeyCode second) {
    fe->key_code(second);
    press(11);
  }
  static int sample_at(int row, int track) { return view(row, track).sample; }
  static void expect_block(int start, int end) {
    EXPECT_EQ(editor.block_start, start);
    EXPECT_EQ(editor.block_end, end);
  }
};

TEST_F(BlockTest, MarksInEitherOrder) {
  go(20);
  ctrl_k('K');
  go(5);
  ctrl_k('b');
  expect_block(5, 20);
  go(30);
  ctrl_k(2);  // the control code works as well as the letter
  expect_block(20, 30);
  go(25);
  ctrl_k('B');
  expect_block(25, 30);
}

TEST_F(BlockTest, BlockIsShownInBlue) {
  go(2);
  ctrl_k('B');
  go(4);
  ctrl_k('K');
  EXPECT_EQ(attr(4, 5 + 2), 0x10);
  EXPECT_EQ(attr(4, 5 + 4), 0x1E);  // highlighted row 4
  EXPECT_EQ(attr(4, 5 + 5), 0x70);
  EXPECT_EQ(attr(20, 5 + 3), 0x70);  // another track
}

TEST_F(BlockTest, BeginOnAnotherTrackUnsetsTheEnd) {
  go(3);
  ctrl_k('K');
  go(1, 2);
  ctrl_k('B');
  EXPECT_EQ(editor.block_track, 2);
  expect_block(1, kv::MARK_UNSET);
  kv::copy_block();  // half a block does nothing
  EXPECT_EQ(sample_at(1, 2), 0);
}

TEST_F(BlockTest, EntireTrackAndHide) {
  go(7, 1);
  ctrl_k(5);
  expect_block(0, 63);
  EXPECT_EQ(editor.block_track, 1);
  ctrl_k(8);  // Backspace is Ctrl-H
  expect_block(kv::MARK_UNSET, kv::MARK_UNSET);
  EXPECT_EQ(editor.block_track, 1);
  ctrl_k('E');
  ctrl_k('h');
  expect_block(kv::MARK_UNSET, kv::MARK_UNSET);
}

TEST_F(BlockTest, OtherSecondKeysDoNothing) {
  go(1);
  ctrl_k('Z');
  expect_block(kv::MARK_UNSET, kv::MARK_UNSET);
  ctrl_k(kv::KEY_DOWN);
  EXPECT_EQ(cursor_row(), 1);
  EXPECT_EQ(kv::the_module.work_saved, 1);
}

TEST_F(BlockTest, CopyDropsRowsBeyondTheEnd) {
  go(0);
  ctrl_k('B');
  go(9);
  ctrl_k('K');
  go(60, 2);
  ctrl_k('C');
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sample_at(60 + i, 2), i + 1);
  EXPECT_EQ(stored(0, 63, 2).bytes[2] >> 4, 4);
  expect_block(0, 9);  // the marks stay on the source
  EXPECT_EQ(editor.block_track, 0);
  EXPECT_EQ(kv::the_module.work_saved, 0);
}

TEST_F(BlockTest, CopyOntoOverlappingRows) {
  go(10);
  ctrl_k('B');
  go(19);
  ctrl_k('K');
  go(10);
  ctrl_k('C');  // onto itself: nothing changes
  for (int r = 10; r < 20; ++r) EXPECT_EQ(sample_at(r, 0), r + 1);
  go(15);
  ctrl_k('C');  // the source is taken whole before the target is written
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sample_at(15 + i, 0), 10 + i + 1);
  EXPECT_EQ(sample_at(14, 0), 15);
}

TEST_F(BlockTest, MoveKeepsEveryMovedCell) {
  go(10);
  ctrl_k('B');
  go(19);
  ctrl_k('K');
  go(10);
  ctrl_k('V');  // onto itself: the block stays as it was
  for (int r = 10; r < 20; ++r) EXPECT_EQ(sample_at(r, 0), r + 1);
  go(15);
  ctrl_k(22);
  for (int r = 10; r < 15; ++r) EXPECT_EQ(view(r, 0).has_note, 0) << r;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sample_at(15 + i, 0), 10 + i + 1) << i;
  EXPECT_EQ(sample_at(25, 0), 26);
}

TEST_F(BlockTest, MoveToAnotherTrack) {
  go(0);
  ctrl_k('B');
  go(2);
  ctrl_k('K');
  go(5, 3);
  ctrl_k('V');
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(stored(0, r, 0).bytes[1], 0);
    EXPECT_EQ(sample_at(5 + r, 3), r + 1);
  }
}

TEST_F(BlockTest, DeleteAndStampActOnTheBlocksPattern) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  kv::the_module.pattern_count = 2;
  go(0);
  ctrl_k('B');
  go(3);
  ctrl_k('K');
  // Pattern 1 is edited now; the block of pattern 0 is not shown there.
  editor.current_pattern = 1;
  kv::decode_pattern(1);
  kv::draw_track_area();
  EXPECT_EQ(attr(4, 5), 0x7E);
  editor.active_sample = 0x1C;
  ctrl_k('S');
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(stored(0, r, 0).bytes[0] & 0xF0, 0x10);
    EXPECT_EQ(stored(0, r, 0).bytes[2] & 0xF0, 0xC0);
  }
  EXPECT_EQ(stored(1, 0, 0).bytes[2], 0);
  ctrl_k('Y');
  for (int r = 0; r < 4; ++r) EXPECT_EQ(stored(0, r, 0).bytes[1], 0);
  EXPECT_NE(stored(0, 4, 0).bytes[1], 0);
  // Copy writes into the current pattern at the cursor.
  kv::decode_pattern(0);
  put_note(5, 0, 3, 2, 7);
  kv::decode_pattern(1);
  go(5);
  ctrl_k('B');  // a new block on pattern 1 unsets the end: mark it again on 0
  editor.current_pattern = 0;
  kv::decode_pattern(0);
  go(5);
  ctrl_k('B');
  ctrl_k('K');
  editor.current_pattern = 1;
  kv::decode_pattern(1);
  go(9, 2);
  ctrl_k('C');
  EXPECT_EQ(sample_at(9, 2), 7);
  EXPECT_EQ(stored(0, 9, 2).bytes[1], 0);
}

TEST_F(BlockTest, SetSamplesOnEmptyCellsAndSetCommands) {
  go(0, 1);
  ctrl_k('E');
  editor.active_sample = 9;
  ctrl_k(19);
  for (int r = 0; r < 64; ++r) {
    EXPECT_EQ(sample_at(r, 1), 9);
    EXPECT_EQ(view(r, 1).has_note, 0);
  }
  put_note(5, 1, 0, 2, 9, 3, 0x11);
  editor.active_command = kv::NO_COMMAND;
  editor.active_parameter = 0x42;
  ctrl_k('O');
  EXPECT_EQ(view(5, 1).command, 3);  // no active command: only the parameter
  EXPECT_EQ(view(5, 1).parameter, 0x42);
  editor.active_command = 10;
  ctrl_k(15);
  EXPECT_EQ(view(5, 1).command, 10);
  EXPECT_EQ(view(63, 1).command, 10);
  EXPECT_EQ(text(20, 5 + 5, 15), " C-2 09 VLS 42 ");
}

TEST_F(BlockTest, BlockOfARemovedPatternIsIgnored) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  kv::the_module.pattern_count = 2;
  editor.current_pattern = 1;
  kv::decode_pattern(1);
  put_note(0, 0, 1, 2, 3);
  go(0);
  ctrl_k('E');
  editor.current_pattern = 0;
  kv::decode_pattern(0);
  kv::the_module.pattern_count = 1;  // as after a load of a one-pattern song
  go(0, 2);
  ctrl_k('C');
  ctrl_k('Y');
  EXPECT_EQ(sample_at(0, 2), 0);
  EXPECT_EQ(kv::the_module.work_saved, 1);
}

TEST_F(BlockTest, BreakWhileWaitingActsAsCopy) {
  go(0);
  ctrl_k('B');
  go(1);
  ctrl_k('K');
  go(10, 3);
  EXPECT_FALSE(kv::block_break());  // no prefix waiting: nothing
  EXPECT_EQ(sample_at(10, 3), 0);
  fe->call([] { EXPECT_TRUE(kv::block_break()); });
  press(11);
  EXPECT_EQ(sample_at(10, 3), 1);
  EXPECT_EQ(sample_at(11, 3), 2);
  EXPECT_EQ(editor.block_waiting, 0);
}

}  // namespace
