// The Edit Libraries window and its small windows through the real main
// loop: the lists, auditioning from the scratch slot, the transfers to and
// from the module and files, and the library and sample commands.
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "e2e/library_fixture.h"
#include "shell/config.h"

namespace {

namespace fs = std::filesystem;
using kv::KeyCode;
using kvtest::read_bytes;
using kvtest::write_bytes;

// In these tests keys(), type() and then() line up steps, and run() at the end plays them through
// the main loop. Checks that depend on a key therefore stand in a then() after it.
class LibraryWindowsTest : public kvtest::LibraryTest {
 protected:
  // True when the play buffer holds a cell of the scratch sample's number.
  static bool scratch_sounded() {
    // The play buffer is 256 cells of 4 bytes, the 1024 bytes that clear_play_buffer() wipes. The
    // whole buffer is searched, so it does not matter where the player put the note.
    const uint8_t* b = kv::player_state.module.play_buffer();
    for (int c = 0; c < 256; ++c) {
      kv::Cell cell;
      std::memcpy(cell.bytes, b + 4 * c, 4);
      if (kv::decode_cell_value(cell).sample == kv::SCRATCH_SAMPLE_NUMBER) return true;
    }
    return false;
  }
  // Emptying the buffer between two plays makes scratch_sounded() answer for the later one.
  static void clear_play_buffer() {
    // The player works on this buffer too; the lock keeps it out until the whole buffer is wiped.
    kv::InterruptLock lock;
    std::memset(kv::player_state.module.play_buffer(), 0, 1024);
  }
};

// With no library there is nothing to play, move, delete or edit, so those keys must leave the
// window as it is, without an error or a question.
TEST_F(LibraryWindowsTest, WithoutLibrariesOnlyNewLibraryActs) {
  keys({kv::KEY_F7});
  then([] {
    EXPECT_TRUE(titled("Edit Libraries"));
    // window_text() takes column, row and width. The library list starts at column 3 and the
    // sample list at column 31, both with their first line in row 3; the spaces check that the
    // rest of the line is blank.
    EXPECT_EQ(window_text(3, 3, 20), "No library          ");
    EXPECT_EQ(window_text(31, 3, 22), "Empty library         ");
  });
  keys({alt('P'), alt('M'), alt('D'), alt('E')});
  then([] { EXPECT_TRUE(titled("Edit Libraries")); });
  keys({alt('N')});
  then([] { EXPECT_TRUE(titled("New Library")); });
  type("drums");
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(titled("Edit Libraries"));
    EXPECT_EQ(read_bytes(header_file(0)), header_bytes("drums", {}));
    EXPECT_EQ(window_text(3, 3, 20), "drums               ");
    EXPECT_EQ(window_text(31, 3, 22), "Empty library         ");
  });
  // Cancel creates nothing.
  keys({alt('N')});
  type("other");
  keys({kv::KEY_ESC});
  then([this] { EXPECT_FALSE(fs::exists(header_file(1))); });
  keys({kv::KEY_ESC});
  run();
}

// Without a libraries directory in the settings the libraries live in the
// user's data folder, which the first New Library makes; also when that
// folder's path is too long for the settings' 60-character field (which
// stays empty, also through Setup > Directories, and stands for it).
struct LibrariesFolderCase {
  // Also used as the test's name, so it has to be one word of letters and digits.
  const char* what;
  bool long_folder;
  bool directories_ok;  // Setup > Directories and OK first
};
// GoogleTest finds this function by its name and prints the case with it; without it a failure
// would show the struct as raw bytes.
void PrintTo(const LibrariesFolderCase& c, std::ostream* os) { *os << c.what; }

// Runs the program with a data folder and a working directory of its own, so that a library made
// in the wrong place shows up as a file in one of them.
class DefaultLibrariesFolder : public kvtest::ProgramTest,
                               public ::testing::WithParamInterface<LibrariesFolderCase> {
 protected:
  kvtest::TempDir here, home;
  fs::path saved_cwd, folder;
  // The default folder follows from XDG_DATA_HOME, so the variable is set here, before the test
  // body looks at the settings.
  void configure() override {
    saved_cwd = fs::current_path();
    fs::current_path(here.path());
    fs::path data = home.path();
    // The two added parts come to over 100 characters by themselves, well past the 60 of the
    // settings field. Each stays short enough for a single folder name.
    if (GetParam().long_folder) data = data / std::string(50, 'd') / std::string(50, 'a');
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    folder = data / "korvelin" / "libraries";
  }
  // The working directory belongs to the whole process. It is put back before the temporary folder
  // goes, or later tests would start in a directory that no longer exists.
  void TearDown() override {
    kvtest::ProgramTest::TearDown();
    fs::current_path(saved_cwd);
  }
};

// Follows the folder from the settings to the disk: its path or an empty field at the start, no
// folder until one is needed, and the header in it after New Library.
TEST_P(DefaultLibrariesFolder, IsInTheDataFolderAndMadeByTheFirstLibrary) {
  const LibrariesFolderCase& c = GetParam();
  EXPECT_EQ(std::string(kv::config.libraries_directory), c.long_folder ? std::string() : folder.string() + "/");
  EXPECT_FALSE(fs::exists(folder)) << "made before it was needed";
  if (c.directories_ok) {
    // Alt+S opens Setup, d picks Directories and Enter confirms. The codes are indexed by letter
    // from 0, so 's' - 'a' picks entry 18.
    keys({kv::ALT_LETTER_CODES['s' - 'a'], 'd', kv::KEY_ENTER});
    then([&] {
      EXPECT_EQ(std::string(kv::config.libraries_directory), c.long_folder ? std::string() : folder.string() + "/");
      // The expectation above does not stop the test when it fails, so the steps after it would
      // still make a library in whatever folder is set.
      if (std::strcmp(kv::config.libraries_directory, "/") == 0)
        kv::config.libraries_directory[0] = 0;  // no library made in the root
    });
  }
  keys({kv::KEY_F7, kv::ALT_LETTER_CODES['N' - 'A']});
  type("drums");
  keys({kv::KEY_ENTER});
  then([&] {
    ASSERT_TRUE(fs::exists(folder / "kvllib.00"));
    const std::vector<uint8_t> header = read_bytes(folder / "kvllib.00");
    // "LIB1.0:" and "drums" make 12 characters. The smaller of the two sizes keeps a shorter file
    // from being read past its end, so it fails the comparison instead.
    EXPECT_EQ(std::string(header.begin(), header.begin() + std::min<size_t>(header.size(), 12)), "LIB1.0:drums");
    EXPECT_TRUE(fs::is_empty(here.path())) << "nothing made where the program started";
  });
  keys({kv::KEY_ESC});
  run();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DefaultLibrariesFolder,
    ::testing::Values(LibrariesFolderCase{"ShortFolder", false, false},
                      LibrariesFolderCase{"LongFolderThroughDirectories", true, true}),
    [](const ::testing::TestParamInfo<LibrariesFolderCase>& i) { return std::string(i.param.what); });

// Enter on a sample and a note key both load it into the scratch slot and play it. They differ
// when the file is bad: Enter opens an error window, the note key says nothing.
TEST_F(LibraryWindowsTest, PlayReadsASampleOnceAndNoteKeysReadQuietly) {
  make_library(0, "kit", {"kick", "snare", "broken"});
  // The signature reads 1.1, so this sample is in the list but cannot be loaded.
  write_bytes(sample_file(0, 2), {'S', 'P', 'L', '1', '.', '1', ':', 0});
  keys({kv::KEY_F7, alt('S'), kv::KEY_ENTER});
  then([this] {
    EXPECT_STREQ(kv::the_module.samples[kv::SCRATCH_SAMPLE_SLOT].name, "kick");
    EXPECT_TRUE(scratch_sounded());
    // The notes of the first play are wiped and the file is deleted, so a second sound can come
    // just from the sample already in the slot.
    clear_play_buffer();
    fs::remove(sample_file(0, 0));
  });
  // The slot holds it already: the missing file is not read again.
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Edit Libraries"));
    EXPECT_TRUE(scratch_sounded());
  });
  keys({kv::KEY_DOWN, 'q'});
  then([] { EXPECT_STREQ(kv::the_module.samples[kv::SCRATCH_SAMPLE_SLOT].name, "snare"); });
  keys({kv::KEY_DOWN, 'q'});
  // The failed load has emptied the slot, so "snare" from before cannot sound under the name of
  // the broken sample.
  then([] {
    EXPECT_TRUE(titled("Edit Libraries"));
    EXPECT_EQ(kv::the_module.samples[kv::SCRATCH_SAMPLE_SLOT].length, 0);
  });
  // The same sample again, this time with Enter: the failure is not remembered as a loaded sample,
  // and now it is reported.
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Error"));
    EXPECT_TRUE(row_has(1, "Sample seems to be corrupted. Can't load!"));
  });
  keys({kv::KEY_ENTER, kv::KEY_ESC});
  run();
  EXPECT_EQ(kv::the_module.samples[kv::SCRATCH_SAMPLE_SLOT].allocated, 0);  // released at closing
}

// Copies a library sample over a module slot chosen in a second window. The neighbouring slot must
// stay as it was.
TEST_F(LibraryWindowsTest, LibToModReplacesTheChosenSlotOnly) {
  make_library(0, "kit", {"kick"});
  make_slot(4, 10, "old five");
  make_slot(5, 10, "six");
  // Samples list, Tab to LIB->MOD; the chooser: four down to 05.
  keys({kv::KEY_F7, alt('S'), kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER});
  then([] { EXPECT_TRUE(titled("Choose Sample To Store")); });
  keys({kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_ENTER});
  then([] {
    EXPECT_STREQ(kv::the_module.samples[4].name, "kick");
    EXPECT_EQ(kv::the_module.samples[4].length, 2);
    // The first data byte is the number the sample was made with, 0 for "kick". It shows that the
    // data was replaced together with the name.
    EXPECT_EQ(kv::the_module.samples[4].block1[0], 0);
    EXPECT_STREQ(kv::the_module.samples[5].name, "six");
    // The module now differs from its saved file.
    EXPECT_EQ(kv::the_module.work_saved, 0);
  });
  keys({kv::KEY_ESC});
  run();
}

// Loading straight into a slot empties it when the file is bad, so this command must find the
// sample sound before it touches the module. The slot and the saved mark both stay.
TEST_F(LibraryWindowsTest, ACorruptedLibrarySampleLeavesTheModuleSlot) {
  make_library(0, "kit", {"kick"});
  write_bytes(sample_file(0, 0), {'x'});
  make_slot(0, 10, "keep me");
  keys({kv::KEY_F7, alt('S'), kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER, kv::KEY_ENTER});
  then([] { EXPECT_TRUE(titled("Error")); });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_STREQ(kv::the_module.samples[0].name, "keep me");
    EXPECT_EQ(kv::the_module.samples[0].length, 10);
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  keys({kv::KEY_ESC});
  run();
}

// The sample goes through the scratch slot on its way to a file, so no module slot is used for it
// and the module still counts as saved.
TEST_F(LibraryWindowsTest, LibToFileOpensTheSaveWindowOnTheScratchSlot) {
  make_library(0, "kit", {"kick"});
  for (uint8_t s = 0; s < 3; ++s) make_slot(s, 8, "module");
  keys({kv::KEY_F7, alt('S'), kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Save Sample from Library"));
    EXPECT_STREQ(kv::the_module.samples[kv::SCRATCH_SAMPLE_SLOT].name, "kick");
  });
  keys({kv::KEY_ESC});
  then([] {
    EXPECT_TRUE(titled("Edit Libraries"));
    // Leaving the save window gives back the scratch slot's memory, also when nothing was saved.
    EXPECT_EQ(kv::the_module.samples[kv::SCRATCH_SAMPLE_SLOT].allocated, 0);
    for (uint8_t s = 0; s < 3; ++s) EXPECT_STREQ(kv::the_module.samples[s].name, "module");
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  keys({kv::KEY_ESC});
  run();
}

// Samples go to the library highlighted in the list, here the second, and are added at its end.
// The first library is checked to be still empty.
TEST_F(LibraryWindowsTest, ModuleAndFileSamplesGoIntoTheSelectedLibrary) {
  make_library(0, "first", {});
  make_library(1, "second", {"a"});
  make_slot(2, 6, "from module");
  // Four plain bytes without a sample record. In the library they get the 37-byte record in front
  // and the file's name as the sample name.
  write_bytes(dir / "hat.sam", {1, 2, 3, 4});
  // The second library; samples list, Tab x4 to LIB<-MOD; the chooser at 03.
  keys({kv::KEY_F7, kv::KEY_DOWN, alt('S'), kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER,
        kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_ENTER});
  then([this] {
    EXPECT_EQ(names_on_disk(1), (std::vector<std::string>{"a", "from module"}));
    // Row 4 is the second line of the sample list, so the new sample shows without reopening the
    // window.
    EXPECT_EQ(window_text(31, 4, 11), "from module");
  });
  // LIB<-FILE is the next button.
  keys({kv::KEY_TAB, kv::KEY_ENTER});
  then([] { EXPECT_TRUE(titled("Load Sample to Library")); });
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(titled("Edit Libraries"));
    EXPECT_EQ(names_on_disk(1), (std::vector<std::string>{"a", "from module", "hat.sam"}));
    EXPECT_EQ(read_bytes(sample_file(1, 2)).size(), 37u + 4u);
    EXPECT_EQ(kv::the_module.samples[kv::SCRATCH_SAMPLE_SLOT].allocated, 0);
    EXPECT_EQ(names_on_disk(0).size(), 0u);
  });
  keys({kv::KEY_ESC});
  run();
}

// The limit is checked before a slot or a file is asked for. Both ways in are tried: LIB<-MOD
// first, then one Tab on to LIB<-FILE, which must warn as well.
TEST_F(LibraryWindowsTest, AFullLibraryRefusesModuleSamplesBeforeTheChooser) {
  make_library(0, "full", std::vector<std::string>(100, "n"));
  keys({kv::KEY_F7, alt('S'), kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Warning"));
    EXPECT_TRUE(row_has(1, "Sorry. You can have only 100 samples in one library"));
  });
  keys({kv::KEY_ENTER, kv::KEY_TAB, kv::KEY_ENTER});
  then([] { EXPECT_TRUE(titled("Warning")); });
  keys({kv::KEY_ENTER, kv::KEY_ESC});
  run();
}

// Goes through all the answers in turn: n keeps the sample, Enter accepts the deletion, and with
// the question switched off in the settings Alt+D deletes at once.
TEST_F(LibraryWindowsTest, DeleteAsksFirstAndNoKeepsTheSample) {
  make_library(0, "kit", {"a", "b"});
  keys({kv::KEY_F7, alt('S'), kv::KEY_DOWN, alt('D')});
  then([] {
    EXPECT_TRUE(titled("Confirmation"));
    EXPECT_TRUE(row_has(1, "Do you want to delete this sample ?"));
  });
  keys({'n'});
  then([this] { EXPECT_EQ(names_on_disk(0).size(), 2u); });
  keys({alt('D'), kv::KEY_ENTER});
  then([this] {
    EXPECT_EQ(names_on_disk(0), std::vector<std::string>{"a"});
    EXPECT_FALSE(fs::exists(sample_file(0, 1)));
    // The deleted sample was the last in the list, so "a" is left in the first line.
    EXPECT_EQ(window_text(31, 3, 2), "a ");
  });
  // Without the question the last one goes at once, and the list says so.
  then([] { *kv::library_links.confirm_delete_sample = 0; });
  keys({alt('D')});
  then([this] {
    EXPECT_EQ(names_on_disk(0).size(), 0u);
    EXPECT_EQ(window_text(31, 3, 22), "Empty library         ");
  });
  keys({kv::KEY_ESC});
  run();
}

// Opens a sample's values, writes them back unchanged, then changes two of them, and at last
// cancels an edit.
TEST_F(LibraryWindowsTest, EditWritesTheFieldsBack) {
  make_library(0, "kit", {"kick"});
  write_bytes(sample_file(0, 0), sample_bytes("kick", std::vector<uint8_t>(64, 1), 48, -2, 4, 8));
  const std::vector<uint8_t> before = read_bytes(sample_file(0, 0));
  keys({kv::KEY_F7, alt('S'), alt('E')});
  then([] {
    EXPECT_TRUE(titled("Edit Sample In Library"));
    // The fields are shown in hexadecimal: 64 bytes are 32 words, or 20h. Volume 48 with fine tune
    // -2 gives fe30h.
    EXPECT_EQ(window_text(2, 3, 12), "size:    20h");
    EXPECT_EQ(window_text(12, 5, 5), "fe30h");
    EXPECT_EQ(window_text(12, 7, 2), "4h");
    EXPECT_EQ(window_text(12, 9, 2), "8h");
  });
  // Write as it stands: the same bytes.
  keys({kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER});
  then([this, before] { EXPECT_EQ(read_bytes(sample_file(0, 0)), before); });
  keys({alt('E')});
  // The first letter typed replaces the old text of the field, so the name becomes "boom" and not
  // "kickboom".
  type("boom");
  keys({kv::KEY_TAB});
  type("20");
  // Enter in a field accepts the whole window; there is no need to go to the button first.
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(titled("Edit Libraries"));
    const std::vector<uint8_t> b = read_bytes(sample_file(0, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[7]), 5), std::string("boom\0", 5));
    // Typed digits without an h are decimal although the field shows hexadecimal: 20 is stored as
    // 20 and not as 32. The whole word is replaced, so the fine tune of -2 becomes 0.
    EXPECT_EQ(b[31], 20);
    EXPECT_EQ(b[32], 0);
    EXPECT_EQ(names_on_disk(0), std::vector<std::string>{"boom"});
    EXPECT_EQ(window_text(31, 3, 5), "boom ");
  });
  // Cancel writes nothing.
  keys({alt('E')});
  type("gone");
  keys({kv::KEY_ESC});
  then([this] { EXPECT_EQ(names_on_disk(0), std::vector<std::string>{"boom"}); });
  keys({kv::KEY_ESC});
  run();
}

// Moves the last sample of "from" into the empty "to" and checks both headers, the selection and
// the redrawn list.
TEST_F(LibraryWindowsTest, MoveSendsTheSampleToTheHighlightedLibrary) {
  make_library(0, "from", {"a", "b"});
  make_library(1, "to", {});
  keys({kv::KEY_F7, alt('S'), kv::KEY_END, alt('M')});
  then([] {
    EXPECT_TRUE(titled("Move Sample To Other Library"));
    // The window's list starts on the first library, which is the sample's own, so Enter at once
    // asks for a move that has to be refused.
    EXPECT_EQ(window_text(3, 3, 4), "from");
  });
  // Onto its own library first: refused, the window stays.
  keys({kv::KEY_ENTER});
  then([] { EXPECT_TRUE(row_has(1, "You can't move sample to the same library where is now.")); });
  // The first Enter closes the message, Down goes to "to", and the second Enter makes the move.
  keys({kv::KEY_ENTER, kv::KEY_DOWN, kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(titled("Edit Libraries"));
    EXPECT_EQ(names_on_disk(0), std::vector<std::string>{"a"});
    EXPECT_EQ(names_on_disk(1), std::vector<std::string>{"b"});
    // The sample moved was number 1 of two, so the selection goes back to the one that is left.
    EXPECT_EQ(kv::libraries.selected_sample, 0);
    EXPECT_EQ(window_text(31, 3, 2), "a ");
    EXPECT_EQ(window_text(31, 4, 2), "  ");
  });
  keys({kv::KEY_ESC});
  run();
}

// Renames the second library, then deletes it, both through buttons reached backwards from the
// library list.
TEST_F(LibraryWindowsTest, RenameAndDeleteLibrary) {
  make_library(0, "zero", {"z"});
  make_library(1, "one", {"o"});
  // NAME OF LIB and DELETE LIB lie just before OK, going back from the list.
  keys({kv::KEY_F7, kv::KEY_DOWN, kv::KEY_SHIFT_TAB, kv::KEY_SHIFT_TAB, kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Change Library Name"));
    EXPECT_EQ(window_text(15, 1, 3), "one");
  });
  type("uno");
  keys({kv::KEY_ENTER});
  then([this] {
    // The header has the new name and still lists "o", so renaming did not write an empty library.
    EXPECT_EQ(read_bytes(header_file(1)), header_bytes("uno", {"o"}));
    EXPECT_EQ(window_text(3, 4, 3), "uno");
  });
  // The focus is back on NAME OF LIB after its window closes, so one step further back is DELETE
  // LIB.
  keys({kv::KEY_SHIFT_TAB, kv::KEY_ENTER});
  then([] { EXPECT_TRUE(row_has(1, "Do you want to delete this library ?")); });
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_FALSE(fs::exists(header_file(1)));
    // The library's sample files go with its header. One left behind would turn up again in the
    // next library made under that number.
    EXPECT_FALSE(fs::exists(sample_file(1, 0)));
    EXPECT_EQ(kv::libraries.library_count, 1);
    EXPECT_EQ(window_text(3, 4, 3), "   ");
    EXPECT_EQ(window_text(31, 3, 2), "z ");  // the selection moved up to library zero
  });
  keys({kv::KEY_ESC});
  run();
}

}  // namespace

namespace {

// Play without a library does nothing and gives the focus back to the
// library list it was reached from.
TEST_F(LibraryWindowsTest, PlayByItsHotLetterGivesTheFocusBack) {
  keys({kv::KEY_F7});
  then([] { EXPECT_NE(kv::screen_row(kv::ui_status.status_row).find("Select library"), std::string::npos); });
  keys({alt('P')});
  then([] {
    // The same depth as with the libraries window open, so Play has neither opened a window nor
    // closed this one.
    EXPECT_EQ(kv::ui_windows.window_depth, 2);
    // The status row describes the control that has the focus. The list's own hint shows that the
    // focus is not left on the Play button.
    EXPECT_NE(kv::screen_row(kv::ui_status.status_row).find("Select library from list"), std::string::npos)
        << kv::screen_row(kv::ui_status.status_row);
  });
  keys({kv::KEY_ESC});
  run();
}

}  // namespace
