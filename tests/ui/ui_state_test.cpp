// The toolkit's records: each registered for the program's one reset, and
// each reset giving back what its record owns, safely twice and when
// nothing was had.
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/program_state.h"
#include "ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiTest;

bool registered(const char* name) {
  for (const char* n : program_state_records())
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

TEST(UiState, EveryToolkitRecordIsRegistered) {
  for (const char* name : {"ui colours", "ui screen", "ui exit hook", "ui windows", "ui mouse", "ui keyboard",
                           "ui menus", "ui status line", "ui help", "ui help viewer", "ui clock"})
    EXPECT_TRUE(registered(name)) << name;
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
