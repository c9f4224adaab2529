// Sample files: every format's round trip and layout, the signature
// fall-backs, the browser's quick look, and short and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/module.h"
#include "platform/dos.h"
#include "samples/sample_files.h"
#include "support/test_support.h"

namespace {

using kv::SampleLoad;

// Writes samples from a module slot to files in a temporary folder, reads them back into another
// slot, and checks the bytes, names, loops and rates that come out. The helpers split the work:
// fill_slot makes the source, load and load_bytes run the reader on a file, probe runs the quick
// look that leaves the slots alone, and data_of gathers a slot's bytes for comparison. The tests
// share the global module and the global limits on memory and writing, so SetUp starts from a
// fresh module and TearDown shuts it down.
class SampleFilesTest : public ::testing::Test {
 protected:
  kvtest::TempDir dir;

  void SetUp() override {
    kv::set_far_heap_budget(64ull << 20);
    kv::dos_reset();
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
  }
  // The write limit is global and a failed ASSERT leaves a test early, so it is lifted here as
  // well as in the test that sets it.
  void TearDown() override {
    kv::dos_set_write_limit(-1);
    kv::module_shutdown();
  }

  // Slot s with a recognisable ramp of `words` words.
  static void fill_slot(uint8_t s, uint16_t words, const char* name) {
    // ASSERT only leaves this helper, not the test that called it; it keeps the lines below from
    // writing into blocks that were not allocated.
    ASSERT_EQ(kv::allocate_sample_data(s, words), kv::MemoryResult::OK);
    kv::SampleSlot& x = kv::the_module.samples[s];
    std::snprintf(x.name, sizeof x.name, "%s", name);
    x.length = words;
    x.volume = 40;
    x.finetune = -3;
    // Set directly, past the editor's rules, so a short slot can hold a loop beyond its end: the
    // 3-word sample of the layout test still has loop 10 / 20, and the file must show it
    // unchanged.
    x.loop_start = 10;
    x.loop_length = 20;
    // The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, a value comes back only after
    // 256 bytes, so data shifted by a header byte or with swapped neighbours does not compare
    // equal.
    for (uint32_t i = 0; i < 2u * words; ++i) byte_at(s, i) = static_cast<uint8_t>(i * 7 + 3);
  }
  // A slot keeps its first 65536 bytes (32768 words) in block1 and the rest in block2: byte 65535
  // is the last of block1, byte 65536 is block2[0]. The index must stay below the allocated size;
  // nothing is checked here.
  static uint8_t& byte_at(uint8_t s, uint32_t i) {
    kv::SampleSlot& x = kv::the_module.samples[s];
    return i < 65536 ? x.block1[i] : x.block2[i - 65536];
  }
  // Lengths are counted in words, so a slot has twice as many bytes as its length says.
  static std::vector<uint8_t> data_of(uint8_t s) {
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < 2u * kv::the_module.samples[s].length; ++i) v.push_back(byte_at(s, i));
    return v;
  }

  // Goes to slot 2 by default while the tests save from slot 1, so a round trip cannot pass on
  // data that was simply left in place. The file name goes along because samples without a name of
  // their own are called after it.
  SampleLoad load(const std::string& file, uint8_t format, uint8_t s = 2) {
    kv::DosHandle h = kv::dos_open_read_only((dir / file).c_str());
    EXPECT_NE(h, kv::DOS_NO_HANDLE);
    SampleLoad r = kv::read_sample_file(h, format, s, file.c_str()).result;
    kv::dos_close(h);
    return r;
  }
  SampleLoad load_bytes(const std::vector<uint8_t>& bytes, uint8_t format, const std::string& file = "x.bin") {
    kvtest::write_bytes(dir / file, bytes);
    return load(file, format);
  }
  // The buffer holds 22 characters and the terminator, the longest name a probe may give. The
  // probe has to terminate it, since it is copied into the string as C text.
  void probe(const std::string& file, uint8_t format, std::string* name, uint16_t* rate) {
    kv::DosHandle h = kv::dos_open_read_only((dir / file).c_str());
    char n[23];
    kv::probe_sample_file(h, format, n, rate);
    kv::dos_close(h);
    *name = n;
  }
};

TEST_F(SampleFilesTest, EveryFormatRoundTripsItsData) {
  struct Case {
    uint8_t format;
    const char* file;
    const char* name_back;  // nullptr: the file name
    // Only SPL stores volume, fine tune and loop. The others must come back with the defaults:
    // volume 64, tune 0, loop start 0 and loop length 1.
    bool keeps_parameters;
  };
  // IFF gives back 16 characters of the 22-character name, as its writer cuts the name there. SAM,
  // SMP and VOC store no name, so the file name takes its place.
  const Case cases[] = {
      {kv::SAMPLE_FORMAT_SPL, "a.spl", "Twenty-two chars name!", true},
      {kv::SAMPLE_FORMAT_SAM, "a.sam", nullptr, false},
      {kv::SAMPLE_FORMAT_SMP, "a.smp", nullptr, false},
      {kv::SAMPLE_FORMAT_VOC, "a.voc", nullptr, false},
      {kv::SAMPLE_FORMAT_IFF, "a.iff", "Twenty-two chars", false},
      {kv::SAMPLE_FORMAT_MAC, "a.mac", "Twenty-two chars name!", false},
  };
  for (const Case& c : cases) {
    // Long enough for the second block of the slot.
    for (uint16_t words : {uint16_t{1000}, uint16_t{40000}}) {
      // 40000 words are 80000 bytes, 14464 of them in block2, so reader and writer both have to
      // cross from one block to the other.
      SCOPED_TRACE(std::string(c.file) + " " + std::to_string(words));
      fill_slot(1, words, "Twenty-two chars name!");
      // Taken before the save, because some formats store the bytes offset by 128 and a conversion
      // done in the slot itself must be undone by the time the save returns.
      const std::vector<uint8_t> before = data_of(1);
      ASSERT_EQ(kv::save_sample_file((dir / c.file).c_str(), c.format, 1), kv::FileResult::OK);
      EXPECT_EQ(data_of(1), before);  // the writer leaves memory as it was
      ASSERT_EQ(load(c.file, c.format), SampleLoad::LOADED);
      const kv::SampleSlot& x = kv::the_module.samples[2];
      EXPECT_EQ(x.length, words);
      EXPECT_EQ(data_of(2), before);
      EXPECT_STREQ(x.name, c.name_back ? c.name_back : c.file);
      if (c.keeps_parameters) {
        EXPECT_EQ(x.volume, 40);
        EXPECT_EQ(x.finetune, -3);
        EXPECT_EQ(x.loop_start, 10);
        EXPECT_EQ(x.loop_length, 20);
      } else {
        EXPECT_EQ(x.volume, 64);
        EXPECT_EQ(x.finetune, 0);
        EXPECT_EQ(x.loop_start, 0);
        EXPECT_EQ(x.loop_length, 1);
      }
      // Both slots are emptied so that the next format cannot pass on data or parameters of this
      // one.
      kv::release_sample(1);
      kv::release_sample(2);
    }
  }
}

TEST_F(SampleFilesTest, WrittenFilesHaveTheirLayouts) {
  fill_slot(1, 3, "kick");
  const std::vector<uint8_t> data = data_of(1);
  // The lambda returns a value, so it can only use EXPECT; the size ASSERT after each call stops
  // the test before a missing or short file is indexed.
  auto written = [&](uint8_t format, const char* file) {
    EXPECT_EQ(kv::save_sample_file((dir / file).c_str(), format, 1), kv::FileResult::OK);
    return kvtest::read_bytes(dir / file);
  };

  std::vector<uint8_t> spl = written(kv::SAMPLE_FORMAT_SPL, "k.spl");
  // The 37 bytes ahead of the data are 7 of signature, 22 of name (7 to 28), 2 of length, 1 of
  // volume, 2 of loop start, 2 of loop length and 1 of fine tune.
  ASSERT_EQ(spl.size(), 37u + 6);
  EXPECT_EQ(std::string(spl.begin(), spl.begin() + 7), "SPL1.0:");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&spl[7])), "kick");
  EXPECT_EQ(spl[28], 0);
  // Words are stored low byte first, and the length counts words: 3, not 6. The last byte is the
  // fine tune of -3 as a signed byte, 0xFD.
  EXPECT_EQ(std::vector<uint8_t>(spl.begin() + 29, spl.begin() + 37),
            (std::vector<uint8_t>{3, 0, 40, 10, 0, 20, 0, 0xFD}));

  std::vector<uint8_t> smp = written(kv::SAMPLE_FORMAT_SMP, "k.smp");
  ASSERT_EQ(smp.size(), 6u);
  // The slot holds signed bytes and SMP unsigned ones. The first byte, 3, is written as 131; the
  // cast wraps sums above 255.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(smp[i], static_cast<uint8_t>(data[i] + 128));

  std::vector<uint8_t> voc = written(kv::SAMPLE_FORMAT_VOC, "k.voc");
  // 26 bytes of file header, 4 of block head, 2 of rate and packing, the 6 data bytes, and a zero
  // byte that ends the list of blocks.
  ASSERT_EQ(voc.size(), 32u + 6 + 1);
  EXPECT_EQ(std::string(voc.begin(), voc.begin() + 19), "Creative Voice File");
  // The block size of 8 counts the rate and packing bytes together with the 6 data bytes. The rate
  // byte 0xC2 is 194, which stands for 1000000 / (256 - 194) = 16129 Hz, the nearest this code
  // gets to 16000 here.
  EXPECT_EQ(std::vector<uint8_t>(voc.begin() + 19, voc.begin() + 32),
            (std::vector<uint8_t>{0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11, 1, 8, 0, 0, 0xC2, 0}));
  EXPECT_EQ(voc[32], static_cast<uint8_t>(data[0] + 128));
  EXPECT_EQ(voc.back(), 0);

  std::vector<uint8_t> iff = written(kv::SAMPLE_FORMAT_IFF, "k.iff");
  // 40 bytes take the FORM head and the VHDR chunk, 12 the NAME chunk with "kick", 8 the BODY
  // head. The file is 66 bytes long and its FORM size says 58, as the first 8 bytes do not count.
  ASSERT_EQ(iff.size(), 40u + 12 + 8 + 6);
  const std::vector<uint8_t> iff_head = {
      'F', 'O', 'R', 'M', 0,   0,   0,   58,  '8', 'S', 'V', 'X',  'V',  'H', 'D', 'R', 0,   0,   0,   20,
      0,   0,   0,   6,   0,   0,   0,   0,   0,   0,   0,   0,    0x3E, 0x80, 1,  0,   0,   1,   0,   0,
      'N', 'A', 'M', 'E', 0,   0,   0,   4,   'k', 'i', 'c', 'k',  'B',  'O', 'D', 'Y', 0,   0,   0,   6};
  EXPECT_EQ(std::vector<uint8_t>(iff.begin(), iff.begin() + 60), iff_head);
  EXPECT_EQ(std::vector<uint8_t>(iff.begin() + 60, iff.end()), data);

  std::vector<uint8_t> mac = written(kv::SAMPLE_FORMAT_MAC, "k.mac");
  // The name starts at byte 1, the signature fills bytes 65 to 72 and the data follows at 73,
  // signed as in the slot.
  ASSERT_EQ(mac.size(), 73u + 6);
  EXPECT_EQ(mac[0], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&mac[1])), "kick");
  EXPECT_EQ(std::string(mac.begin() + 65, mac.begin() + 73), "FSSDSFX!");
  EXPECT_EQ(mac[73], data[0]);
}

TEST_F(SampleFilesTest, FilesWithoutTheirSignatureLoadAsRawData) {
  // Three whole words come out of seven bytes. Reading starts at the first byte, since without a
  // signature there is no header to skip.
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};  // odd: the last byte is not read
  for (uint8_t format : {kv::SAMPLE_FORMAT_SPL, kv::SAMPLE_FORMAT_VOC, kv::SAMPLE_FORMAT_MAC}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(load_bytes(bytes, format, "drum.any"), SampleLoad::LOADED);
    const kv::SampleSlot& x = kv::the_module.samples[2];
    EXPECT_EQ(x.length, 3);
    EXPECT_EQ(data_of(2), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_STREQ(x.name, "drum.any");
    // The raw fall-back leaves volume and loop length at 0, unlike the formats that are raw by
    // nature, which set 64 and 1.
    EXPECT_EQ(x.volume, 0);
    EXPECT_EQ(x.loop_length, 0);
  }
  // The unsigned raw format converts, the signed one does not.
  ASSERT_EQ(load_bytes({0x80, 0x00, 0xFF, 0x7F}, kv::SAMPLE_FORMAT_SMP), SampleLoad::LOADED);
  // Adding 128 modulo 256 flips the top bit, so the same step converts in both directions: 0x80
  // becomes 0x00, and 0x00 becomes 0x80.
  EXPECT_EQ(data_of(2), (std::vector<uint8_t>{0x00, 0x80, 0x7F, 0xFF}));
  EXPECT_EQ(kv::the_module.samples[2].volume, 64);
}

// A read that runs out of memory shows nothing itself: it says so, and the
// caller has the words for it.
TEST_F(SampleFilesTest, RunningOutOfMemoryIsToldToTheCaller) {
  // The slot starts out filled so that the check further down proves something: running out of
  // memory empties it, whereas a file without sound leaves it alone.
  fill_slot(2, 100, "old");
  kvtest::write_bytes(dir / "big.sam", std::vector<uint8_t>(131072, 9));
  // The budget counts what is already in use, so the new limit is that amount plus 1000 bytes, far
  // too little for the 128 KB file.
  const uint64_t used = (64ull << 20) - kv::far_free_size();
  kv::set_far_heap_budget(used + 1000);
  kv::DosHandle h = kv::dos_open_read_only((dir / "big.sam").c_str());
  ASSERT_NE(h, kv::DOS_NO_HANDLE);
  const kv::SampleRead r = kv::read_sample_file(h, kv::SAMPLE_FORMAT_SAM, 2, "big.sam");
  kv::dos_close(h);
  kv::set_far_heap_budget(64ull << 20);
  EXPECT_EQ(r.result, SampleLoad::NO_MEMORY);
  EXPECT_EQ(kv::the_module.samples[2].length, 0);
  EXPECT_STREQ(kv::sample_read_title(r), "Sorry");
  char text[96];
  kv::sample_read_text(r, text, sizeof text);
  EXPECT_STREQ(text, "There's not enough memory to load this sample.");
  // Only failures that need telling have a title; for the other results the caller gets a null
  // pointer and must not print it.
  EXPECT_EQ(kv::sample_read_title({SampleLoad::LOADED, 0}), nullptr);
  EXPECT_EQ(kv::sample_read_title({SampleLoad::NO_SOUND, 0}), nullptr);
}

TEST_F(SampleFilesTest, RawFilesStopAt65535Words) {
  // The file holds 65536 words, one more than the 16-bit length can count. The last byte kept is 2
  // * 65535 - 1 = 131069, which lies in block2.
  ASSERT_EQ(load_bytes(std::vector<uint8_t>(131072, 9), kv::SAMPLE_FORMAT_SAM), SampleLoad::LOADED);
  EXPECT_EQ(kv::the_module.samples[2].length, 65535);
  EXPECT_EQ(byte_at(2, 131069), 9);
}

// The smallest header the reader takes: the signature, and at byte 20 the offset of the first
// block, low byte first. Bytes 22 to 25 stay zero, and the files built on it still load.
std::vector<uint8_t> voc_header() {
  std::vector<uint8_t> v(26, 0);
  std::memcpy(v.data(), "Creative Voice File", 19);
  v[19] = 0x1A;
  v[20] = 26;
  return v;
}
// The block head is the type and a 24-bit size, low byte first, that covers the body but not the
// head. No end marker is added; a test that wants one appends a zero byte.
void add_block(std::vector<uint8_t>& v, uint8_t type, const std::vector<uint8_t>& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  v.insert(v.end(), {type, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)});
  v.insert(v.end(), body.begin(), body.end());
}

TEST_F(SampleFilesTest, VocFilesLoadTheirFirstSoundBlock) {
  std::vector<uint8_t> v = voc_header();
  // Its size has to be used to step over it to the sound behind.
  add_block(v, 3, {0x10, 0x00, 0xA6});                      // silence
  add_block(v, 1, {0xA6, 0, 0x80, 0x81, 0x7F, 0x00});       // sound, 11,111 Hz
  add_block(v, 1, {0xA6, 0, 1, 1});                         // a second one is not read
  v.push_back(0);
  kvtest::write_bytes(dir / "s.voc", v);
  ASSERT_EQ(load("s.voc", kv::SAMPLE_FORMAT_VOC), SampleLoad::LOADED);
  EXPECT_EQ(kv::the_module.samples[2].length, 2);
  // The first two body bytes are rate and packing, so 4 bytes or 2 words of sound remain,
  // converted from unsigned to signed.
  EXPECT_EQ(data_of(2), (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0x80}));
  std::string name;
  uint16_t rate = 0;
  probe("s.voc", kv::SAMPLE_FORMAT_VOC, &name, &rate);
  // The rate byte 0xA6 is 166, and 256 - 166 = 90, which gives 11111 Hz.
  EXPECT_EQ(rate, 1000000 / 90);
  EXPECT_EQ(name, "???");

  // An extended block ahead of the sound gives the rate.
  std::vector<uint8_t> e = voc_header();
  add_block(e, 8, {0x00, 0x00, 0, 0});
  add_block(e, 1, {0xA6, 0, 1, 2});
  kvtest::write_bytes(dir / "e.voc", e);
  probe("e.voc", kv::SAMPLE_FORMAT_VOC, &name, &rate);
  // The extended block's 16-bit value is 0, so the divisor is 65536 - 0 and the rate 3906. The
  // sound block's own 0xA6 would have given 11111, so this shows which one wins.
  EXPECT_EQ(rate, 256000000u / 65536u);
}

TEST_F(SampleFilesTest, FilesWithoutSoundKeepTheSlotAsItWas) {
  // The file ends right after the silence, without the closing zero byte; the next case has that
  // byte. Both ways of ending must give the same answer.
  std::vector<uint8_t> only_silence = voc_header();
  add_block(only_silence, 3, {0x10, 0x00, 0xA6});
  std::vector<uint8_t> ends_early = only_silence;
  ends_early.push_back(0);
  std::vector<uint8_t> header_past_end = voc_header();
  // The whole file is only 36 bytes long, so the offset leads past its end even though a good
  // sound block is present.
  header_past_end[20] = 0xF0;  // the blocks would start at 240
  add_block(header_past_end, 1, {0xA6, 0, 1, 2, 3, 4});
  std::vector<uint8_t> empty_block = voc_header();
  // The block has its rate and packing bytes but no sound after them.
  add_block(empty_block, 1, {0xA6, 0});
  std::vector<uint8_t> not_8svx(80, 0);
  // The length is given because the text contains zero bytes, at which a string copy would stop.
  std::memcpy(not_8svx.data(), "FORM\0\0\0\0AIFF", 12);
  std::vector<uint8_t> no_body = {'F', 'O', 'R', 'M', 0, 0, 0, 32, '8', 'S', 'V', 'X', 'V', 'H', 'D', 'R', 0, 0, 0, 20};
  // The header chunk is complete with 20 bytes and the FORM size of 32 fits the 40-byte file; only
  // BODY is lacking.
  no_body.resize(no_body.size() + 20, 0);
  std::vector<uint8_t> empty_spl(37, 0);
  std::memcpy(empty_spl.data(), "SPL1.0:named", 12);
  std::vector<uint8_t> mac_header(73, 0);
  std::memcpy(mac_header.data() + 65, "FSSDSFX!", 8);
  struct Case {
    std::vector<uint8_t> bytes;
    uint8_t format;
    const char* file;
  };
  const Case cases[] = {{only_silence, kv::SAMPLE_FORMAT_VOC, "piano.voc"},
                        {ends_early, kv::SAMPLE_FORMAT_VOC, "stop.voc"},
                        {header_past_end, kv::SAMPLE_FORMAT_VOC, "far.voc"},
                        {empty_block, kv::SAMPLE_FORMAT_VOC, "empty.voc"},
                        {not_8svx, kv::SAMPLE_FORMAT_IFF, "other.iff"},
                        {no_body, kv::SAMPLE_FORMAT_IFF, "nobody.iff"},
                        {empty_spl, kv::SAMPLE_FORMAT_SPL, "empty.spl"},
                        {mac_header, kv::SAMPLE_FORMAT_MAC, "empty.mac"},
                        {{7}, kv::SAMPLE_FORMAT_SAM, "byte.sam"},
                        {{}, kv::SAMPLE_FORMAT_SMP, "none.smp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The slot is filled anew for each case. The reader has to find sound before it touches the
    // slot, or data, name and parameters could not all survive.
    fill_slot(2, 100, "old");
    const std::vector<uint8_t> before = data_of(2);
    EXPECT_EQ(load_bytes(c.bytes, c.format, c.file), SampleLoad::NO_SOUND);
    const kv::SampleSlot& x = kv::the_module.samples[2];
    EXPECT_EQ(x.length, 100);
    EXPECT_EQ(x.allocated, 1);
    EXPECT_EQ(data_of(2), before);
    EXPECT_STREQ(x.name, "old");
    EXPECT_EQ(x.volume, 40);
    EXPECT_EQ(x.loop_start, 10);
    EXPECT_EQ(x.loop_length, 20);
    kv::release_sample(2);
  }
}

TEST_F(SampleFilesTest, TheBrowserReadsNamesAndRates) {
  fill_slot(1, 8, "flute");
  // The format number is also the index into SAMPLE_FORMATS, so a newly added format is saved here
  // by itself but needs its own row in the table below.
  for (uint8_t f = 0; f < kv::SAMPLE_FORMAT_COUNT; ++f) {
    std::string file = std::string("p") + kv::SAMPLE_FORMATS[f].extension;
    ASSERT_EQ(kv::save_sample_file((dir / file).c_str(), f, 1), kv::FileResult::OK);
  }
  struct Case {
    const char* file;
    uint8_t format;
    const char* name;
    uint16_t rate;
  };
  // VOC reports 16129 and not 16000 because its rate has been through the one-byte code. The last
  // row reads a raw file as SPL: with no signature there is neither name nor rate to show.
  const Case cases[] = {{"p.spl", kv::SAMPLE_FORMAT_SPL, "flute", 16000}, {"p.sam", kv::SAMPLE_FORMAT_SAM, "???", 0},
                        {"p.smp", kv::SAMPLE_FORMAT_SMP, "???", 0},       {"p.voc", kv::SAMPLE_FORMAT_VOC, "???", 16129},
                        {"p.iff", kv::SAMPLE_FORMAT_IFF, "flute", 16000}, {"p.mac", kv::SAMPLE_FORMAT_MAC, "flute", 0},
                        {"p.sam", kv::SAMPLE_FORMAT_SPL, "???", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name;
    // Starts at 1 so that an expected 0 has to be written by the probe.
    uint16_t rate = 1;
    probe(c.file, c.format, &name, &rate);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(rate, c.rate);
  }
}

// The chunks of an IFF file as any IFF reader walks them: id, size, data,
// a pad byte after odd sizes; the FORM size covers the rest of the file.
std::vector<std::pair<std::string, std::vector<uint8_t>>> iff_chunks(const std::vector<uint8_t>& f) {
  // The bytes are widened before the shift; a byte of 0x80 or more moved up by 24 would not fit a
  // signed int.
  auto be32 = [&f](size_t at) {
    return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
  EXPECT_GE(f.size(), 12u);
  // The EXPECT above only records the failure. This return keeps the reads below inside a short
  // file.
  if (f.size() < 12) return chunks;
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "FORM");
  EXPECT_EQ(be32(4), f.size() - 8);
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "8SVX");
  size_t at = 12;
  while (at + 8 <= f.size()) {
    const uint32_t size = be32(at + 4);
    EXPECT_LE(at + 8 + size + (size & 1), f.size()) << "chunk at " << at;
    // A chunk that runs past the end stops the walk, and the position check after the loop then
    // fails as well.
    if (at + 8 + size > f.size()) break;
    chunks.emplace_back(std::string(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 4)),
                        std::vector<uint8_t>(f.begin() + static_cast<long>(at + 8),
                                             f.begin() + static_cast<long>(at + 8 + size)));
    if (size & 1) {
      EXPECT_EQ(f[at + 8 + size], 0) << "pad byte";
    }
    // With the name "snare", NAME starts at 40 and has 5 bytes, so BODY starts at 40 + 8 + 5 + 1 =
    // 54.
    at += 8 + size + (size & 1);
  }
  EXPECT_EQ(at, f.size()) << "bytes after the last chunk";
  return chunks;
}

TEST_F(SampleFilesTest, IffFilesAreWrittenAsSizedChunks) {
  struct Case {
    const char* name;
    uint16_t words;
    const char* name_chunk;  // the first 16 characters
  };
  const Case cases[] = {{"snare", 3, "snare"},            // odd: a pad byte follows
                        {"kick", 1, "kick"},
                        {"", 2, ""},
                        {"Twenty-two chars name!", 40000, "Twenty-two chars"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_slot(1, c.words, c.name);
    ASSERT_EQ(kv::save_sample_file((dir / "w.iff").c_str(), kv::SAMPLE_FORMAT_IFF, 1), kv::FileResult::OK);
    const auto chunks = iff_chunks(kvtest::read_bytes(dir / "w.iff"));
    // An empty name still gets its NAME chunk, with size 0, so there are three chunks in each
    // case.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].first, "VHDR");
    ASSERT_EQ(chunks[0].second.size(), 20u);
    const std::vector<uint8_t>& v = chunks[0].second;
    // The sample count is in bytes, one per sample value, hence twice the slot's words.
    EXPECT_EQ(uint32_t{v[0]} << 24 | uint32_t{v[1]} << 16 | uint32_t{v[2]} << 8 | v[3], 2u * c.words);  // one-shot
    EXPECT_EQ(v[12] << 8 | v[13], 16000);
    EXPECT_EQ(v[14], 1);
    EXPECT_EQ(v[15], 0);
    EXPECT_EQ(chunks[1].first, "NAME");
    EXPECT_EQ(std::string(chunks[1].second.begin(), chunks[1].second.end()), c.name_chunk);
    EXPECT_EQ(chunks[2].first, "BODY");
    EXPECT_EQ(chunks[2].second, data_of(1));
    kv::release_sample(1);
  }
}

TEST_F(SampleFilesTest, IffFilesOfThisProgramsEarlierLayoutStillLoad) {
  // NAME with 16 name bytes and BODY without sizes, the data at 64.
  auto earlier = [](const char* name, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> v(64 + data.size(), 0);
    std::memcpy(v.data(), "FORM____8SVXVHDR", 16);
    // This layout counts the whole file in the FORM size, 68 for 4 data bytes, where the standard
    // one leaves out the first 8 bytes.
    const uint32_t size = static_cast<uint32_t>(data.size() + 64);
    v[4] = static_cast<uint8_t>(size >> 24), v[5] = static_cast<uint8_t>(size >> 16);
    v[6] = static_cast<uint8_t>(size >> 8), v[7] = static_cast<uint8_t>(size);
    v[19] = 20, v[32] = 0x3E, v[33] = 0x80, v[34] = 1, v[37] = 1;
    std::memcpy(v.data() + 40, "NAME", 4);
    // The name field ends at byte 59. A 16-character name fills it with no terminator, so the
    // reader has to stop at the field's end by itself.
    std::memcpy(v.data() + 44, name, strnlen(name, 16));
    std::memcpy(v.data() + 60, "BODY", 4);
    std::copy(data.begin(), data.end(), v.begin() + 64);
    return v;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    const char* name;
  };
  // An empty name field falls back to the file name, here "old.iff".
  const Case cases[] = {{earlier("kick", {1, 2, 3, 4}), "kick"},
                        {earlier("", {1, 2, 3, 4}), "old.iff"},
                        {earlier("sixteen chars!!!", {1, 2, 3, 4}), "sixteen chars!!!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load_bytes(c.bytes, kv::SAMPLE_FORMAT_IFF, "old.iff"), SampleLoad::LOADED);
    EXPECT_STREQ(kv::the_module.samples[2].name, c.name);
    EXPECT_EQ(data_of(2), (std::vector<uint8_t>{1, 2, 3, 4}));
    std::string name;
    uint16_t rate = 0;
    probe("old.iff", kv::SAMPLE_FORMAT_IFF, &name, &rate);
    EXPECT_EQ(rate, 16000);
  }
  // Names of 11 and 12 characters put the standard BODY where the earlier
  // layout had it: the sizes still tell them apart.
  for (const char* name : {"eleven char", "twelve chars"}) {
    SCOPED_TRACE(name);
    // The name starts at 48. Eleven characters and a pad byte, or twelve without one, both end at
    // 60, which is also where the earlier layout has BODY.
    fill_slot(1, 3, name);
    ASSERT_EQ(kv::save_sample_file((dir / "std.iff").c_str(), kv::SAMPLE_FORMAT_IFF, 1), kv::FileResult::OK);
    const std::vector<uint8_t> f = kvtest::read_bytes(dir / "std.iff");
    // Makes sure the two layouts really do coincide; otherwise the checks below would pass without
    // testing anything.
    ASSERT_EQ(std::string(f.begin() + 60, f.begin() + 64), "BODY");
    ASSERT_EQ(load("std.iff", kv::SAMPLE_FORMAT_IFF), SampleLoad::LOADED);
    EXPECT_STREQ(kv::the_module.samples[2].name, name);
    // The data starts at 68 here. Taken for the earlier layout it would start at 64, with the four
    // size bytes played as sound.
    EXPECT_EQ(data_of(2), data_of(1));
    kv::release_sample(1);
  }
}

TEST_F(SampleFilesTest, IffFilesWithSizedChunksAreWalked) {
  // As other programs write them: every chunk with its size.
  std::vector<uint8_t> v = {'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X', 'V', 'H', 'D', 'R', 0, 0, 0, 20};
  // The rate is stored high byte first: 0x2B11 is 11025.
  v.insert(v.end(), {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0x2B, 0x11, 1, 0, 0, 1, 0, 0});
  // The pad byte is not counted in the size. A reader that forgot it would look for the next chunk
  // id one byte too early.
  v.insert(v.end(), {'N', 'A', 'M', 'E', 0, 0, 0, 5, 'b', 'e', 'l', 'l', 's', 0});  // odd size: a pad byte
  v.insert(v.end(), {'A', 'N', 'N', 'O', 0, 0, 0, 2, 'h', 'i'});
  // The two bytes of 99 lie beyond the BODY size and must not end up in the sample.
  v.insert(v.end(), {'B', 'O', 'D', 'Y', 0, 0, 0, 4, 5, 6, 7, 8, 99, 99});
  kvtest::write_bytes(dir / "b.iff", v);
  ASSERT_EQ(load("b.iff", kv::SAMPLE_FORMAT_IFF), SampleLoad::LOADED);
  EXPECT_STREQ(kv::the_module.samples[2].name, "bells");
  EXPECT_EQ(data_of(2), (std::vector<uint8_t>{5, 6, 7, 8}));
  std::string name;
  uint16_t rate = 0;
  probe("b.iff", kv::SAMPLE_FORMAT_IFF, &name, &rate);
  EXPECT_EQ(name, "bells");
  EXPECT_EQ(rate, 11025);
}

TEST_F(SampleFilesTest, SplValuesOutsideTheirRangesAreKeptInside) {
  std::vector<uint8_t> v(37 + 20, 1);
  std::memcpy(v.data(), "SPL1.0:", 7);
  std::memset(v.data() + 7, 'n', 22);  // no terminator: 22 characters
  // The 20 data bytes allow only 10 words, so the loop start of 50 is pulled back to 10, the end
  // of the sample, and no room is left for a loop. Volume 200 becomes 64 and tune 112 becomes 7.
  const uint8_t fields[] = {0xFF, 0xFF, 200, 50, 0, 0xFF, 0xFF, 0x70};  // length 65535, volume 200, loop 50 / 65535, tune 112
  std::memcpy(v.data() + 29, fields, sizeof fields);
  ASSERT_EQ(load_bytes(v, kv::SAMPLE_FORMAT_SPL), SampleLoad::LOADED);
  const kv::SampleSlot& x = kv::the_module.samples[2];
  EXPECT_EQ(std::string(x.name), std::string(22, 'n'));
  EXPECT_EQ(x.length, 10);  // what the file holds
  EXPECT_EQ(x.volume, 64);
  EXPECT_EQ(x.finetune, 7);
  EXPECT_EQ(x.loop_start, 10);
  EXPECT_EQ(x.loop_length, 0);
}

// Every cut of every format, and headers whose sizes point anywhere, load
// without reading outside the file: at most what the file holds.
TEST_F(SampleFilesTest, ShortAndHostileFilesNeverReadTooMuch) {
  fill_slot(1, 50, "cut");
  std::vector<std::vector<uint8_t>> files;
  std::vector<uint8_t> formats;
  for (uint8_t f = 0; f < kv::SAMPLE_FORMAT_COUNT; ++f) {
    const std::string file = std::string("h") + kv::SAMPLE_FORMATS[f].extension;
    ASSERT_EQ(kv::save_sample_file((dir / file).c_str(), f, 1), kv::FileResult::OK);
    files.push_back(kvtest::read_bytes(dir / file));
    formats.push_back(f);
  }
  std::vector<uint8_t> huge_voc = voc_header();
  add_block(huge_voc, 1, {0xA6, 0, 1, 2});
  // Bytes 27 to 29 are the size field of the first block, just after its type at 26.
  huge_voc[27] = huge_voc[28] = huge_voc[29] = 0xFF;  // a block of 16 MB
  files.push_back(huge_voc);
  formats.push_back(kv::SAMPLE_FORMAT_VOC);
  std::vector<uint8_t> far_header = voc_header();
  far_header[20] = far_header[21] = 0xFF;
  files.push_back(far_header);
  formats.push_back(kv::SAMPLE_FORMAT_VOC);
  // Added in 32 bits, the chunk size 0xFFFFFFF0 would take the position from 20 round to 4, so a
  // careless walk would go backwards instead of stopping.
  std::vector<uint8_t> huge_chunks = {'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X', 'V', 'H', 'D', 'R',
                                      0xFF, 0xFF, 0xFF, 0xF0, 'B', 'O', 'D', 'Y', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
  files.push_back(huge_chunks);
  formats.push_back(kv::SAMPLE_FORMAT_IFF);

  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<uint8_t>& whole = files[i];
    // Runs from the empty file up to and including the whole one, so each boundary between header
    // fields is cut once.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE(std::to_string(i) + " cut " + std::to_string(cut));
      const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
      // A cut without sound leaves the slot as it was, so the longer sample of another file would
      // otherwise still be there and break the length check.
      kv::release_sample(2);
      static_cast<void>(load_bytes(part, formats[i]));  // any answer: the slot keeps its promises
      const kv::SampleSlot& x = kv::the_module.samples[2];
      EXPECT_LE(2u * x.length, cut);
      // The loop must end inside the sample. The 1 allows for a slot of length 0 whose loop length
      // is one word.
      EXPECT_LE(uint32_t{x.loop_start} + x.loop_length, std::max<uint32_t>(x.length, 1));
      std::string name;
      uint16_t rate;
      probe("x.bin", formats[i], &name, &rate);
      EXPECT_LE(name.size(), 22u);
    }
  }
}

TEST_F(SampleFilesTest, AFailedSaveKeepsTheOldFile) {
  kvtest::write_bytes(dir / "old.spl", {1, 2, 3});
  fill_slot(1, 5000, "new");
  // The finished file would be 37 + 10000 bytes, so the limits stop the save before its first
  // byte, inside the header and inside the data.
  for (int64_t limit : {int64_t{0}, int64_t{20}, int64_t{5000}}) {
    kv::dos_set_write_limit(limit);
    EXPECT_EQ(kv::save_sample_file((dir / "old.spl").c_str(), kv::SAMPLE_FORMAT_SPL, 1), kv::FileResult::FAILED)
        << limit;
    kv::dos_set_write_limit(-1);
    EXPECT_EQ(kvtest::read_bytes(dir / "old.spl"), (std::vector<uint8_t>{1, 2, 3}));
  }
  // Here the save fails for another reason: the folder does not exist, so no file can be created.
  EXPECT_EQ(kv::save_sample_file((dir / "missing" / "x.spl").c_str(), kv::SAMPLE_FORMAT_SPL, 1),
            kv::FileResult::FAILED);
}

}  // namespace
