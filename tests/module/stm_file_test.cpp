// Scream Tracker modules and songs read into the module: cells, commands,
// instrument records, the order list, sample data, instruments of songs
// found by name, and damaged or hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "module/mod_builder.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/stm_file.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "support/test_support.h"

namespace {

using kv::ModResult;
using kvtest::TempDir;

// ---- Building files ----------------------------------------------------

struct StmRecord {
  // Up to 13 bytes are copied into the record, one more than the reader keeps, so a test can fill
  // the place of the end mark.
  std::string name;
  uint16_t length = 0;  // bytes
  uint16_t loop_start = 0;
  // 0xFFFF means no loop; loop start and end are byte offsets like the length, while the module's
  // slots count words.
  uint16_t loop_end = 0xFFFF;
  uint8_t volume = 64;
  uint16_t paragraph = 0;  // where the data start, in 16-byte units; 0 = not said
};

struct StmLayout {
  std::string name = "stm song";
  // May differ from the number of entries in patterns: missing ones are filled up with empty
  // patterns, and entries beyond this count are not written.
  uint8_t pattern_count = 1;
  std::vector<uint8_t> order = {0};  // the rest of the list is 99
  std::vector<std::vector<uint8_t>> patterns;  // encoded bytes; missing ones are 256 x 0xFB
  std::vector<StmRecord> records;
  std::vector<uint8_t> data;  // everything after the patterns
};

// Low byte first: 0x1234 is stored as 0x34, 0x12. MOD cells hold their period the other way round.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Lays out the header, then the patterns, then the data. Records start at byte 48 and take 32
// bytes each, so 31 of them end at 48 + 992 = 1040, where the 128 bytes of the order list begin.
// The layout is not checked: more than 31 records or 128 order entries would overwrite what
// follows.
std::vector<uint8_t> build_stm(const StmLayout& s) {
  std::vector<uint8_t> out(kv::STM_HEADER_BYTES, 0);
  std::memcpy(out.data(), s.name.data(), std::min<size_t>(20, s.name.size()));
  // Follows directly on the 20 name bytes, so a name of full length has no zero after it.
  std::memcpy(out.data() + 20, "!Scream!\x1a\x02\x02\x15", 12);
  out[32] = 0x60;
  out[33] = s.pattern_count;
  out[34] = 64;
  for (size_t i = 0; i < s.records.size(); ++i) {
    const StmRecord& r = s.records[i];
    uint8_t* p = out.data() + 48 + 32 * i;
    std::memcpy(p, r.name.data(), std::min<size_t>(13, r.name.size()));
    put16(p + 14, r.paragraph);
    put16(p + 16, r.length);
    put16(p + 18, r.loop_start);
    put16(p + 20, r.loop_end);
    p[22] = r.volume;
    put16(p + 24, 8448);
  }
  // The whole list is filled with the end mark first and the order laid over it; a shorter order
  // is thus closed, and one of 128 entries has no mark at all.
  std::memset(out.data() + 1040, 99, 128);
  std::copy(s.order.begin(), s.order.end(), out.begin() + 1040);
  for (int p = 0; p < s.pattern_count; ++p) {
    if (p < static_cast<int>(s.patterns.size()))
      out.insert(out.end(), s.patterns[p].begin(), s.patterns[p].end());
    else
      out.insert(out.end(), 256, 0xFB);
  }
  out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

// A pattern stream: 4-byte cells and 1-byte empty cells, padded to 256 cells.
struct PatternStream {
  // Cells take one or four bytes, so the byte count does not give the cell number; cells counts
  // them separately.
  std::vector<uint8_t> bytes;
  int cells = 0;
  // Returns the number of the cell just added, which cell_at takes to find the same cell after the
  // read.
  int cell(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    bytes.insert(bytes.end(), {b0, b1, b2, b3});
    return cells++;
  }
  int empty(uint8_t code) {
    bytes.push_back(code);
    return cells++;
  }
  std::vector<uint8_t> finished() const {
    std::vector<uint8_t> b = bytes;
    // Padding cells take four bytes. Their volume bits, 1 in the second byte and 8 in the upper
    // half of the third, make 8 * 8 + 1 = 65, which is above 64 and so counts as none.
    for (int k = cells; k < 256; ++k) b.insert(b.end(), {0xFF, 0x01, 0x80, 0x00});  // no note, no volume
    return b;
  }
};

// Instrument byte and volume bits as a cell stores them.
uint8_t b1_of(int instrument, int volume) { return static_cast<uint8_t>(instrument * 8 + (volume & 7)); }
// The volume is split over two bytes: 40 is 5 * 8 + 0, so this gives 0x50 plus the command, and
// b1_of adds the low bits 0 to the instrument. 65 gives 0x80 and 1, meaning no volume.
uint8_t b2_of(int volume, int command) { return static_cast<uint8_t>((volume >> 3) << 4 | command); }

// Four tracks to a row: k = 5 is row 1, track 1. The pattern must be allocated, as the pointer is
// not checked.
std::array<uint8_t, 4> cell_at(uint8_t pattern, int k) {
  const kv::Cell& c = kv::pattern_data(pattern)->cells[k / 4][k % 4];
  return {c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]};
}

// Joins both blocks into one run of bytes, sized by the length in the slot. An empty slot gives an
// empty vector, so tests that care about the difference check allocated as well.
std::vector<uint8_t> sample_bytes(uint8_t s) {
  const kv::SampleSlot& slot = kv::the_module.samples[s];
  std::vector<uint8_t> v;
  if (!slot.allocated) return v;
  v.assign(slot.block1, slot.block1 + kv::first_block_bytes(s));
  if (slot.block2) v.insert(v.end(), slot.block2, slot.block2 + kv::second_block_bytes(s));
  return v;
}

// Neighbouring bytes differ, so data read from a wrong offset show up; values wrap after 255.
std::vector<uint8_t> ramp(size_t n, uint8_t start) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
  return v;
}

class StmFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path instruments;

  void SetUp() override {
    // DOS state is shared by the whole process, so it is reset before and after a test, along with
    // the budget and the instruments directory.
    kv::dos_reset();
    kv::set_far_heap_budget(64ull << 20);
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
    instruments = dir / "ins";
    std::filesystem::create_directory(instruments);
    std::snprintf(kv::stm_instruments_directory, sizeof kv::stm_instruments_directory, "%s",
                  instruments.c_str());  // without the closing "/": the reader adds it
  }
  void TearDown() override {
    kv::module_shutdown();
    kv::set_far_heap_budget(64ull << 20);
    kv::stm_instruments_directory[0] = 0;
    kv::dos_reset();
  }

  ModResult read(const std::vector<uint8_t>& bytes, bool song_only = false) {
    // The name is for show: the reader gets just a handle, and song_only tells it where the
    // samples come from.
    const std::filesystem::path p = dir / (song_only ? "song.sts" : "song.stm");
    kvtest::write_bytes(p, bytes);
    return read_path(p, song_only);
  }
  static ModResult read_path(const std::filesystem::path& p, bool song_only) {
    // Each read starts from an empty module, so nothing left by an earlier read in the same test
    // can make the checks pass.
    kv::new_module();
    const kv::DosHandle h = kv::dos_open_read_only(p.c_str());
    EXPECT_NE(h, kv::DOS_NO_HANDLE);
    const ModResult r = kv::read_stm_data(h, song_only);
    // The reader owns the handle once it is passed, also when it fails, so closing it again must
    // fail. A caller that closes it too could hit a file opened since.
    EXPECT_FALSE(kv::dos_close(h)) << "the reader closes the file";
    return r;
  }
  void instrument(const std::string& name, const std::vector<uint8_t>& bytes) {
    kvtest::write_bytes(instruments / name, bytes);
  }

  // What every read leaves, whatever the file held.
  static void expect_sound_module(const std::string& what) {
    // The rules the player and the saver can count on after a read: a song of at least one
    // position, memory for each pattern counted, no position naming a pattern outside the count,
    // and loops that end inside the sample. The ASSERTs leave this function alone, so the caller
    // goes on.
    SCOPED_TRACE(what);
    const kv::Module& m = kv::the_module;
    ASSERT_GE(m.song_length, 1);
    ASSERT_LE(m.song_length, kv::MAX_SONG_LENGTH);
    ASSERT_GE(m.pattern_count, 1);
    ASSERT_LE(m.pattern_count, kv::MAX_PATTERNS);
    for (int p = 0; p < m.pattern_count; ++p) EXPECT_NE(kv::pattern_data(static_cast<uint8_t>(p)), nullptr);
    for (int i = 0; i < m.song_length; ++i) EXPECT_LT(m.sequence[i], m.pattern_count);
    for (int s = 0; s < kv::SAMPLE_COUNT; ++s) {
      const kv::SampleSlot& slot = m.samples[s];
      EXPECT_LE(slot.volume, 64);
      EXPECT_EQ(slot.finetune, 0);
      // A missing instrument's slot has no loop at all.
      EXPECT_GE(slot.loop_length, slot.length || slot.loop_start ? 1 : 0);
      // Empty slots are left out: a loop length of 1 with length 0 is allowed there and would
      // break the first check.
      if (slot.length) {
        EXPECT_LE(uint32_t{slot.loop_start} + slot.loop_length, slot.length);
        EXPECT_TRUE(slot.allocated);
      }
    }
  }
};

// ---- Pattern cells ------------------------------------------------------

TEST_F(StmFileTest, CellsBecomeModCellsWithTheirCommands) {
  // The bytes b0 to b3 are the stored cell, expected the MOD cell. In the first case 0x20 is
  // octave 2, note 0, whose period 428 is 0x01AC; instrument 3 and command C make 0x3C, and the
  // volume 40 becomes the parameter. A cell has room for one command, so a volume survives only
  // where no other command takes that place.
  struct Case {
    const char* what;
    uint8_t b0, b1, b2, b3;
    std::array<uint8_t, 4> expected;
  };
  const Case cases[] = {
      {"C-2, instrument 3, volume 40: set volume", 0x20, b1_of(3, 40), b2_of(40, 0), 0, {0x01, 0xAC, 0x3C, 40}},
      {"a note without volume keeps no command", 0x20, b1_of(3, 65), b2_of(65, 0), 0, {0x01, 0xAC, 0x30, 0}},
      {"instrument 17 goes to both nibbles", 0x30, b1_of(17, 65), b2_of(65, 0), 0, {0x10, 0xD6, 0x10, 0}},
      {"no note loses the instrument", 0xFF, b1_of(5, 65), b2_of(65, 0), 0, {0, 0, 0, 0}},
      {"0xFE is no note either", 0xFE, b1_of(5, 20), b2_of(20, 0), 0, {0, 0, 0x0C, 20}},
      {"volume 0 without a command writes nothing", 0xFF, b1_of(0, 0), b2_of(0, 0), 0, {0, 0, 0, 0}},
      {"octave 8 is beyond the table: no note", 0x85, b1_of(2, 10), b2_of(10, 0), 0, {0, 0, 0x0C, 10}},
      {"A60: speed 6", 0xFF, b1_of(0, 65), b2_of(65, 1), 0x60, {0, 0, 0x0F, 6}},
      {"A05: no speed, the volume takes its place", 0xFF, b1_of(0, 32), b2_of(32, 1), 0x05, {0, 0, 0x0C, 32}},
      {"A05 without volume: nothing", 0xFF, b1_of(0, 65), b2_of(65, 1), 0x05, {0, 0, 0, 0}},
      {"B: position jump", 0xFF, b1_of(0, 65), b2_of(65, 2), 0x03, {0, 0, 0x0B, 3}},
      {"C: pattern break", 0xFF, b1_of(0, 65), b2_of(65, 3), 0x00, {0, 0, 0x0D, 0}},
      {"D: volume slide", 0xFF, b1_of(0, 65), b2_of(65, 4), 0x0F, {0, 0, 0x0A, 0x0F}},
      {"E: slide down", 0xFF, b1_of(0, 65), b2_of(65, 5), 0x10, {0, 0, 0x02, 0x10}},
      {"F: slide up", 0xFF, b1_of(0, 65), b2_of(65, 6), 0x11, {0, 0, 0x01, 0x11}},
      {"G: tone portamento", 0x20, b1_of(1, 65), b2_of(65, 7), 0x08, {0x01, 0xAC, 0x13, 0x08}},
      {"H: vibrato", 0xFF, b1_of(0, 65), b2_of(65, 8), 0x48, {0, 0, 0x04, 0x48}},
      {"I: tremor becomes tremolo", 0xFF, b1_of(0, 65), b2_of(65, 9), 0x22, {0, 0, 0x07, 0x22}},
      {"J: arpeggio is MOD's command 0", 0xFF, b1_of(0, 64), b2_of(64, 10), 0x37, {0, 0, 0, 0x37}},
      {"J00 with volume 64: the command bits are no volume", 0xFF, b1_of(0, 64), b2_of(64, 10), 0,
       {0, 0, 0x0C, 64}},
      {"a command drops the volume", 0x20, b1_of(1, 30), b2_of(30, 8), 0x11, {0x01, 0xAC, 0x14, 0x11}},
  };
  PatternStream stream;
  std::vector<int> at;
  std::vector<int> empties;
  // All three one-byte codes are taken in turn, since each must advance by one byte; reading one
  // as a four-byte cell would shift everything after it.
  const uint8_t empty_codes[] = {0xFB, 0xFC, 0xFD};
  int n = 0;
  for (const Case& c : cases) {
    at.push_back(stream.cell(c.b0, c.b1, c.b2, c.b3));
    // A one-byte empty cell between cases: the next cell starts right after it.
    empties.push_back(stream.empty(empty_codes[n++ % 3]));
  }
  StmLayout layout;
  layout.patterns = {stream.finished()};
  ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(cell_at(0, at[i]), cases[i].expected);
    // The empties are checked as well, so a command spilling over into the next cell is seen.
    EXPECT_EQ(cell_at(0, empties[i]), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  }
  // Cell k lies at row k / 4, track k % 4.
  EXPECT_EQ(kv::pattern_data(0)->cells[0][0].bytes[3], 40);
  // Cases lie at even cell numbers because of the empties between them: the second at k = 2, row
  // 0, track 2, and the third at k = 4, row 1, track 0.
  EXPECT_EQ(kv::pattern_data(0)->cells[0][2].bytes[1], 0xAC);
  EXPECT_EQ(kv::pattern_data(0)->cells[1][0].bytes[0], 0x10);
}

TEST_F(StmFileTest, CellsPastTheEndOfTheFileStayEmpty) {
  PatternStream stream;
  stream.cell(0x20, b1_of(1, 65), b2_of(65, 0), 0);
  stream.cell(0x30, b1_of(2, 65), b2_of(65, 0), 0);
  StmLayout layout;
  layout.pattern_count = 2;
  layout.order = {0, 1};
  // The raw bytes are used instead of finished(), so that pattern 0 really breaks off after two
  // and a half cells.
  std::vector<uint8_t> cut = stream.bytes;
  cut.insert(cut.end(), {0x20, 0x08});  // half of a third cell, then the file ends
  layout.patterns = {cut};
  std::vector<uint8_t> bytes = build_stm(layout);
  // Drops the 256 one-byte cells that build_stm put in for pattern 1, which leaves the half cell
  // as the end of the file.
  bytes.resize(bytes.size() - 256);  // no pattern 1
  ASSERT_EQ(read(bytes), ModResult::OK);
  EXPECT_EQ(cell_at(0, 1)[1], 0xD6);
  // Not C-0 notes made of zeros.
  for (int k = 2; k < 256; ++k) ASSERT_EQ(cell_at(0, k), (std::array<uint8_t, 4>{0, 0, 0, 0})) << k;
  // The count comes from the header and order list, so pattern 1 exists and is empty although the
  // file has no byte of it.
  EXPECT_EQ(kv::the_module.pattern_count, 2);
  EXPECT_EQ(kv::stm_read_notes.truncated, 1);
  expect_sound_module("cut in a pattern");
}

// ---- Instrument records and sample data -------------------------------

TEST_F(StmFileTest, InstrumentRecordsBecomeSampleSlots) {
  struct Case {
    const char* what;
    StmRecord record;
    // In words, half of the record's byte values: 1000 bytes with a loop from 200 to 800 give
    // length 500, start 100 and loop length 300. A loop end of 4000 is first cut to the sample's
    // 1000 bytes, which leaves (1000 - 200) / 2 = 400. No loop is written as start 0, length 1.
    uint16_t length, loop_start, loop_length;
    uint8_t volume;
  };
  const Case cases[] = {
      {"no loop: loop end 0xFFFF", {"plain.smp", 1000, 0, 0xFFFF, 64}, 500, 0, 1, 64},
      {"a loop", {"loop.smp", 1000, 200, 800, 40}, 500, 100, 300, 40},
      {"a loop past the end ends with the sample", {"long.smp", 1000, 200, 4000, 64}, 500, 100, 400, 64},
      {"a loop ending before its start is none", {"back.smp", 1000, 800, 200, 64}, 500, 0, 1, 64},
      {"no loop with a loop start", {"start.smp", 1000, 400, 0xFFFF, 64}, 500, 0, 1, 64},
      {"a volume above 64", {"loud.smp", 100, 0, 0xFFFF, 200}, 50, 0, 1, 64},
      {"an odd length loses its last byte", {"odd.smp", 101, 0, 0xFFFF, 1}, 50, 0, 1, 1},
      {"twelve characters, no end mark", {"abcdefgh.ijkXYZ", 2, 0, 0xFFFF, 64}, 1, 0, 1, 64},
      {"an empty record", {"", 0, 0, 0xFFFF, 0}, 0, 0, 1, 0},
  };
  StmLayout layout;
  for (const Case& c : cases) layout.records.push_back(c.record);
  // The layout has no sample data, yet the read is OK: the records stand on their own, and missing
  // data are no error.
  ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
  for (size_t s = 0; s < std::size(cases); ++s) {
    SCOPED_TRACE(cases[s].what);
    const kv::SampleSlot& slot = kv::the_module.samples[s];
    EXPECT_EQ(slot.length, cases[s].length);
    EXPECT_EQ(slot.loop_start, cases[s].loop_start);
    EXPECT_EQ(slot.loop_length, cases[s].loop_length);
    EXPECT_EQ(slot.volume, cases[s].volume);
    EXPECT_EQ(slot.finetune, 0);
  }
  EXPECT_STREQ(kv::the_module.samples[0].name, "plain.smp");
  // The name fills all 12 places and goes on after them, so the reader has to set the end itself.
  EXPECT_STREQ(kv::the_module.samples[7].name, "abcdefgh.ijk");
  EXPECT_STREQ(kv::the_module.song_name, "stm song");
  expect_sound_module("records");
}

TEST_F(StmFileTest, ModuleSampleDataFollowThePatternsAsStored) {
  // Samples 0 and 2 hold data, 1 is empty; no paragraph fields: back to back.
  StmLayout layout;
  layout.pattern_count = 2;
  layout.order = {1, 0};
  layout.records = {{"a", 6}, {"", 0}, {"c", 4}};
  // Bytes on both sides of 0x80 show a changed sign at once: 0x01 would turn into 0x81.
  const std::vector<uint8_t> a = {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x10};
  const std::vector<uint8_t> c = {0x20, 0x30, 0x40, 0x50};
  layout.data = a;
  layout.data.insert(layout.data.end(), c.begin(), c.end());
  ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
  EXPECT_EQ(sample_bytes(0), a);  // signed as stored: no sign change
  // A record of length 0 takes no memory and no bytes from the file, so the data of "c" follow
  // directly on those of "a".
  EXPECT_FALSE(kv::the_module.samples[1].allocated);
  EXPECT_EQ(sample_bytes(2), c);
  EXPECT_EQ(kv::stm_read_notes.truncated, 0);
}

TEST_F(StmFileTest, ModuleSamplesStartWhereTheirParagraphSays) {
  // Each sample padded to 16 bytes, as trackers write them.
  StmLayout layout;
  // The first 16-byte unit after the header and the one pattern of 256 one-byte cells.
  const uint16_t first = (kv::STM_HEADER_BYTES + 256) / 16;
  const std::vector<uint8_t> a = ramp(10, 1), b = ramp(8, 100);
  // The 10 bytes of "a" are padded to 16, so "b" starts one unit later; read back to back it would
  // begin 6 bytes too early.
  layout.records = {{"a", 10, 0, 0xFFFF, 64, first}, {"b", 8, 0, 0xFFFF, 64, static_cast<uint16_t>(first + 1)}};
  layout.data = a;
  // The padding has a value found in neither sample, so reading it by mistake cannot pass.
  layout.data.resize(16, 0xEE);
  layout.data.insert(layout.data.end(), b.begin(), b.end());
  ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
  EXPECT_EQ(sample_bytes(0), a);
  EXPECT_EQ(sample_bytes(1), b);

  // A paragraph inside the patterns or past the end is no place: back to back.
  layout.records[0].paragraph = 1;
  // 0xFFFF * 16 = 1048560 lies far past the end, while paragraph 1 is byte 16, ahead of any sample
  // data. The reader has to check both sides before it trusts the field.
  layout.records[1].paragraph = 0xFFFF;
  // The padding is left out this time, because the fallback takes samples one straight after the
  // other.
  layout.data = a;
  layout.data.insert(layout.data.end(), b.begin(), b.end());
  ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
  EXPECT_EQ(sample_bytes(0), a);
  EXPECT_EQ(sample_bytes(1), b);
}

TEST_F(StmFileTest, SampleDataTheFileLacksAreSilence) {
  StmLayout layout;
  layout.records = {{"a", 8}, {"b", 8}};
  // Five of the 16 bytes the records ask for: "a" is cut in the middle and "b" has nothing, which
  // are two different ways to run short.
  layout.data = {1, 2, 3, 4, 5};
  ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
  EXPECT_EQ(sample_bytes(0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  // The length from the record is kept and the block filled with zeros, so no old heap bytes can
  // be heard.
  EXPECT_EQ(sample_bytes(1), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(kv::stm_read_notes.truncated, 1);
  expect_sound_module("cut in the samples");
}

// ---- Order list and patterns --------------------------------------------

TEST_F(StmFileTest, OrderListGivesTheSequence) {
  struct Case {
    const char* what;
    uint8_t pattern_count;
    std::vector<uint8_t> order;
    std::vector<uint8_t> sequence;
    // The larger of the stored count and the highest pattern played plus one: two stored patterns
    // with the order 0, 5, 1 give 6.
    uint8_t patterns;
  };
  const Case cases[] = {
      {"ends at 99", 3, {2, 0, 1, 1, 99, 0, 1}, {2, 0, 1, 1}, 3},
      {"ends at 255 too", 2, {1, 0, 255, 0}, {1, 0}, 2},
      {"nothing before the end: one position", 1, {99}, {0}, 1},
      {"no end mark: 128 positions", 1, std::vector<uint8_t>(128, 0), std::vector<uint8_t>(128, 0), 1},
      {"a pattern the file lacks is empty", 2, {0, 5, 1}, {0, 5, 1}, 6},
      {"no patterns at all", 0, {99}, {0}, 1},
      {"patterns the song does not play are kept", 4, {0}, {0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StmLayout layout;
    layout.pattern_count = c.pattern_count;
    layout.order = c.order;
    ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
    const kv::Module& m = kv::the_module;
    // Stops the case on a wrong length, since the next line builds a vector from that many
    // entries.
    ASSERT_EQ(m.song_length, c.sequence.size());
    EXPECT_EQ(std::vector<uint8_t>(m.sequence, m.sequence + m.song_length), c.sequence);
    EXPECT_EQ(m.pattern_count, c.patterns);
    expect_sound_module(c.what);
    // Patterns the order list names but the file does not hold must be there and empty; with no
    // stored patterns, that is pattern 0.
    for (int p = c.pattern_count; p < m.pattern_count; ++p)
      for (int k = 0; k < 256; ++k) ASSERT_EQ(cell_at(static_cast<uint8_t>(p), k)[2], 0);
  }
  // The count itself is 0 when the end mark comes first. It is the reader that turns this into one
  // position, so other callers have to deal with 0.
  EXPECT_EQ(kv::stm_song_length({99}), 0);
}

TEST_F(StmFileTest, PatternsBeyond128AreSkippedAndTheSamplesStillFound) {
  StmLayout layout;
  layout.pattern_count = 200;
  // 127 is the highest pattern a module can keep here, so the order list stays valid although 200
  // are stored.
  layout.order = {0, 127};
  PatternStream last;
  last.cell(0x20, b1_of(1, 65), b2_of(65, 0), 0);
  layout.patterns.resize(200);
  // One-byte cells make the usual pattern 256 bytes long.
  for (auto& p : layout.patterns) p.assign(256, 0xFC);
  layout.patterns[127] = last.finished();
  PatternStream beyond;
  beyond.cell(0x30, b1_of(1, 65), b2_of(65, 0), 0);
  // This one is all four-byte cells, 256 * 4 = 1024 bytes. The reader must walk through the cells
  // of a pattern it throws away; skipping a fixed 256 bytes would miss the samples by 768.
  layout.patterns[150] = beyond.finished();
  layout.records = {{"a", 4}};
  layout.data = {9, 8, 7, 6};
  ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
  // The notes keep the number in the file, the module the number it holds, so a caller can tell
  // that patterns were dropped.
  EXPECT_EQ(kv::stm_read_notes.stored_pattern_count, 200);
  EXPECT_EQ(kv::the_module.pattern_count, 128);
  EXPECT_EQ(cell_at(127, 0)[1], 0xAC);
  EXPECT_EQ(sample_bytes(0), (std::vector<uint8_t>{9, 8, 7, 6}));
  expect_sound_module("200 patterns");
}

TEST_F(StmFileTest, AReadModuleSavesAsAModThatReadsTheSame) {
  StmLayout layout;
  layout.pattern_count = 2;
  layout.order = {1, 0, 1};
  PatternStream a, b;
  a.cell(0x20, b1_of(1, 40), b2_of(40, 0), 0);
  a.cell(0xFF, b1_of(0, 65), b2_of(65, 1), 0x50);  // speed 5
  b.cell(0x31, b1_of(2, 65), b2_of(65, 8), 0x48);  // vibrato
  b.empty(0xFB);
  b.cell(0xFF, b1_of(0, 65), b2_of(65, 3), 0x00);  // break
  layout.patterns = {a.finished(), b.finished()};
  layout.records = {{"one.smp", 200, 50, 150, 40}, {"two.smp", 64, 0, 0xFFFF, 64}};
  // 264 bytes are the 200 and 64 of the two records, back to back.
  layout.data = ramp(264, 3);
  ASSERT_EQ(read(build_stm(layout)), ModResult::OK);
  // This copies the record with its pointers, not the blocks they point to. The pattern and sample
  // bytes are therefore copied too, before loading the saved file replaces them.
  const kv::Module before = kv::the_module;
  std::vector<std::vector<uint8_t>> patterns, samples;
  for (uint8_t p = 0; p < before.pattern_count; ++p) {
    // The 64 x 4 cells of 4 bytes lie without gaps, so the whole pattern can be taken as 1024
    // bytes from its first one.
    const auto* cells = &kv::pattern_data(p)->cells[0][0].bytes[0];
    patterns.emplace_back(cells, cells + 1024);
  }
  for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) samples.push_back(sample_bytes(s));
  const uint16_t time = kv::playing_time();

  const std::string out = (dir / "saved.mod").string();
  ASSERT_EQ(kv::save_mod_file(out.c_str()), ModResult::OK);
  ASSERT_EQ(kv::load_mod_file(out.c_str()), ModResult::OK);
  const kv::Module& m = kv::the_module;
  EXPECT_STREQ(m.song_name, before.song_name);
  ASSERT_EQ(m.song_length, before.song_length);
  EXPECT_TRUE(std::equal(m.sequence, m.sequence + m.song_length, before.sequence));
  ASSERT_EQ(m.pattern_count, before.pattern_count);
  for (uint8_t p = 0; p < m.pattern_count; ++p) {
    const auto* cells = &kv::pattern_data(p)->cells[0][0].bytes[0];
    EXPECT_EQ(std::vector<uint8_t>(cells, cells + 1024), patterns[p]) << int{p};
  }
  // Just these two slots have records in the layout; the sample bytes are compared for all slots
  // below.
  for (uint8_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(int{s});
    EXPECT_STREQ(m.samples[s].name, before.samples[s].name);
    EXPECT_EQ(m.samples[s].volume, before.samples[s].volume);
    EXPECT_EQ(m.samples[s].loop_start, before.samples[s].loop_start);
    EXPECT_EQ(m.samples[s].loop_length, before.samples[s].loop_length);
  }
  for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) EXPECT_EQ(sample_bytes(s), samples[s]) << int{s};
  // Checks sequence, speed and break together: a command changed on the way through the file would
  // most likely move the time.
  EXPECT_EQ(kv::playing_time(), time);
  EXPECT_EQ(m.creator_code, kv::CREATOR_KORVELIN);
}

// ---- Damaged and hostile files ------------------------------------------

TEST_F(StmFileTest, EveryCutOfAFileReadsSafely) {
  StmLayout layout;
  layout.pattern_count = 2;
  layout.order = {0, 1, 0};
  PatternStream p;
  // Mixes notes, three instruments, a volume and commands 0 to 9, with one-byte cells between, so
  // cuts fall at different places inside cells.
  for (int k = 0; k < 40; ++k) {
    p.cell(static_cast<uint8_t>(0x20 + k % 12), b1_of(1 + k % 3, 30), b2_of(30, k % 10), static_cast<uint8_t>(k));
    p.empty(0xFD);
  }
  layout.patterns = {p.finished(), p.finished()};
  layout.records = {{"a", 64, 8, 40, 64}, {"b", 30}};
  layout.data = ramp(94, 0);
  const std::vector<uint8_t> whole = build_stm(layout);
  // Steps of 13 through the header and 7 after it are no multiples of the 4-byte cells or 32-byte
  // records, so the cuts drift over the field borders. They may step over the full size, which is
  // why the whole file is read again after the loop.
  for (size_t cut = 0; cut <= whole.size(); cut += cut < 1200 ? 13 : 7) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    ASSERT_EQ(read(bytes), ModResult::OK) << cut;
    expect_sound_module("cut at " + std::to_string(cut));
    // Even one missing byte must be noted, also when it is just the tail of the last sample.
    EXPECT_EQ(kv::stm_read_notes.truncated, cut < whole.size() ? 1 : 0) << cut;
  }
  ASSERT_EQ(read(whole), ModResult::OK);
  EXPECT_EQ(kv::stm_read_notes.truncated, 0);
  // A file shorter than its header: an empty song, its order list read as ended.
  ASSERT_EQ(read(std::vector<uint8_t>(100, 0)), ModResult::OK);
  // The bytes the header lacks must not pass for order entries of 0, which would make a song of
  // 128 positions.
  EXPECT_EQ(kv::the_module.song_length, 1);
  EXPECT_EQ(kv::the_module.pattern_count, 1);
}

TEST_F(StmFileTest, HeaderCutInsideTheRecordsLoadsAsSilence) {
  // Large instruments named in a header that ends inside the records, no
  // patterns, and a foreign tracker mark: nothing to read but silence.
  StmLayout layout;
  layout.pattern_count = 0;
  // The largest length is 19000 + 97 * 30 = 21910 bytes, which fits in 16 bits.
  for (int i = 0; i < 31; ++i) layout.records.push_back({"ins", static_cast<uint16_t>(19000 + 97 * i), 0, 0xFFFF, 64});
  std::vector<uint8_t> bytes = build_stm(layout);
  std::memcpy(bytes.data() + 20, "PCSTV1.0", 8);
  // 720 - 48 = 672 bytes hold 21 records of 32; the last ten records and the whole order list are
  // gone.
  bytes.resize(720);
  ASSERT_EQ(read(bytes), ModResult::OK);
  expect_sound_module("cut records");
  EXPECT_EQ(kv::stm_read_notes.truncated, 1);
  for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const auto data = sample_bytes(s);
    // An empty slot passes as well, since all_of is true for no bytes; what counts is that nothing
    // but zeros can be heard.
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; })) << int{s};
  }
}

TEST_F(StmFileTest, HostileCorpusFileLoadsAsSilence) {
  KV_REQUIRE_CORPUS();
  ASSERT_EQ(read_path(kvtest::corpus("broken/load_stm_patterns_bound.stm"), false), ModResult::OK);
  expect_sound_module("hostile");
  EXPECT_EQ(kv::stm_read_notes.truncated, 1);
  // The file holds no sample data at all.
  for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const auto data = sample_bytes(s);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; })) << int{s};
  }
}

TEST_F(StmFileTest, CorpusModulesLoad) {
  KV_REQUIRE_CORPUS();
  for (const auto& p : kvtest::corpus_files("stm")) {
    // The directory also holds songs, which keep no sample data and are read in another way.
    if (p.extension() != ".stm") continue;
    SCOPED_TRACE(p.filename().string());
    ASSERT_EQ(read_path(p, false), ModResult::OK);
    expect_sound_module(p.filename().string());
    // Files that are whole must not be called cut, or the note would mean nothing to the user.
    EXPECT_EQ(kv::stm_read_notes.truncated, 0);
  }
  // A real module: its samples are padded to paragraphs, its order list
  // names a pattern the file does not hold.
  const auto path = kvtest::corpus("stm/jimmy.stm");
  ASSERT_EQ(read_path(path, false), ModResult::OK);
  const kv::Module& m = kv::the_module;
  EXPECT_STREQ(m.song_name, "jimmy");
  EXPECT_EQ(m.song_length, 17);
  EXPECT_EQ(m.pattern_count, 9);
  // The last of the 17 positions plays pattern 8, which is why the count is 9.
  EXPECT_EQ(m.sequence[16], 8);
  const auto file = kvtest::read_bytes(path);
  const auto alchighh = sample_bytes(1);
  // Stops here on a wrong size, so the comparison below covers exactly the bytes expected from the
  // file.
  ASSERT_EQ(alchighh.size(), 2006u);
  // Byte 18432 is 1152 * 16, a paragraph start, and the data are compared as they are, without a
  // sign change.
  EXPECT_TRUE(std::equal(alchighh.begin(), alchighh.end(), file.begin() + 18432));
  EXPECT_EQ(m.samples[4].loop_start, 357);
  EXPECT_EQ(m.samples[4].loop_length, 2445 - 357);
}

TEST_F(StmFileTest, RunningOutOfMemoryGivesANewModule) {
  StmLayout layout;
  layout.records = {{"big", 60000}};
  layout.data = std::vector<uint8_t>(60000, 3);
  const auto bytes = build_stm(layout);
  // The memory start-up holds, so that the budget below leaves 20000 bytes more and no others.
  const uint64_t used = (64ull << 20) - kv::far_free_size();
  kv::set_far_heap_budget(used + 20000);  // the pattern fits, the sample does not
  ASSERT_EQ(read(bytes), ModResult::NO_MEMORY);
  // A failed read must not leave half a module: the song name, slot and pattern count are those of
  // new_module.
  EXPECT_STREQ(kv::the_module.song_name, "noname");
  EXPECT_EQ(kv::the_module.samples[0].length, 0);
  EXPECT_EQ(kv::the_module.pattern_count, 1);

  // A song closes the instrument file it had open: handles are taken lowest
  // first, so the next open gets the same one as before the read.
  instrument("big", std::vector<uint8_t>(60000, 0x80));
  // Opened and closed just to learn which handle is the lowest free one; a handle lost in the read
  // would push the later open to a higher number.
  const kv::DosHandle before = kv::dos_open_read_only((instruments / "big").c_str());
  kv::dos_close(before);
  // As a song, the data come from the 60000-byte instrument file, so memory runs out while a
  // second file is in use.
  ASSERT_EQ(read(bytes, true), ModResult::NO_MEMORY);
  const kv::DosHandle after = kv::dos_open_read_only((instruments / "big").c_str());
  EXPECT_EQ(after, before);
  kv::dos_close(after);
}

// ---- Songs and their instruments ----------------------------------------

TEST_F(StmFileTest, SongInstrumentsComeFromTheirDirectoryByName) {
  StmLayout layout;
  // The second name is in capitals and the third file is too short; the empty record has length 0
  // and so is not looked for.
  layout.records = {{"bass.jv", 6, 0, 4, 50}, {"DRUM.JV", 4}, {"short.jv", 8}, {"", 0}, {"snare.jv", 4}};
  layout.data = std::vector<uint8_t>(100, 0x55);  // a song's own tail is never sample data
  instrument("bass.jv", {0x80, 0x00, 0xFF, 0x7F, 0x90, 0x10, 0xAA, 0xAA});  // more than the record says
  instrument("drum.jv", {0x81, 0x82, 0x83, 0x84});  // the name in another case
  instrument("short.jv", {0x80, 0x90, 0xA0});       // fewer bytes than the record says
  instrument("Snare.jv", {1, 2, 3, 4});
  instrument("snare.jv", {5, 6, 7, 8});  // the exact name wins
  ASSERT_EQ(read(build_stm(layout), true), ModResult::OK);
  EXPECT_EQ(kv::stm_read_notes.missing_count, 0);
  // Instrument files hold unsigned data.
  EXPECT_EQ(sample_bytes(0), (std::vector<uint8_t>{0x00, 0x80, 0x7F, 0xFF, 0x10, 0x90}));
  // The loop runs from byte 0 to 4, which is 2 words, and the sample takes 6 of the 8 bytes in its
  // file.
  EXPECT_EQ(kv::the_module.samples[0].loop_length, 2);
  EXPECT_EQ(kv::the_module.samples[0].volume, 50);
  EXPECT_EQ(sample_bytes(1), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}));
  // What the file lacks is silence, not a flipped zero.
  EXPECT_EQ(sample_bytes(2), (std::vector<uint8_t>{0x00, 0x10, 0x20, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(kv::the_module.samples[3].allocated);
  // 5 to 8 with the top bit flipped. Had "Snare.jv" been taken, the bytes would be 0x81 to 0x84.
  EXPECT_EQ(sample_bytes(4), (std::vector<uint8_t>{0x85, 0x86, 0x87, 0x88}));
  expect_sound_module("song");

  // The directory may also be given with its "/".
  std::snprintf(kv::stm_instruments_directory, sizeof kv::stm_instruments_directory, "%s/", instruments.c_str());
  // Given with its "/" this time; a reader that adds a second one or needs none must find the same
  // files.
  ASSERT_EQ(read(build_stm(layout), true), ModResult::OK);
  EXPECT_EQ(kv::stm_read_notes.missing_count, 0);
}

// A name in another case can be matched only by going through the directory, and that search must
// pass over entries that cannot be opened instead of stopping at them.
TEST_F(StmFileTest, BrokenLinksBesideTheInstrumentsHideNone) {
  kvtest::make_broken_links(instruments);
  instrument("bass.jv", {0x80, 0x81, 0x82, 0x83});
  instrument("drum.jv", {0x84, 0x85, 0x86, 0x87});
  StmLayout layout;
  layout.records = {{"bass.jv", 4}, {"DRUM.JV", 4}, {"gone.mod", 4}, {"loop.mod", 4}};
  ASSERT_EQ(read(build_stm(layout), true), ModResult::OK);
  const kv::StmReadNotes& n = kv::stm_read_notes;
  // The list holds slot numbers from 0, in the order of the records.
  EXPECT_EQ(std::vector<uint8_t>(n.missing, n.missing + n.missing_count), (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(sample_bytes(0), (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x03}));
  EXPECT_EQ(sample_bytes(1), (std::vector<uint8_t>{0x04, 0x05, 0x06, 0x07}));
}

TEST_F(StmFileTest, MissingAndForbiddenInstrumentsAreListedAndLeftEmpty) {
  // Files outside the instruments directory that a name could reach.
  kvtest::write_bytes(dir / "secret.jv", {1, 2, 3, 4});
  std::filesystem::create_directory(instruments / "sub");
  kvtest::write_bytes(instruments / "sub" / "deep.jv", {1, 2, 3, 4});
  // A directory whose name matches a record exactly: finding the name is not enough, it must be a
  // file.
  std::filesystem::create_directory(instruments / "folder.jv");
  instrument("here.jv", {0x80, 0x80, 0x80, 0x80});
  StmLayout layout;
  // All seven ask for 4 bytes, so even the empty name counts as missing here; in a record of
  // length 0 it would not.
  layout.records = {{"../secret.jv", 4}, {"here.jv", 4}, {"sub/deep.jv", 4}, {"gone.jv", 4},
                    {"folder.jv", 4},    {"..", 4},       {"", 4}};
  ASSERT_EQ(read(build_stm(layout), true), ModResult::OK);
  const kv::StmReadNotes& n = kv::stm_read_notes;
  ASSERT_EQ(n.missing_count, 6);
  // Slot 1 is absent from the list: refused names before and after it do not stop the search for
  // the rest.
  EXPECT_EQ(std::vector<uint8_t>(n.missing, n.missing + n.missing_count), (std::vector<uint8_t>{0, 2, 3, 4, 5, 6}));
  for (uint8_t s : {0, 2, 3, 4, 5, 6}) {
    EXPECT_EQ(kv::the_module.samples[s].length, 0) << int{s};
    EXPECT_FALSE(kv::the_module.samples[s].allocated) << int{s};
  }
  EXPECT_STREQ(kv::the_module.samples[0].name, "../secret.jv");  // the name stays to be shown
  // The file holds 0x80, the middle of unsigned data, which becomes 0 once the sign is flipped.
  EXPECT_EQ(sample_bytes(1), std::vector<uint8_t>(4, 0));
  expect_sound_module("missing instruments");

  // Any "/" or ".." is refused, even inside a name as in "x..y", while single dots are allowed,
  // also at the start.
  for (const char* bad : {"../x", "a/b", "..", "x..y", "/abs", ""}) EXPECT_FALSE(kv::stm_instrument_name_allowed(bad)) << bad;
  for (const char* good : {"bass.jv", ".hidden", "a.b.c"}) EXPECT_TRUE(kv::stm_instrument_name_allowed(good)) << good;
}

// Every loop in a saved file lies inside its sample.
void expect_loops_inside(const std::filesystem::path& saved) {
  // Reads the saved file with the test library's own reader, so the check does not lean on the
  // loader under test.
  const kvtest::PlainMod plain = kvtest::read_plain_mod(kvtest::read_bytes(saved));
  // Without complete records the loop below could pass on nothing.
  ASSERT_TRUE(plain.complete);
  for (size_t s = 0; s < plain.records.size(); ++s) {
    const kvtest::SampleRecord& r = plain.records[s];
    EXPECT_LE(uint32_t{r.loop_start} + r.loop_length, r.length) << s;
  }
}

TEST_F(StmFileTest, MissingInstrumentsLeaveSlotsWithoutALoop) {
  instrument("here.jv", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
  StmLayout layout;
  // The two missing instruments have loops in their records, so the test shows that these are
  // dropped along with the length. The present one loops from byte 2 to 6: start 1 and length 2 in
  // words.
  layout.records = {{"gone.jv", 100, 20, 80}, {"here.jv", 6, 2, 6}, {"lost.jv", 50, 0, 40}};
  ASSERT_EQ(read(build_stm(layout), true), ModResult::OK);
  ASSERT_EQ(kv::stm_read_notes.missing_count, 2);
  for (uint8_t s : {0, 2}) {
    const kv::SampleSlot& x = kv::the_module.samples[s];
    EXPECT_EQ(x.length, 0) << int{s};
    EXPECT_EQ(x.loop_start, 0) << int{s};
    // 0 and not the 1 that stands for no loop elsewhere: with a length of 0, a loop of 1 would end
    // past the sample once saved.
    EXPECT_EQ(x.loop_length, 0) << int{s};
  }
  EXPECT_EQ(kv::the_module.samples[1].loop_start, 1);
  EXPECT_EQ(kv::the_module.samples[1].loop_length, 2);
  expect_sound_module("missing");

  ASSERT_EQ(kv::save_mod_file((dir / "song.mod").c_str()), ModResult::OK);
  expect_loops_inside(dir / "song.mod");
  const kvtest::PlainMod plain = kvtest::read_plain_mod(kvtest::read_bytes(dir / "song.mod"));
  EXPECT_EQ(plain.records[0].loop_start, 0);
  // The saved record keeps the 0, so the rule holds in the file as well as in memory.
  EXPECT_EQ(plain.records[0].loop_length, 0);
  EXPECT_EQ(plain.records[1].loop_start, 1);
  EXPECT_EQ(plain.records[1].loop_length, 2);
}

TEST_F(StmFileTest, CorpusFileReadWithoutItsInstrumentsSavesNoLoopPastASample) {
  const auto path = kvtest::corpus("broken/load_stm_patterns_bound.stm");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file " << path << " absent";
  // A module file read as a song: its own sample data are ignored, and the instruments are looked
  // for in a directory that is empty.
  ASSERT_EQ(read_path(path, true), ModResult::OK);
  const kv::StmReadNotes& n = kv::stm_read_notes;
  for (uint8_t k = 0; k < n.missing_count; ++k) {
    const kv::SampleSlot& x = kv::the_module.samples[n.missing[k]];
    // None of the three can be negative, so their sum is 0 only if each of them is.
    EXPECT_EQ(x.length + x.loop_start + x.loop_length, 0) << int{n.missing[k]};
  }
  expect_sound_module("corpus song");
  ASSERT_EQ(kv::save_mod_file((dir / "bound.mod").c_str()), ModResult::OK);
  expect_loops_inside(dir / "bound.mod");
}

TEST_F(StmFileTest, CorpusSongWithoutItsInstrumentsLoadsWithoutThem) {
  KV_REQUIRE_CORPUS();
  ASSERT_EQ(read_path(kvtest::corpus("stm/fcslide1.sts"), true), ModResult::OK);
  const kv::StmReadNotes& n = kv::stm_read_notes;
  ASSERT_GT(n.missing_count, 0);
  EXPECT_EQ(n.missing[0], 0);
  EXPECT_STREQ(kv::the_module.samples[0].name, "cleanbas.jv");
  // The instruments directory of the test is empty, so no slot may claim a length, whether it was
  // named in the song or not.
  for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) EXPECT_EQ(kv::the_module.samples[s].length, 0) << int{s};
  expect_sound_module("fcslide1");
}

// ---- The "Info" window and the LOAD window -------------------------------

class StmWindowTest : public kvtest::DialogTest {
 protected:
  std::filesystem::path instruments;
  void SetUp() override {
    // Must run first: it sets up the temporary directory that the instruments directory is made
    // in.
    DialogTest::SetUp();
    instruments = dir / "ins";
    std::filesystem::create_directory(instruments);
    std::snprintf(kv::stm_instruments_directory, sizeof kv::stm_instruments_directory, "%s/",
                  instruments.c_str());
  }
  void TearDown() override {
    kv::stm_instruments_directory[0] = 0;
    DialogTest::TearDown();
  }
  // Songs carry no sample data, so the layout's data stay empty and the records alone say what to
  // look for.
  static std::vector<uint8_t> song(std::vector<StmRecord> records) {
    StmLayout layout;
    layout.name = "a song";
    layout.records = std::move(records);
    return build_stm(layout);
  }
  ModResult read_song(const std::filesystem::path& p) {
    kv::new_module();
    const kv::DosHandle h = kv::dos_open_read_only(p.c_str());
    // Calls read_stm_file, which reports missing instruments in a window, where the fixture above
    // calls read_stm_data and looks at the notes.
    return kv::read_stm_file(h, true);
  }
};

TEST_F(StmWindowTest, MissingInstrumentsAreShownTwoToARow) {
  kvtest::write_bytes(instruments / "have.jv", {0x80, 0x80});
  // Records 1 and 3 are missing. The empty one between them has length 0 and must not be listed.
  const auto p = put("two.sts", song({{"have.jv", 2}, {"lost.jv", 2}, {"", 0}, {"gone.jv", 2}}));
  then([] {
    const kv::Window& w = kv::top_window();
    EXPECT_NE(window_title().find("Info"), std::string::npos);
    // 1 row of names + 6 + 2 + 1 = 10 rows; two names share a row, so two missing ones need a
    // single row.
    EXPECT_EQ(w.rows, 2 / 2 + 6 + 2 + 1);  // two missing: interior, frame and shadow
    EXPECT_EQ(trimmed(window_text(1, 0, 38)), "these instruments I can't load:");
    // Numbers on screen count from 1, so slot 1 is shown as 2 and slot 3 as 4.
    EXPECT_EQ(window_text(2, 2, 18), " 2. lost.jv       ");
    EXPECT_EQ(trimmed(window_text(20, 2, 18)), " 4. gone.jv");
    EXPECT_EQ(window_text(16, 5, 8), "   OK   ");
  });
  // Queued after the check, so the window is still open when its text is read, and Enter then
  // closes it.
  keys({kv::KEY_ENTER});
  run([&] { EXPECT_EQ(read_song(p), ModResult::OK); });
  // One window is left, the one below "Info"; a higher depth would mean that the message was not
  // closed.
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
  EXPECT_EQ(kv::the_module.samples[1].length, 0);
  EXPECT_EQ(kv::the_module.samples[0].length, 1);

  // All instruments there: no window (an empty script would starve).
  kvtest::write_bytes(instruments / "lost.jv", {0x80, 0x80});
  kvtest::write_bytes(instruments / "gone.jv", {0x80, 0x80});
  // Called with no keys queued, so a window opened by mistake would have nothing to close it.
  EXPECT_EQ(read_song(p), ModResult::OK);
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
}

TEST_F(StmWindowTest, LoadWindowReadsModulesAndSongs) {
  // Must come before the LOAD window is used, so that the window can read these two kinds of file.
  kv::install_stm_reader();
  StmLayout layout;
  layout.name = "the module";
  layout.records = {{"in.file", 4}};
  layout.data = {1, 2, 3, 4};
  put("a.stm", build_stm(layout));
  put("b.sts", song({{"nowhere.jv", 4}}));
  // "a.stm" is the first entry of the list, so Enter alone picks it.
  keys({kv::KEY_ENTER});
  run(kv::load_window);
  EXPECT_STREQ(kv::the_module.song_name, "the module");
  EXPECT_STREQ(kv::the_module.module_file_name, "a.stm");
  // 4 bytes of data in the module are 2 words, and no instrument file is needed for them.
  EXPECT_EQ(kv::the_module.samples[0].length, 2);
  EXPECT_EQ(kv::the_module.work_saved, 1);

  // Down moves to "b.sts". The second Enter, queued after the check, answers the message about the
  // missing instrument.
  keys({kv::KEY_DOWN, kv::KEY_ENTER});
  then([] { EXPECT_EQ(window_text(2, 2, 14), " 1. nowhere.jv"); });
  keys({kv::KEY_ENTER});
  run(kv::load_window);
  EXPECT_STREQ(kv::the_module.song_name, "a song");
  EXPECT_STREQ(kv::the_module.module_file_name, "b.sts");
  EXPECT_EQ(kv::the_module.samples[0].length, 0);
  // Both the message and the LOAD window have to be gone after the song is read.
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
}

}  // namespace
