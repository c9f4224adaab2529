// Loading and saving from the desktop, Module Info and the program
// commands, through the real main loop, menus and hot keys.
#include <cstring>
#include <filesystem>

#include "e2e/program_fixture.h"
#include "library/library_dialogs.h"
#include "library/library_files.h"
#include "module/file_browser.h"
#include "module/mod_builder.h"
#include "module/mod_file.h"
#include "module/module_dialogs.h"
#include "module/module_settings.h"
#include "shell/commands.h"
#include "support/test_support.h"

namespace {

using kv::KeyCode;

// Runs loading, saving, Module Info, New, Quit, About and the DOS shell from the desktop against
// real files in a temporary directory. Tests queue keys and then() checks that play in order once
// the main loop starts; run() also brings the quitting key, while run_to_end() relies on the
// queued keys to quit. Much turns on work_saved: at 0 a command that would lose work asks first,
// unless confirm_saving_changed is off. The parameterised tests keep their cases in small structs,
// which the steps copy.
constexpr KeyCode ALT_F = 161, ALT_E = 146;

class FilesTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;

  // Points the program at the temporary directory before the settings and the browser are reset.
  // The path ends in a slash, the form in which module_directory is compared later.
  // keep_program_quit leaves the installed Quit command in place, as the quit tests need its
  // question.
  void configure() override {
    std::snprintf(kv::the_module.configured_module_directory, sizeof kv::the_module.configured_module_directory,
                  "%s/", dir.path().c_str());
    kv::reset_module_settings();
    kv::reset_browser();
    kv::install_program_commands();
    keep_program_quit = true;
  }

  void SetUp() override {
    ProgramTest::SetUp();
    move_to(78, 23);  // the pointer out of the windows' text
  }

  // The demo song into the test's module directory under a name of its own.
  std::filesystem::path copy_in(const std::string& as) {
    std::filesystem::path to = dir / as;
    std::filesystem::copy_file(kvtest::demo_song(), to);
    // The copy takes over the permissions of the demo song, which may be read-only, and a test
    // that saves over it needs to write.
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to;
  }

  // Runs the main loop to its end over the script: the last keys must quit.
  void run_to_end() { kv::main_loop(); }

  static std::string song_field() { return text(1, 3, 28); }
  static std::string window_text(int col, int row, int width) {
    const kv::Window& w = kv::top_window();
    return text(w.x + 1 + col, w.y + 1 + row, width);
  }
  static std::string window_title() { return kv::screen_row(kv::top_window().y); }
  // A click on the close box of the window open then: its frame's top-left
  // corner.
  void click_close_box() {
    fe->call([] {
      const kv::Window& w = kv::top_window();
      const int h = kv::ui_screen.char_height;
      kv::mouse_host_motion(w.x, w.y, w.x * 8 - kv::ui_mouse.pointer_x, w.y * h - kv::ui_mouse.pointer_y);
    });
    fe->button(true);
    fe->button(false);
  }
  static std::vector<uint8_t> pattern_0() {
    const auto* p = reinterpret_cast<const uint8_t*>(kv::pattern_data(0));
    return std::vector<uint8_t>(p, p + sizeof(kv::Pattern));
  }
  static bool titled(const char* t) { return window_title().find(t) != std::string::npos; }
};

TEST_F(FilesTest, F3LoadsASongThatThenPlays) {
  copy_in("demo.mod");
  keys({kv::KEY_F3});
  then([] { EXPECT_TRUE(titled("LOAD")); });
  // The demo is the only file in the directory, so Enter takes it without moving the highlight.
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    char field[32];
    // Pads a short name to 20 characters and cuts a long one there, as the field on the screen
    // does.
    std::snprintf(field, sizeof field, "Song  : %-20.20s", kv::the_module.song_name);
    EXPECT_EQ(song_field(), field);
    // "noname" is the name of a new module; without this check a load that changed nothing could
    // still match the field.
    EXPECT_NE(std::string(kv::the_module.song_name), "noname");
    EXPECT_STREQ(kv::the_module.module_file_name, "demo.mod");
    EXPECT_EQ(std::string(kv::the_module.module_directory), dir.path().string() + "/");
    EXPECT_EQ(kv::player_state.driver->timer_suspended, 0);
  });
  keys({kv::KEY_F5});
  then([] { EXPECT_NE(kv::player_state.playing_position, kv::NOT_PLAYING); });
  run();
  EXPECT_EQ(kv::editor.quit_requested, 1);
}

TEST_F(FilesTest, LoadingOverUnsavedWorkAsksFirst) {
  copy_in("demo.mod");
  type("q");  // a note: the work is no longer saved
  keys({kv::KEY_F3, kv::KEY_ENTER});
  then([] { EXPECT_TRUE(titled("Warning")); });
  keys({kv::KEY_TAB, kv::KEY_ENTER, kv::KEY_ESC});  // No, then leave the window
  then([] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_STREQ(kv::the_module.song_name, "noname");
    EXPECT_TRUE(kv::pattern_view[0][0].has_note);
    EXPECT_EQ(kv::the_module.work_saved, 0);
  });
  // Yes is the button Enter presses when the question opens, so no Tab is needed this time.
  keys({kv::KEY_F3, kv::KEY_ENTER, kv::KEY_ENTER});  // Yes
  then([] {
    EXPECT_NE(std::string(kv::the_module.song_name), "noname");
    EXPECT_EQ(kv::the_module.work_saved, 1);
    EXPECT_EQ(text(33, 1, 1), " ");  // no change marker
  });
  run();
}

TEST_F(FilesTest, SaveAsThenF2WriteWhatLoadsBack) {
  copy_in("game.mod");
  keys({kv::KEY_F3, kv::KEY_ENTER});
  // The note makes the loaded song differ from game.mod and gives the reload at the end something
  // to find in row 0.
  type("q");
  keys({ALT_F, 'a'});  // Save as
  then([] {
    EXPECT_TRUE(titled("SAVE"));
    EXPECT_STREQ(kv::typed_file_name, "game");
  });
  // Two Tabs lead to the name field, where typing replaces the offered "game". The extension is
  // added by the save: "copy" becomes copy.mod.
  keys({kv::KEY_TAB, kv::KEY_TAB});
  type("copy");
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(std::filesystem::exists(dir / "copy.mod"));
    EXPECT_STREQ(kv::the_module.module_file_name, "copy.mod");
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  type("w");  // another note, on the next row
  keys({kv::KEY_F2});  // straight to copy.mod, no window
  then([this] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_EQ(kv::the_module.work_saved, 1);
    const auto bytes = kvtest::read_bytes(dir / "copy.mod");
    // The creator stamp at the end.
    ASSERT_GE(bytes.size(), 9u);
    // The creator code is the third byte from the end, so the size is checked first to keep the
    // index in range.
    EXPECT_EQ(bytes[bytes.size() - 3], kv::CREATOR_KORVELIN);
  });
  // Loading it back gives both notes and the editor's creator line.
  keys({kv::KEY_F3, kv::KEY_ENTER});  // "copy.mod" comes first
  // F2 had marked the work as saved, so no question came between the two keys and the load.
  then([] {
    EXPECT_STREQ(kv::the_module.module_file_name, "copy.mod");
    EXPECT_TRUE(kv::pattern_view[0][0].has_note);
    EXPECT_TRUE(kv::pattern_view[1][0].has_note);
    EXPECT_EQ(kv::the_module.creator_code, kv::CREATOR_KORVELIN);
  });
  run();
}

// A song read from a MOD file of a kind this editor does not write back as
// it was (other track counts, packed) has no file of its own: Save opens
// SAVE with the file's name, and the overwrite question guards the file. A
// four-track file saves straight.
enum class Opened { LOAD, DROP };
enum class SavedBy { F2, QUIT_SAVE };

struct OriginCase {
  const char* what;
  const char* file;
  std::vector<uint8_t> (*bytes)();
  bool foreign;
};

std::vector<uint8_t> module_with(const char* signature) {
  kvtest::ModLayout m;
  m.signature = signature;
  m.name = "the original";
  kvtest::put_cell(m.patterns[0], 0, 5, 1, 428, 0, 0);  // on a track four-track rules move
  return kvtest::build_mod(m);
}

const OriginCase ORIGIN_CASES[] = {
    {"eight tracks", "eight.mod", [] { return module_with("FLT8"); }, true},
    {"six tracks", "sixchan.mod", [] { return module_with("6CHN"); }, true},
    {"packed", "Ice_Packed_Song.mod",
     [] {
       std::vector<uint8_t> b = {'I', 'C', 'E', '!'};
       const std::vector<uint8_t> rest = kvtest::noise(3000, 21);
       b.insert(b.end(), rest.begin(), rest.end());
       return b;
     },
     true},
    {"four tracks", "four.mod", [] { return module_with("M.K."); }, false},
};

class SaveAfterLoading : public FilesTest,
                         public ::testing::WithParamInterface<std::tuple<OriginCase, Opened, SavedBy>> {};

TEST_P(SaveAfterLoading, NeverWritesOverAFileOfAForeignKind) {
  const auto& [c, opened, saved_by] = GetParam();
  const std::vector<uint8_t> original = c.bytes();
  const std::filesystem::path file = dir / c.file;
  kvtest::write_bytes(file, original);
  const std::string stem = std::filesystem::path(c.file).stem().string().substr(0, 8);
  if (opened == Opened::LOAD) {
    keys({kv::KEY_F3, kv::KEY_ENTER});
  } else {
    fe->drop(file.string(), 1);
  }
  if (c.foreign) {
    then([] { EXPECT_TRUE(titled("Warning")); });
    keys({kv::KEY_ENTER});
  }
  const char* const loaded_name = c.file;  // a structured binding cannot be captured by every compiler
  then([loaded_name] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_STREQ(kv::the_module.module_file_name, loaded_name);
  });
  if (saved_by == SavedBy::QUIT_SAVE) {
    type("q");
    keys({kv::KEY_ALT_X, 's'});
  } else {
    keys({kv::KEY_F2});  // nothing edited
  }
  if (!c.foreign) {
    if (saved_by == SavedBy::F2) {
      then([] { EXPECT_EQ(kv::ui_windows.window_depth, 1) << "no window"; });
      run();
    } else {
      run_to_end();
    }
    const auto bytes = kvtest::read_bytes(file);
    ASSERT_GE(bytes.size(), 9u);
    EXPECT_EQ(bytes[bytes.size() - 3], kv::CREATOR_KORVELIN) << "written straight";
    return;
  }
  then([&stem] {
    EXPECT_TRUE(titled("SAVE"));
    EXPECT_STREQ(kv::typed_file_name, stem.c_str());
  });
  keys({kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER});  // the name as offered
  const bool same_file = stem + ".mod" == c.file;
  if (same_file) {
    then([] { EXPECT_TRUE(titled("Warning")); });  // overwrite?
    keys({kv::KEY_TAB, kv::KEY_ENTER});  // No: Enter in the field closed SAVE all the same
  }
  if (saved_by == SavedBy::QUIT_SAVE) {
    run_to_end();
  } else {
    then([] { EXPECT_EQ(kv::ui_windows.window_depth, 1); });
    if (!same_file) {
      // Saved under the new name, the song has a file of its own: F2 writes
      // it straight.
      then([&stem] {
        EXPECT_EQ(kv::the_module.module_file_name, stem + ".mod");
        EXPECT_EQ(kv::the_module.work_saved, 1);
      });
      type("w");
      keys({kv::KEY_F2});
      then([] {
        EXPECT_EQ(kv::ui_windows.window_depth, 1) << "no window";
        EXPECT_EQ(kv::the_module.work_saved, 1);
      });
    }
    run();
  }
  EXPECT_EQ(kvtest::read_bytes(file), original) << "the original was written over";
  if (!same_file) {
    EXPECT_TRUE(std::filesystem::exists(dir / (stem + ".mod")));
  }
}

INSTANTIATE_TEST_SUITE_P(Origins, SaveAfterLoading,
                         ::testing::Combine(::testing::ValuesIn(ORIGIN_CASES),
                                            ::testing::Values(Opened::LOAD, Opened::DROP),
                                            ::testing::Values(SavedBy::F2, SavedBy::QUIT_SAVE)),
                         [](const auto& info) {
                           std::string n = std::get<0>(info.param).what;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           n += std::get<1>(info.param) == Opened::DROP ? "_dropped" : "_loaded";
                           n += std::get<2>(info.param) == SavedBy::QUIT_SAVE ? "_quit_save" : "_f2";
                           return n;
                         });

// A foreign kind belongs to the song read from it: another load of a
// four-track file, or New, leaves none behind.
TEST_F(FilesTest, AForeignKindGoesWithItsSong) {
  kvtest::write_bytes(dir / "a_eight.mod", module_with("FLT8"));
  const std::vector<uint8_t> four = module_with("M.K.");
  kvtest::write_bytes(dir / "b_four.mod", four);
  keys({kv::KEY_F3, kv::KEY_ENTER, kv::KEY_ENTER});  // a_eight.mod, the warning
  then([] { EXPECT_EQ(kv::the_module.foreign_origin, 1); });
  keys({kv::KEY_F3, kv::KEY_DOWN, kv::KEY_ENTER});  // b_four.mod
  then([] {
    EXPECT_STREQ(kv::the_module.module_file_name, "b_four.mod");
    EXPECT_EQ(kv::the_module.foreign_origin, 0);
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
  });
  keys({kv::KEY_F2});
  then([] { EXPECT_EQ(kv::ui_windows.window_depth, 1) << "no window"; });
  run();
  EXPECT_NE(kvtest::read_bytes(dir / "b_four.mod"), four) << "written straight, with the creator stamp";
}

// Closing Edit Libraries redraws the desktop but keeps the loaded song's
// file name and folder (F2 saves it where it came from), the view and the
// cursor.
TEST_F(FilesTest, ClosingEditLibrariesKeepsNameFolderCursorAndView) {
  std::filesystem::create_directory(dir / "libs");
  kv::reset_library_links();
  kv::reset_library_state();
  std::snprintf(kv::library_links.directory, 80, "%s/libs/", dir.path().c_str());
  copy_in("demo.mod");
  keys({kv::KEY_F3, kv::KEY_ENTER});
  // The configured folder is another one now (as after Set Directories).
  then([] {
    std::snprintf(kv::the_module.configured_module_directory, sizeof kv::the_module.configured_module_directory,
                  "/nowhere/");
  });
  keys({kv::KEY_PGDN, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_TAB, kv::KEY_RIGHT});
  int top = 0, row = 0, track = 0, column = 0;
  then([&] {
    top = kv::editor.top_row;
    row = kv::editor.cursor_row;
    track = kv::editor.cursor_track;
    column = kv::editor.cursor_column;
    EXPECT_GT(top, 0);
  });
  keys({kv::KEY_F7});
  then([] { EXPECT_TRUE(titled("Edit Libraries")); });
  keys({kv::KEY_ESC});
  then([&] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_STREQ(kv::the_module.module_file_name, "demo.mod");
    EXPECT_EQ(std::string(kv::the_module.module_directory), dir.path().string() + "/");
    EXPECT_EQ(kv::editor.top_row, top);
    EXPECT_EQ(kv::editor.cursor_row, row);
    EXPECT_EQ(kv::editor.cursor_track, track);
    EXPECT_EQ(kv::editor.cursor_column, column);
    const int col = kv::TRACK_LEFT + 1 + kv::TRACK_STRIDE * track + kv::CURSOR_OFFSETS[column];
    EXPECT_EQ(attr(col, kv::VIEW_TOP + row), kv::ATTR_CURSOR) << "the cursor shows";
    char number[8];
    std::snprintf(number, sizeof number, "%02d", top);
    EXPECT_EQ(text(kv::ROW_NUMBER_COL, kv::VIEW_TOP, 2), number) << "the view where it was";
    std::filesystem::remove(dir / "demo.mod");
  });
  keys({kv::KEY_F2});  // no window: straight back into demo.mod
  then([this] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "demo.mod"));
  });
  run();
}

TEST_F(FilesTest, ModuleInfoOfALoadedSong) {
  // A file of another editor (no creator stamp) that holds exactly its
  // module: thirteen patterns played once each and one sample.
  kvtest::ModLayout layout;
  layout.name = "info song";
  layout.song_length = 13;
  layout.sequence.clear();
  for (uint8_t p = 0; p < 13; ++p) layout.sequence.push_back(p);
  layout.patterns.assign(13, kvtest::PatternBytes{});
  // The record's length is in words: 2000 words match the 4000 bytes of noise given as data.
  layout.records = {{"noise", 2000, 0, 64, 0, 1}};
  layout.data = {kvtest::noise(4000, 7)};
  kvtest::write_bytes(dir / "info.mod", kvtest::build_mod(layout));
  keys({kv::KEY_F3, kv::KEY_ENTER, kv::KEY_CTRL_N});
  then([this] {
    EXPECT_TRUE(titled("Module Info"));
    const std::string name(kv::the_module.song_name);
    EXPECT_EQ(window_text(1, 1, 21 + static_cast<int>(name.size())), "name               : " + name);
    EXPECT_EQ(window_text(1, 2, 23), "number of patterns : " + std::to_string(kv::the_module.pattern_count));
    const std::string length = "size of pat seq    : " + std::to_string(kv::the_module.song_length);
    // The space after the number is part of the check: without it "13" would also match the start
    // of "130".
    EXPECT_EQ(window_text(1, 3, static_cast<int>(length.size()) + 1), length + " ");
    // A file that holds exactly its module: the size is the file's.
    EXPECT_EQ(name, "info song");
    EXPECT_EQ(kv::the_module.pattern_count, 13);
    const auto size = std::filesystem::file_size(dir / "info.mod");
    const std::string line = "size               : " + std::to_string(size) + " bytes";
    EXPECT_EQ(window_text(1, 5, static_cast<int>(line.size())), line);
    EXPECT_EQ(window_text(1, 7, 21), "available memory   : ");
    EXPECT_EQ(window_text(16, 9, 8), "   OK   ");
  });
  keys({kv::KEY_ENTER});
  then([] { EXPECT_EQ(kv::ui_windows.window_depth, 1); });
  run();
}

// One module for Module Info to describe, with the lines it should show. The patterns may
// outnumber the positions played, as the song length stays 1.
struct InfoCase {
  const char* what;
  int patterns;
  uint8_t jump_back;  // the last pattern's last row jumps to position 0
  bool stamp;
  const char* time;
  const char* size;
};

class ModuleInfoValues : public FilesTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(ModuleInfoValues, TimeSizeAndCreator) {
  const InfoCase& c = GetParam();
  then([c] {
    kv::new_module();
    for (int p = 1; p < c.patterns; ++p) ASSERT_EQ(kv::allocate_pattern(static_cast<uint8_t>(p)), kv::MemoryResult::OK);
    kv::the_module.pattern_count = static_cast<uint8_t>(c.patterns);
    kv::the_module.song_length = 1;
    if (c.jump_back) {
      kv::Cell& cell = kv::pattern_data(0)->cells[63][0];
      cell.bytes[2] = 0x0B;
      cell.bytes[3] = 0;
    }
    kv::the_module.creator_code = c.stamp ? kv::CREATOR_KORVELIN : 0;
    kv::the_module.creator_major = 1;
    kv::the_module.creator_minor = 0;
  });
  keys({kv::KEY_CTRL_N});
  then([c] {
    EXPECT_EQ(window_text(1, 4, 21), "time               : ");
    EXPECT_EQ(window_text(22, 4, static_cast<int>(std::strlen(c.time))), c.time);
    EXPECT_EQ(window_text(1, 5, static_cast<int>(std::strlen(c.size))), c.size);
    if (c.stamp) {
      EXPECT_EQ(window_text(1, 6, 35), "module created in  : KORVELIN (1.0)");
      EXPECT_EQ(window_text(1, 8, 21), "available memory   : ");
    } else {
      EXPECT_EQ(window_text(1, 6, 21), std::string(21, ' '));
      EXPECT_EQ(window_text(1, 7, 21), "available memory   : ");
    }
  });
  keys({kv::KEY_ESC});
  run();
}

// The size is 1084 bytes of header plus 1024 for a pattern: 1084 + 1024 = 2108, and 1084 + 40 *
// 1024 = 42044. The time follows the one position played, whatever the pattern count: 64 rows of 6
// ticks at 50 ticks a second last 7.68 s, shown as 00:07.
INSTANTIATE_TEST_SUITE_P(
    Songs, ModuleInfoValues,
    ::testing::Values(InfoCase{"one pattern", 1, 0, false, "00:07 minutes", "size               : 2108 bytes"},
                      InfoCase{"forty patterns", 40, 0, true, "00:07 minutes", "size               : 42044 bytes"},
                      InfoCase{"jumping back", 1, 1, false, "looping", "size               : 2108 bytes"}),
    [](const auto& info) {
      std::string n = info.param.what;
      // GoogleTest doesn't accept spaces in the name of a parameterised test.
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

struct QuitCase {
  const char* what;
  std::vector<KeyCode> answer;  // none: a click on the dialog's close box
  bool ends;
  bool saves;
};

class QuitAnswers : public FilesTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitAnswers, OfTheThreeButtons) {
  const QuitCase& c = GetParam();
  // A named module with unsaved work.
  kvtest::write_bytes(dir / "mine.mod", {});
  then([] {
    std::strcpy(kv::the_module.module_file_name, "mine.mod");
    std::strcpy(kv::the_module.song_name, "mine");
  });
  type("q");
  std::vector<uint8_t> before;  // pattern 0 with the new note
  then([&before] { before = pattern_0(); });
  keys({kv::KEY_ALT_X});
  then([] {
    EXPECT_TRUE(titled("Quit"));
    EXPECT_EQ(window_text(6, 1, 23), "Your work is not saved!");
    EXPECT_EQ(window_text(4, 3, 6), " Save ");
    EXPECT_EQ(window_text(13, 3, 6), " Quit ");
    EXPECT_EQ(window_text(22, 3, 8), " Cancel ");
  });
  if (c.answer.empty()) {
    click_close_box();
  } else {
    for (const KeyCode k : c.answer) keys({k});
  }
  if (!c.ends) {
    // Still running, on the desktop, with the song as it was.
    then([&before] {
      EXPECT_EQ(kv::editor.quit_requested, 0);
      EXPECT_EQ(kv::ui_windows.window_depth, 1);
      EXPECT_FALSE(titled("Quit"));
      EXPECT_EQ(kv::the_module.work_saved, 0);
      EXPECT_STREQ(kv::the_module.module_file_name, "mine.mod");
      EXPECT_STREQ(kv::the_module.song_name, "mine");
      EXPECT_TRUE(kv::pattern_view[0][0].has_note);
      EXPECT_EQ(pattern_0(), before);
      EXPECT_NE(before, std::vector<uint8_t>(sizeof(kv::Pattern), 0));
    });
    keys({kv::KEY_DOWN});  // and it goes on taking keys
    then([] { EXPECT_EQ(kv::cursor_pattern_row(), 2); });
    keys({kv::KEY_ALT_X, 'q'});
  }
  run_to_end();
  EXPECT_EQ(kv::editor.quit_requested, 1);
  EXPECT_EQ(std::filesystem::file_size(dir / "mine.mod") > 0, c.saves);
}

INSTANTIATE_TEST_SUITE_P(Buttons, QuitAnswers,
                         ::testing::Values(QuitCase{"save", {'s'}, true, true}, QuitCase{"quit", {'q'}, true, false},
                                           QuitCase{"cancel", {'c'}, false, false},
                                           QuitCase{"escape", {kv::KEY_ESC}, false, false},
                                           QuitCase{"close_box", {}, false, false},
                                           // Left and Right move along the buttons, without wrapping round.
                                           QuitCase{"enter", {kv::KEY_ENTER}, true, true},
                                           QuitCase{"right_enter", {kv::KEY_RIGHT, kv::KEY_ENTER}, true, false},
                                           QuitCase{"right_right_right_enter",
                                                    {kv::KEY_RIGHT, kv::KEY_RIGHT, kv::KEY_RIGHT, kv::KEY_ENTER},
                                                    false, false},
                                           QuitCase{"right_left_left_enter",
                                                    {kv::KEY_RIGHT, kv::KEY_LEFT, kv::KEY_LEFT, kv::KEY_ENTER},
                                                    true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(FilesTest, QuitWithoutAQuestionWhenSavedOrNotAsked) {
  run();  // unchanged: Alt-X ends at once
  EXPECT_EQ(kv::editor.quit_requested, 1);
  // The first run left the request set; clearing it lets the main loop run again and makes the
  // last check count for the second run alone.
  kv::editor.quit_requested = 0;
  kv::module_settings.confirm_saving_changed = 0;
  type("q");
  run();
  EXPECT_EQ(kv::editor.quit_requested, 1);
}

TEST_F(FilesTest, SaveInTheQuitQuestionAsksForANameAndEndsWhatever) {
  type("q");
  keys({kv::KEY_ALT_X, 's'});  // "noname.mod": the SAVE window comes
  then([] { EXPECT_TRUE(titled("SAVE")); });
  keys({kv::KEY_ESC});  // cancelled: the program ends all the same
  // No further Alt-X is queued, so the loop ends only if the cancelled save still leads to
  // quitting.
  run_to_end();
  EXPECT_EQ(kv::editor.quit_requested, 1);
}

// A Save that did not save (cancelled, or the file could not be made) frees
// nothing at New: the song stays, unsaved, on the desktop.
TEST_F(FilesTest, NewKeepsTheSongWhenItsSaveDidNotSave) {
  type("q");
  keys({ALT_F, 'n', 's'});  // "noname.mod": the SAVE window comes
  then([] { EXPECT_TRUE(titled("SAVE")); });
  keys({kv::KEY_ESC});
  then([] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_TRUE(kv::pattern_view[0][0].has_note);
    EXPECT_EQ(kv::the_module.work_saved, 0);
    // the direct save into a folder that is not there fails
    std::snprintf(kv::the_module.module_directory, sizeof kv::the_module.module_directory, "%s/gone/",
                  kvtest::TempDir().path().c_str());
    std::strcpy(kv::the_module.module_file_name, "mine.mod");
  });
  keys({ALT_F, 'n', 's'});
  then([] { EXPECT_TRUE(titled("Error")); });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_TRUE(kv::pattern_view[0][0].has_note);
    EXPECT_EQ(kv::the_module.work_saved, 0);
    kv::the_module.work_saved = 1;  // Alt-X without the question
  });
  run();
}

TEST_F(FilesTest, NewAsksAboutUnsavedWork) {
  type("q");
  keys({ALT_F, 'n'});
  then([] { EXPECT_TRUE(titled("New")); });
  keys({kv::KEY_ESC});  // nothing changes
  then([] { EXPECT_TRUE(kv::pattern_view[0][0].has_note); });
  // 'f' presses Free, which drops the note and leaves a new module that counts as saved.
  keys({ALT_F, 'n', 'f'});  // Free
  then([] {
    EXPECT_FALSE(kv::pattern_view[0][0].has_note);
    EXPECT_EQ(kv::the_module.work_saved, 1);
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
  });
  // Switched off in a step, because an assignment in the test body would happen before the script
  // starts and suppress the question in the first half too.
  then([] { kv::module_settings.confirm_saving_changed = 0; });
  type("q");
  keys({ALT_F, 'n'});  // the switch off: freed without a question
  then([] {
    EXPECT_FALSE(kv::pattern_view[0][0].has_note);
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
  });
  run();
}

// Left and Right move along New's buttons (Save first), without wrapping round.
TEST_F(FilesTest, NewsButtonsMoveWithLeftAndRight) {
  type("q");
  keys({ALT_F, 'n', kv::KEY_RIGHT, kv::KEY_RIGHT, kv::KEY_RIGHT, kv::KEY_ENTER});  // Cancel
  then([] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_TRUE(kv::pattern_view[0][0].has_note);
  });
  keys({ALT_F, 'n', kv::KEY_RIGHT, kv::KEY_LEFT, kv::KEY_LEFT, kv::KEY_ENTER});  // Save
  then([] { EXPECT_TRUE(titled("SAVE")); });
  keys({kv::KEY_ESC});
  then([] { EXPECT_TRUE(kv::pattern_view[0][0].has_note); });
  keys({ALT_F, 'n', kv::KEY_RIGHT, kv::KEY_ENTER});  // Free
  then([] {
    EXPECT_FALSE(kv::pattern_view[0][0].has_note);
    EXPECT_EQ(kv::the_module.work_saved, 1);
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
  });
  run();
}

// Cancel, Esc and the close box at New's question: the song stays, unsaved.
class NewCancelled : public FilesTest, public ::testing::WithParamInterface<KeyCode> {};

TEST_P(NewCancelled, LeavesTheSongAsItWas) {
  then([] { std::strcpy(kv::the_module.song_name, "mine"); });
  type("q");
  std::vector<uint8_t> before;
  then([&before] { before = pattern_0(); });
  keys({ALT_F, 'n'});
  then([] { EXPECT_TRUE(titled("New")); });
  if (GetParam())
    keys({GetParam()});
  else
    click_close_box();
  then([&before] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_STREQ(kv::the_module.song_name, "mine");
    EXPECT_EQ(kv::the_module.work_saved, 0);
    EXPECT_EQ(pattern_0(), before);
    EXPECT_NE(before, std::vector<uint8_t>(sizeof(kv::Pattern), 0));
  });
  then([] { kv::the_module.work_saved = 1; });  // Alt-X without the question
  run();
  EXPECT_EQ(kv::editor.quit_requested, 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, NewCancelled, ::testing::Values(KeyCode{'c'}, kv::KEY_ESC, KeyCode{0}),
                         [](const auto& info) {
                           return std::string(info.param == 'c' ? "cancel" : info.param ? "escape" : "close_box");
                         });

TEST_F(FilesTest, ChangeModuleNameFillsTheSongField) {
  keys({ALT_E, 'c'});
  then([] { EXPECT_TRUE(titled("Change Module Name")); });
  // Exactly 20 characters, the full width of the name in the Song field.
  type("twenty characters!!!");
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_EQ(song_field(), "Song  : twenty characters!!!");
    EXPECT_STREQ(kv::the_module.song_name, "twenty characters!!!");
    EXPECT_EQ(kv::the_module.work_saved, 0);
  });
  keys({ALT_E, 'c', kv::KEY_ESC});  // cancelled: the name and the flag stay
  // Naming the module cleared the flag. It is set again here so that a cancelled change that
  // touched it would show.
  then([] { kv::the_module.work_saved = 1; });
  // The first cancel left the field alone; this one comes after typing, so the typed text must be
  // thrown away.
  keys({ALT_E, 'c'});
  type("x");
  keys({kv::KEY_ESC});
  then([] {
    EXPECT_STREQ(kv::the_module.song_name, "twenty characters!!!");
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  run();
}

TEST_F(FilesTest, AboutShowsTheProgram) {
  // Up wraps from the first item to the last. The menu remembers its item between openings, so the
  // count of three holds only while New is still the selected one.
  keys({ALT_F, kv::KEY_UP, kv::KEY_UP, kv::KEY_UP, kv::KEY_ENTER});  // up from New: Quit, DOS shell, About
  then([] {
    EXPECT_TRUE(titled("About"));
    EXPECT_EQ(window_text(10, 1, 19), "Korvel Music Editor");
    EXPECT_EQ(window_text(14, 3, 11), "Version 1.0");
  });
  keys({kv::KEY_ENTER});
  then([] { EXPECT_EQ(kv::ui_windows.window_depth, 1); });
  run();
}

}  // namespace

namespace {

// An interpreter setting and its outcome. comspec serves as a printf format with one argument, so
// it may hold a single "%s".
struct ShellCase {
  const char* what;
  const char* comspec;  // "%s" is the test directory
  bool runs;
  const char* message;  // "" for none
};

class DosShell : public FilesTest, public ::testing::WithParamInterface<ShellCase> {
 protected:
  // The environment belongs to the whole process, so COMSPEC would otherwise stay set for later
  // tests.
  void TearDown() override {
    FilesTest::TearDown();
    unsetenv("COMSPEC");
  }
};

TEST_P(DosShell, ComesBackToTheDesktopAsItWas) {
  const ShellCase& c = GetParam();
  const std::filesystem::path script = dir / "shell.sh";
  // The script finds its own directory from $0, so the marker lands beside it whatever the current
  // directory is. The lambda is called on the spot to turn the text into bytes without the closing
  // zero.
  kvtest::write_bytes(script, [] {
    const std::string s = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/marker\"\n";
    return std::vector<uint8_t>(s.begin(), s.end());
  }());
  // Gives the owner the execute permission, without which the script could not be started.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  char comspec[kv::DOS_PATH_MAX];
  std::snprintf(comspec, sizeof comspec, c.comspec, dir.path().c_str());
  setenv("COMSPEC", comspec, 1);

  // Static so that the steps can reach them without a capture. Both are filled anew in the step
  // that follows F5, so nothing carries over between cases.
  static std::vector<uint8_t> text_before, font_before;
  copy_in("demo.mod");
  keys({kv::KEY_F3, kv::KEY_ENTER, kv::KEY_F5});
  then([] {
    text_before.assign(kv::video().text.begin(), kv::video().text.end());
    font_before.assign(kv::video().font.begin(), kv::video().font.end());
  });
  keys({ALT_F, kv::KEY_UP, kv::KEY_UP, kv::KEY_ENTER});  // up from New: Quit, DOS shell
  // A failed start leaves an Error box open, which has to be read and closed before the screen can
  // be compared with the earlier copy.
  if (*c.message) {
    then([c] {
      EXPECT_TRUE(titled("Error"));
      EXPECT_EQ(window_text(2, 1, static_cast<int>(std::strlen(c.message))), c.message);
    });
    keys({kv::KEY_ENTER});
  }
  // The text, the font, the mouse and the sound driver must all be back after the shell, whether
  // or not it could be started.
  then([] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1);
    EXPECT_TRUE(std::vector<uint8_t>(kv::video().text.begin(), kv::video().text.end()) == text_before);
    EXPECT_TRUE(std::vector<uint8_t>(kv::video().font.begin(), kv::video().font.end()) == font_before);
    EXPECT_TRUE(kv::ui_mouse.pointer_drawn);
    EXPECT_TRUE(kv::ui_mouse.handler_installed);
    EXPECT_EQ(kv::player_state.driver->mixing_rate, 16000);
    EXPECT_NE(kv::player_state.playing_position, kv::NOT_PLAYING);  // the song played on
  });
  run();
  // The marker is the proof that the script really ran; in the missing case it must not exist.
  EXPECT_EQ(std::filesystem::exists(dir / "marker"), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Interpreters, DosShell,
    ::testing::Values(ShellCase{"script", "%s/shell.sh", true, ""},
                      ShellCase{"missing", "%s/no-such-shell", false,
                                "Can't run the command interpreter (COMSPEC or SHELL)."}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
