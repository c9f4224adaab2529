/*
 * Checks the module record against worked values: periods turned into notes and back, the packing
 * of cells, patterns and sample blocks on the far heap, the new module, playing time and file
 * size. The plain tests call conversions that need no start-up. Those on the fixture run between
 * module_startup and module_shutdown and share the one global module, so a test sets up the
 * patterns, lengths or sequence it depends on. Pattern data go in as raw cell bytes and come back
 * through pattern_view, while sample tests follow both the block pointers and the segments made
 * from them.
 */
#include "module/module.h"

#include <gtest/gtest.h>

#include <cstring>

#include "module/mod_builder.h"

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  // The budget comes first because start-up itself allocates from the far heap.
  void SetUp() override {
    kv::set_far_heap_budget(64ull << 20);
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
  }
  // Shutdown returns the blocks before the budget is set again, since a test that stops halfway
  // may leave a narrow one behind.
  void TearDown() override {
    kv::module_shutdown();
    kv::set_far_heap_budget(64ull << 20);
  }
  static void set_cell(uint8_t pattern, int row, int track, uint8_t command, uint8_t parameter) {
    kv::Cell& c = kv::pattern_data(pattern)->cells[row][track];
    // The upper four bits of byte 2 belong to the sample number and are kept: 0x30 with command
    // 0xF becomes 0x3F.
    c.bytes[2] = static_cast<uint8_t>((c.bytes[2] & 0xF0) | command);
    c.bytes[3] = parameter;
  }
};

// A period takes the last table entry that is not shorter than itself. With 952 as the entry for
// B-0, 953 is too long for it and stays at 0x0A, while 907 is still 0x0B because the next entry is
// 856. The code is octave * 16 + note, so 428 gives 0x20, octave 2 and note 0.
TEST(NoteTables, PeriodsDecodeToTheLastEntryStillAsLong) {
  struct Case {
    uint16_t period;
    uint8_t code;
  };
  const Case cases[] = {
      {1712, 0x00}, {2000, 0x00},  // longer than any entry: shown as C-0
      {961, 0x0A},  {953, 0x0A},  {952, 0x0B}, {907, 0x0B},  // 907 sits below 952: B-0
      {856, 0x10},  {428, 0x20},  {14, 0x6B},  {13, 0x70},  {12, 0x72},
      {3, 0x92},    {2, 0x99},    {1, 0x99},
  };
  for (const Case& c : cases) {
    kv::Cell cell{};
    // The period lies high byte first: 428 is 0x01AC, stored as 0x01, 0xAC. The sample bits around
    // it stay zero.
    cell.bytes[0] = static_cast<uint8_t>(c.period >> 8);
    cell.bytes[1] = static_cast<uint8_t>(c.period);
    kv::DecodedCell d = kv::decode_cell_value(cell);
    EXPECT_EQ(d.has_note, 1) << c.period;
    EXPECT_EQ(d.octave * 16 + d.note, c.code) << c.period;
  }
  // Period 0 means no note, unlike period 1, which still decodes to the last entry.
  EXPECT_EQ(kv::decode_cell_value(kv::Cell{}).has_note, 0);
}

// The round trip also proves that no two entries share a period: decode would take the later one,
// and the code of the earlier one would not match.
TEST(NoteTables, EveryTablePeriodSurvivesDecodeAndEncode) {
  for (int i = 0; i < kv::NOTE_INDEX_COUNT; ++i) {
    kv::Cell cell{};
    cell.bytes[0] = static_cast<uint8_t>(kv::PERIOD_TABLE[i] >> 8);
    cell.bytes[1] = static_cast<uint8_t>(kv::PERIOD_TABLE[i]);
    kv::DecodedCell d = kv::decode_cell_value(cell);
    EXPECT_EQ(d.octave * 16 + d.note, kv::NOTE_CODE_TABLE[i]);
    kv::Cell back = kv::encode_cell_value(d);
    // All four bytes are compared, so encoding must not leave stray sample, command or parameter
    // bits.
    EXPECT_EQ(0, std::memcmp(back.bytes, cell.bytes, 4)) << i;
  }
  EXPECT_STREQ(kv::NOTE_NAMES[1], "C#");
  EXPECT_STREQ(kv::NOTE_NAMES[11], "B-");
}

// The table steps from 0x70 to 0x72. Seven full octaves of 12 notes put 0x70 at index 84, and 0x71
// has no index, so code that looks up an index must expect -1.
TEST(NoteTables, CSharp7IsNotANote) {
  EXPECT_EQ(kv::note_index_of_code(0x71), -1);
  EXPECT_EQ(kv::note_index_of_code(0x70), 84);
  // has_note is 1 although the note has no period; encoding has to write period 0 instead of
  // reading the table at -1.
  kv::DecodedCell d{1, 7, 3, 0, 0, 1};
  kv::Cell c = kv::encode_cell_value(d);
  // Masked because the upper half of byte 0 carries the high bits of the sample number, not the
  // period.
  EXPECT_EQ(c.bytes[0] & 0x0F, 0);
  EXPECT_EQ(c.bytes[1], 0);
}

TEST(CellCodec, NibblesGoWhereAModFileHasThem) {
  // A-2 (period 254), sample 0x1F, command C, parameter 40h.
  kv::DecodedCell d{9, 2, 0x1F, 0x0C, 0x40, 1};
  // Sample 0x1F is split: its high digit 1 goes above period 0x0FE, giving 0x10 0xFE, and its low
  // digit F goes above command C, giving 0xFC.
  kv::Cell c = kv::encode_cell_value(d);
  const uint8_t want[4] = {0x10, 0xFE, 0xFC, 0x40};
  EXPECT_EQ(0, std::memcmp(c.bytes, want, 4));
  kv::DecodedCell back = kv::decode_cell_value(c);
  EXPECT_EQ(0, std::memcmp(&back, &d, sizeof d));
  // A foreign sample number above 31 keeps all 8 bits.
  kv::Cell foreign{{0xF0, 0x00, 0xF0, 0x00}};
  EXPECT_EQ(kv::decode_cell_value(foreign).sample, 0xFF);
}

// pattern_view is a decoded copy of one pattern, and view_pattern says which. An edit in the view
// reaches the pattern bytes only through encode_cell, which writes to the pattern in view.
TEST_F(ModuleTest, PatternViewDecodesAndWritesBack) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  kvtest::PatternBytes bytes{};
  // Row 63, track 3 is the last cell, so a loop that stops one row or track early is caught.
  kvtest::put_cell(bytes, 63, 3, 2, 856, 0xA, 0x0F);
  std::memcpy(kv::pattern_data(1), bytes.data(), 1024);
  kv::decode_pattern(1);
  EXPECT_EQ(kv::view_pattern, 1);
  const kv::DecodedCell& d = kv::pattern_view[63][3];
  EXPECT_EQ(d.has_note, 1);
  EXPECT_EQ(d.octave, 1);
  EXPECT_EQ(d.note, 0);
  EXPECT_EQ(d.sample, 2);
  EXPECT_EQ(d.command, 0xA);
  EXPECT_EQ(d.parameter, 0x0F);
  kv::pattern_view[0][1] = kv::DecodedCell{4, 3, 7, 0xF, 0x06, 1};
  kv::encode_cell(0, 1);
  // Decoding the same cell again replaces the view's entry, so the note read next comes from the
  // stored bytes and not from the edit.
  kv::decode_cell(1, 0, 1);
  EXPECT_EQ(kv::pattern_view[0][1].note, 4);
  EXPECT_EQ(kv::pattern_data(1)->cells[0][1].bytes[2], 0x7F);
  EXPECT_EQ(kv::pattern_data(0)->cells[0][1].bytes[2], 0);  // other patterns untouched
  // An unallocated pattern decodes as empty and takes no writes.
  kv::decode_pattern(5);
  EXPECT_EQ(kv::pattern_view[63][3].has_note, 0);
  // Pattern 5 is in view but has no memory, so this write must be dropped without following a null
  // pointer.
  kv::encode_cell(0, 0);
}

// Lengths count words, and block 1 takes at most 65536 bytes. 32769 words are 65538 bytes, so 2 go
// to block 2; 65535 words leave 131070 - 65536 = 65534. The byte sizes need 32 bits, as 65536 does
// not fit in 16.
TEST_F(ModuleTest, SampleBlocksSplitAt64K) {
  struct Case {
    uint16_t words;
    uint32_t first, second;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 2, 0}, {32767, 65534, 0}, {32768, 65536, 0}, {32769, 65536, 2}, {65535, 65536, 65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(kv::first_block_bytes_for(c.words), c.first);
    EXPECT_EQ(kv::second_block_bytes_for(c.words), c.second);
    ASSERT_EQ(kv::allocate_sample_data(4, c.words), kv::MemoryResult::OK);
    kv::SampleSlot& s = kv::the_module.samples[4];
    // Set by hand: the size functions that take a slot number work from the length in the slot,
    // which the caller keeps in step with the blocks.
    s.length = c.words;
    EXPECT_EQ(kv::first_block_bytes(4), c.first);
    EXPECT_EQ(kv::second_block_bytes(4), c.second);
    EXPECT_EQ(s.allocated, 1);
    // Even a sample of 0 words gets a block 1 pointer, so allocated, and not the length, tells
    // whether the slot holds memory.
    ASSERT_NE(s.block1, nullptr);
    // A segment counts units of 16 bytes, so a block off that boundary could not be named by a
    // segment alone.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.block1) % 16, 0u);
    EXPECT_EQ(s.block2 != nullptr, c.second != 0);
    // The driver is handed segments; each must reach the whole block.
    kv::Segment seg1 = kv::sample_segment1(4);
    ASSERT_NE(seg1, 0);
    EXPECT_EQ(kv::far_resolve(seg1), s.block1);
    EXPECT_GE(kv::far_span(seg1), c.first);
    std::memset(s.block1, 0x55, c.first);
    if (c.second) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(s.block2) % 16, 0u);
      EXPECT_EQ(kv::far_resolve(kv::sample_segment2(4)), s.block2);
      std::memset(s.block2, 0x55, c.second);
    } else {
      EXPECT_EQ(kv::sample_segment2(4), 0);
    }
    kv::flip_sample_sign(4);
    // Flipping the sign toggles the top bit: 0x55 becomes 0xD5. The last byte is checked to show
    // that the whole block was done; with 0 words there is no last byte, so the index is not
    // formed.
    EXPECT_EQ(c.first ? s.block1[c.first - 1] : 0xD5, 0xD5);
    if (c.second) {
      EXPECT_EQ(s.block2[c.second - 1], 0xD5);
    }
    kv::release_sample(4);
    const kv::SampleSlot empty{};
    // Release must clear the length and both pointers too, not just return the memory, or a later
    // size would be worked out from a stale length.
    EXPECT_EQ(0, std::memcmp(&s, &empty, sizeof s));
  }
}

TEST_F(ModuleTest, FailedSampleAllocationKeepsNothing) {
  const uint64_t before = kv::far_free_size();
  // Room for block 1 but not block 2.
  kv::set_far_heap_budget(64ull << 20);
  // What start-up already holds, so that the next budget leaves an exact amount free.
  uint64_t used = (64ull << 20) - before;
  // Block 1 of the 80000 bytes fits in this room, but block 2 needs 14464 bytes more and finds at
  // most 116.
  kv::set_far_heap_budget(used + 65536 + 16 + 100);
  EXPECT_EQ(kv::allocate_sample_data(2, 40000), kv::MemoryResult::NO_MEMORY);
  const kv::SampleSlot& s = kv::the_module.samples[2];
  EXPECT_EQ(s.allocated, 0);
  EXPECT_EQ(s.block1, nullptr);
  // Block 1 had been taken when block 2 failed, so the full amount free again shows that it was
  // given back.
  EXPECT_EQ(kv::far_free_size(), 65536u + 16 + 100);
  EXPECT_EQ(kv::allocate_sample_data(2, 1000), kv::MemoryResult::OK);
  kv::set_far_heap_budget(64ull << 20);
}

TEST_F(ModuleTest, PatternsAreAlignedZeroedAndReleased) {
  ASSERT_EQ(kv::allocate_pattern(7), kv::MemoryResult::OK);
  kv::Pattern* p = kv::pattern_data(7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_NE(kv::segment_of(p), 0);
  const kv::Pattern zero{};
  EXPECT_EQ(0, std::memcmp(p, &zero, 1024));
  // Dirty bytes first: a freshly allocated pattern is already zero, and clearing it would prove
  // nothing.
  std::memset(p, 0xAB, 1024);
  kv::clear_pattern(7);
  EXPECT_EQ(0, std::memcmp(p, &zero, 1024));
  kv::release_pattern(7);
  EXPECT_EQ(kv::pattern_data(7), nullptr);
  // Releasing or clearing an empty slot must do nothing, so callers can go over slots without
  // asking which ones are held.
  kv::release_pattern(7);
  kv::clear_pattern(7);
  EXPECT_NE(kv::pattern_data(kv::SCRATCH_PATTERN), nullptr);
  // A pattern number out of range gives null or NO_MEMORY rather than an access past the table.
  EXPECT_EQ(kv::pattern_data(200), nullptr);
  EXPECT_EQ(kv::allocate_pattern(200), kv::MemoryResult::NO_MEMORY);
}

// The module is first filled with more patterns, a longer song and a sample, so that what
// new_module drops, resets or keeps can be told apart.
TEST_F(ModuleTest, NewModuleIsOnePositionOfAnEmptyPattern) {
  kv::Module& m = kv::the_module;
  for (uint8_t p = 0; p < 5; ++p) ASSERT_EQ(kv::allocate_pattern(p), kv::MemoryResult::OK);
  std::memset(kv::pattern_data(0), 0x11, 1024);
  m.pattern_count = 5;
  m.song_length = 9;
  m.sequence[0] = 4;
  m.sequence[1] = 3;
  std::strcpy(m.song_name, "something");
  ASSERT_EQ(kv::allocate_sample_data(0, 100), kv::MemoryResult::OK);
  m.samples[0].length = 100;
  std::strcpy(m.configured_module_directory, "/songs/");
  m.work_saved = 0;

  EXPECT_EQ(kv::new_module(), kv::MemoryResult::OK);
  EXPECT_STREQ(m.song_name, "noname");
  EXPECT_STREQ(m.module_file_name, "noname.mod");
  // Copied from the configured directory set above, so a new module starts where the settings say.
  EXPECT_STREQ(m.module_directory, "/songs/");
  EXPECT_EQ(m.song_length, 1);
  EXPECT_EQ(m.pattern_count, 1);
  EXPECT_EQ(m.sequence[0], 0);
  EXPECT_EQ(m.sequence[1], 3);  // the rest of the sequence stays
  EXPECT_EQ(m.work_saved, 0);   // New sets it, not new_module
  const kv::Pattern zero{};
  ASSERT_NE(kv::pattern_data(0), nullptr);
  EXPECT_EQ(0, std::memcmp(kv::pattern_data(0), &zero, 1024));
  for (uint8_t p = 1; p < kv::MAX_PATTERNS; ++p) EXPECT_EQ(kv::pattern_data(p), nullptr) << int(p);
  EXPECT_NE(kv::pattern_data(kv::SCRATCH_PATTERN), nullptr);
  for (int s = 0; s < kv::SAMPLE_COUNT; ++s) EXPECT_EQ(m.samples[s].allocated, 0);
  // 1084 bytes stand before the patterns, then one pattern of 64 rows x 4 tracks x 4 bytes = 1024.
  EXPECT_EQ(kv::module_file_size(), 1084u + 1024u);
}

TEST_F(ModuleTest, StartUpTakesTheCurrentDirectory) {
  char cwd[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_get_current_directory(cwd, sizeof cwd));
  kv::module_shutdown();
  // An empty configured directory makes start-up fall back to the current one; the shutdown before
  // it lets start-up run anew.
  kv::the_module.configured_module_directory[0] = 0;
  ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
  EXPECT_STREQ(kv::the_module.module_directory, cwd);
  EXPECT_EQ(kv::the_module.work_saved, 1);
}

TEST_F(ModuleTest, PlayingTimeFollowsTheSong) {
  kv::Module& m = kv::the_module;
  for (uint8_t p = 1; p < 4; ++p) ASSERT_EQ(kv::allocate_pattern(p), kv::MemoryResult::OK);
  m.pattern_count = 4;
  struct Cmd {
    uint8_t pattern, row, track, command, parameter;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> sequence;
    std::vector<Cmd> commands;
    // Whole seconds, with the rest cut off: 384 ticks / 50 = 7.68 gives 7, and 195 / 50 = 3.9
    // gives 3.
    uint16_t seconds;
  };
  // Ticks at 50 a second; a row counts at the speed in force before its own
  // commands act.
  const Case cases[] = {
      {"one plain position: 64 x 6 ticks = 7.68 s", {0}, {}, 7},
      {"three positions: 23.04 s", {0, 1, 2}, {}, 23},
      {"F20 is speed 0: only row 0 counts", {0}, {{0, 0, 0, 0xF, 0x20}}, 0},
      {"F03 on row 0: 6 + 63 x 3 = 195 ticks", {0}, {{0, 0, 2, 0xF, 0x03}}, 3},
      {"speed carries into the next position: 195 + 64 x 3 = 387", {0, 1}, {{0, 0, 2, 0xF, 0x03}}, 7},
      {"break on row 31: 32 rows + 64 = 576 ticks", {0, 1}, {{0, 31, 3, 0xD, 0x10}}, 11},
      {"jump back: looping", {0, 1}, {{1, 63, 0, 0xB, 0x00}}, kv::LOOPING_TIME},
      {"jump past the end ends the song: 6 ticks", {0, 1}, {{0, 0, 0, 0xB, 0x7F}}, 0},
      {"jump to 2: 6 + 2 x 384 = 774 ticks", {0, 1, 2, 3}, {{0, 0, 1, 0xB, 0x02}}, 15},
      {"jump then break on a later track: target + 1, 6 + 384 = 390", {0, 1, 2, 3},
       {{0, 0, 1, 0xB, 0x02}, {0, 0, 2, 0xD, 0x00}}, 7},
      {"break then jump on a later track: the jump wins", {0, 1, 2, 3},
       {{0, 0, 1, 0xD, 0x00}, {0, 0, 2, 0xB, 0x03}}, 7},
      {"a position played twice by a jump forward and back loops", {0, 1, 2},
       {{0, 0, 0, 0xB, 0x02}, {2, 0, 0, 0xB, 0x01}, {1, 0, 0, 0xB, 0x02}}, kv::LOOPING_TIME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Commands of the case before would still be in the patterns and change the time.
    for (uint8_t p = 0; p < 4; ++p) kv::clear_pattern(p);
    for (const Cmd& x : c.commands) set_cell(x.pattern, x.row, x.track, x.command, x.parameter);
    m.song_length = static_cast<uint8_t>(c.sequence.size());
    // Entries past the new length keep old values, which must not count.
    std::copy(c.sequence.begin(), c.sequence.end(), m.sequence);
    EXPECT_EQ(kv::playing_time(), c.seconds);
  }
}

TEST_F(ModuleTest, SizeCountsPatternsAndSampleBytes) {
  kv::Module& m = kv::the_module;
  // Just the count is raised and no pattern is allocated: the size follows from the counts and
  // lengths in the record, not from the memory held.
  m.pattern_count = 40;
  EXPECT_EQ(kv::module_file_size(), 1084u + 40u * 1024u);
  m.samples[0].length = 65535;
  m.samples[30].length = 1;
  // Lengths are in words: 65535 gives 131070 bytes and 1 gives 2. A sum in 16 bits would overflow.
  EXPECT_EQ(kv::module_file_size(), 1084u + 40u * 1024u + 131070u + 2u);
  // Puts the record back in step with what is allocated before TearDown runs.
  m.samples[0].length = m.samples[30].length = 0;
  m.pattern_count = 1;
}

TEST(WordBytes, Swap) {
  // The second value has unequal bytes with one of them zero, which catches a shift that loses a
  // byte or leaves its old place filled.
  EXPECT_EQ(kv::swap_word_bytes(0x1234), 0x3412);
  EXPECT_EQ(kv::swap_word_bytes(0x00FF), 0xFF00);
}

}  // namespace
