// Quit requests (signals, the terminal gone) and the window's close button
// reach the program from whatever window is open.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "e2e/program_fixture.h"
#include "module/mod_file.h"
#include "module/module_settings.h"
#include "platform/dos.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "ui/help_viewer.h"
#include "support/test_support.h"

namespace kvtest {
namespace {

using kv::KeyCode;
constexpr KeyCode ALT_E = 146, ALT_S = 159, ALT_I = 151, ALT_L = 166, ALT_O = 152,
                  ALT_V = 175, ALT_A = 158, ALT_M = 178, ALT_W = 145, CTRL_G = 7, CTRL_K = 11;

struct WindowCase {
  const char* name;
  std::vector<KeyCode> keys;  // open the window from the desktop
  const char* shows;          // on the screen while it is open ("" = see is_open)
  bool (*is_open)();
  void (*prepare)() = nullptr;  // before the keys
};

bool on_screen(const char* text) {
  for (int r = 0; r < 25; ++r)
    if (kv::screen_row(r).find(text) != std::string::npos) return true;
  return false;
}

bool trace_runs() { return kv::player_state.playing_pattern != kv::NOT_PLAYING; }
bool anything() { return true; }
bool help_shown() { return kv::ui_help.help_open && !on_screen("Help not found!"); }
void help_file_of_the_build() { kv::set_help_directory(KORVELIN_BINARY_DIR "/"); }
// Save (F2) of a song without a name of its own opens the SAVE window.
void song_without_name() { std::strcpy(kv::the_module.module_file_name, kv::NO_FILE_NAME); }

const WindowCase WINDOWS[] = {
    {"Load", {kv::KEY_F3}, "LOAD", nullptr},
    {"SaveUnnamed", {kv::KEY_F2}, "SAVE", nullptr, song_without_name},
    {"PullDown", {kv::KEY_F10, kv::KEY_DOWN}, "DOS shell", nullptr},
    {"MenuBar", {kv::KEY_F10}, "", anything},
    {"ModuleInfo", {kv::KEY_CTRL_N}, "Module Info", nullptr},
    {"EditSamples", {kv::KEY_F6}, "Edit Samples", nullptr},
    {"SampleLoad", {kv::KEY_F6, ALT_L}, "LOAD SAMPLE", nullptr},
    {"SampleSettings", {kv::KEY_F6, ALT_L, ALT_S}, "SETTINGS", nullptr},
    {"SampleFormat", {kv::KEY_F6, ALT_S, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER}, "Sample Format",
     nullptr},
    {"ModifySample", {kv::KEY_F6, ALT_M}, "Modify Sample #01", nullptr},
    {"SampleView", {ALT_W}, "Sample view", nullptr},
    {"SampleViewVolume", {ALT_W, ALT_V}, "percent:", nullptr},
    {"Sequence", {kv::KEY_F4}, "Edit Pattern Sequence", nullptr},
    {"EntirePatterns", {kv::KEY_F9}, "Edit Entire Patterns", nullptr},
    {"Libraries", {kv::KEY_F7}, "Edit Libraries", nullptr},
    {"Output", {ALT_O}, "Output", nullptr},
    {"Tracks", {ALT_V}, "Toggle track & set volumes", nullptr},
    {"TempoSlider", {ALT_S, 'p'}, "Tempo", nullptr},
    {"InfoPage", {ALT_I}, "active tracks", nullptr},
    {"ControlBoard", {kv::KEY_CTRL_B}, "Control Board", nullptr},
    {"ChooseSample", {ALT_A}, "Choose Active Sample", nullptr},
    {"GoTo", {CTRL_G}, "goto pattern", nullptr},
    {"InputLine", {ALT_E, 'c'}, "Change Module Name", nullptr},
    {"MessageBox", {kv::KEY_F1}, "Help not found!", nullptr},
    {"HelpViewer", {kv::KEY_F1}, "", help_shown, help_file_of_the_build},
    {"BlockPrefix", {CTRL_K}, "", anything},
    {"Trace", {kv::KEY_ALT_F5}, "", trace_runs},
};


class QuitFromWindow : public ProgramTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  void open_window() {
    const WindowCase& c = GetParam();
    if (c.prepare) c.prepare();
    for (KeyCode k : c.keys) keys({k});
    then([&c] {
      if (c.is_open)
        ASSERT_TRUE(c.is_open()) << c.name;
      else
        ASSERT_TRUE(on_screen(c.shows)) << c.name << " should show \"" << c.shows << "\"";
    });
  }
};

// A signal ends the program at once from the open window, through the
// normal shut-down, and tells the signal in the exit code.
TEST_P(QuitFromWindow, ASignalEndsTheProgramAtOnce) {
  const kv::Command idle_before = kv::ui_keys.idle_hook;
  open_window();
  int waits_after = -1;
  at_wait = [&](int) {
    if (waits_after >= 0) {
      ++waits_after;
      return;
    }
    kv::platform_note_quit(SIGTERM);
    waits_after = 0;
  };
  kv::main_loop();  // no Alt-X: only the signal can end it
  EXPECT_EQ(waits_after, 0) << "a loop waited again after the request";
  EXPECT_EQ(kv::ui_keys.nesting, 0);
  EXPECT_EQ(kv::ui_windows.window_depth, 1) << "windows left open";
  EXPECT_EQ(kv::ui_keys.idle_hook, idle_before) << "a window's idle hook left behind";
  EXPECT_EQ(kv::ui_help_viewer.file, kv::DOS_NO_HANDLE) << "the help file left open";
  EXPECT_EQ(kv::player_state.driver->timer_suspended, 0) << "the player left suspended";
  const kv::ProgramEnd end = kv::end_program();
  EXPECT_EQ(end.exit_code, 128 + SIGTERM);
  EXPECT_TRUE(end.note.empty());  // nothing unsaved
  EXPECT_EQ(kv::player_state.driver->timer_taken, 0);
}

// The close button is Esc for each window open, then Alt-X at the desktop.
TEST_P(QuitFromWindow, TheCloseButtonClosesWhatIsOpenThenQuits) {
  open_window();
  bool noted = false;
  at_wait = [&](int) {
    if (!noted) kv::platform_note_close();
    noted = true;
  };
  kv::main_loop();
  EXPECT_TRUE(noted);
  EXPECT_EQ(kv::editor.quit_requested, 1);
  EXPECT_EQ(kv::platform_quit_signal(), 0);
  EXPECT_EQ(kv::ui_windows.window_depth, 1) << "windows left open";
  EXPECT_EQ(kv::end_program().exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, QuitFromWindow, ::testing::ValuesIn(WINDOWS),
                         [](const auto& info) { return std::string(info.param.name); });

// With unsaved work the close button asks the Quit question, as Alt-X does.
class CloseWithUnsavedWork : public ProgramTest {
 protected:
  void configure() override { keep_program_quit = true; }
};

TEST_F(CloseWithUnsavedWork, AsksTheQuitQuestion) {
  keys({'q'});  // a note: the work is unsaved now
  keys({kv::KEY_F3});
  bool noted = false;
  at_wait = [&](int) {
    if (!noted) kv::platform_note_close();
    noted = true;
  };
  then([] { ASSERT_EQ(kv::the_module.work_saved, 0); });
  // The first wait closes LOAD and asks; the answer comes from the script.
  fe->on_starved = [this, inner = fe->on_starved]() mutable {
    inner();
    if (on_screen("Your work is not saved!")) keys({'q'});  // Quit without saving
  };
  kv::main_loop();
  EXPECT_TRUE(noted);
  EXPECT_EQ(kv::editor.quit_requested, 1);
  EXPECT_EQ(kv::platform_quit_signal(), 0);
}

// Unsaved work survives a signal: a copy beside the module, the module
// file itself untouched; the lost terminal counts as a hang-up.
class EmergencyCopy : public ProgramTest {
 protected:
  TempDir dir;
  std::vector<uint8_t> original{'o', 'l', 'd'};

  std::optional<kvtest::ScopedEnv> data_home, temporary;

  // The data folder named (restored after the test).
  void data_folder_at(const std::filesystem::path& folder) { data_home.emplace("XDG_DATA_HOME", folder.c_str()); }
  // No folder of the user's to write in: the data folder would lie under a
  // file (never made); the temporary folder is the test's own.
  void only_a_temporary_folder() {
    write_bytes(dir / "file", original);
    data_folder_at(dir / "file" / "data");
    std::filesystem::create_directories(dir / "tmp");
    temporary.emplace("TMPDIR", (dir / "tmp").c_str());
  }

  void point_module_at(const std::filesystem::path& folder, const char* name) {
    std::snprintf(kv::the_module.module_directory, sizeof kv::the_module.module_directory, "%s/",
                  folder.c_str());
    std::snprintf(kv::the_module.module_file_name, sizeof kv::the_module.module_file_name, "%s", name);
  }

  // Edits, opens LOAD and ends by the signal; returns how it ended.
  kv::ProgramEnd edit_and_hang_up() {
    keys({'q', kv::KEY_DOWN, 'w'});
    keys({kv::KEY_F3});
    at_wait = [](int) { kv::platform_note_quit(SIGHUP); };
    kv::main_loop();
    return kv::end_program();
  }

  // The copy loads back equal to what was in memory.
  void expect_copy_of_memory(const std::filesystem::path& copy) {
    const auto* p = reinterpret_cast<const uint8_t*>(kv::pattern_data(0));
    std::vector<uint8_t> in_memory(p, p + sizeof(kv::Pattern));
    ASSERT_NE(in_memory, std::vector<uint8_t>(sizeof(kv::Pattern), 0)) << "nothing was edited";
    ASSERT_EQ(kv::load_mod_file(copy.c_str()), kv::ModResult::OK);
    const auto* q = reinterpret_cast<const uint8_t*>(kv::pattern_data(0));
    EXPECT_EQ(std::vector<uint8_t>(q, q + sizeof(kv::Pattern)), in_memory);
  }
};

TEST_F(EmergencyCopy, IsWrittenBesideTheModule) {
  write_bytes(dir / "song.mod", original);
  point_module_at(dir.path(), "song.mod");
  const kv::ProgramEnd end = edit_and_hang_up();
  EXPECT_EQ(end.exit_code, 128 + SIGHUP);
  const auto copy = dir / "song.mod.save";
  EXPECT_EQ(end.note, "korvelin: unsaved work written to " + copy.string() + "; open it with: korvelin " + copy.string());
  EXPECT_EQ(read_bytes(dir / "song.mod"), original);
  ASSERT_TRUE(std::filesystem::exists(copy));
  expect_copy_of_memory(copy);
}

// A module dropped on unsaved work asks first; a hang-up at that question
// gives the player back, closes the question and keeps the work.
TEST_F(EmergencyCopy, IsWrittenWhenTheQuestionOfADroppedModuleIsOpen) {
  write_bytes(dir / "song.mod", original);
  write_bytes(dir / "dropped.mod", original);
  point_module_at(dir.path(), "song.mod");
  keys({'q', kv::KEY_DOWN, 'w'});
  fe->drop((dir / "dropped.mod").string(), 1);
  at_wait = [](int) {
    if (on_screen("You work is NOT saved! Continue?")) kv::platform_note_quit(SIGHUP);
  };
  kv::main_loop();
  EXPECT_EQ(kv::ui_windows.window_depth, 1) << "windows left open";
  EXPECT_EQ(kv::player_state.driver->timer_suspended, 0) << "the player left suspended";
  const kv::ProgramEnd end = kv::end_program();
  EXPECT_EQ(end.exit_code, 128 + SIGHUP);
  EXPECT_EQ(read_bytes(dir / "song.mod"), original);
  ASSERT_TRUE(std::filesystem::exists(dir / "song.mod.save"));
  expect_copy_of_memory(dir / "song.mod.save");
}

TEST_F(EmergencyCopy, GoesToTheDataFolderWhenTheModulesFolderCannotBeWritten) {
  data_folder_at(dir / "data");
  point_module_at(dir / "gone", "noname.mod");
  const kv::ProgramEnd end = edit_and_hang_up();
  const auto copy = dir / "data" / "korvelin" / "noname.mod.save";
  EXPECT_NE(end.note.find(copy.string()), std::string::npos) << end.note;
  ASSERT_TRUE(std::filesystem::exists(copy));
  expect_copy_of_memory(copy);
}

// With no folder of the user's to write in, the copy goes to a new private
// folder in the temporary folder, and the line says so and how to open it.
TEST_F(EmergencyCopy, GoesToAPrivateTemporaryFolderAsTheLastResort) {
  only_a_temporary_folder();
  point_module_at(dir / "gone", "noname.mod");
  const kv::ProgramEnd end = edit_and_hang_up();
  std::vector<std::filesystem::path> made;
  for (const auto& e : std::filesystem::directory_iterator(dir / "tmp")) made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u) << end.note;
  EXPECT_EQ(made[0].filename().string().rfind("korvelin-", 0), 0u);
  EXPECT_EQ(std::filesystem::status(made[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const auto copy = made[0] / "noname.mod.save";
  ASSERT_TRUE(std::filesystem::exists(copy));
  expect_copy_of_memory(copy);
  EXPECT_EQ(end.note, "korvelin: unsaved work written to " + copy.string() +
                          " (a temporary folder, as no other could be written: move it somewhere safe); "
                          "open it with: korvelin " + copy.string());
}

// Quit's Save that did not save ends the program all the same, but not the
// work: the copy is written as for a signal, and the exit code stays 0.
class EmergencyCopyAtQuit : public EmergencyCopy {
 protected:
  void configure() override { keep_program_quit = true; }
};

TEST_F(EmergencyCopyAtQuit, IsWrittenWhenQuitsSaveIsCancelled) {
  point_module_at(dir.path(), "noname.mod");
  keys({'q', kv::KEY_DOWN, 'w'});
  keys({kv::KEY_ALT_X, 's'});  // no name yet: the SAVE window
  then([] { EXPECT_NE(kv::screen_row(kv::top_window().y).find("SAVE"), std::string::npos); });
  keys({kv::KEY_ESC});
  kv::main_loop();
  EXPECT_EQ(kv::editor.quit_requested, 1);
  const kv::ProgramEnd end = kv::end_program();
  EXPECT_EQ(end.exit_code, 0);
  const auto copy = dir / "noname.mod.save";
  EXPECT_NE(end.note.find(copy.string()), std::string::npos) << end.note;
  ASSERT_TRUE(std::filesystem::exists(copy));
  expect_copy_of_memory(copy);
}

TEST_F(EmergencyCopyAtQuit, IsNotWrittenWhenQuitsSaveSaved) {
  write_bytes(dir / "song.mod", original);
  point_module_at(dir.path(), "song.mod");
  keys({'q', kv::KEY_ALT_X, 's'});
  kv::main_loop();
  const kv::ProgramEnd end = kv::end_program();
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.note, "");
  EXPECT_NE(read_bytes(dir / "song.mod"), original);
  EXPECT_FALSE(std::filesystem::exists(dir / "song.mod.save"));
}

TEST_F(EmergencyCopy, NothingIsWrittenWhenTheWorkIsSaved) {
  point_module_at(dir.path(), "song.mod");
  keys({kv::KEY_F3});
  at_wait = [](int) { kv::platform_note_quit(SIGTERM); };
  kv::main_loop();
  const kv::ProgramEnd end = kv::end_program();
  EXPECT_EQ(end.exit_code, 128 + SIGTERM);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The line on standard error names the copy with its control characters
// escaped: a song named with an escape sequence cannot retitle the terminal.
TEST_F(EmergencyCopy, TheLineNamingTheCopyEscapesControlCharacters) {
  const std::string name = "a\x1b]0;owned\x07" "b.mod";
  write_bytes(dir / name, original);
  point_module_at(dir.path(), name.c_str());
  const kv::ProgramEnd end = edit_and_hang_up();
  ASSERT_TRUE(std::filesystem::exists(dir / (name + ".save")));
  EXPECT_NE(end.note.find("/a\\e]0;owned\\x07b.mod.save;"), std::string::npos) << end.note;
  // Pasted back into a shell, the path is one word.
  EXPECT_NE(end.note.find("open it with: korvelin '" + dir.path().string() + "/a\\e]0;owned\\x07b.mod.save'"),
            std::string::npos)
      << end.note;
  EXPECT_EQ(end.note.find('\x1b'), std::string::npos);
  EXPECT_EQ(end.note.find('\x07'), std::string::npos);
}

// A copy never takes the place of a file that is there: the next free
// number is used and named.
TEST_F(EmergencyCopy, NeverReplacesAFileThatIsThere) {
  write_bytes(dir / "song.mod", original);
  const std::vector<uint8_t> earlier{'e', 'a', 'r', 'l', 'y'};
  write_bytes(dir / "song.mod.save", earlier);
  write_bytes(dir / "song.mod.save.1", earlier);
  point_module_at(dir.path(), "song.mod");
  const kv::ProgramEnd end = edit_and_hang_up();
  const auto copy = dir / "song.mod.save.2";
  EXPECT_NE(end.note.find(copy.string()), std::string::npos) << end.note;
  EXPECT_EQ(read_bytes(dir / "song.mod.save"), earlier);
  EXPECT_EQ(read_bytes(dir / "song.mod.save.1"), earlier);
  EXPECT_EQ(read_bytes(dir / "song.mod"), original);
  ASSERT_TRUE(std::filesystem::exists(copy));
  expect_copy_of_memory(copy);
}

// A file name at the file system's limit leaves no room for ".save": the
// copy's name is cut before the extension, so it still opens as an
// emergency copy; a folder whose path would grow too long gives way to the
// next one.
struct LongNameCase {
  const char* name;
  std::string song;                  // the song's file name
  std::vector<std::string> there;    // copies already beside it
  bool deep;                         // the song's folder path near PATH_MAX
  std::string written;               // the copy's name
  bool in_data_folder;
};

void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.name; }

std::string ys(size_t n) { return std::string(n, 'y'); }
std::string twice_bytes(size_t n) {  // n characters of two bytes each
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\xc3\xa9";
  return s;
}

const LongNameCase LONG_NAME_CASES[] = {
    {"NameOf254Characters", ys(250) + ".mod", {}, false, ys(246) + ".mod.save", false},
    {"NameThatFitsExactly", ys(246) + ".mod", {}, false, ys(246) + ".mod.save", false},
    {"NumberedCopyOfALongName", ys(250) + ".mod", {ys(246) + ".mod.save"}, false, ys(244) + ".mod.save.1", false},
    {"NeverInsideACharacter", "x" + twice_bytes(124) + ".mod", {}, false, "x" + twice_bytes(122) + ".mod.save",
     false},
    {"PathTooLong", ys(250) + ".mod", {}, true, ys(246) + ".mod.save", true},
};

class EmergencyCopyOfLongName : public EmergencyCopy, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(EmergencyCopyOfLongName, IsWrittenUnderANameThatFits) {
  const LongNameCase& c = GetParam();
  std::filesystem::path folder = dir.path();
  if (c.deep) {
    // The song's path is as long as a path can be: its copy's path is one
    // longer.
    const size_t length = kv::DOS_PATH_MAX - 1 - 1 - c.song.size();
    while (length - folder.string().size() > 202) folder /= ys(200);
    folder /= ys(length - folder.string().size() - 1);
    std::filesystem::create_directories(folder);
  }
  write_bytes(folder / c.song, original);
  const std::vector<uint8_t> earlier{'e', 'a', 'r', 'l', 'y'};
  for (const std::string& name : c.there) write_bytes(folder / name, earlier);
  point_module_at(folder, c.song.c_str());
  const kv::ProgramEnd end = edit_and_hang_up();
  EXPECT_EQ(end.exit_code, 128 + SIGHUP);
  const auto copy = (c.in_data_folder ? std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "korvelin" : folder) /
                    c.written;
  ASSERT_TRUE(std::filesystem::exists(copy)) << end.note;
  EXPECT_NE(end.note.find("written to " + copy.string()), std::string::npos) << end.note;
  EXPECT_FALSE(kv::emergency_copy_origin(copy.string()).empty()) << "the command line would not open it";
  EXPECT_EQ(read_bytes(folder / c.song), original);
  for (const std::string& name : c.there) EXPECT_EQ(read_bytes(folder / name), earlier);
  expect_copy_of_memory(copy);
}

INSTANTIATE_TEST_SUITE_P(Names, EmergencyCopyOfLongName, ::testing::ValuesIn(LONG_NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy of a private song is as private as the song, wherever it lands;
// a song without a file gets the user's own copy away from its folder.
enum class Lands { BESIDE, DATA_FOLDER, TEMPORARY_FOLDER };
struct PermissionCase {
  const char* name;
  Lands lands;
  int song_mode;  // -1: the song has no file
  std::filesystem::perms copy_mode;
};
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

using std::filesystem::perms;
const PermissionCase PERMISSION_CASES[] = {
    {"PrivateSongBesideIt", Lands::BESIDE, 0600, perms::owner_read | perms::owner_write},
    {"PrivateSongInTheDataFolder", Lands::DATA_FOLDER, 0600, perms::owner_read | perms::owner_write},
    {"PrivateSongInATemporaryFolder", Lands::TEMPORARY_FOLDER, 0600, perms::owner_read | perms::owner_write},
    {"GroupSongBesideIt", Lands::BESIDE, 0640, perms::owner_read | perms::owner_write | perms::group_read},
    {"NewSongInTheDataFolder", Lands::DATA_FOLDER, -1, perms::owner_read | perms::owner_write},
    {"NewSongBesideNothing", Lands::BESIDE, -1, perms::owner_read | perms::owner_write | perms::group_read |
                                                   perms::others_read},
};

class EmergencyCopyPermissions : public EmergencyCopy, public ::testing::WithParamInterface<PermissionCase> {
 protected:
  mode_t old_mask = 0;
  void configure() override { old_mask = ::umask(022); }
  void TearDown() override {
    ::umask(old_mask);
    EmergencyCopy::TearDown();
  }
};

TEST_P(EmergencyCopyPermissions, AreNeverMoreOpenThanTheSong) {
  const PermissionCase& c = GetParam();
  std::filesystem::path folder = dir / "songs";
  if (c.lands != Lands::BESIDE && c.song_mode >= 0) {
    // The song is there, but a copy beside it would not fit in a path.
    const size_t length = kv::DOS_PATH_MAX - 1 - 1 - std::strlen("song.mod");
    while (length - folder.string().size() > 202) folder /= ys(200);
    folder /= ys(length - folder.string().size() - 1);
  } else if (c.lands != Lands::BESIDE) {
    folder = dir / "gone";
  }
  if (folder != dir / "gone") std::filesystem::create_directories(folder);
  if (c.song_mode >= 0) {
    write_bytes(folder / "song.mod", original);
    std::filesystem::permissions(folder / "song.mod", static_cast<perms>(c.song_mode));
  }
  if (c.lands == Lands::TEMPORARY_FOLDER) only_a_temporary_folder();
  point_module_at(folder, c.song_mode >= 0 ? "song.mod" : "noname.mod");
  const kv::ProgramEnd end = edit_and_hang_up();
  const std::string marker = "written to ";
  const size_t at = end.note.find(marker);
  ASSERT_NE(at, std::string::npos) << end.note;
  const std::filesystem::path copy = end.note.substr(at + marker.size(), end.note.find_first_of(" ;", at + marker.size()) -
                                                                             at - marker.size());
  const std::filesystem::path expected_folder = c.lands == Lands::BESIDE ? folder
                                                : c.lands == Lands::DATA_FOLDER
                                                    ? std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "korvelin"
                                                    : (dir / "tmp");
  EXPECT_EQ(copy.string().rfind(expected_folder.string(), 0), 0u) << end.note;
  ASSERT_TRUE(std::filesystem::exists(copy)) << end.note;
  EXPECT_EQ(std::filesystem::status(copy).permissions() & perms::all, c.copy_mode) << copy;
}

INSTANTIATE_TEST_SUITE_P(Songs, EmergencyCopyPermissions, ::testing::ValuesIn(PERMISSION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A private temporary folder the copy could not be written in either (a
// full disk) is not left behind.
TEST_F(EmergencyCopy, LeavesNoEmptyTemporaryFolderWhenNothingCouldBeWritten) {
  only_a_temporary_folder();
  point_module_at(dir / "gone", "noname.mod");
  keys({'q', kv::KEY_DOWN, 'w'});
  at_wait = [](int) { kv::platform_note_quit(SIGHUP); };
  kv::main_loop();
  kv::dos_set_write_limit(0);
  const kv::ProgramEnd end = kv::end_program();
  kv::dos_set_write_limit(-1);
  EXPECT_EQ(end.note, "korvelin: unsaved work could not be written anywhere");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

// A song from the command line has its copy beside its file, named after
// it, even though the desktop calls it "noname.mod" and the current folder
// changed since; a new song after it has never had a file. A folder named
// in another case is found, and the line names the folder on disk.
struct CommandLineCase {
  const char* name;
  const char* argument;  // from the folder that holds "songs" and "modules"
  bool new_song;         // New before the edit
  const char* written;   // in "songs" or in "modules"
};
const CommandLineCase COMMAND_LINE_CASES[] = {
    {"TheLoadedSong", "songs/tune.mod", false, "songs/tune.mod.save"},
    {"ANewSongAfterIt", "songs/tune.mod", true, "modules/noname.mod.save"},
    {"NamedInAnotherCase", "SONGS/TUNE.MOD", false, "songs/tune.mod.save"},
};

class EmergencyCopyOfCommandLineSong : public EmergencyCopy,
                                       public ::testing::WithParamInterface<CommandLineCase> {
 protected:
  std::filesystem::path was_in;
  void configure() override {
    std::filesystem::create_directories(dir / "songs");
    std::filesystem::create_directories(dir / "modules");
    std::filesystem::copy_file(demo_song(), dir / "songs" / "tune.mod");
    was_in = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{GetParam().argument}));
  }
  void TearDown() override {
    std::filesystem::current_path(was_in);
    EmergencyCopy::TearDown();
  }
};

TEST_P(EmergencyCopyOfCommandLineSong, GoesBesideItsFile) {
  const CommandLineCase& c = GetParam();
  ASSERT_STREQ(kv::the_module.module_file_name, "noname.mod");
  if (c.new_song) kv::new_module();
  std::snprintf(kv::the_module.module_directory, sizeof kv::the_module.module_directory, "%s/",
                (dir / "modules").c_str());
  std::filesystem::current_path(dir / "modules");
  const kv::ProgramEnd end = edit_and_hang_up();
  const auto copy = dir / c.written;
  ASSERT_TRUE(std::filesystem::exists(copy)) << end.note;
  EXPECT_EQ(end.note, "korvelin: unsaved work written to " + copy.string() + "; open it with: korvelin " + copy.string());
  EXPECT_EQ(read_bytes(dir / "songs" / "tune.mod"), read_bytes(demo_song()));
  EXPECT_FALSE(std::filesystem::exists(dir / "modules" / "tune.mod.save"));
  EXPECT_FALSE(std::filesystem::exists(dir / "noname.mod.save"));
  expect_copy_of_memory(copy);
}

INSTANTIATE_TEST_SUITE_P(Songs, EmergencyCopyOfCommandLineSong, ::testing::ValuesIn(COMMAND_LINE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The wait for a DOS shell ends too, and the shell is not left behind.
class QuitDuringShell : public ProgramTest {
 protected:
  TempDir dir;
  void TearDown() override {
    ProgramTest::TearDown();
    unsetenv("COMSPEC");
  }
};

// Gone, or a zombie nobody has reaped yet; a kill just sent may take a
// moment to land.
bool process_gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0) return true;
    const auto stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
    const std::string text(stat.begin(), stat.end());
    const size_t paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

pid_t pid_in(const std::filesystem::path& file) {
  const auto bytes = read_bytes(file);
  return std::atoi(std::string(bytes.begin(), bytes.end()).c_str());
}

// The shell has jobs: one that a hang-up ends, one that ignores it and is
// killed. None of them outlives the quit.
TEST_F(QuitDuringShell, EndsTheShellAndItsJobs) {
  const auto script = dir / "shell.sh";
  const std::string text =
      "#!/bin/sh\n"
      "cd \"$(dirname \"$0\")\"\n"
      "sleep 30 & echo $! > job\n"
      "(trap '' HUP; exec sleep 31) & echo $! > deaf\n"
      "echo $$ > pid\n"
      "wait\n";
  write_bytes(script, std::vector<uint8_t>(text.begin(), text.end()));
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("COMSPEC", script.c_str(), 1);
  const auto pid_file = dir / "pid";
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    // The shell is running once it has told its pid.
    for (int i = 0; i < 500 && !done && !std::filesystem::exists(pid_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kv::platform_note_quit(SIGTERM);
  });
  keys({161, kv::KEY_UP, kv::KEY_UP, kv::KEY_ENTER});  // File, up from New: Quit, DOS shell
  at_wait = [](int) { kv::platform_note_quit(SIGTERM); };
  kv::main_loop();
  done = true;
  signaller.join();
  EXPECT_EQ(kv::platform_quit_signal(), SIGTERM);
  ASSERT_TRUE(std::filesystem::exists(pid_file));
  for (const char* name : {"pid", "job", "deaf"}) {
    const pid_t pid = pid_in(dir / name);
    ASSERT_GT(pid, 0) << name;
    EXPECT_TRUE(process_gone(pid)) << name << " is still there";
  }
  EXPECT_EQ(kv::end_program().exit_code, 128 + SIGTERM);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Alt-X in the go-to window, which keeps the hot keys: the program ends,
// the window does not stay waiting for an Esc.
class AltXInAWindow : public ProgramTest {
 protected:
  void configure() override { keep_program_quit = true; }
};

TEST_F(AltXInAWindow, EndsTheProgramFromTheGoToWindow) {
  keys({CTRL_G});
  then([] { ASSERT_TRUE(on_screen("goto pattern")); });
  keys({kv::KEY_ALT_X});
  kv::main_loop();
  EXPECT_EQ(kv::editor.quit_requested, 1);
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
}

}  // namespace
}  // namespace kvtest
