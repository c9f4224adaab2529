// One folder holding a link to nothing and loops of links, used as the
// modules, samples, libraries and Scream Tracker instruments folder: every
// window that browses it lists all the rest, the libraries are found and a
// song's instrument beside them loads.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "library/library_dialogs.h"
#include "library/library_files.h"
#include "module/file_browser.h"
#include "module/module_settings.h"
#include "module/stm_file.h"
#include "samples/sample_dialogs.h"
#include "samples/sample_editor.h"
#include "shell/commands.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kv::KeyCode;
using kvtest::write_bytes;

constexpr KeyCode ALT_F = 161;
// The letter must be a capital, since it indexes the table from 'A': alt('L') reads entry 11.
KeyCode alt(char letter) { return kv::ALT_LETTER_CODES[letter - 'A']; }

// A Scream Tracker song (no sample data of its own) whose one instrument,
// 64 bytes long, is "ins.smp".
std::vector<uint8_t> stm_song() {
  // The header is 1168 bytes: instrument records of 32 bytes start at 48, and the 128 bytes of the
  // order list start at 1040. The pattern is appended after it.
  std::vector<uint8_t> h(1168, 0);
  std::memcpy(h.data(), "beside", 6);
  std::memcpy(h.data() + 20, "!Scream!\x1a\x01\x02\x15", 12);
  h[32] = 0x60;
  h[33] = 1;
  h[34] = 64;
  std::memcpy(h.data() + 48, "ins.smp", 7);
  // These bytes go in from offset 14 of the instrument's record, so the 64, 0 pair lands at 16 and
  // is its length, low byte first. ins.smp on disk holds 100 bytes, more than the song asks for.
  const uint8_t rest[] = {0, 0, 64, 0, 0, 0, 0xFF, 0xFF, 48, 0, 0x00, 0x21};
  std::memcpy(h.data() + 48 + 14, rest, sizeof rest);
  h[1040] = 0;
  h[1041] = 0;
  // The first two orders name pattern 0, the only one here; the other 126 are filled with 99.
  for (int i = 2; i < 128; ++i) h[1040 + i] = 99;
  const uint8_t first[] = {0x20, 0x09, 0x40, 0};
  h.insert(h.end(), first, first + 4);
  // Starts at 1 because the first cell, the one with the note, is already in. The 255 cells of
  // four bytes added here bring the pattern to 1024 bytes, which is 64 rows of 4 channels.
  for (int c = 1; c < 256; ++c)
    for (uint8_t b : {0xFF, 0x01, 0x80, 0x00}) h.push_back(b);
  return h;
}

class BrokenLinksTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;
  std::string folder;

  // Sets folder, with its closing slash, which SetUp copies into the other directory settings;
  // this must therefore have run by the time ProgramTest::SetUp returns.
  void configure() override {
    folder = dir.path().string() + "/";
    std::snprintf(kv::the_module.configured_module_directory, sizeof kv::the_module.configured_module_directory,
                  "%s", folder.c_str());
    kv::reset_module_settings();
    kv::reset_browser();
    kv::install_program_commands();
  }

  // The files and broken links are on disk before the program is set up. Each directory is copied
  // in after the resets of its own part, so that no reset can undo it. The contents of song.mod
  // and hat.sam do not matter, as the tests only look for their names in the lists.
  void SetUp() override {
    fs::create_directory(dir / "sub");
    write_bytes(dir / "song.mod", std::vector<uint8_t>(2000, 0));
    write_bytes(dir / "beside.sts", stm_song());
    write_bytes(dir / "ins.smp", std::vector<uint8_t>(100, 0x90));
    write_bytes(dir / "hat.sam", {1, 2, 3, 4});
    kvtest::make_broken_links(dir.path());
    ProgramTest::SetUp();
    kv::reset_sample_links();
    kv::reset_sample_dialogs();
    std::snprintf(kv::sample_links.directory, kv::sample_links.directory_max + 1u, "%s", folder.c_str());
    kv::set_program_command(kv::ProgramCommand::SAMPLE_EDITOR, kv::edit_samples);
    kv::reset_library_links();
    kv::reset_library_state();
    // At most 79 characters fit besides the terminator; a longer temporary path would be cut and
    // the library windows would look in another folder.
    std::snprintf(kv::library_links.directory, 80, "%s", folder.c_str());
    kv::set_program_command(kv::ProgramCommand::LIBRARIES, kv::edit_libraries);
    std::snprintf(kv::stm_instruments_directory, sizeof kv::stm_instruments_directory, "%s", folder.c_str());
    move_to(78, 23);  // the pointer out of the windows' text
  }

  // Looks only at the row where the top window begins, so the same words elsewhere on the screen
  // do not count.
  static bool titled(const char* t) { return kv::screen_row(kv::top_window().y).find(t) != std::string::npos; }
  static bool screen_says(const char* t) {
    for (int r = 0; r < 25; ++r)
      if (kv::screen_row(r).find(t) != std::string::npos) return true;
    return false;
  }
  // Keeps the browser's own order, so comparing it with a case's files checks the sorting as well
  // as the names.
  static std::vector<std::string> listed_files() {
    std::vector<std::string> out;
    for (int i = 0; i < kv::browser.file_count; ++i) out.emplace_back(kv::browser_files[i].host_name);
    return out;
  }
  // Entries of kind DIR_PLACE are skipped, which leaves the parent and the real subfolder to
  // compare. Being a set, it does not check the order.
  static std::set<std::string> listed_folders() {
    std::set<std::string> out;
    for (int i = 0; i < kv::browser.dir_count; ++i)
      if (kv::browser_dirs[i].kind != kv::DIR_PLACE) out.insert(kv::browser_dirs[i].host_name);
    return out;
  }
};

// One window to browse from: the keys that open it, the title it must show, and the files it must
// list, in order. The text in what also becomes the test's name.
struct BrowseCase {
  const char* what;
  std::vector<KeyCode> open;
  const char* title;
  std::vector<std::string> files;
};

// GoogleTest finds this by its name and argument type, and prints the case's label in place of the
// struct's raw bytes.
void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.what; }

class BrowsingBesideBrokenLinks : public BrokenLinksTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowsingBesideBrokenLinks, ListsEverythingElse) {
  const BrowseCase& c = GetParam();
  for (KeyCode k : c.open) keys({k});
  // A failed ASSERT_TRUE leaves only this lambda, so the Esc keys below are still sent and the
  // windows close. The broken links must not show up in either list, nor leave the window claiming
  // it is empty.
  then([&c] {
    ASSERT_TRUE(titled(c.title)) << c.what;
    EXPECT_EQ(listed_files(), c.files) << c.what;
    EXPECT_EQ(listed_folders(), (std::set<std::string>{"..", "sub"})) << c.what;
    EXPECT_FALSE(screen_says("No files")) << c.what;
  });
  for (int i = 0; i < 3; ++i) keys({kv::KEY_ESC});
  run();
}

// All four windows browse the same folder, so the differences between the lists come from each
// window's own choice of files: beside.sts can be loaded but is not offered in SAVE, and the two
// sample windows agree.
INSTANTIATE_TEST_SUITE_P(
    Windows, BrowsingBesideBrokenLinks,
    ::testing::Values(
        BrowseCase{"LOAD", {kv::KEY_F3}, "LOAD", {"beside.sts", "song.mod"}},
        BrowseCase{"SAVE", {ALT_F, 'a'}, "SAVE", {"song.mod"}},
        BrowseCase{"LOAD SAMPLE", {kv::KEY_F6, alt('L')}, "LOAD SAMPLE", {"hat.sam", "ins.smp"}},
        // Edit Libraries on an empty library list: LIB<-FILE is Tab x5 from the samples list.
        BrowseCase{"Load Sample to Library",
                   {kv::KEY_F7, alt('N'), 'k', 'i', 't', kv::KEY_ENTER, alt('S'), kv::KEY_TAB, kv::KEY_TAB,
                    kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER},
                   "Load Sample to Library",
                   {"hat.sam", "ins.smp"}}),
    [](const ::testing::TestParamInfo<BrowseCase>& i) {
      // GoogleTest takes only letters, digits and underscores in these names, and they must
      // differ: "LOAD SAMPLE" becomes "LOADSAMPLE".
      std::string n;
      for (const char* p = i.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
      return n;
    });

TEST_F(BrokenLinksTest, LibrariesAndASongsInstrumentAreFound) {
  // A library made here shows again at the next opening.
  keys({kv::KEY_F7, alt('N'), 'k', 'i', 't', kv::KEY_ENTER, kv::KEY_ESC, kv::KEY_F7});
  then([] {
    ASSERT_TRUE(titled("Edit Libraries"));
    EXPECT_EQ(kv::libraries.library_count, 1);
    EXPECT_STREQ(kv::libraries.library_names[0], "kit");
  });
  // The song (first in LOAD) finds its instrument beside the links.
  keys({kv::KEY_ESC, kv::KEY_F3, kv::KEY_ENTER});
  // A depth of 1 means that no message window opened over the main one. The instrument's 64 bytes
  // show as a length of 32 because module samples count theirs in two-byte words.
  then([] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1) << "no message about missing instruments";
    EXPECT_STREQ(kv::the_module.module_file_name, "beside.sts");
    EXPECT_EQ(kv::stm_read_notes.missing_count, 0);
    EXPECT_EQ(kv::the_module.samples[0].length, 32);
    EXPECT_EQ(kv::the_module.samples[0].allocated, 1);
  });
  run();
}

}  // namespace
