// The toolkit's records under the program's one reset, and each reset
// giving back what its record owns, safely twice and when nothing was had.
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/program_state.h"
#include "ui/help_viewer.h"
#include "ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiTest;

int hot_runs = 0, idle_runs = 0;
void count_hot() { ++hot_runs; }
void count_idle() { ++idle_runs; }
uint32_t stopped_clock() { return 7; }
void cmd_none() {}

const HotKey HOT[] = {{KEY_F5, count_hot}};
const HotKeyTable HOT_TABLE = {1, HOT};
const MenuItem ITEMS[] = {{"Load", 0, ITEM_ENABLED, cmd_none, "l", 30}};
PullDown file_menu = {1, -1, 0, ITEMS};
const MenuTitle TITLES[] = {{2, "File", 0, 161, &file_menu, "File commands", 30}};
const MenuBar BAR = {1, 0, TITLES};
const StatusLine STATUS = {" # ~F2~ Save #", {cmd_none}};

TEST_F(UiTest, TheProgramsResetGivesAToolkitAsAFreshProcessHasIt) {
  hot_runs = idle_runs = 0;
  set_hot_keys(&HOT_TABLE);
  set_idle_hook(count_idle);
  set_menu_bar(&BAR);
  draw_menu_bar();
  draw_status_line(&STATUS);
  ui_colours[COLOUR_TITLE] = 0x4E;
  ui_clock = stopped_clock;
  std::strcpy(ui_help_viewer.path, "/elsewhere/other.hlp");
  ui_help_viewer.topic = 12;

  start(kvtest::StartOptions{});  // the program's reset, then the toolkit's start-up
  fe->key_code(KEY_F5);
  int polls = 0;
  fe->on_starved = [&] {
    if (++polls == 3) fe->key_code(KEY_F6);
  };
  EXPECT_EQ(next_key(), KEY_F5);  // no hot keys any more
  EXPECT_EQ(next_key(), KEY_F6);
  EXPECT_EQ(hot_runs, 0);
  EXPECT_EQ(idle_runs, 0);  // nor the idle hook
  fe->on_starved = [] { throw kvtest::Starved(); };
  EXPECT_EQ(ui_menu.menu_bar, nullptr);
  EXPECT_EQ(ui_status.current_status, nullptr);
  EXPECT_EQ(ui_colours[COLOUR_TITLE], UI_COLOURS_DEFAULT[COLOUR_TITLE]);
  EXPECT_EQ(ui_clock, &platform_millis);
  EXPECT_STREQ(ui_help_viewer.path, "korvelin.hlp");
  EXPECT_EQ(ui_help_viewer.topic, 0);
}

void foreign_mouse_handler(uint16_t, uint16_t, uint16_t) {}
void foreign_critical_error(uint16_t) {}

bool any_window_buffer() {
  for (const Window& w : ui_windows.stack)
    if (w.save_buffer) return true;
  return false;
}

TEST_F(UiTest, ResetsGiveBackBuffersAndHooksAndAreSafeTwice) {
  ASSERT_TRUE(ui_screen.font_save && ui_help.index_buffer && any_window_buffer());
  ASSERT_EQ(mouse().handler, &on_mouse_event);
  ASSERT_NE(critical_error_hook(), nullptr);
  const uint64_t free_started = far_free_size();

  ui_reset();
  const uint64_t free_reset = far_free_size();
  EXPECT_GE(free_reset - free_started, 5 * WINDOW_SAVE_BYTES + 256 * 16 + HELP_INDEX_BYTES + HELP_TEXT_BYTES);
  EXPECT_EQ(ui_screen.font_save, nullptr);
  EXPECT_EQ(ui_help.index_buffer, nullptr);
  EXPECT_EQ(ui_help.text_buffer, nullptr);
  EXPECT_FALSE(any_window_buffer());
  EXPECT_EQ(mouse().handler, nullptr);
  EXPECT_EQ(critical_error_hook(), nullptr);

  // Again, with nothing left to give back: nothing changes.
  ui_reset();
  reset_screen_state();
  reset_windows();
  reset_help();
  reset_mouse_ui();
  EXPECT_EQ(far_free_size(), free_reset);
  EXPECT_EQ(ui_windows.window_depth, 1);
  EXPECT_EQ(top_window().cols, TEXT_COLS);
  EXPECT_EQ(top_window().rows, TEXT_ROWS);
}

TEST_F(UiTest, ARecordsResetRemovesOnlyItsOwnHook) {
  // The single records' resets leave hooks that others installed; only ui_reset
  // clears the mouse driver's handler whoever set it.
  reset_mouse_ui();
  set_mouse_handler(foreign_mouse_handler);
  set_critical_error_hook(foreign_critical_error);
  reset_mouse_ui();
  reset_screen_state();
  EXPECT_EQ(mouse().handler, &foreign_mouse_handler);
  EXPECT_EQ(critical_error_hook(), &foreign_critical_error);
  set_critical_error_hook(nullptr);

  ui_startup("There's no enough memory to run!");
  ASSERT_EQ(mouse().handler, &on_mouse_event);
  ui_mouse.handler_installed = false;  // a state that lost track of its handler
  reset_mouse_ui();
  EXPECT_EQ(mouse().handler, nullptr);
}

TEST_F(UiTest, WindowsResetForgetsRefusedOpens) {
  // A refused open is paired with its close; a reset in between must not
  // leave the next real window's close refused.
  open_window(10, 2, 0, 0, "w", 0x70, 0x70, 0x70, 0x70, 0, nullptr);
  open_window(90, 2, 0, 0, "too wide", 0x70, 0x70, 0x70, 0x70, 0, nullptr);
  ASSERT_EQ(ui_windows.window_depth, 2);
  ui_reset();
  ui_startup("There's no enough memory to run!");
  open_window(10, 2, 0, 0, "w", 0x70, 0x70, 0x70, 0x70, 0, nullptr);
  ASSERT_EQ(ui_windows.window_depth, 2);
  close_window();
  EXPECT_EQ(ui_windows.window_depth, 1);
}

}  // namespace
