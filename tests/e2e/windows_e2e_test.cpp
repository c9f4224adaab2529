// Which window and control has the keyboard, through the real main loop: the
// go-to window under commands that redraw the desktop, the focus after a
// button that keeps its dialog open, quick clicks on lists.
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "e2e/program_fixture.h"
#include "module/browser_window.h"
#include "module/file_browser.h"
#include "module/module_dialogs.h"
#include "module/module_settings.h"
#include "shell/commands.h"
#include "support/test_support.h"

namespace {

using kv::KeyCode;

constexpr KeyCode ALT_F = 161, ALT_S = 159, CTRL_G = 7, CTRL_T = 20, CTRL_Y = 25;

// The LOAD and SAVE windows' interior on the screen.
constexpr int BX = (kv::TEXT_COLS - kv::BROWSER_COLS - 2) / 2 + 1;
constexpr int BY = (kv::TEXT_ROWS - kv::BROWSER_ROWS - 2) / 2 + 1;

class WindowsTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;
  char saved_directory[kv::DOS_PATH_MAX] = {};

  void configure() override {
    std::memcpy(saved_directory, kv::the_module.configured_module_directory, sizeof saved_directory);
    std::snprintf(kv::the_module.configured_module_directory, sizeof kv::the_module.configured_module_directory,
                  "%s/", dir.path().c_str());
    kv::reset_module_settings();
    kv::reset_browser();
    kv::install_program_commands();
  }

  void SetUp() override {
    ProgramTest::SetUp();
    move_to(78, 23);  // the pointer out of the windows
  }

  void TearDown() override {
    ProgramTest::TearDown();
    for (auto c : {kv::ProgramCommand::NEW_MODULE, kv::ProgramCommand::LOAD_MODULE,
                   kv::ProgramCommand::SAVE_MODULE, kv::ProgramCommand::SAVE_MODULE_AS,
                   kv::ProgramCommand::ABOUT, kv::ProgramCommand::DOS_SHELL, kv::ProgramCommand::QUIT,
                   kv::ProgramCommand::CHANGE_MODULE_NAME, kv::ProgramCommand::MODULE_INFO})
      kv::set_program_command(c, nullptr);
    kv::module_dialog_hooks = kv::ModuleDialogHooks{};
    kv::reset_module_settings();
    std::memcpy(kv::the_module.configured_module_directory, saved_directory, sizeof saved_directory);
  }

  static std::string window_title() { return kv::screen_row(kv::top_window().y); }
  static bool titled(const char* t) { return window_title().find(t) != std::string::npos; }
  // The help line in the status row names the control that has the focus.
  static bool focus_on(const char* help_line) {
    return kv::screen_row(kv::ui_status.status_row).find(help_line) != std::string::npos;
  }
  // The cells of the window on top (frame, shadow and what the shadow's
  // offset leaves showing), in screen order.
  static std::vector<uint8_t> cells_of(const kv::Window& w) {
    std::vector<uint8_t> v;
    for (int r = w.y; r < w.y + w.rows; ++r)
      for (int c = w.x; c < w.x + w.cols; ++c) {
        v.push_back(kv::video().text[(r * 80 + c) * 2]);
        v.push_back(kv::video().text[(r * 80 + c) * 2 + 1]);
      }
    return v;
  }
};

// Ctrl-G leaves the menus and hot keys on. A command started from them that
// draws the desktop gives the keyboard back to the go-to window when it
// ends, so the window is on the screen again, whole; closing it shows the
// desktop the command left, without pieces of the window's frame.
TEST_F(WindowsTest, TheGotoWindowStaysInSightOverCommandsThatRedraw) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
  };
  const Case cases[] = {
      {"play module & trace, ended with F8", {kv::KEY_ALT_F5, kv::KEY_F8}},
      {"trace module & edit, nothing playing", {CTRL_T}},
      {"load, cancelled", {kv::KEY_F3, kv::KEY_ESC}},
  };
  auto desktop = std::make_shared<std::vector<uint8_t>>();
  auto window = std::make_shared<std::vector<uint8_t>>();
  auto where = std::make_shared<kv::Window>();
  for (const Case& c : cases) {
    keys({CTRL_G});
    then([=] {
      ASSERT_TRUE(titled("goto pattern")) << c.what;
      *where = kv::top_window();
      *window = cells_of(*where);
      // What it covers, from its save buffer.
      desktop->assign(where->save_buffer, where->save_buffer + where->cols * where->rows * 2);
    });
    for (KeyCode k : c.keys) keys({k});
    then([=] {
      EXPECT_EQ(kv::ui_windows.window_depth, 2) << c.what;
      EXPECT_TRUE(cells_of(*where) == *window) << c.what;
      EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING) << c.what;
    });
    keys({kv::KEY_ESC});
    then([=] {
      EXPECT_EQ(kv::ui_windows.window_depth, 1) << c.what;
      EXPECT_TRUE(cells_of(*where) == *desktop) << c.what;
    });
  }
  // The editing keys reach the pattern again.
  type("q");
  then([] { EXPECT_TRUE(kv::pattern_view[0][0].has_note); });
  keys({kv::KEY_F8});
  then([] { kv::the_module.work_saved = 1; });
  run();
}

// A button whose action leaves its dialog open gives the focus back to the
// control that had it when it was clicked or reached by its hot letter, and
// keeps it when it was pressed with Enter.
TEST_F(WindowsTest, ButtonsThatKeepTheWindowOpenGiveTheFocusBack) {
  // Listed when a window opens, gone when Load opens it.
  auto listed_then_gone = [this] {
    std::ofstream(dir / "gone.mod", std::ios::binary) << "x";
  };
  listed_then_gone();
  struct Case {
    const char* what;
    bool save;                     // SAVE (else LOAD)
    std::vector<KeyCode> before;   // keys in the window before the button
    int col, row;                  // the click on the button (row -1: no click)
    std::vector<KeyCode> after;    // keys after it: close what it opened
    const char* focus;             // the help line then shown
  };
  const char* files = "Select module to load.";
  const Case cases[] = {
      {"LOAD: Settings clicked from the file list", false, {}, 42, 5, {kv::KEY_ESC}, files},
      {"LOAD: Settings by its hot letter", false, {ALT_S}, 0, -1, {kv::KEY_ESC}, files},
      {"LOAD: Settings with Enter", false, {kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_ENTER}, 0, -1,
       {kv::KEY_ESC}, "Set kind of sorting, info showing, ..."},
      {"LOAD: Load fails (the file is gone), clicked from the path list", false, {kv::KEY_TAB}, 42, 2, {kv::KEY_ENTER},
       "Select directory and disk"},
      {"SAVE: Settings clicked from the file list", true, {}, 42, 6, {kv::KEY_ESC},
       "Select file to save module to"},
      {"SAVE: Save fails, clicked from the name field", true, {kv::KEY_TAB, kv::KEY_TAB, CTRL_Y}, 42, 4,
       {kv::KEY_ENTER}, "Enter module file name"},
  };
  for (const Case& c : cases) {
    if (c.save)
      keys({ALT_F, 'a'});
    else
      keys({kv::KEY_F3});
    then([c, this] {
      EXPECT_TRUE(titled(c.save ? "SAVE" : "LOAD")) << c.what;
      std::filesystem::remove(dir / "gone.mod");
    });
    for (KeyCode k : c.before) keys({k});
    if (c.row >= 0) click_at(BX + c.col + 2, BY + c.row);
    then([c] { EXPECT_EQ(kv::ui_windows.window_depth, 3) << c.what; });  // SETTINGS or the message
    for (KeyCode k : c.after) keys({k});
    then([c] {
      EXPECT_TRUE(titled(c.save ? "SAVE" : "LOAD")) << c.what;
      EXPECT_TRUE(focus_on(c.focus)) << c.what << ": " << kv::screen_row(kv::ui_status.status_row);
    });
    keys({kv::KEY_ESC});
    then(listed_then_gone);
  }
  then([] { kv::the_module.work_saved = 1; });
  run();
}

// A click in a modal window waits for the menus until the desktop is back;
// by then the button is up again, and the menus take keys as before.
TEST_F(WindowsTest, AClickInADialogLeavesTheMenusAnsweringKeys) {
  keys({kv::KEY_F3});
  click_at(BX + 44, BY + 13);  // Cancel
  then([] { EXPECT_EQ(kv::ui_windows.window_depth, 1); });
  keys({ALT_F, 'a'});  // Save as
  then([] { EXPECT_TRUE(titled("SAVE")); });
  keys({kv::KEY_ESC});
  run();
}

// A tap on the path list while the file list has the focus: the press and
// the release come one after the other, before the list first looks at the
// button. The item is selected and the list answers the next tap at once.
TEST_F(WindowsTest, AQuickClickOnAListWithoutTheFocusSelectsTheItem) {
  std::filesystem::create_directory(dir / "alpha");
  std::filesystem::create_directory(dir / "beta");
  auto status = [] { return kv::screen_text(BX, BY + kv::BROWSER_STATUS_ROW, kv::BROWSER_COLS); };
  keys({kv::KEY_F3});
  then([] { EXPECT_TRUE(focus_on("Select module to load.")); });
  click_at(BX + 23, BY + 4);  // the path list's second item (the first is "..")
  then([&] {
    EXPECT_NE(status().find("ALPHA"), std::string::npos) << status();
    EXPECT_TRUE(focus_on("Select directory and disk"));
  });
  click_at(BX + 23, BY + 5);
  then([&] { EXPECT_NE(status().find("BETA"), std::string::npos) << status(); });
  keys({kv::KEY_ESC});
  run();
}

}  // namespace
