// Library storage: the header and sample files on disk, their numbering
// through additions, moves and deletions, the limits, and damaged files.
#include <filesystem>

#include "e2e/library_fixture.h"

namespace {

namespace fs = std::filesystem;
using kvtest::read_bytes;
using kvtest::write_bytes;

// Two functions share a name in these tests: the fixture's make_library(number, name, samples)
// puts a library at a number the test picks, gaps included, while kv::make_library(name) is the
// code under test and finds the number itself.
class LibraryStorageTest : public kvtest::LibraryTest {};

// A scan counts up from library 0 and ends at the first number without a valid header, so the
// library at 3 stays out of the list while 2 is missing. The second name fills all 20 characters,
// which shows that the longest name comes back whole and terminated.
TEST_F(LibraryStorageTest, ScanStopsAtTheFirstMissingOrForeignHeader) {
  make_library(0, "drums", {});
  make_library(1, "a name of twenty ch!", {});
  make_library(3, "after the gap", {});
  kv::scan_libraries();
  ASSERT_EQ(kv::libraries.library_count, 2);
  EXPECT_STREQ(kv::libraries.library_names[0], "drums");
  EXPECT_STREQ(kv::libraries.library_names[1], "a name of twenty ch!");

  // One digit of the signature differs, 1.1 for 1.0. That is enough to end the scan at library 1
  // and leave a count of 1.
  write_bytes(header_file(1), {'L', 'I', 'B', '1', '.', '1', ':', 'x'});
  kv::scan_libraries();
  EXPECT_EQ(kv::libraries.library_count, 1);
}

// The count byte is not taken at its word: a name is listed when its whole entry is in the file. A
// header is 28 bytes, with the count in byte 27, followed by 22 bytes for each name.
TEST_F(LibraryStorageTest, HeadersListOnlyTheNamesTheyHold) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int count;
  };
  std::vector<uint8_t> overstated = header_bytes("x", {"one", "two", "three"});
  // The count now says 250 while the file ends after three names, so 3 is the answer expected.
  overstated[27] = 250;
  std::vector<uint8_t> cut = header_bytes("x", {"one", "two", "three"});
  // Keeps two whole names and 10 of the third one's 22 bytes: 82 bytes of the full 94. The part
  // name is dropped, giving 2.
  cut.resize(28 + 22 * 2 + 10);
  std::vector<uint8_t> huge = header_bytes("x", std::vector<std::string>(100, "n"));
  // A hundred names end at 28 + 22 * 100 = 2228 bytes. The filler up to 1 MiB must neither be
  // listed nor run past the memory meant for a header.
  huge.resize(1 << 20, 0xEE);
  const Case cases[] = {{"count above what is there", overstated, 3},
                        {"last name cut", cut, 2},
                        {"signature and part of the name only", {'L', 'I', 'B', '1', '.', '0', ':', 'a', 'b'}, 0},
                        {"far more bytes than a header", huge, 100}};
  for (const Case& c : cases) {
    write_bytes(header_file(0), c.bytes);
    kv::LibraryHeader h;
    // A short header is still OK here. The cut shows in the count alone, down to the 9-byte case
    // that ends inside the library name and lists nothing.
    ASSERT_EQ(kv::read_library_header(0, h), kv::LibraryResult::OK) << c.what;
    EXPECT_EQ(h.count, c.count) << c.what;
    EXPECT_EQ(kv::read_library_samples(0), c.count) << c.what;
  }
  // Three bytes do not even hold the 7-byte signature, and that is where reading turns from a
  // shorter list into an error.
  write_bytes(header_file(0), {'L', 'I', 'B'});
  kv::LibraryHeader h;
  EXPECT_EQ(kv::read_library_header(0, h), kv::LibraryResult::CANT_READ_HEADER);
}

// Checks the stored bytes one field at a time, then loads the file into another slot and compares
// the two. Comparing slots alone would miss a layout error made the same way in writing and
// reading.
TEST_F(LibraryStorageTest, AStoredSampleHasTheFileLayoutAndReadsBackWhole) {
  ASSERT_EQ(kv::make_library("new"), kv::LibraryResult::OK);
  EXPECT_EQ(read_bytes(header_file(0)), header_bytes("new", {}));
  // Two blocks: more than 32,768 words.
  make_slot(4, 40000, "long ramp");
  ASSERT_EQ(kv::store_library_sample(0, 4), kv::LibraryResult::OK);
  EXPECT_EQ(names_on_disk(0), std::vector<std::string>{"long ramp"});
  // The store brings the list in memory up to date as well; no scan was made in between.
  EXPECT_EQ(kv::libraries.sample_count, 1);

  const std::vector<uint8_t> f = read_bytes(sample_file(0, 0));
  // The record in front of the data takes 37 bytes, and 40000 words are 80000 bytes of data.
  ASSERT_EQ(f.size(), 37u + 80000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data()), 16), std::string("SPL1.0:long ramp"));
  // The name field runs from byte 7 to byte 28. "long ramp" ends at byte 15, so a byte further on
  // has to be zero padding and not something left in memory.
  EXPECT_EQ(f[23], 0);
  // The length is kept in words, low byte first. 40000 is above 32767, so it also shows that the
  // value is not treated as a signed 16-bit number.
  EXPECT_EQ(f[29] | (f[30] << 8), 40000);
  EXPECT_EQ(f[31], 33);
  // Fine tune is a signed byte: -3 is stored as 0xFD.
  EXPECT_EQ(static_cast<int8_t>(f[32]), -3);
  EXPECT_EQ(f[33] | (f[34] << 8), 10000);
  EXPECT_EQ(f[35] | (f[36] << 8), 20000);
  // Byte 70000 of the data comes from the second block, 4464 bytes into it. The expected value
  // follows from the position in the whole sample, so a block written twice or out of place would
  // show.
  EXPECT_EQ(f[37 + 70000], static_cast<uint8_t>(70000 * 7 + 3));

  ASSERT_EQ(kv::load_library_sample(0, 0, 9), kv::LibraryResult::OK);
  const kv::SampleSlot& a = kv::the_module.samples[4];
  const kv::SampleSlot& b = kv::the_module.samples[9];
  EXPECT_STREQ(b.name, "long ramp");
  EXPECT_EQ(b.length, a.length);
  EXPECT_EQ(b.volume, a.volume);
  EXPECT_EQ(b.finetune, a.finetune);
  EXPECT_EQ(b.loop_start, a.loop_start);
  EXPECT_EQ(b.loop_length, a.loop_length);
  // The first block holds 65536 bytes and the second the remaining 14464. Comparing more of the
  // second would reach past the sample.
  EXPECT_EQ(std::memcmp(a.block1, b.block1, 65536), 0);
  EXPECT_EQ(std::memcmp(a.block2, b.block2, 80000 - 65536), 0);
}

// Both limits come from two-digit file numbers, 00 to 99. Number 100 must be refused before a file
// with three digits appears.
TEST_F(LibraryStorageTest, AHundredSamplesInAHundredLibrariesAndNoMore) {
  for (int l = 0; l < kv::MAX_LIBRARIES; ++l) {
    char name[21];
    std::snprintf(name, sizeof name, "lib %d", l);
    ASSERT_EQ(kv::make_library(name), kv::LibraryResult::OK) << l;
  }
  EXPECT_EQ(kv::make_library("one too many"), kv::LibraryResult::TOO_MANY);
  // The name a library numbered 100 would get if the limit were checked too late.
  EXPECT_FALSE(fs::exists(dir / "kvllib.100"));
  kv::scan_libraries();
  ASSERT_EQ(kv::libraries.library_count, 100);
  EXPECT_STREQ(kv::libraries.library_names[99], "lib 99");

  make_slot(0, 2, "tick");
  // The same slot is stored a hundred times, so equal names in one library are accepted and each
  // store takes the next number.
  for (int s = 0; s < kv::MAX_LIBRARY_SAMPLES; ++s)
    ASSERT_EQ(kv::store_library_sample(99, 0), kv::LibraryResult::OK) << s;
  EXPECT_EQ(kv::store_library_sample(99, 0), kv::LibraryResult::FULL);
  // In a sample file's name the sample number comes first and the library is the extension, so
  // this would be sample 100 of library 99.
  EXPECT_FALSE(fs::exists(dir / "kvlspl100.99"));
  EXPECT_EQ(names_on_disk(99).size(), 100u);
  EXPECT_TRUE(fs::exists(sample_file(99, 99)));

  // Moving into the full library is refused and moves nothing.
  ASSERT_EQ(kv::store_library_sample(5, 0), kv::LibraryResult::OK);
  // The arguments are source library, sample, target library. The target's room has to be checked
  // before the source file or its header is touched.
  EXPECT_EQ(kv::move_sample_between_libraries(5, 0, 99), kv::LibraryResult::FULL);
  EXPECT_TRUE(fs::exists(sample_file(5, 0)));
  EXPECT_EQ(names_on_disk(5).size(), 1u);
}

// Sample files are numbered without gaps, in the order of the header's names. Removing one means
// renaming each later file down by one and taking the name out of the header.
TEST_F(LibraryStorageTest, DeletingASampleClosesTheGap) {
  make_library(0, "kit", {"s0", "s1", "s2", "s3", "s4"});
  ASSERT_EQ(kv::remove_library_sample(0, 2), kv::LibraryResult::OK);
  EXPECT_EQ(names_on_disk(0), (std::vector<std::string>{"s0", "s1", "s3", "s4"}));
  // identity() tells which number a sample was made with, so it follows the contents and not the
  // file name. Sample 2 now holds what was made as 3, which proves that the files moved along with
  // the names.
  EXPECT_EQ(identity(0, 2), 3);
  EXPECT_EQ(identity(0, 3), 4);
  EXPECT_FALSE(fs::exists(sample_file(0, 4)));

  // The last one: the selection follows it up.
  kv::scan_libraries();
  kv::libraries.selected_library = 0;
  // Sample 3 is the last of the four left. Once it is deleted the selection would point past the
  // list, so it has to become 2.
  kv::libraries.selected_sample = 3;
  ASSERT_EQ(kv::remove_library_sample(0, 3), kv::LibraryResult::OK);
  EXPECT_EQ(kv::libraries.sample_count, 3);
  EXPECT_EQ(kv::libraries.selected_sample, 2);

  // A file already gone still lets its name go; a number past the list does nothing.
  fs::remove(sample_file(0, 0));
  ASSERT_EQ(kv::remove_library_sample(0, 0), kv::LibraryResult::OK);
  EXPECT_EQ(names_on_disk(0), (std::vector<std::string>{"s1", "s3"}));
  // The names alone would look right even if the files had stayed where they were. The old sample
  // 1 must have come down to number 0.
  EXPECT_EQ(identity(0, 0), 1);
  EXPECT_EQ(kv::remove_library_sample(0, 7), kv::LibraryResult::CANT_DELETE_SAMPLE);
}

// The moved sample takes the first free number of the target, here 2 after x and y, and the source
// closes its gap as it does for a deletion.
TEST_F(LibraryStorageTest, MovingASampleAppendsItToTheTargetAndRenumbersTheSource) {
  make_library(0, "from", {"a", "b", "c"});
  make_library(1, "to", {"x", "y"});
  // A stray file where the moved sample goes does not stop the move.
  write_bytes(sample_file(1, 2), {1, 2, 3});
  kv::scan_libraries();
  kv::libraries.selected_library = 0;
  kv::libraries.selected_sample = 2;
  ASSERT_EQ(kv::move_sample_between_libraries(0, 1, 1), kv::LibraryResult::OK);
  EXPECT_EQ(names_on_disk(0), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(names_on_disk(1), (std::vector<std::string>{"x", "y", "b"}));
  // The contents made as sample 1 are at the target, so the three stray bytes were replaced and
  // not kept.
  EXPECT_EQ(identity(1, 2), 1);
  EXPECT_EQ(identity(0, 1), 2);
  EXPECT_FALSE(fs::exists(sample_file(0, 2)));
  EXPECT_EQ(kv::libraries.selected_sample, 1);  // the last one moved up with the list

  // Two refusals: the sample's own library, and number 7 where just two libraries exist. The
  // checks after them show that neither took the sample out of its source.
  EXPECT_EQ(kv::move_sample_between_libraries(0, 0, 0), kv::LibraryResult::SAME_LIBRARY);
  EXPECT_EQ(kv::move_sample_between_libraries(0, 0, 7), kv::LibraryResult::CANT_MOVE);
  EXPECT_EQ(names_on_disk(0), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(identity(0, 0), 0);
}

// Library numbers have no gaps either. Deleting library 1 turns 2 into 1 and 3 into 2, and since
// the library number is part of each sample file's name, those files are renamed too.
TEST_F(LibraryStorageTest, DeletingALibraryRenumbersTheLaterOnesWithTheirSamples) {
  make_library(0, "zero", {"z0"});
  make_library(1, "one", {"o0", "o1", "o2"});
  make_library(2, "two", {"t0", "t1"});
  make_library(3, "three", {"h0"});
  kv::scan_libraries();
  kv::libraries.selected_library = 1;
  ASSERT_EQ(kv::remove_library(1), kv::LibraryResult::OK);
  EXPECT_FALSE(fs::exists(header_file(3)));
  // The deleted library had three samples and the one moving into its number has two. Without
  // deleting its own files first, the third would be left behind under the new library 1.
  EXPECT_FALSE(fs::exists(sample_file(1, 2)));  // library one's last sample went with it
  EXPECT_FALSE(fs::exists(sample_file(3, 0)));
  EXPECT_EQ(names_on_disk(1), (std::vector<std::string>{"t0", "t1"}));
  EXPECT_EQ(names_on_disk(2), (std::vector<std::string>{"h0"}));
  // Sample data starts at byte 37, so byte 38 is the second data byte.
  EXPECT_EQ(read_bytes(sample_file(1, 1))[38], 2);  // the second byte is the library it was made in
  EXPECT_EQ(read_bytes(sample_file(2, 0))[38], 3);
  ASSERT_EQ(kv::libraries.library_count, 3);
  EXPECT_STREQ(kv::libraries.library_names[1], "two");
  // The selection stays on number 1, which is now another library, so the sample list has to be
  // read again: two samples instead of three.
  EXPECT_EQ(kv::libraries.sample_count, 2);

  // The last library: the selection moves up and shows that library's samples.
  kv::libraries.selected_library = 2;
  ASSERT_EQ(kv::remove_library(2), kv::LibraryResult::OK);
  EXPECT_EQ(kv::libraries.selected_library, 1);
  EXPECT_STREQ(kv::libraries.sample_names[1], "t1");
  // Two libraries are left by now, so number 5 names none of them.
  EXPECT_EQ(kv::remove_library(5), kv::LibraryResult::CANT_DELETE);
}

// The new name has 21 characters and the field holds 20, so the last letter is cut both on disk
// and in memory. Comparing the whole header shows that the sample names behind it were not
// disturbed.
TEST_F(LibraryStorageTest, RenamingWritesTheNameAndKeepsTheList) {
  make_library(0, "old name", {"a", "b"});
  kv::scan_libraries();
  ASSERT_EQ(kv::write_library_name(0, "a new and longer name"), kv::LibraryResult::OK);
  EXPECT_EQ(read_bytes(header_file(0)), header_bytes("a new and longer nam", {"a", "b"}));
  EXPECT_STREQ(kv::libraries.library_names[0], "a new and longer nam");
}

// A load that fails clears the slot it was meant for. Callers that must keep the old sample cannot
// load straight into its slot.
TEST_F(LibraryStorageTest, DamagedSampleFilesAreRefusedAndLeaveTheSlotEmpty) {
  make_library(0, "bad", {"x"});
  std::vector<uint8_t> cut = sample_bytes("cut", std::vector<uint8_t>(100, 5));
  // One byte short of the 100 that the record's length calls for.
  cut.resize(cut.size() - 1);
  std::vector<uint8_t> huge_length = sample_bytes("claims much", {1, 2});
  // 0xFFFF words would be 131070 bytes, but two are there. The length has to be checked against
  // the file before it is used for reading.
  huge_length[29] = huge_length[30] = 0xFF;
  std::vector<uint8_t> foreign = sample_bytes("x", {1, 2});
  foreign[3] = '2';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    kv::LibraryResult result;
  };
  const Case cases[] = {{"no signature", foreign, kv::LibraryResult::SAMPLE_CORRUPTED},
                        {"data cut short", cut, kv::LibraryResult::SAMPLE_CORRUPTED},
                        {"length past the file", huge_length, kv::LibraryResult::SAMPLE_CORRUPTED},
                        {"record cut short", {'S', 'P', 'L', '1', '.', '0', ':', 'a'},
                         kv::LibraryResult::SAMPLE_CORRUPTED},
                        {"empty file", {}, kv::LibraryResult::SAMPLE_CORRUPTED}};
  for (const Case& c : cases) {
    // Filled again for each case; otherwise the slot would already be empty from the case before
    // and the checks below would prove nothing.
    make_slot(3, 10, "held");
    write_bytes(sample_file(0, 0), c.bytes);
    EXPECT_EQ(kv::load_library_sample(0, 0, 3), c.result) << c.what;
    EXPECT_EQ(kv::the_module.samples[3].length, 0) << c.what;
    EXPECT_EQ(kv::the_module.samples[3].allocated, 0) << c.what;
  }
  fs::remove(sample_file(0, 0));
  // A missing file has its own result, apart from the empty file above, which counts as corrupted.
  EXPECT_EQ(kv::load_library_sample(0, 0, 3), kv::LibraryResult::CANT_READ_SAMPLE);
  // Sample 100 has no two-digit file name, so it ends like a file that cannot be read.
  EXPECT_EQ(kv::load_library_sample(0, 100, 3), kv::LibraryResult::CANT_READ_SAMPLE);
}

// Values out of range are corrected and the sample is still loaded. The 20 data bytes are 10
// words: a loop from 8 with length 3 would end at 11, so the length becomes 2 and the start stays.
TEST_F(LibraryStorageTest, StoredValuesASlotCannotHoldAreKeptInRange) {
  make_library(0, "odd", {"x"});
  write_bytes(sample_file(0, 0), sample_bytes("loud", std::vector<uint8_t>(20, 1), 65, 8, 8, 3));  // each one past its range
  ASSERT_EQ(kv::load_library_sample(0, 0, 2), kv::LibraryResult::OK);
  const kv::SampleSlot& x = kv::the_module.samples[2];
  EXPECT_EQ(x.volume, 64);
  EXPECT_EQ(x.finetune, 7);
  EXPECT_EQ(x.loop_start, 8);
  EXPECT_EQ(x.loop_length, 2);
}

// A sample's name is kept twice, in its own file and in the library header, and an edit has to
// change both. The volume word joins two bytes of the record: volume in the low byte, signed fine
// tune in the high byte.
TEST_F(LibraryStorageTest, EditingRewritesTheParametersAndTheHeaderName) {
  make_library(0, "edit", {"first", "second"});
  const std::vector<uint8_t> before = read_bytes(sample_file(0, 1));
  kv::LibrarySampleInfo info;
  ASSERT_EQ(kv::read_library_sample_info(0, 1, info), kv::LibraryResult::OK);
  EXPECT_STREQ(info.name, "second");
  EXPECT_EQ(info.length, 2);
  EXPECT_EQ(info.volume_word, 40);
  // The same values back: the same bytes.
  ASSERT_EQ(kv::write_library_sample_info(0, 1, info.name, info.volume_word, info.loop_start, info.loop_length),
            kv::LibraryResult::OK);
  EXPECT_EQ(read_bytes(sample_file(0, 1)), before);

  // 0xFE30 is fine tune -2 (0xFE) and volume 48 (0x30). The loop from 1 with length 1 ends at 2,
  // just inside the sample's two words, so nothing is corrected here.
  ASSERT_EQ(kv::write_library_sample_info(0, 1, "renamed", 0xFE30, 1, 1), kv::LibraryResult::OK);
  // The expected file is the old one with just the edited bytes changed, so a change to the length
  // or the sample data would fail the comparison.
  std::vector<uint8_t> after = before;
  std::memcpy(&after[7], "renamed\0", 8);
  after[31] = 0x30;
  after[32] = 0xFE;
  after[33] = 1;
  after[35] = 1;
  EXPECT_EQ(read_bytes(sample_file(0, 1)), after);
  EXPECT_EQ(names_on_disk(0), (std::vector<std::string>{"first", "renamed"}));

  // One past each range: volume 64 at most, fine tune -8 .. 7, the loop
  // inside the 2 words.
  ASSERT_EQ(kv::write_library_sample_info(0, 1, "x", 0xF741, 3, 1), kv::LibraryResult::OK);
  ASSERT_EQ(kv::read_library_sample_info(0, 1, info), kv::LibraryResult::OK);
  // 0xF741 asks for fine tune -9 and volume 65; they become -8 (0xF8) and 64 (0x40).
  EXPECT_EQ(info.volume_word, 0xF840);
  // The start is corrected first, from 3 to 2, the end of the sample. That leaves no words for the
  // loop, so its length becomes 0.
  EXPECT_EQ(info.loop_start, 2);
  EXPECT_EQ(info.loop_length, 0);
  ASSERT_EQ(kv::write_library_sample_info(0, 1, "x", 0x0841, 1, 2), kv::LibraryResult::OK);
  ASSERT_EQ(kv::read_library_sample_info(0, 1, info), kv::LibraryResult::OK);
  // The upper ends this time: fine tune 8 becomes 7 and volume 65 becomes 64. The loop from 1 with
  // length 2 would end at 3, so one word is left.
  EXPECT_EQ(info.volume_word, 0x0740);
  EXPECT_EQ(info.loop_start, 1);
  EXPECT_EQ(info.loop_length, 1);

  write_bytes(sample_file(0, 0), {'S', 'P', 'X'});
  EXPECT_EQ(kv::read_library_sample_info(0, 0, info), kv::LibraryResult::EDIT_CORRUPTED);
  EXPECT_EQ(kv::write_library_sample_info(0, 0, "y", 0, 0, 0), kv::LibraryResult::EDIT_CORRUPTED);
  // The signature is checked before anything is written, so a file that is no sample keeps its
  // bytes.
  EXPECT_EQ(read_bytes(sample_file(0, 0)), (std::vector<uint8_t>{'S', 'P', 'X'}));
  fs::remove(sample_file(0, 0));
  EXPECT_EQ(kv::read_library_sample_info(0, 0, info), kv::LibraryResult::CANT_EDIT_SAMPLE);
}

// A failed write may leave neither a part of a file nor a header that names a sample which was not
// stored.
TEST_F(LibraryStorageTest, AFailedWriteChangesNothingOnDisk) {
  make_library(0, "safe", {"a"});
  kv::scan_libraries();
  const std::vector<uint8_t> header = read_bytes(header_file(0));
  make_slot(1, 3000, "big");
  // The slot's 3000 words are 6000 bytes, so the store fails on the sample file and the header
  // must not get the new name.
  kv::dos_set_write_limit(1000);
  EXPECT_EQ(kv::store_library_sample(0, 1), kv::LibraryResult::CANT_WRITE_SAMPLE);
  EXPECT_FALSE(fs::exists(sample_file(0, 1)));
  EXPECT_EQ(read_bytes(header_file(0)), header);

  // With no byte allowed, each operation that writes must fail and leave the old contents, which
  // means the old file cannot be emptied before the new bytes are down.
  kv::dos_set_write_limit(0);
  EXPECT_EQ(kv::write_library_name(0, "other"), kv::LibraryResult::CANT_WRITE_HEADER);
  EXPECT_EQ(kv::make_library("new"), kv::LibraryResult::CANT_CREATE);
  EXPECT_EQ(kv::write_library_sample_info(0, 0, "b", 1, 0, 0), kv::LibraryResult::CANT_EDIT_SAMPLE);
  kv::dos_set_write_limit(-1);
  EXPECT_EQ(read_bytes(header_file(0)), header);
  EXPECT_FALSE(fs::exists(header_file(1)));
  EXPECT_EQ(kv::libraries.library_count, 1);
  // Just the header and sample "a" are left, so no temporary or half-written file stays in the
  // folder under another name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

// The program's own default folder is made by the first library; a folder
// the user set is not (it may be a drive that is not mounted).
TEST_F(LibraryStorageTest, OnlyTheDefaultFolderIsMadeByTheFirstLibrary) {
  // The folder set, the folder that may be made, and whether the first library is expected to make
  // it.
  struct Case {
    const char* name;
    std::string directory, made_when_needed;
    bool made;
  };
  // The first case needs the parent folder made too. The second shows that a missing slash at the
  // end does not make the default a different folder. In the last there is no default, so nothing
  // may be made.
  const Case cases[] = {
      {"the default", (dir / "data/libraries/").string(), (dir / "data/libraries/").string(), true},
      {"the default without its slash", (dir / "plain/libraries").string(), (dir / "plain/libraries/").string(), true},
      {"a folder set", (dir / "set/").string(), (dir / "data/libraries/").string(), false},
      {"no default", (dir / "none/").string(), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case without libraries, so "first" gets number 00 in that case's folder.
    kv::reset_library_state();
    std::snprintf(kv::library_links.directory, 80, "%s", c.directory.c_str());
    kv::library_links.made_when_needed = c.made_when_needed.c_str();
    EXPECT_EQ(kv::make_library("first"), c.made ? kv::LibraryResult::OK : kv::LibraryResult::CANT_CREATE);
    EXPECT_EQ(fs::exists(fs::path(c.directory) / "kvllib.00"), c.made);
    EXPECT_EQ(fs::exists(c.directory), c.made);
    if (c.made) {
      // The new folder is open to its owner alone, whatever the process's umask would have
      // allowed.
      EXPECT_EQ(fs::status(c.directory).permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_EQ(kv::make_library("second"), kv::LibraryResult::OK) << "a folder that is there";
    }
  }
  // The link points into strings that belong to cases, which are gone when the test ends.
  kv::library_links.made_when_needed = nullptr;
}

// The separator is added where the setting lacks it; otherwise the folder's own name would run
// into the file name. Numbers are padded to two digits, and 100, which needs three, gives no path
// at all.
TEST_F(LibraryStorageTest, ADirectoryWithoutItsSlashStillNamesFilesInsideIt) {
  std::snprintf(kv::library_links.directory, 80, "%s", dir.path().string().c_str());
  char path[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::library_sample_path(3, 7, path, sizeof path));
  EXPECT_EQ(std::string(path), (dir / "kvlspl07.03").string());
  ASSERT_TRUE(kv::library_header_path(12, path, sizeof path));
  EXPECT_EQ(std::string(path), (dir / "kvllib.12").string());
  EXPECT_FALSE(kv::library_header_path(100, path, sizeof path));
  EXPECT_FALSE(kv::library_sample_path(0, 100, path, sizeof path));
}

}  // namespace
