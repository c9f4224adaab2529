/*
 * Drives loading and saving of song modules through real files in a temporary directory and checks
 * the result in the global kv::the_module. Most tests describe a file with a ModLayout, turn it
 * into bytes, load those bytes, then look at the module, at kv::mod_read_notes, or at the bytes
 * that a save writes back. The module, the notes, the heap budget and the write limit are
 * process-wide state, so the fixture sets them up and restores them around its tests. Values
 * needed after a second load or a save are copied out first, because a load replaces the module.
 * Saved files are also read by an independent plain reader and by external players, so that the
 * loader and the writer cannot agree on a shared mistake.
 */
#include "module/mod_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "module/mod_builder.h"
#include "module/module.h"
#include "support/test_support.h"

namespace {

using kvtest::ModLayout;
using kvtest::PatternBytes;
using kvtest::SampleRecord;

// Gives a test a started module system and an own temporary directory. The tests share
// kv::the_module, so nothing may rely on a song left by another test.
class ModFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The budget is set before module_startup so that the startup itself runs under it.
    // RunningOutOfMemoryGivesANewModule subtracts the free size from this same 64 MiB figure to
    // learn what is in use; the two must stay equal.
    kv::set_far_heap_budget(64ull << 20);
    kv::dos_reset();
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
  }
  void TearDown() override {
    // A test that stops at a failed assertion may leave a write limit or a small heap budget in
    // force. Both are undone here, or they would make later tests fail for no reason of their own.
    kv::dos_set_write_limit(-1);
    kv::module_shutdown();
    kv::set_far_heap_budget(64ull << 20);
  }
  // Writes the bytes to a file in the test's directory and loads it by path, so the real open and
  // read code runs. A second call with the same name replaces the file; tests that count files or
  // keep two pass their own name.
  kv::ModResult load_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "t.mod") {
    kvtest::write_bytes(dir / name, bytes);
    return kv::load_mod_file((dir / name).c_str());
  }
  // Joins the two blocks of a sample into one vector, so callers can compare data without knowing
  // where the split falls. The second block is present only for a sample too large for the first,
  // hence the null check.
  std::vector<uint8_t> sample_bytes(uint8_t s) const {
    const kv::SampleSlot& x = kv::the_module.samples[s];
    std::vector<uint8_t> v(x.block1, x.block1 + kv::first_block_bytes(s));
    if (x.block2) v.insert(v.end(), x.block2, x.block2 + kv::second_block_bytes(s));
    return v;
  }
  kvtest::TempDir dir;
};

// What every load must leave, whatever the file held.
void expect_invariants(const std::string& what) {
  // Names the file in failures raised from here. The ASSERT lines below leave only this function,
  // not the calling test; they come first because song_length bounds the loop over the sequence.
  SCOPED_TRACE(what);
  const kv::Module& m = kv::the_module;
  ASSERT_GE(m.song_length, 1);
  ASSERT_LE(m.song_length, 128);
  // Two maxima are taken: over the positions the song plays, and over all 128 entries. A loader
  // must have the played patterns but may leave out ones that only unplayed entries name. If the
  // song plays pattern 0 and a later entry names 2, a pattern count from 1 to 3 is accepted.
  uint8_t played = 0, named = 0;
  for (int i = 0; i < m.song_length; ++i) played = std::max(played, m.sequence[i]);
  for (int i = 0; i < 128; ++i) named = std::max(named, m.sequence[i]);
  EXPECT_GE(m.pattern_count, played + 1);
  EXPECT_LE(m.pattern_count, named + 1);
  for (int i = 0; i < 128; ++i) EXPECT_LT(m.sequence[i], 128);
  // Patterns must be allocated without gaps: those below pattern_count exist and those from it
  // upwards are null. A leftover pattern above the count fails here just as a hole below it does.
  for (int p = 0; p < kv::MAX_PATTERNS; ++p)
    EXPECT_EQ(kv::pattern_data(static_cast<uint8_t>(p)) != nullptr, p < m.pattern_count) << p;
  for (int s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const kv::SampleSlot& x = m.samples[s];
    EXPECT_LE(x.volume, 64);
    EXPECT_GE(x.finetune, -8);
    EXPECT_LE(x.finetune, 7);
    EXPECT_LE(x.loop_start, x.length);
    // Start and length are 16-bit values whose sum can pass 65535, so they are added in 32 bits. A
    // wrapped sum would let a loop reaching beyond its sample pass the check.
    EXPECT_LE(uint32_t{x.loop_start} + x.loop_length, x.length);
    EXPECT_EQ(x.name[22], 0);
  }
  EXPECT_EQ(m.song_name[20], 0);
}

// Loads a corpus file, saves it and loads the saved copy, expecting the same song. The corpus
// includes damaged and foreign files, which still have to load as OK and meet the invariants.
TEST_F(ModFileTest, EveryCorpusFileLoadsSavesAndReloads) {
  KV_REQUIRE_CORPUS();
  for (const char* folder : {"mod", "broken", "behaviour", "stm"}) {
    for (const auto& f : kvtest::corpus_files(folder)) {
      const std::string what = f.filename().string();
      ASSERT_EQ(kv::load_mod_file(f.c_str()), kv::ModResult::OK) << what;
      expect_invariants(what);
      // Time, lengths and sample data are copied now because loading the saved file below
      // overwrites the module they come from.
      const uint16_t time = kv::playing_time();
      const uint8_t length = kv::the_module.song_length, patterns = kv::the_module.pattern_count;
      std::vector<std::vector<uint8_t>> data;
      for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) data.push_back(sample_bytes(s));

      const std::string out = (dir / "saved.mod").string();
      ASSERT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::OK) << what;
      // module_file_size counts header, patterns and sample data but not the 9-byte stamp that a
      // save appends.
      EXPECT_EQ(std::filesystem::file_size(out), kv::module_file_size() + 9) << what;
      ASSERT_EQ(kv::load_mod_file(out.c_str()), kv::ModResult::OK) << what;
      EXPECT_EQ(kv::the_module.song_length, length) << what;
      EXPECT_EQ(kv::the_module.pattern_count, patterns) << what;
      EXPECT_EQ(kv::playing_time(), time) << what;
      // Code 4 shows that the reload found the stamp at the end of the file. That in turn needs
      // the sizes in the header to agree with what was written.
      EXPECT_EQ(kv::the_module.creator_code, 4) << what;
      EXPECT_EQ(kv::mod_read_notes.missing_bytes, 0u) << what;
      for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) EXPECT_EQ(sample_bytes(s), data[s]) << what << " " << int(s);
    }
  }
}

TEST_F(ModFileTest, SavedFileIsByteForByteTheLayout) {
  ModLayout layout;
  layout.name = "exact";
  // Three positions are played and the fourth entry names pattern 9, while the file holds two
  // patterns. The load therefore must not take 10 patterns from the sequence, and the save must
  // not write the 9 back.
  layout.song_length = 3;
  layout.sequence = {1, 0, 1, 9};  // position 3 is not played
  layout.patterns.assign(2, PatternBytes{});
  kvtest::put_cell(layout.patterns[1], 5, 2, 1, 428, 0xC, 0x20);
  // Sample lengths are counted in words: 4 and 2 here mean 8 and 4 bytes. The empty second record
  // has no data, so the data list holds two pieces for three records.
  layout.records = {{"first", 4, 0x0F, 40, 1, 2}, {"second", 0, 0, 0, 0, 0}, {"third", 2, 0x03, 64, 0, 1}};
  layout.data = {kvtest::noise(8, 1), kvtest::noise(4, 2)};
  std::vector<uint8_t> bytes = kvtest::build_mod(layout);
  ASSERT_EQ(load_bytes(bytes), kv::ModResult::OK);
  EXPECT_EQ(kv::the_module.creator_code, 0);

  const std::string out = (dir / "exact.mod").string();
  ASSERT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::OK);
  // The writer's form: restart byte 0, only played positions, the stamp.
  bytes[951] = 0;
  // The sequence starts at byte 952, so this is entry 3, the first one past a song length of 3.
  // Its 9 becomes 0 in the saved file.
  bytes[952 + 3] = 0;
  bytes.insert(bytes.end(), kvtest::OUR_STAMP.begin(), kvtest::OUR_STAMP.end());
  EXPECT_EQ(kvtest::read_bytes(out), bytes);
  EXPECT_EQ(kv::the_module.work_saved, 1);
}

// Covers both sides of the block boundary. 32768 words are 65536 bytes and fit in the first block
// alone; 32769 words are 65538 bytes and need the second; 65535 words, or 131070 bytes, is the
// largest length a 16-bit field can give.
TEST_F(ModFileTest, SamplesAbove64KRoundTrip) {
  ModLayout layout;
  layout.records = {{"exactly 64K", 32768, 0, 64, 0, 32768}, {"one word more", 32769, 0, 64, 100, 32669},
                  {"largest", 65535, 0x08, 64, 0, 1}};
  // A different noise seed for each sample makes swapped or shifted data show up as a difference.
  for (size_t i = 0; i < layout.records.size(); ++i)
    layout.data.push_back(kvtest::noise(2u * layout.records[i].length, static_cast<uint32_t>(i + 7)));
  ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
  EXPECT_EQ(kv::the_module.samples[0].block2, nullptr);
  ASSERT_NE(kv::the_module.samples[1].block2, nullptr);
  for (uint8_t s = 0; s < 3; ++s) EXPECT_EQ(sample_bytes(s), layout.data[s]) << int(s);

  const std::string out = (dir / "big.mod").string();
  ASSERT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::OK);
  // The three lengths add up to 131072 words, so the sample data takes 262144 bytes. With the
  // header, one pattern and the stamp the file is 264261 bytes.
  EXPECT_EQ(std::filesystem::file_size(out), 1084u + 1024u + 2u * (32768 + 32769 + 65535) + 9);
  ASSERT_EQ(kv::load_mod_file(out.c_str()), kv::ModResult::OK);
  for (uint8_t s = 0; s < 3; ++s) EXPECT_EQ(sample_bytes(s), layout.data[s]) << int(s);
  // The stored nibble 8 is the most negative finetune in four-bit two's complement, 8 - 16 = -8,
  // and has to survive both directions.
  EXPECT_EQ(kv::the_module.samples[2].finetune, -8);
}

// The signature decides the layout; one that names another kind of file
// is read by the same rules, and the notes say what it is.
TEST_F(ModFileTest, SignatureChoosesTheLayoutAndTellsForeignFiles) {
  using F = kv::ModForeign;
  struct Case {
    const char* signature;
    int samples;
    F foreign;
    const char* tag;
  };
  // The sample count and the foreign mark are separate results: FLT8 and FLTM are read with 31
  // samples and still marked, while the marked signatures below them are read with 15. The tag
  // repeats the signature only when the file is marked.
  const Case cases[] = {
      {"M.K.", 31, F::NONE, ""},    {"M!K!", 31, F::NONE, ""},   {"M&K!", 31, F::NONE, ""},
      {"FLT4", 31, F::NONE, ""},    {"4CHN", 31, F::NONE, ""},   {"FLT8", 31, F::TRACKS, "FLT8"},
      {"FLTM", 31, F::UNKNOWN, "FLTM"}, {"6CHN", 15, F::TRACKS, "6CHN"}, {"8CHN", 15, F::TRACKS, "8CHN"},
      {"12CH", 15, F::TRACKS, "12CH"}, {"16CN", 15, F::TRACKS, "16CN"}, {"CD81", 15, F::TRACKS, "CD81"},
      {"OKTA", 15, F::TRACKS, "OKTA"}, {"TDZ2", 15, F::TRACKS, "TDZ2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    ModLayout layout;
    layout.signature = c.signature;
    // Sample names where the 15-sample layout has its song length and
    // sequence: a header of another kind read so still looks like one.
    layout.records.resize(31);
    // In the 31-sample layout, record 15 starts at byte 20 + 15 x 30 = 470, just where the
    // 15-sample layout keeps its song length. A reader using the shorter layout finds the letter a
    // there, 97, which passes for a length. So the header alone would not give the file away and
    // the signature has to.
    for (auto& r : layout.records) r.name = "a sample name";
    ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
    EXPECT_EQ(kv::mod_read_notes.sample_count, c.samples);
    EXPECT_EQ(kv::mod_read_notes.foreign, c.foreign);
    EXPECT_STREQ(kv::mod_read_notes.foreign_tag, c.tag);
  }
}

// "4CHN" is a four-track module of 31 samples as "M.K." is: its last
// samples, its patterns and its sample data are where that layout has them.
TEST_F(ModFileTest, FourChnReadsAsAThirtyOneSampleModule) {
  ModLayout layout;
  layout.signature = "4CHN";
  layout.records.resize(31);
  // The last of 31 slots is used on purpose. Read as a 15-sample module the file would have no
  // such slot, and its patterns and sample data would be looked for at other offsets.
  layout.records[30] = {"last one", 4, 0, 40, 0, 1};
  layout.data.assign(31, {});
  layout.data[30] = {1, 2, 3, 4, 5, 6, 7, 8};
  kvtest::put_cell(layout.patterns[0], 5, 2, 31, 428, 0x0C, 0x20);
  ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
  const kv::SampleSlot& last = kv::the_module.samples[30];
  EXPECT_STREQ(last.name, "last one");
  EXPECT_EQ(last.volume, 40);
  EXPECT_EQ(sample_bytes(30), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A cell packs its sample number into two nibbles: 31 is 0x1F, so the 1 goes on top of byte 0,
  // beside the period's high digit, and the F on top of byte 2, beside the command.
  const uint8_t* cell = kv::pattern_data(0)->cells[5][2].bytes;
  EXPECT_EQ(cell[0], 0x11);  // sample 31's high nibble, period 428 = 0x1AC
  EXPECT_EQ(cell[1], 0xAC);
  EXPECT_EQ(cell[3], 0x20);
}

// Without a signature only the header can tell an old 15-sample module from
// packed or foreign data.
TEST_F(ModFileTest, FilesWithoutASignatureAreToldByTheirHeader) {
  using F = kv::ModForeign;
  ModLayout old;
  old.samples = 15;
  old.records.resize(15);
  // Noise with a known magic at the front stands for a packed file: the first bytes decide the
  // PACKED answer and the tag. The plain noise case below has no such magic and ends as UNKNOWN
  // with an empty tag.
  std::vector<uint8_t> packed = kvtest::noise(3000, 7);
  std::memcpy(packed.data(), "PP20", 4);
  std::vector<uint8_t> gzip = kvtest::noise(3000, 8);
  gzip[0] = 0x1F;
  gzip[1] = 0x8B;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    F foreign;
    const char* tag;
  };
  const Case cases[] = {
      {"15 samples", kvtest::build_mod(old), F::NONE, ""},
      {"PowerPacker", packed, F::PACKED, "PP20"},
      {"gzip", gzip, F::PACKED, "gzip"},
      {"noise", kvtest::noise(3000, 9), F::UNKNOWN, ""},
      {"empty", {}, F::UNKNOWN, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(load_bytes(c.bytes), kv::ModResult::OK);
    // With no known signature the file is read in the 15-sample layout, even when it turns out to
    // be packed, noise or empty. The foreign mark, not the sample count, tells these cases from a
    // real old module.
    EXPECT_EQ(kv::mod_read_notes.sample_count, 15);
    EXPECT_EQ(kv::mod_read_notes.foreign, c.foreign);
    EXPECT_STREQ(kv::mod_read_notes.foreign_tag, c.tag);
  }
}

TEST_F(ModFileTest, CorpusFilesOfOtherKindsAreTold) {
  KV_REQUIRE_CORPUS();
  using F = kv::ModForeign;
  // broken/ holds the files of other kinds; every other song is a
  // four-track module.
  const std::map<std::string, F> foreign = {
      {"Gidion_Graveland.mod", F::TRACKS},     {"load_mod_no_null_terminator.mod", F::TRACKS},
      {"load_mod_no_valid_orders.mod", F::TRACKS}, {"ice21.mod", F::PACKED},
      {"load_flt_umr.mod", F::UNKNOWN},        {"load_hmn_truncated.mod", F::UNKNOWN},
      {"play_hmn_bad_loop_index.mod", F::UNKNOWN}, {"load_chip_truncated.mod", F::UNKNOWN},
  };
  for (const char* folder : {"mod", "behaviour", "broken"}) {
    for (const auto& f : kvtest::corpus_files(folder)) {
      const std::string name = f.filename().string();
      if (f.extension() == ".stm") continue;
      ASSERT_EQ(kv::load_mod_file(f.c_str()), kv::ModResult::OK) << name;
      const auto it = foreign.find(name);
      // A name not in the table must come out as NONE. A file of another kind added to these
      // folders therefore needs an entry above, or this line fails.
      EXPECT_EQ(kv::mod_read_notes.foreign, it == foreign.end() ? F::NONE : it->second) << name;
    }
  }
  // The "4CHN" song of broken/ is the 31-sample module it says it is.
  ASSERT_EQ(kv::load_mod_file(kvtest::corpus("broken/play_mod_bad_invloop.mod").c_str()), kv::ModResult::OK);
  EXPECT_EQ(kv::mod_read_notes.sample_count, 31);
  EXPECT_EQ(kv::the_module.samples[1].length, 65535);
}

// Works on the notes alone, without the fixture: the text is made from mod_read_notes, so setting
// its two fields by hand is enough and no file or module is needed.
TEST(ModForeignText, NamesWhatTheFileIs) {
  struct Case {
    kv::ModForeign foreign;
    const char* tag;
    const char* text;
  };
  const Case cases[] = {
      {kv::ModForeign::NONE, "", ""},
      {kv::ModForeign::TRACKS, "FLT8", "Not a four-track module (FLT8): it may load wrongly!"},
      {kv::ModForeign::UNKNOWN, "", "Not a four-track module: it may load wrongly!"},
      {kv::ModForeign::PACKED, "PP20", "A packed file (PP20): it loads wrongly, unpack it first!"},
  };
  for (const Case& c : cases) {
    kv::mod_read_notes.foreign = c.foreign;
    std::snprintf(kv::mod_read_notes.foreign_tag, sizeof kv::mod_read_notes.foreign_tag, "%s", c.tag);
    char text[80];
    kv::mod_foreign_text(text, sizeof text);
    EXPECT_STREQ(text, c.text);
    EXPECT_LE(std::strlen(text), 72u);  // fits a message box
  }
  // The notes are global; clearing them keeps the last case's PACKED mark from reaching whatever
  // runs next in the process.
  kv::mod_read_notes = {};
}

// What a save would not write back as it was, read from the file alone;
// the load keeps the same answer with the module.
TEST_F(ModFileTest, ForeignFilesAreKnownOnDiskAndWithTheLoadedSong) {
  ModLayout eight;
  eight.signature = "FLT8";
  std::vector<uint8_t> packed = {'P', 'P', '2', '0'};
  const std::vector<uint8_t> rest = kvtest::noise(2000, 3);
  packed.insert(packed.end(), rest.begin(), rest.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool foreign;
  };
  const Case cases[] = {
      {"four tracks", kvtest::build_mod(ModLayout{}), false},
      {"eight tracks", kvtest::build_mod(eight), true},
      {"packed", packed, true},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    kvtest::write_bytes(dir / "t.mod", c.bytes);
    // Asked before the load, so the answer can come only from the file on disk. load_bytes then
    // writes the same bytes to the same name, and foreign_origin must agree with this answer.
    EXPECT_EQ(kv::mod_file_is_foreign((dir / "t.mod").c_str()), c.foreign) << c.what;
    ASSERT_EQ(load_bytes(c.bytes), kv::ModResult::OK) << c.what;
    EXPECT_EQ(kv::the_module.foreign_origin, c.foreign ? 1 : 0) << c.what;
  }
  // What cannot be read is nothing to write over either.
  std::filesystem::create_directory(dir / "folder.mod");
  // A directory exists but cannot be read as a module. The answer is true, the cautious side, so a
  // caller asking before an overwrite is told to hold back.
  EXPECT_TRUE(kv::mod_file_is_foreign((dir / "folder.mod").c_str()));
  // foreign_origin belongs to the loaded song, so a new module has to clear it. The last case
  // above left it at 1.
  ASSERT_EQ(kv::new_module(), kv::MemoryResult::OK);
  EXPECT_EQ(kv::the_module.foreign_origin, 0);
}

TEST_F(ModFileTest, FifteenSampleLayoutIsSavedWithThirtyOne) {
  ModLayout layout;
  layout.samples = 15;
  layout.song_length = 2;
  layout.sequence = {0, 1};
  layout.patterns.assign(2, PatternBytes{});
  // Sample 15 is the highest this layout has. Period 214 is below 256, so it sits wholly in byte 1
  // of the cell, which is checked below.
  kvtest::put_cell(layout.patterns[1], 0, 0, 15, 214, 0, 0);
  layout.records.resize(15);
  // Only the last record has data, so the single 6-byte piece belongs to slot 14. If the pattern
  // or data offsets were taken from the 31-sample layout, name and data would not match.
  layout.records[14] = {"last of fifteen", 3, 0, 30, 0, 1};
  layout.data = {kvtest::noise(6, 3)};
  ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
  const kv::Module& m = kv::the_module;
  EXPECT_EQ(kv::mod_read_notes.sample_count, 15);
  EXPECT_EQ(kv::mod_read_notes.missing_bytes, 0u);
  EXPECT_STREQ(m.samples[14].name, "last of fifteen");
  EXPECT_EQ(sample_bytes(14), layout.data[0]);
  EXPECT_EQ(kv::pattern_data(1)->cells[0][0].bytes[1], 214);
  // The slots the old layout lacks must be empty after the load; the save writes all 31 records
  // from them.
  for (int s = 15; s < 31; ++s) EXPECT_EQ(m.samples[s].length, 0);

  const std::string out = (dir / "wide.mod").string();
  ASSERT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::OK);
  auto saved = kvtest::read_bytes(out);
  ASSERT_EQ(saved.size(), 1084u + 2048u + 6u + 9u);
  EXPECT_EQ(std::string(saved.begin() + 1080, saved.begin() + 1084), "M.K.");
  // Records 15 to 30 occupy bytes 470 to 949, 16 x 30 = 480 bytes, and have to be all zero in the
  // widened header.
  EXPECT_TRUE(std::all_of(saved.begin() + 20 + 30 * 15, saved.begin() + 950, [](uint8_t b) { return b == 0; }));
}

// Only command F with parameter 0 is removed on load. F with parameter 1 stays, and so does E with
// parameter 0, which shows that a zero parameter alone is not the reason.
TEST_F(ModFileTest, SpeedZeroIsClearedOtherCommandsStay) {
  ModLayout layout;
  kvtest::put_cell(layout.patterns[0], 0, 0, 1, 428, 0xF, 0x00);
  kvtest::put_cell(layout.patterns[0], 0, 1, 0, 0, 0xF, 0x01);
  kvtest::put_cell(layout.patterns[0], 63, 3, 0, 0, 0xE, 0x00);
  ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
  const kv::Pattern* p = kv::pattern_data(0);
  // Byte 2 was 0x1F, the sample's low nibble 1 above command F. Clearing the command has to mask
  // out just the lower half, or the cell would lose its sample number.
  EXPECT_EQ(p->cells[0][0].bytes[2], 0x10);  // sample nibble kept, command gone
  EXPECT_EQ(p->cells[0][0].bytes[1], 428 & 0xFF);
  EXPECT_EQ(p->cells[0][1].bytes[2], 0x0F);
  EXPECT_EQ(p->cells[0][1].bytes[3], 0x01);
  EXPECT_EQ(p->cells[63][3].bytes[2], 0x0E);
}

TEST_F(ModFileTest, CreatorStampIsOnlyOurMark) {
  ModLayout layout;
  layout.trailer = kvtest::OUR_STAMP;
  ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
  EXPECT_EQ(kv::the_module.creator_code, 4);
  EXPECT_EQ(kv::the_module.creator_major, 1);
  EXPECT_EQ(kv::the_module.creator_minor, 0);
  EXPECT_STREQ(kv::creator_name(4), "KORVELIN");
  // One changed bit is enough to make the stamp count as unknown trailing bytes, and the creator
  // code falls back to 0 although the previous load had set it to 4.
  layout.trailer[3] ^= 1;
  ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
  EXPECT_EQ(kv::the_module.creator_code, 0);
  EXPECT_EQ(kv::creator_name(0), nullptr);
  // Code 0 has no name and gives null, while an unlisted code gives a fixed text. A caller showing
  // the name has to handle the null.
  EXPECT_STREQ(kv::creator_name(9), "unknow editor");
  // Too short a file to hold one.
  ASSERT_EQ(load_bytes({1, 2, 3}), kv::ModResult::OK);
  EXPECT_EQ(kv::the_module.creator_code, 0);
}

TEST_F(ModFileTest, SampleRecordsAreRepaired) {
  ModLayout layout;
  layout.records = {
      {"loud", 10, 0x00, 0x50, 0, 1},       // volume 80 -> 64
      {"loop", 120, 0x00, 64, 100, 50},     // loop length 50 -> 20
      {"start", 120, 0x00, 64, 130, 5},     // loop start past the end -> 120, 0
      {"ft -1", 2, 0x0F, 64, 0, 1},
      {"ft -8", 2, 0x08, 64, 0, 1},
      {"ft high bits", 2, 0x27, 64, 0, 1},  // only the nibble counts: +7
      {"ft high neg", 2, 0xF9, 64, 0, 1},   // -7
  };
  // Lengths are in words, hence two bytes for each unit. Full data is supplied so that the repairs
  // checked below come from the records and not from a short file.
  for (const auto& r : layout.records) layout.data.push_back(std::vector<uint8_t>(2u * r.length, 1));
  ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
  const kv::SampleSlot* s = kv::the_module.samples;
  EXPECT_EQ(s[0].volume, 64);
  EXPECT_EQ(s[1].loop_start, 100);
  EXPECT_EQ(s[1].loop_length, 20);
  EXPECT_EQ(s[2].loop_start, 120);
  EXPECT_EQ(s[2].loop_length, 0);
  EXPECT_EQ(s[3].finetune, -1);
  EXPECT_EQ(s[4].finetune, -8);
  EXPECT_EQ(s[5].finetune, 7);
  EXPECT_EQ(s[6].finetune, -7);
}

// The sequence names three patterns but the song plays one. The extra patterns are taken only if
// the file is long enough for all of them plus the whole sample data: 1084 + 3 x 1024 + 8 = 4164
// bytes. At 4163, or with a single pattern in the file, only the played one is read.
TEST_F(ModFileTest, PatternsOnlyUnplayedPositionsNameAreReadWhenTheFileHoldsThem) {
  // The song plays position 0 (pattern 0); position 1 names pattern 2.
  struct Case {
    const char* what;
    int patterns_in_file;
    bool stamp;
    size_t data_cut;     // sample bytes left out at the end
    size_t file_bytes;   // header 1084, 1024 a pattern, 8 of sample data
    uint8_t patterns_read;
  };
  const Case cases[] = {
      {"all three held, and a stamp", 3, true, 0, 1084 + 3 * 1024 + 8 + 9, 3},
      {"all three held and nothing after them", 3, false, 0, 4164, 3},
      {"leftover bytes of another program", 1, false, 0, 1084 + 1024 + 8, 1},
      {"one byte short of holding them", 3, false, 1, 4163, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModLayout layout;
    layout.song_length = 1;
    layout.sequence = {0, 2};
    layout.patterns.assign(static_cast<size_t>(c.patterns_in_file), PatternBytes{});
    for (int p = 0; p < c.patterns_in_file; ++p)
      kvtest::put_cell(layout.patterns[static_cast<size_t>(p)], p, 1, 1, 428, 0xC, static_cast<uint8_t>(p + 1));
    layout.records = {{"s", 4, 0, 64, 0, 1}};
    layout.data = {kvtest::noise(8, 9)};
    if (c.stamp) layout.trailer = kvtest::OUR_STAMP;
    std::vector<uint8_t> bytes = kvtest::build_mod(layout);
    bytes.resize(bytes.size() - c.data_cut);
    // Guards the table itself: if the built file did not have the size the case speaks of, the
    // length rule would be tested at the wrong boundary.
    ASSERT_EQ(bytes.size(), c.file_bytes);
    ASSERT_EQ(load_bytes(bytes), kv::ModResult::OK);
    EXPECT_EQ(kv::the_module.pattern_count, c.patterns_read);
    for (int p = 0; p < c.patterns_read; ++p) {
      const kv::Pattern* data = kv::pattern_data(static_cast<uint8_t>(p));
      ASSERT_NE(data, nullptr) << p;
      EXPECT_EQ(data->cells[p][1].bytes[3], p + 1) << p;
    }
    // In the cut case only pattern 0 is read, yet the file still has pattern 1 right after it.
    // What follows the one read pattern is then not the sample data that was built, so there is
    // nothing to compare.
    if (c.data_cut == 0) {
      EXPECT_EQ(sample_bytes(0), layout.data[0]);
    }
    expect_invariants(c.what);
  }
}

// A song as the editor has it after new patterns were made and not yet put
// in the sequence: pattern p holds a note on row p; one sample.
void make_song(uint8_t patterns, uint8_t song_length, std::vector<uint8_t> sequence) {
  ASSERT_EQ(kv::new_module(), kv::MemoryResult::OK);
  kv::Module& m = kv::the_module;
  for (uint8_t p = 0; p < patterns; ++p) {
    ASSERT_EQ(kv::allocate_pattern(p), kv::MemoryResult::OK);
    // Row and track are taken modulo 64 and 4 to stay inside the pattern for any p. The last byte,
    // p + 1, makes the patterns differ from one another.
    kv::pattern_data(p)->cells[p % 64][p % 4] = kv::Cell{{0x11, 0xAC, 0x1C, static_cast<uint8_t>(p + 1)}};
  }
  m.pattern_count = patterns;
  m.song_length = song_length;
  // Clearing the whole sequence first leaves 0 in the positions after the given ones, so the
  // unplayed part names no extra pattern before the save.
  std::memset(m.sequence, 0, sizeof m.sequence);
  std::copy(sequence.begin(), sequence.end(), m.sequence);
  // Five words are ten bytes, filled below with 1, 12, 23 up to 100. Nonzero values make the data
  // distinct from an empty pattern if offsets slip.
  ASSERT_EQ(kv::allocate_sample_data(0, 5), kv::MemoryResult::OK);
  m.samples[0].length = 5;
  for (int i = 0; i < 10; ++i) m.samples[0].block1[i] = static_cast<uint8_t>(i * 11 + 1);
  // Marked as unsaved so that a test can see whether the save sets the flag.
  m.work_saved = 0;
}

// The cells of pattern p; an empty pattern when it is not there.
PatternBytes pattern_bytes(uint8_t p) {
  PatternBytes b{};
  if (const kv::Pattern* data = kv::pattern_data(p)) std::memcpy(b.data(), data, b.size());
  return b;
}

TEST_F(ModFileTest, PatternsNoPositionPlaysAreSavedAndComeBack) {
  struct Case {
    const char* what;
    uint8_t patterns;
    uint8_t song_length;
    std::vector<uint8_t> sequence;
  };
  // Readers count patterns by the highest number in the 128-byte sequence. With 5 patterns and the
  // song 0 2, an entry after the song has to name pattern 4; with 127 positions only the last byte
  // is free for this. In the 2 2 case the highest is already played, and patterns 0 and 1 come
  // along below it.
  const Case cases[] = {
      {"a new pattern after the only one", 2, 1, {0}},
      {"unplayed ones between and after", 5, 2, {0, 2}},
      {"the highest played, a lower one not", 3, 2, {2, 2}},
      {"127 positions: the last byte names them", 6, 127, std::vector<uint8_t>(127, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_song(c.patterns, c.song_length, c.sequence);
    std::vector<PatternBytes> before;
    // The patterns are copied before the save, so that a writer changing them in memory would be
    // caught as well as one writing them wrongly.
    for (uint8_t p = 0; p < c.patterns; ++p) before.push_back(pattern_bytes(p));
    const std::string out = (dir / "unplayed.mod").string();
    ASSERT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::OK);
    EXPECT_EQ(kv::the_module.work_saved, 1);

    // As another player reads it: every pattern, the played positions as
    // they were, the sample data after the patterns, then the stamp.
    const std::vector<uint8_t> file = kvtest::read_bytes(out);
    const kvtest::PlainMod plain = kvtest::read_plain_mod(file);
    ASSERT_TRUE(plain.complete);
    EXPECT_EQ(plain.song_length, c.song_length);
    // Only the played positions are compared, since an entry after them may hold the number of the
    // highest pattern.
    EXPECT_EQ(std::vector<uint8_t>(plain.order.begin(), plain.order.begin() + c.song_length), c.sequence);
    EXPECT_EQ(plain.patterns, before);
    EXPECT_EQ(plain.data[0], std::vector<uint8_t>(kv::the_module.samples[0].block1,
                                                  kv::the_module.samples[0].block1 + 10));
    EXPECT_EQ(plain.trailing, kvtest::OUR_STAMP.size());
    EXPECT_EQ(file.size(), kv::module_file_size() + 9);

    // And as this program reads it.
    ASSERT_EQ(kv::load_mod_file(out.c_str()), kv::ModResult::OK);
    EXPECT_EQ(kv::the_module.pattern_count, c.patterns);
    EXPECT_EQ(kv::the_module.song_length, c.song_length);
    EXPECT_TRUE(std::equal(c.sequence.begin(), c.sequence.end(), kv::the_module.sequence));
    for (uint8_t p = 0; p < c.patterns; ++p) EXPECT_EQ(pattern_bytes(p), before[p]) << int(p);
    EXPECT_EQ(kv::mod_read_notes.missing_bytes, 0u);
  }
}

// What a command printed on its standard output and error.
std::string output_of(const std::string& command) {
  std::string out;
  // The shell merges the error output into the pipe, so text on either stream is seen. If the
  // command cannot be started the result is an empty string; the exit status is not looked at.
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

TEST_F(ModFileTest, OtherPlayersSeeEveryPattern) {
  struct Player {
    const char* name;
    const char* command;
    const char* line;  // how it prints the pattern count
  };
  const Player players[] = {{"xmp", "xmp --load-only -v --norc", "Patterns     : 5"},
                            {"openmpt123", "openmpt123 --info", "Patterns...: 5"}};
  // Positions name patterns 0 and 2 only. A player going by the played positions alone would
  // report 3 patterns instead of 5.
  make_song(5, 2, {0, 2});
  const std::string out = (dir / "five.mod").string();
  ASSERT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::OK);
  int found = 0;
  for (const Player& p : players) {
    // The shell's command -v prints where a program is and nothing when it is not installed, so an
    // empty answer skips that player. The test counts as skipped only if neither was there.
    if (output_of(std::string("command -v ") + p.name).empty()) continue;
    ++found;
    const std::string text = output_of(std::string(p.command) + " '" + out + "'");
    EXPECT_NE(text.find(p.line), std::string::npos) << p.name << ":\n" << text;
  }
  if (found == 0) GTEST_SKIP() << "neither xmp nor openmpt123 is installed";
}

TEST_F(ModFileTest, ASongOfAll128PositionsSaysWhichPatternsItCannotKeep) {
  const std::string out = (dir / "full.mod").string();
  // The target already exists with three bytes of junk. Unlike a failed save, one that leaves
  // patterns out must still replace it with a full file.
  kvtest::write_bytes(out, {1, 2, 3});
  struct Case {
    uint8_t patterns;
    const char* text;
  };
  const Case cases[] = {{4, "Patterns 2-3 not saved: all 128 positions are used."},
                        {2, "Pattern 1 not saved: all 128 positions are used."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> sequence(128, 0);
    // All 128 positions are in use, so no entry is free to name a higher pattern. With pattern 1
    // played and 4 patterns present, 2 and 3 are lost; in the two-pattern case only 0 is played
    // and 1 is lost.
    if (c.patterns > 2) sequence[100] = 1;
    make_song(c.patterns, 128, sequence);
    EXPECT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::PATTERNS_LEFT_OUT);
    // The flag stays 0 although a file was written, because the file does not hold the whole song.
    EXPECT_EQ(kv::the_module.work_saved, 0);
    // This is a yes-or-no mark, not a count: it is 1 even in the case that loses two patterns. The
    // first and last numbers give the range.
    EXPECT_EQ(kv::mod_write_notes.left_out, 1);
    EXPECT_EQ(kv::mod_write_notes.first_left_out, c.patterns > 2 ? 2 : 1);
    EXPECT_EQ(kv::mod_write_notes.last_left_out, c.patterns - 1);
    EXPECT_STREQ(kv::mod_result_title(kv::ModResult::PATTERNS_LEFT_OUT), "Warning");
    char text[100];
    kv::mod_result_text(kv::ModResult::PATTERNS_LEFT_OUT, "full.mod", text, sizeof text);
    EXPECT_STREQ(text, c.text);
    // Everything else is in the file, readable as it stands.
    const kvtest::PlainMod plain = kvtest::read_plain_mod(kvtest::read_bytes(out));
    ASSERT_TRUE(plain.complete);
    EXPECT_EQ(plain.patterns.size(), c.patterns > 2 ? 2u : 1u);
    EXPECT_EQ(plain.data[0].size(), 10u);
    EXPECT_EQ(plain.trailing, kvtest::OUR_STAMP.size());
  }
  // 128 positions playing every pattern lose nothing.
  std::vector<uint8_t> sequence(128, 0);
  // Position 127 names pattern 2, the highest of three, so the sequence itself yields a count of
  // 3. Pattern 1 is named nowhere but lies below the highest and is kept.
  sequence[127] = 2;
  make_song(3, 128, sequence);
  EXPECT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::OK);
  EXPECT_EQ(kv::the_module.work_saved, 1);
  EXPECT_EQ(kv::mod_write_notes.left_out, 0);
}

TEST_F(ModFileTest, LoopsAreNeverWrittenPastTheirSample) {
  struct Case {
    uint16_t length, loop_start, loop_length;
    uint16_t written_start, written_length;
  };
  // The start is limited to the sample length, then the loop length to what is left after the
  // start. For length 10, start 8 and loop 50 this gives start 8 and loop 10 - 8 = 2.
  const Case cases[] = {
      {0, 5, 7, 0, 0},      // an empty slot with a record's old loop
      {10, 8, 50, 8, 2},    // reaching past the end
      {10, 20, 3, 10, 0},   // starting past the end
      {10, 2, 4, 2, 4},     // inside: as it is
      {10, 0, 10, 0, 10},   // the whole sample
  };
  ASSERT_EQ(kv::new_module(), kv::MemoryResult::OK);
  for (uint8_t s = 0; s < std::size(cases); ++s) {
    kv::SampleSlot& x = kv::the_module.samples[s];
    if (cases[s].length) {
      ASSERT_EQ(kv::allocate_sample_data(s, cases[s].length), kv::MemoryResult::OK);
    }
    // The fields are set directly, so the repairs made on loading have no part in this: the limits
    // have to come from the writer.
    x.length = cases[s].length;
    x.loop_start = cases[s].loop_start;
    x.loop_length = cases[s].loop_length;
  }
  const std::string out = (dir / "loops.mod").string();
  ASSERT_EQ(kv::save_mod_file(out.c_str()), kv::ModResult::OK);
  const kvtest::PlainMod plain = kvtest::read_plain_mod(kvtest::read_bytes(out));
  ASSERT_TRUE(plain.complete);
  for (uint8_t s = 0; s < std::size(cases); ++s) {
    EXPECT_EQ(plain.records[s].loop_start, cases[s].written_start) << int(s);
    EXPECT_EQ(plain.records[s].loop_length, cases[s].written_length) << int(s);
  }
}

TEST_F(ModFileTest, SongLengthAndSequenceFromForeignFiles) {
  struct Case {
    uint8_t stored;
    uint8_t length;
  };
  // The stored byte is brought into the range 1 to 128: 0 becomes 1, and 129 or 255 becomes 128.
  // The note must be set exactly when the value changed, so 1 and 128 themselves do not count as
  // repaired.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{128, 128}, Case{129, 128}, Case{255, 128}}) {
    ModLayout layout;
    layout.song_length = c.stored;
    layout.sequence.assign(128, 0);
    ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
    EXPECT_EQ(kv::the_module.song_length, c.length) << int(c.stored);
    EXPECT_EQ(kv::mod_read_notes.song_length_repaired, c.stored != c.length) << int(c.stored);
  }
  // Entries naming no possible pattern play pattern 0 and add no patterns.
  ModLayout layout;
  layout.song_length = 3;
  // Pattern numbers stop at 127. Entry 3 lies past the song length of 3 and is replaced as well,
  // so the whole sequence holds valid numbers, and the count of 2 comes from the valid entry 1.
  layout.sequence = {128, 1, 255, 200};
  layout.patterns.assign(2, PatternBytes{});
  ASSERT_EQ(load_bytes(kvtest::build_mod(layout)), kv::ModResult::OK);
  const kv::Module& m = kv::the_module;
  EXPECT_EQ(m.sequence[0], 0);
  EXPECT_EQ(m.sequence[1], 1);
  EXPECT_EQ(m.sequence[2], 0);
  EXPECT_EQ(m.sequence[3], 0);
  EXPECT_EQ(m.pattern_count, 2);
  EXPECT_TRUE(kv::mod_read_notes.sequence_repaired);
  expect_invariants("sequence");
}

TEST_F(ModFileTest, WhatATruncatedFileLacksReadsAsZero) {
  ModLayout layout;
  layout.song_length = 2;
  layout.sequence = {0, 1};
  layout.patterns.assign(2, PatternBytes{});
  // A fill without zero bytes makes the border between what was read and what was set to zero
  // visible. Its command nibble is 1, so the removal of speed 0 does not touch it.
  for (auto& p : layout.patterns) p.fill(0x21);
  layout.records = {{"cut", 1000, 0, 64, 0, 1}};
  layout.data = {std::vector<uint8_t>(2000, 0x7F)};
  const std::vector<uint8_t> whole = kvtest::build_mod(layout);

  // Cut in the middle of pattern 1: its second half and all the sample data.
  std::vector<uint8_t> bytes(whole.begin(), whole.begin() + 1084 + 1024 + 512);
  ASSERT_EQ(load_bytes(bytes), kv::ModResult::OK);
  EXPECT_EQ(kv::mod_read_notes.missing_bytes, 512u + 2000u);
  // A row takes 4 cells x 4 bytes = 16 bytes, so the 512 bytes left of pattern 1 are rows 0 to 31.
  // The next row is the first that must be zero.
  EXPECT_EQ(kv::pattern_data(1)->cells[31][3].bytes[3], 0x21);
  EXPECT_EQ(kv::pattern_data(1)->cells[32][0].bytes[0], 0);
  auto data = sample_bytes(0);
  EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; }));
  expect_invariants("cut in a pattern");

  // Cut after 100 bytes of the sample.
  bytes.assign(whole.begin(), whole.begin() + 1084 + 2048 + 100);
  ASSERT_EQ(load_bytes(bytes), kv::ModResult::OK);
  EXPECT_EQ(kv::mod_read_notes.missing_bytes, 1900u);
  data = sample_bytes(0);
  EXPECT_EQ(data[99], 0x7F);
  EXPECT_TRUE(std::all_of(data.begin() + 100, data.end(), [](uint8_t b) { return b == 0; }));
  expect_invariants("cut in a sample");

  // Nothing at all: an empty song named by nothing.
  ASSERT_EQ(load_bytes({}), kv::ModResult::OK);
  EXPECT_EQ(kv::the_module.song_length, 1);
  // An empty file is read in the 15-sample layout, whose header is 20 + 15 x 30 + 2 + 128 = 600
  // bytes. The one pattern that a song always has adds 1024.
  EXPECT_EQ(kv::mod_read_notes.missing_bytes, 600u + 1024u);
}

TEST_F(ModFileTest, RunningOutOfMemoryGivesANewModule) {
  ModLayout layout;
  layout.records = {{"big", 60000, 0, 64, 0, 1}};
  layout.data = {std::vector<uint8_t>(120000, 3)};
  const auto bytes = kvtest::build_mod(layout);
  // The budget is a total, so what is already in use is worked out first. Allowing 20000 bytes
  // more leaves room for the 1024-byte pattern but not for 120000 bytes of sample.
  const uint64_t used = (64ull << 20) - kv::far_free_size();
  kv::set_far_heap_budget(used + 20000);  // the pattern fits, the sample does not
  ASSERT_EQ(load_bytes(bytes), kv::ModResult::NO_MEMORY);
  // After a failure partway, no half-loaded song may remain: name, pattern count and samples are
  // those of a new module.
  EXPECT_STREQ(kv::the_module.song_name, "noname");
  EXPECT_EQ(kv::the_module.pattern_count, 1);
  EXPECT_EQ(kv::the_module.samples[0].length, 0);
  EXPECT_STREQ(kv::mod_result_title(kv::ModResult::NO_MEMORY), "Sorry");
  char text[100];
  kv::mod_result_text(kv::ModResult::NO_MEMORY, "x", text, sizeof text);
  EXPECT_STREQ(text, "There's not enough memory to load this module.");
  kv::set_far_heap_budget(64ull << 20);
  // Loading the same file with the budget restored shows that the failure before left the heap
  // usable.
  EXPECT_EQ(load_bytes(bytes), kv::ModResult::OK);
}

TEST_F(ModFileTest, AFailedSaveLeavesTheOldFile) {
  ModLayout small;
  small.name = "old";
  small.records = {{"a", 100, 0, 64, 0, 1}};
  small.data = {kvtest::noise(200, 11)};
  ASSERT_EQ(load_bytes(kvtest::build_mod(small), "small.mod"), kv::ModResult::OK);
  const std::string target = (dir / "song.mod").string();
  ASSERT_EQ(kv::save_mod_file(target.c_str()), kv::ModResult::OK);
  // The bytes of a good save are kept as the reference that the failing saves below must not
  // disturb.
  const auto before = kvtest::read_bytes(target);

  // A larger module, so that every limit below falls inside its file.
  ModLayout large;
  large.name = "new";
  large.song_length = 3;
  large.sequence = {0, 1, 2};
  large.patterns.assign(3, PatternBytes{});
  kvtest::put_cell(large.patterns[2], 0, 0, 1, 428, 0, 0);
  large.records = {{"b", 3000, 0, 64, 0, 1}};
  large.data = {kvtest::noise(6000, 12)};
  ASSERT_EQ(load_bytes(kvtest::build_mod(large), "large.mod"), kv::ModResult::OK);
  // The two input files are removed so that only the target is left. The count of one file after
  // the failed saves then shows that no partial or temporary file stays behind.
  std::filesystem::remove(dir / "small.mod");
  std::filesystem::remove(dir / "large.mod");
  // The large file would be 1084 + 3072 + 6000 + 9 = 10165 bytes. The limits stop it at the first
  // byte, one byte before the header is complete, among the patterns (1084 to 4155) and among the
  // sample data.
  for (int64_t limit : {0, 1083, 3000, 7000}) {
    kv::dos_set_write_limit(limit);
    kv::the_module.work_saved = 0;
    EXPECT_EQ(kv::save_mod_file(target.c_str()), kv::ModResult::WRITE_FAILED) << limit;
    // The limit is lifted before the comparison and before the next round, so it acts on the save
    // alone.
    kv::dos_set_write_limit(-1);
    EXPECT_EQ(kvtest::read_bytes(target), before) << limit;
    EXPECT_EQ(kv::the_module.work_saved, 0);
  }
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);

  // A directory that went away.
  EXPECT_EQ(kv::save_mod_file((dir / "gone" / "song.mod").c_str()), kv::ModResult::CREATE_FAILED);
  char text[200];
  kv::mod_result_text(kv::ModResult::CREATE_FAILED, "song.mod", text, sizeof text);
  EXPECT_STREQ(text, "Can't creat file song.mod !");

  // write_mod_file on a plain handle reports the failure and closes it.
  kv::DosHandle h = kv::dos_create((dir / "plain.mod").c_str());
  // The large song is still loaded, as failed saves do not change it, so 5000 bytes again fall
  // within its sample data.
  kv::dos_set_write_limit(5000);
  EXPECT_EQ(kv::write_mod_file(h), kv::ModResult::WRITE_FAILED);
  kv::dos_set_write_limit(-1);
  // Closing fails because write_mod_file has already closed the handle. A caller that hands one
  // over must not close it again.
  EXPECT_FALSE(kv::dos_close(h));
}

TEST_F(ModFileTest, PlayingTimeOfRealSongs) {
  KV_REQUIRE_CORPUS();
  // blue_damage: positions 0 1 2 1. Pattern 0: F0E on row 0, D00 on row 31;
  // pattern 1: F07 on row 0; pattern 2: F0E on row 0. Row 0 of each pattern
  // still runs at the speed before its own command:
  //   pos 0: 6 + 31 x 14 = 440 ticks; pos 1: 14 + 63 x 7 = 455;
  //   pos 2: 7 + 63 x 14 = 889;       pos 3: 14 + 63 x 7 = 455.
  // 2239 ticks / 50 = 44.78 s -> 44.
  ASSERT_EQ(kv::load_mod_file(kvtest::corpus("mod/blue_damage.mod").c_str()), kv::ModResult::OK);
  EXPECT_EQ(kv::playing_time(), 44);
  // pennylane (15 samples): two positions, no speed, break or jump commands:
  // 128 rows x 6 ticks = 768 ticks = 15.36 s -> 15.
  ASSERT_EQ(kv::load_mod_file(kvtest::corpus("mod/pennylane.mod").c_str()), kv::ModResult::OK);
  // Checked first because the time worked out above holds only if the file was read in the
  // 15-sample layout.
  EXPECT_EQ(kv::mod_read_notes.sample_count, 15);
  EXPECT_EQ(kv::playing_time(), 15);
}

// A module the user may only read (a shared collection, a CD copy) loads:
// the open falls back to reading when writing is refused.
TEST_F(ModFileTest, AReadOnlyModuleInAReadOnlyFolderLoads) {
  namespace fs = std::filesystem;
  ModLayout layout;
  layout.name = "read only";
  layout.records = {{"s", 2, 0, 64, 0, 1}};
  layout.data = {{1, 2, 3, 4}};
  const fs::path folder = dir / "shared";
  fs::create_directory(folder);
  const fs::path file = folder / "song.mod";
  kvtest::write_bytes(file, kvtest::build_mod(layout));
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Write permission on the folder goes last: the file had to be created in it first.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The other user has to pass through the temporary directory to reach the folder; the execute
  // bit allows that without letting them list it.
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  // Permission bits do not hold back the superuser, so under such an account the refusal would
  // never happen. Running the body as an ordinary user makes the open really fall back to reading.
  kvtest::as_ordinary_user([&] {
    const kv::DosHandle h = kv::dos_open(file.c_str());
    ASSERT_NE(h, kv::DOS_NO_HANDLE) << kv::dos_last_error();
    const uint8_t b = 0;
    EXPECT_EQ(kv::dos_write(h, &b, 1), -1);  // for reading only
    EXPECT_TRUE(kv::dos_close(h));
    ASSERT_EQ(kv::load_mod_file(file.c_str()), kv::ModResult::OK);
    EXPECT_STREQ(kv::the_module.song_name, "read only");
    // A freshly loaded song has no unsaved changes, and that also holds when its file cannot be
    // written.
    EXPECT_EQ(kv::the_module.work_saved, 1);
    EXPECT_EQ(sample_bytes(0), (std::vector<uint8_t>{1, 2, 3, 4}));
  });
  // Header, one pattern and four sample bytes, without the 9 bytes of a stamp: neither the refused
  // write nor the load added anything.
  EXPECT_EQ(kvtest::read_bytes(file).size(), 1084u + 1024u + 4u);  // untouched
}

TEST_F(ModFileTest, OpenFailureLeavesANewModule) {
  // Even when nothing could be opened, the module must be a usable new one, so callers may go on
  // after the message without a check for a loaded song.
  EXPECT_EQ(kv::load_mod_file((dir / "missing.mod").c_str()), kv::ModResult::OPEN_FAILED);
  EXPECT_STREQ(kv::the_module.song_name, "noname");
  char text[200];
  kv::mod_result_text(kv::ModResult::OPEN_FAILED, "missing.mod", text, sizeof text);
  EXPECT_STREQ(text, "Can't open file missing.mod !");
}

}  // namespace
