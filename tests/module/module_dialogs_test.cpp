// The LOAD, SAVE and SETTINGS windows driven by keys and the mouse.
#include <cstring>
#include <map>

#include "dialog_fixture.h"

namespace {

using kvtest::DialogTest;
using kvtest::hook_calls;
using kvtest::read_bytes;
using kvtest::small_mod;

const std::string kFileListHelp = "Select module to load.";

std::string song_name() { return kv::the_module.song_name; }

TEST_F(DialogTest, LoadWindowLoadsTheChosenFileAndGivesThePlayerBack) {
  put("first.mod", small_mod("first song"));
  put("second.mod", small_mod("second song", 3));
  then([] {
    EXPECT_NE(window_title().find("LOAD"), std::string::npos);
    EXPECT_EQ(trimmed(window_text(3, 3, 12)), "first.mod");
    EXPECT_EQ(trimmed(window_text(3, 4, 12)), "second.mod");
    EXPECT_EQ(hook_calls.stop, 1);
    EXPECT_EQ(hook_calls.suspend, 1);
    EXPECT_EQ(hook_calls.resume, 0);
  });
  keys({kv::KEY_DOWN});
  then([] { EXPECT_EQ(window_text(1, 16, 13), "second.mod   "); });
  keys({kv::KEY_ENTER});
  run(kv::load_window);
  EXPECT_EQ(song_name(), "second song");
  EXPECT_EQ(kv::the_module.pattern_count, 3);
  EXPECT_STREQ(kv::the_module.module_file_name, "second.mod");
  EXPECT_EQ(std::string(kv::the_module.module_directory), dir.path().string() + "/");
  EXPECT_EQ(kv::the_module.work_saved, 1);
  EXPECT_EQ(hook_calls.refresh, 1);
  EXPECT_EQ(hook_calls.resume, 1);
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
}

}  // namespace

namespace {

// The module in memory as this editor writes it.
std::vector<uint8_t> module_bytes() {
  kvtest::TempDir t;
  std::string p = (t / "m.mod").string();
  EXPECT_EQ(kv::save_mod_file(p.c_str()), kv::ModResult::OK);
  return read_bytes(p);
}

// A file loaded as if through the LOAD window: its name and directory kept.
void load_into_memory(const std::filesystem::path& p) {
  ASSERT_EQ(kv::load_mod_file(p.c_str()), kv::ModResult::OK);
  std::snprintf(kv::the_module.module_directory, sizeof kv::the_module.module_directory, "%s/",
                p.parent_path().c_str());
  std::snprintf(kv::the_module.module_file_name, sizeof kv::the_module.module_file_name, "%s",
                p.filename().c_str());
}

// Where the browser windows (55 x 18, centred) have their interior.
constexpr int WINDOW_COL = 12, WINDOW_ROW = 3;

TEST_F(DialogTest, UnsavedWorkIsReplacedOnlyAfterYes) {
  put("other.mod", small_mod("other song"));
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  kv::the_module.work_saved = 0;

  keys({kv::KEY_DOWN, kv::KEY_ENTER});  // "other.mod" (after "mine.mod")
  then([] {
    EXPECT_NE(window_title().find("Warning"), std::string::npos);
    EXPECT_EQ(window_text(2, 1, 32), "You work is NOT saved! Continue?");
  });
  keys({kv::KEY_TAB, kv::KEY_ENTER});  // No: back in the LOAD window, nothing changed
  then([] {
    EXPECT_NE(window_title().find("LOAD"), std::string::npos);
    EXPECT_EQ(song_name(), "my work");
    EXPECT_EQ(kv::the_module.pattern_count, 2);
  });
  keys({kv::KEY_ENTER});
  then([] { EXPECT_NE(window_title().find("Warning"), std::string::npos); });
  keys({kv::KEY_ENTER});  // Yes
  run(kv::load_window);
  EXPECT_EQ(song_name(), "other song");
  EXPECT_EQ(kv::the_module.work_saved, 1);
}

TEST_F(DialogTest, NoQuestionWhenTheWorkIsSavedEvenWithConfirmationsOff) {
  // The question before a load does not depend on the switch: off here,
  // and the work unsaved, it is asked all the same.
  kv::module_settings.confirm_saving_changed = 0;
  put("a.mod", small_mod("a song"));
  kv::the_module.work_saved = 0;
  keys({kv::KEY_ENTER});
  then([] { EXPECT_NE(window_title().find("Warning"), std::string::npos); });
  keys({kv::KEY_ENTER});
  run(kv::load_window);
  EXPECT_EQ(song_name(), "a song");
}

TEST_F(DialogTest, AFileThatCannotBeOpenedLeavesAnEmptySongAndTheWindowOpen) {
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  put("gone.mod", small_mod("gone"));
  kv::the_module.work_saved = 1;
  // Listed, then removed before it is chosen.
  then([this] { std::filesystem::remove(dir / "gone.mod"); });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_NE(window_title().find("Error"), std::string::npos);
    EXPECT_EQ(window_text(2, 1, 24), "Can't open file gone.mod");
  });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_NE(window_title().find("LOAD"), std::string::npos);
    EXPECT_EQ(song_name(), "noname");
    EXPECT_EQ(kv::the_module.pattern_count, 1);
  });
  keys({kv::KEY_ESC});
  run(kv::load_window);
  EXPECT_EQ(song_name(), "noname");
  EXPECT_EQ(hook_calls.refresh, 1);  // the desktop shows the empty song
  EXPECT_EQ(hook_calls.resume, 1);
}

TEST_F(DialogTest, ScreamTrackerFilesGoToTheirReader) {
  put("tune.stm", std::vector<uint8_t>(2000, 0));
  load_into_memory(put("mine.mod", small_mod("my work")));
  // Without a reader the file is refused with a message and the song is empty.
  keys({kv::KEY_DOWN, kv::KEY_ENTER});
  then([] { EXPECT_EQ(window_text(2, 1, 24), "Can't read file tune.stm"); });
  keys({kv::KEY_ENTER, kv::KEY_ESC});
  run(kv::load_window);
  EXPECT_EQ(song_name(), "noname");

  static int calls;
  static bool song_only;
  calls = 0;  // again on every run of the test
  song_only = true;
  kv::module_dialog_hooks.read_stm_file = [](kv::DosHandle h, bool only) {
    ++calls;
    song_only = only;
    std::strcpy(kv::the_module.song_name, "from stm");
    kv::dos_close(h);
    return kv::ModResult::OK;
  };
  keys({kv::KEY_DOWN, kv::KEY_ENTER});
  run(kv::load_window);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(song_only);
  EXPECT_EQ(song_name(), "from stm");
  EXPECT_STREQ(kv::the_module.module_file_name, "tune.stm");
}

TEST_F(DialogTest, AnMdsFileLoadsAsTheModuleItHolds) {
  put("song.mds", small_mod("kept as mds", 2));
  keys({kv::KEY_ENTER});
  run(kv::load_window);
  EXPECT_EQ(song_name(), "kept as mds");
  EXPECT_EQ(kv::the_module.pattern_count, 2);
}

// A file that says it is no four-track module loads by the same rules, and
// the user is told why it sounds as it does; "4CHN" is a four-track module.
TEST_F(DialogTest, AFileOfAnotherKindLoadsWithAWarning) {
  kvtest::ModLayout eight;
  eight.signature = "FLT8";
  eight.name = "eight tracks";
  put("eight.mod", kvtest::build_mod(eight));
  kvtest::ModLayout chn;
  chn.signature = "4CHN";
  chn.name = "four tracks";
  put("four.mod", kvtest::build_mod(chn));

  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_NE(window_title().find("Warning"), std::string::npos);
    EXPECT_EQ(window_text(2, 1, 52), "Not a four-track module (FLT8): it may load wrongly!");
  });
  keys({kv::KEY_ENTER});
  run(kv::load_window);
  EXPECT_EQ(song_name(), "eight tracks");
  EXPECT_EQ(kv::ui_windows.window_depth, 1);

  keys({kv::KEY_DOWN, kv::KEY_ENTER});  // no question: the script would run dry
  run(kv::load_window);
  EXPECT_EQ(song_name(), "four tracks");
}

TEST_F(DialogTest, DirectoriesAreWalkedWithEnterAndTheFileListFollows) {
  std::filesystem::create_directory(dir / "Sub Dir");
  put("top.mod", small_mod("top"));
  put("Sub Dir/deep.mod", small_mod("deep song"));
  keys({kv::KEY_TAB});  // to the directory list: "..", "SUBDIR~1", then the places
  then([] {
    EXPECT_EQ(trimmed(window_text(23, 3, 12)), "..");
    EXPECT_EQ(trimmed(window_text(23, 4, 12)), "SUBDIR~1");
    EXPECT_EQ(trimmed(window_text(23, 5, 12)), "Drive /:");
    EXPECT_EQ(trimmed(window_text(23, 6, 12)), "Drive ~:");
  });
  keys({kv::KEY_DOWN, kv::KEY_ENTER});
  then([this] {
    EXPECT_EQ(std::string(kv::browser.path), dir.path().string() + "/Sub Dir/");
    EXPECT_EQ(trimmed(window_text(3, 3, 12)), "deep.mod");
    EXPECT_EQ(trimmed(window_text(23, 3, 12)), "..");
    EXPECT_EQ(window_text(1, 16, 13), "deep.mod     ");  // file 0's status line
  });
  keys({kv::KEY_DOWN});
  then([] { EXPECT_EQ(window_text(0, 16, 30), " Drive /:                     "); });
  keys({kv::KEY_UP, kv::KEY_ENTER});  // ".." goes back up
  then([this] {
    EXPECT_EQ(std::string(kv::browser.path), dir.path().string() + "/");
    EXPECT_EQ(trimmed(window_text(3, 3, 12)), "top.mod");
  });
  keys({kv::KEY_DOWN, kv::KEY_ENTER, kv::KEY_SHIFT_TAB, kv::KEY_ENTER});  // into "Sub Dir" again, load from it
  run(kv::load_window);
  EXPECT_EQ(song_name(), "deep song");
  EXPECT_EQ(std::string(kv::the_module.module_directory), dir.path().string() + "/Sub Dir/");
  EXPECT_STREQ(kv::the_module.module_file_name, "deep.mod");
}

// The lists show 8.3 names; the row under them gives the real name of the
// highlighted file or directory when it was shortened.
TEST_F(DialogTest, ShortenedNamesShowTheirRealNameUnderTheLists) {
  const std::string long_name = "a very long name of a song that goes on and on and on.mod";
  const std::map<std::string, std::string> real_name_row = {
      {"short.mod", ""},
      {"UPPER.MOD", ""},  // only the case differs: the list shows the name itself
      {"My Great Song.mod", "My Great Song.mod"},
      {"gr\xC3\xBCne wiese.mod", "gr\x81ne wiese.mod"},  // u-umlaut in code page 437
      {long_name, long_name.substr(0, 29) + "..." + "d on.mod"},
  };
  for (const auto& [name, row] : real_name_row) put(name, small_mod("x"));
  std::filesystem::create_directory(dir / "A Long Folder Name");

  auto expect_row = [](const std::string& row) {
    std::string want = " " + row;
    want.resize(42, ' ');
    EXPECT_EQ(window_text(0, 14, 42), want);
  };
  for (size_t i = 0; i < real_name_row.size(); ++i) {
    then([&, i] {
      ASSERT_EQ(kv::browser.file_count, real_name_row.size());
      const std::string real = kv::browser_files[i].host_name;
      SCOPED_TRACE(real);
      expect_row(real_name_row.at(real));
    });
    keys({kv::KEY_DOWN});
  }
  keys({kv::KEY_TAB});  // "..", then the folder
  then([&] { expect_row(""); });
  keys({kv::KEY_DOWN});
  then([&] {
    EXPECT_EQ(trimmed(window_text(23, 4, 12)), "ALONGF~1");
    expect_row("A Long Folder Name");
  });
  keys({kv::KEY_DOWN});  // a place
  then([&] { expect_row(""); });
  keys({kv::KEY_ESC});
  run(kv::load_window);
}

TEST_F(DialogTest, AVanishedDirectoryIsNotReadyAndTheOldListsStay) {
  std::filesystem::create_directory(dir / "gone");
  put("top.mod", small_mod("top"));
  then([this] { std::filesystem::remove(dir / "gone"); });
  keys({kv::KEY_TAB, kv::KEY_DOWN, kv::KEY_ENTER});
  then([] {
    EXPECT_NE(window_title().find("Error"), std::string::npos);
    EXPECT_EQ(window_text(2, 1, 22), "Drive /: is not ready!");
  });
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_EQ(std::string(kv::browser.path), dir.path().string() + "/");
    EXPECT_EQ(kv::browser.dir_count, 2 + kv::DOS_PLACE_COUNT);
    EXPECT_EQ(trimmed(window_text(23, 4, 12)), "GONE");
    EXPECT_EQ(trimmed(window_text(3, 3, 12)), "top.mod");
  });
  keys({kv::KEY_ESC});
  run(kv::load_window);
}

TEST_F(DialogTest, MouseClicksSelectAndASecondClickLoads) {
  put("a.mod", small_mod("song a"));
  put("b.mod", small_mod("song b"));
  click_at(WINDOW_COL + 3, WINDOW_ROW + 4);
  then([] { EXPECT_EQ(window_text(1, 16, 5), "b.mod"); });
  click_at(WINDOW_COL + 3, WINDOW_ROW + 4);
  run(kv::load_window);
  EXPECT_EQ(song_name(), "song b");
}

TEST_F(DialogTest, CancelLeavesTheModuleAndKeepsTheBrowserPath) {
  std::filesystem::create_directory(dir / "sub");
  load_into_memory(put("mine.mod", small_mod("my work")));
  kv::the_module.work_saved = 1;
  std::snprintf(kv::the_module.module_directory, sizeof kv::the_module.module_directory, "%s/",
                dir.path().c_str());
  keys({kv::KEY_TAB, kv::KEY_DOWN, kv::KEY_ENTER});  // into "sub"
  then([] { EXPECT_EQ(trimmed(window_text(3, 3, 12)), "No files"); });
  keys({kv::KEY_ESC});
  run(kv::load_window);
  EXPECT_EQ(song_name(), "my work");
  // The next window starts where this one ended.
  EXPECT_EQ(std::string(kv::the_module.module_directory), dir.path().string() + "/sub/");
}

TEST_F(DialogTest, SettingsWindowChangesWhatIsListed) {
  put("b.mod", small_mod("b", 1));
  put("a.nst", small_mod("a", 2));
  put("c.mod", small_mod("c", 3));
  then([] {
    EXPECT_EQ(trimmed(window_text(3, 3, 12)), "a.nst");  // mixed, by name
  });
  keys({kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER});  // " Settings "
  then([] {
    EXPECT_NE(window_title().find("SETTINGS"), std::string::npos);
    EXPECT_EQ(trimmed(window_text(6, 6, 6)), "*.sts");
  });
  keys({kv::KEY_ENTER});                  // "*.mod" off
  keys({kv::KEY_TAB, kv::KEY_ENTER});     // song info on
  keys({kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER});  // mix off; then OK
  keys({kv::KEY_TAB, kv::KEY_ENTER});
  then([] {
    EXPECT_EQ(kv::module_settings.module_filters[0], 0);
    EXPECT_EQ(kv::module_settings.song_info, 1);
    EXPECT_EQ(kv::module_settings.mix_songs, 0);
    EXPECT_EQ(kv::browser.file_count, 1);
    EXPECT_EQ(trimmed(window_text(3, 3, 12)), "a.nst");
    EXPECT_EQ(trimmed(window_text(3, 4, 12)), "");
    EXPECT_EQ(window_text(0, 15, 51), "song:a                    ins:31 pat:2   time:00:15");
  });
  keys({kv::KEY_ESC});
  run(kv::load_window);
}

TEST_F(DialogTest, SaveWindowWritesTheTypedNameWithModAppended) {
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  kv::the_module.work_saved = 0;
  std::snprintf(kv::the_module.module_directory, sizeof kv::the_module.module_directory, "%s/",
                dir.path().c_str());
  keys({kv::KEY_TAB, kv::KEY_TAB});  // the name field, preset with "mine"
  then([] {
    EXPECT_EQ(std::string(kv::typed_file_name), "mine");
    EXPECT_NE(window_title().find("SAVE"), std::string::npos);
  });
  type("SONG");  // replaces the selected text
  keys({kv::KEY_ENTER});
  run(kv::save_window);
  const std::vector<uint8_t> expected = module_bytes();
  EXPECT_EQ(read_bytes(dir / "SONG.mod"), expected);
  EXPECT_STREQ(kv::the_module.module_file_name, "SONG.mod");
  EXPECT_EQ(kv::the_module.work_saved, 1);
  EXPECT_EQ(hook_calls.suspend, 1);
  EXPECT_EQ(hook_calls.resume, 1);
  EXPECT_EQ(hook_calls.refresh, 0);

  // And back: the written file loads as the same song.
  kv::new_module();
  keys({kv::KEY_DOWN, kv::KEY_ENTER});  // "SONG.mod" shows as "song.mod", after "mine.mod"
  run(kv::load_window);
  EXPECT_EQ(song_name(), "my work");
  EXPECT_EQ(module_bytes(), expected);
}

// A name typed as the list shows it is that listed file, whatever it is
// called on disk: the overwrite question, then that file holds the song.
TEST_F(DialogTest, ATypedShownNameSavesOverTheListedFile) {
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  const std::vector<uint8_t> old_bytes = small_mod("old target");
  put("My Song.mod", old_bytes);
  put("blue_d~1.mod", old_bytes);
  put("blue_damage.mod", old_bytes);
  put("tune.mod", old_bytes);
  struct Case {
    const char* typed;
    const char* file;
  };
  const Case cases[] = {
      {"mysong~1", "My Song.mod"},
      {"BLUE_D~2", "blue_damage.mod"},
      {"blue_d~1", "blue_d~1.mod"},
      {"TUNE", "tune.mod"},
  };
  const std::vector<uint8_t> song = module_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    put(c.file, old_bytes);
    keys({kv::KEY_TAB, kv::KEY_TAB});
    type(c.typed);
    keys({kv::KEY_ENTER});
    then([] { EXPECT_EQ(window_text(2, 1, 42), "Do you really want to overwrite this file?"); });
    keys({kv::KEY_ENTER});  // Yes
    run(kv::save_window);
    EXPECT_EQ(read_bytes(dir / c.file), song);
    EXPECT_STREQ(kv::the_module.module_file_name, c.file);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 5u);  // no new file beside them
  }
}

// The SAVE window opens on the file list; a name typed there goes to the
// name field and replaces the one there, in the order typed.
TEST_F(DialogTest, ANameTypedInTheFileListGoesToTheNameField) {
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  type("Tune-2");
  then([] {
    EXPECT_EQ(window_text(42, 1, 9), "filename:");
    EXPECT_EQ(window_text(43, 2, 8), "Tune-2  ");
    EXPECT_EQ(std::string(kv::typed_file_name), "Tune-2");
  });
  keys({kv::KEY_ENTER});
  run(kv::save_window);
  EXPECT_EQ(read_bytes(dir / "Tune-2.mod"), module_bytes());
  EXPECT_STREQ(kv::the_module.module_file_name, "Tune-2.mod");
  EXPECT_EQ(read_bytes(dir / "mine.mod"), small_mod("my work", 2));  // the highlighted file is untouched
}

// The question names no file; the rows under the lists do while it waits,
// also for a typed name that is not the highlighted file. Right then Enter
// is No.
TEST_F(DialogTest, TheOverwriteQuestionShowsTheFileItIsAbout) {
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  const std::vector<uint8_t> old_bytes = small_mod("old target", 3);
  const auto target = put("target.mod", old_bytes);
  kvtest::set_file_time(target, 1999, 12, 31, 13, 5);
  // Interior rows of the SAVE window, read while the question is on top.
  auto save_row = [](int row) { return kv::screen_text(WINDOW_COL, WINDOW_ROW + row, 55); };
  char target_line[128];
  then([&] {
    EXPECT_EQ(save_row(16).substr(0, 14), " mine.mod     ");
    kv::FileEntry e = kv::browser_files[1];
    kv::format_file_line(e, target_line, sizeof target_line);
  });
  type("target");
  keys({kv::ALT_LETTER_CODES['S' - 'A']});  // the Save button
  then([&] {
    EXPECT_EQ(window_text(2, 1, 42), "Do you really want to overwrite this file?");
    EXPECT_EQ(save_row(16), target_line);
    EXPECT_EQ(save_row(16).substr(0, 14), " target.mod   ");
    EXPECT_NE(save_row(16).find(std::to_string(old_bytes.size()) + "  Dec 31,1999    1:05pm"), std::string::npos);
  });
  keys({kv::KEY_RIGHT, kv::KEY_ENTER});  // No
  then([&] {
    EXPECT_NE(window_title().find("SAVE"), std::string::npos);
    EXPECT_EQ(save_row(16).substr(0, 14), " mine.mod     ");
  });
  keys({kv::KEY_ESC});
  run(kv::save_window);
  EXPECT_EQ(read_bytes(target), old_bytes);
  EXPECT_STREQ(kv::the_module.module_file_name, "mine.mod");
}

TEST_F(DialogTest, OverwritingAsksOnlyWithTheSwitchOn) {
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  const std::vector<uint8_t> old_bytes = small_mod("old target");
  put("target.mod", old_bytes);
  // Enter on "target.mod" in the file list: the question, No keeps the file.
  keys({kv::KEY_DOWN, kv::KEY_ENTER});
  then([] { EXPECT_EQ(window_text(2, 1, 42), "Do you really want to overwrite this file?"); });
  keys({kv::KEY_TAB, kv::KEY_ENTER, kv::KEY_ESC});
  run(kv::save_window);
  EXPECT_EQ(read_bytes(dir / "target.mod"), old_bytes);

  kv::module_settings.confirm_overwrite = 0;
  keys({kv::KEY_DOWN, kv::KEY_ENTER});
  run(kv::save_window);
  EXPECT_EQ(read_bytes(dir / "target.mod"), module_bytes());
  EXPECT_STREQ(kv::the_module.module_file_name, "target.mod");
}

TEST_F(DialogTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  kv::the_module.work_saved = 0;
  const std::vector<uint8_t> old_bytes = small_mod("old");
  put("SONG.mod", old_bytes);
  kv::module_settings.confirm_overwrite = 0;
  kv::dos_set_write_limit(500);
  keys({kv::KEY_TAB, kv::KEY_TAB});
  type("SONG");
  keys({kv::KEY_TAB, kv::KEY_ENTER});  // " Save "
  then([] {
    EXPECT_NE(window_title().find("Error"), std::string::npos);
    EXPECT_EQ(window_text(2, 1, 26), "Can't creat file SONG.mod ");
  });
  keys({kv::KEY_ENTER});
  then([] { EXPECT_NE(window_title().find("SAVE"), std::string::npos); });  // the window stays
  keys({kv::KEY_ESC});
  run(kv::save_window);
  kv::dos_set_write_limit(-1);
  EXPECT_EQ(read_bytes(dir / "SONG.mod"), old_bytes);
  EXPECT_EQ(kv::the_module.work_saved, 0);
  EXPECT_STREQ(kv::the_module.module_file_name, "mine.mod");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // no half-written file left beside them
}

TEST_F(DialogTest, TypedNamesThatAreNoPlainFileAreRefused) {
  load_into_memory(put("mine.mod", small_mod("my work")));
  for (const char* typed : {"", "../x", "a/b"}) {
    SCOPED_TRACE(typed);
    std::snprintf(kv::typed_file_name, sizeof kv::typed_file_name, "%s", typed);
    keys({kv::KEY_ENTER});  // the message
    EXPECT_FALSE(kv::save_module_entry(kv::TYPED_ENTRY));
    while (fe->pending()) kv::platform_poll(0);
  }
  // Nothing was written where those names lead (the temporary folder's
  // parent is shared with other tests running at the same time, so only the
  // exact places are looked at).
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "x.mod"));
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "x"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".mod"));
}

TEST_F(DialogTest, ASaveThatCannotKeepEveryPatternSaysSoAndTheWorkStaysUnsaved) {
  // All 128 positions play pattern 0: pattern 1 has no byte left to be named by.
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  std::snprintf(kv::the_module.module_directory, sizeof kv::the_module.module_directory, "%s/",
                dir.path().c_str());
  kv::the_module.song_length = 128;
  std::memset(kv::the_module.sequence, 0, 128);
  kv::the_module.work_saved = 0;
  auto warned = [] {
    EXPECT_NE(window_title().find("Warning"), std::string::npos);
    EXPECT_EQ(window_text(2, 1, 48), "Pattern 1 not saved: all 128 positions are used.");
  };
  then(warned);
  keys({kv::KEY_ENTER});
  run(kv::save_module);
  EXPECT_EQ(kv::the_module.work_saved, 0);
  EXPECT_EQ(kvtest::read_plain_mod(read_bytes(dir / "mine.mod")).patterns.size(), 1u);

  // Through the SAVE window: the file is written under its new name.
  keys({kv::KEY_TAB, kv::KEY_TAB});
  type("FULL");
  keys({kv::KEY_ENTER});
  then(warned);
  keys({kv::KEY_ENTER});
  run(kv::save_window);
  EXPECT_TRUE(std::filesystem::exists(dir / "FULL.mod"));
  EXPECT_STREQ(kv::the_module.module_file_name, "FULL.mod");
  EXPECT_EQ(kv::the_module.work_saved, 0);
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
}

TEST_F(DialogTest, SaveWritesUnderTheCurrentNameOrAsksForOne) {
  load_into_memory(put("mine.mod", small_mod("my work", 2)));
  std::snprintf(kv::the_module.module_directory, sizeof kv::the_module.module_directory, "%s/",
                dir.path().c_str());
  std::strcpy(kv::the_module.song_name, "changed");
  kv::the_module.work_saved = 0;
  run(kv::save_module);  // no window, no question: the file is the module's own
  EXPECT_EQ(read_bytes(dir / "mine.mod"), module_bytes());
  EXPECT_EQ(kv::the_module.work_saved, 1);
  EXPECT_EQ(hook_calls.suspend, 1);
  EXPECT_EQ(hook_calls.resume, 1);

  // A failing disk: the message, the old file stays, the work stays unsaved.
  const std::vector<uint8_t> before = read_bytes(dir / "mine.mod");
  std::strcpy(kv::the_module.song_name, "changed again");
  kv::the_module.work_saved = 0;
  kv::dos_set_write_limit(100);
  then([] { EXPECT_EQ(window_text(2, 1, 26), "Can't creat file mine.mod "); });
  keys({kv::KEY_ENTER});
  run(kv::save_module);
  kv::dos_set_write_limit(-1);
  EXPECT_EQ(read_bytes(dir / "mine.mod"), before);
  EXPECT_EQ(kv::the_module.work_saved, 0);

  kv::new_module();  // "noname.mod": Save opens the SAVE window
  then([] { EXPECT_NE(window_title().find("SAVE"), std::string::npos); });
  keys({kv::KEY_ESC});
  run(kv::save_module);
  EXPECT_FALSE(std::filesystem::exists(dir / "noname.mod"));
}

}  // namespace
