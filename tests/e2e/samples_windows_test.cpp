// LOAD SAMPLE and SAVE SAMPLE from the Edit Samples window, through the
// real main loop.
#include <filesystem>

#include "e2e/samples_fixture.h"

namespace {

using kv::KeyCode;

// Drives the Edit Samples, LOAD SAMPLE and SAVE SAMPLE windows with queued input and compares the
// screen, the sample slots and the files in a temporary directory. keys() and type() queue input,
// then() queues a check between them, and run() plays the queue, so a check sees what the keys
// before it have done. Files written straight from a test body exist before the windows list them,
// while make_sample is queued with then() to fill its slot inside the running program. Window
// positions are relative to the top window, so a title check usually comes first.
class SampleWindowsTest : public kvtest::SamplesTest {};

TEST_F(SampleWindowsTest, ASplWithoutSignatureLoadsAsRawDataAndTheWindowCloses) {
  kvtest::write_bytes(dir / "drum.spl", {10, 20, 30, 40});
  keys({kv::KEY_F6, alt('L')});
  then([] {
    EXPECT_TRUE(titled("LOAD SAMPLE"));
    EXPECT_EQ(window_text(3, 3, 8), "drum.spl");
    // The driver's timer stays suspended while LOAD SAMPLE is up; the check after Enter expects 0
    // again.
    EXPECT_EQ(kv::player_state.driver->timer_suspended, 1);
  });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    const kv::SampleSlot& x = kv::the_module.samples[0];
    EXPECT_STREQ(x.name, "drum.spl");
    // Four file bytes make two words, hence length 2 and "size: 2h" below; block1[3] is the last
    // byte of the file.
    EXPECT_EQ(x.length, 2);
    EXPECT_EQ(x.block1[3], 40);
    EXPECT_EQ(window_text(3, 3, 12), "01: drum.spl");
    EXPECT_EQ(window_text(35, 3, 9), "size: 2h ");
    EXPECT_EQ(kv::the_module.work_saved, 0);
    EXPECT_EQ(kv::player_state.driver->timer_suspended, 0);
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleWindowsTest, BrowsingToAnotherDirectoryMovesTheConfiguredOne) {
  std::filesystem::create_directory(dir / "sub");
  kvtest::write_bytes(dir / "sub" / "hat.sam", {1, 2});
  // files -> path list: "..", then SUB.
  keys({kv::KEY_F6, alt('L'), kv::KEY_TAB, kv::KEY_DOWN, kv::KEY_ENTER, kv::KEY_SHIFT_TAB, kv::KEY_ENTER});
  then([this] {
    EXPECT_STREQ(kv::the_module.samples[0].name, "hat.sam");
    // The directory keeps its closing slash after the move, the form SetUp gives it.
    EXPECT_EQ(std::string(kv::sample_links.directory), (dir / "sub").string() + "/");
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleWindowsTest, SampleInfoShowsNamesAndRates) {
  kvtest::write_bytes(dir / "a.sam", {1, 2, 3, 4});
  const std::string sig = "Creative Voice File\x1A\x1A";
  std::vector<uint8_t> voc(sig.begin(), sig.end());
  // The signature and its two 0x1A bytes fill 21 bytes. The second 0x1A is the low byte of the
  // header size, 26, so padding to 26 puts the first block where the header says it starts.
  voc.resize(26, 0);
  // Block type 1, a three-byte length of 4, rate byte 0xA6, codec 0, two sample bytes, then the
  // closing 0. The rate is 1000000 / (256 - 166) = 11111 Hz, the number expected in the info row.
  for (uint8_t b : {1, 4, 0, 0, 0xA6, 0, 1, 2, 0}) voc.push_back(b);
  kvtest::write_bytes(dir / "b.voc", voc);
  kv::module_settings.song_info = 1;
  keys({kv::KEY_F6, alt('L')});
  // A raw file carries neither a name nor a rate, so both show question marks.
  then([] { EXPECT_EQ(window_text(0, 15, 53), "sample name:???                    speed rate:?????Hz"); });
  keys({kv::KEY_DOWN});
  then([] { EXPECT_EQ(window_text(0, 15, 53), "sample name:???                    speed rate:11111Hz"); });
  keys({kv::KEY_ESC, kv::KEY_ESC});
  run();
}

TEST_F(SampleWindowsTest, AFileThatCannotBeOpenedKeepsTheWindowAndTheSample) {
  kvtest::write_bytes(dir / "gone.sam", {1, 2});
  then([] { make_sample(0, 10, "keep"); });
  keys({kv::KEY_F6, alt('L')});
  // Deleted after the window has listed it, so Enter picks an entry whose file no longer opens.
  then([this] { std::filesystem::remove(dir / "gone.sam"); });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Error"));
    EXPECT_NE(kv::screen_row(kv::top_window().y + 2).find("Can't open file gone.sam !"), std::string::npos);
  });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("LOAD SAMPLE"));
    EXPECT_STREQ(kv::the_module.samples[0].name, "keep");
    EXPECT_EQ(kv::the_module.samples[0].length, 10);
  });
  keys({kv::KEY_ESC, kv::KEY_ESC});
  run();
}

TEST_F(SampleWindowsTest, AFileWithoutSoundKeepsTheSampleAndSaysSo) {
  std::vector<uint8_t> voc = {'C', 'r', 'e', 'a', 't', 'i', 'v', 'e', ' ', 'V', 'o', 'i', 'c',
                              'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 26, 0, 0x0A, 0x01, 0x29, 0x11};
  // Type 3 with a three-byte length of 3: a 16-bit duration and a rate byte. With no type 1 block
  // the file is well formed yet yields no sample bytes.
  for (uint8_t b : {3, 3, 0, 0, 0x10, 0x00, 0xA6, 0}) voc.push_back(b);  // silence, then the end
  kvtest::write_bytes(dir / "quiet.voc", voc);
  then([] { make_sample(0, 10, "keep"); });
  keys({kv::KEY_F6, alt('L'), kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Error"));
    EXPECT_NE(kv::screen_row(kv::top_window().y + 2).find("File quiet.voc holds no sound !"), std::string::npos);
  });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("LOAD SAMPLE"));
    const kv::SampleSlot& x = kv::the_module.samples[0];
    EXPECT_STREQ(x.name, "keep");
    EXPECT_EQ(x.length, 10);
    // make_sample fills byte i with i, so a 5 here shows that the data survived as well as the
    // name and length.
    EXPECT_EQ(x.block1[5], 5);
  });
  keys({kv::KEY_ESC});
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    EXPECT_EQ(window_text(3, 3, 8), "01: keep");
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleWindowsTest, TypedNameGetsTheChosenFormat) {
  then([] { make_sample(0, 8, "kick drum"); });
  // files, path, filename: "kick"; Format: four down to ".iff", select, OK; Save.
  keys({kv::KEY_F6, alt('S'), kv::KEY_TAB, kv::KEY_TAB});
  type("kick");
  keys({kv::KEY_TAB, kv::KEY_ENTER});
  then([] { EXPECT_TRUE(titled("Sample Format")); });
  keys({kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_ENTER, kv::KEY_TAB, kv::KEY_ENTER});
  then([] {
    EXPECT_EQ(kv::sample_save_format, kv::SAMPLE_FORMAT_IFF);
    EXPECT_TRUE(titled("SAVE SAMPLE"));
  });
  keys({kv::KEY_TAB, kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(titled("Edit Samples"));
    const std::vector<uint8_t> f = kvtest::read_bytes(dir / "kick.iff");
    // FORM header 12 and VHDR 28 make 40; then NAME's 8-byte head with 10 bytes, and BODY's 8-byte
    // head with the 16 bytes of 8 words: 82 in all. The NAME chunk holds the slot's name, not the
    // typed file name.
    ASSERT_EQ(f.size(), 40u + 8 + 10 + 8 + 16);  // "kick drum" and its pad byte
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "8SVX");
    EXPECT_STREQ(kv::typed_sample_name, "kick");
  });
  keys({kv::KEY_ESC});
  run();
}

// SAVE SAMPLE opens on the file list; a name typed there goes to the name
// field and replaces the one there, in the order typed.
TEST_F(SampleWindowsTest, ANameTypedInTheFileListGoesToTheNameField) {
  kvtest::write_bytes(dir / "drum.voc", {1});
  then([] { make_sample(0, 8, "kick drum"); });
  keys({kv::KEY_F6, alt('S')});
  then([] {
    EXPECT_TRUE(titled("SAVE SAMPLE"));
    // The field starts out as "sample", so the check after typing can tell replacing from
    // appending.
    EXPECT_EQ(window_text(43, 2, 8), "sample  ");
  });
  type("Kick-2");
  then([] {
    EXPECT_EQ(window_text(42, 1, 9), "filename:");
    EXPECT_EQ(window_text(43, 2, 8), "Kick-2  ");
    EXPECT_STREQ(kv::typed_sample_name, "Kick-2");
  });
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(titled("Edit Samples"));
    const std::vector<uint8_t> f = kvtest::read_bytes(dir / "Kick-2.spl");  // the chosen format: .spl
    // Guards the loop below: with fewer than 16 bytes, f.size() - 16 would wrap around. Counting
    // from the end keeps the test independent of the length of the .spl header.
    ASSERT_GE(f.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(f[f.size() - 16 + i], i) << "the sample's bytes at the end";
    EXPECT_EQ(kvtest::read_bytes(dir / "drum.voc"), std::vector<uint8_t>{1});  // the highlighted file is untouched
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleWindowsTest, AListedFileIsWrittenInItsOwnFormatAfterAsking) {
  kvtest::write_bytes(dir / "drum.voc", {1});
  then([] { make_sample(0, 8, "snare"); });
  keys({kv::KEY_F6, alt('S'), kv::KEY_ENTER});
  then([] { EXPECT_TRUE(titled("Warning")); });
  keys({kv::KEY_TAB, kv::KEY_ENTER});  // No
  then([this] {
    EXPECT_TRUE(titled("SAVE SAMPLE"));
    EXPECT_EQ(kvtest::read_bytes(dir / "drum.voc").size(), 1u);
  });
  // The first Enter asks again about the still highlighted file, the second takes the button that
  // has the focus when the warning opens.
  keys({kv::KEY_ENTER, kv::KEY_ENTER});  // Yes
  then([this] {
    EXPECT_TRUE(titled("Edit Samples"));
    const std::vector<uint8_t> f = kvtest::read_bytes(dir / "drum.voc");
    // 26 header bytes, 4 for the block's type and length, 2 for rate and codec make 32; then 16
    // sample bytes and the closing 0.
    ASSERT_EQ(f.size(), 32u + 16 + 1);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 19), "Creative Voice File");
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleWindowsTest, SettingsFiltersHideAFormat) {
  kvtest::write_bytes(dir / "a.sam", {1, 2});
  kvtest::write_bytes(dir / "b.voc", {1, 2});
  // Settings: the filter list has the focus; down to "*.sam" and toggle it.
  keys({kv::KEY_F6, alt('L'), alt('S')});
  then([] { EXPECT_TRUE(titled("SETTINGS")); });
  keys({kv::KEY_DOWN, kv::KEY_SPACE, kv::KEY_ESC});
  then([] {
    EXPECT_TRUE(titled("LOAD SAMPLE"));
    // One Down from the top of the list reaches entry 1, so this is the flag that Space cleared.
    // The browser has listed the directory again by now, which moves b.voc up to the first row.
    EXPECT_EQ(kv::sample_links.filters[1], 0);
    EXPECT_EQ(kv::browser.file_count, 1);
    EXPECT_EQ(window_text(3, 3, 5), "b.voc");
  });
  keys({kv::KEY_ESC, kv::KEY_ESC});
  run();
}

}  // namespace

namespace {

// A button that leaves Edit Samples open gives the focus back to the list
// when reached by its hot letter (Enter on a focused button keeps it).
TEST_F(SampleWindowsTest, PlayByItsHotLetterGivesTheFocusBackToTheList) {
  keys({kv::KEY_F6});
  // "Select sample" in the status row stands for focus on the list; seeing it before Alt-P gives
  // the later check its meaning.
  then([] { EXPECT_NE(kv::screen_row(kv::ui_status.status_row).find("Select sample"), std::string::npos); });
  keys({alt('P')});
  then([] {
    EXPECT_EQ(kv::ui_windows.window_depth, 2);
    EXPECT_NE(kv::screen_row(kv::ui_status.status_row).find("Select sample"), std::string::npos)
        << kv::screen_row(kv::ui_status.status_row);
  });
  keys({kv::KEY_ESC});
  run();
}

}  // namespace
