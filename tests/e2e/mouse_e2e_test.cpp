// The desktop worked with the mouse alone: menus opened and chosen by a
// drag, windows closed through their close box.
#include "e2e/program_fixture.h"

namespace {

using kv::editor;

class MouseTest : public kvtest::ProgramTest {
 protected:
  void press_at(int col, int row) {
    move_to(col, row);
    fe->button(true);
  }
  void release_at(int col, int row) {
    move_to(col, row);
    fe->button(false);
  }
  void close_top_window_by_its_box() {
    fe->call([] {  // onto the close box, wherever the window stands
      const kv::Window& w = kv::top_window();
      const int h = kv::ui_screen.char_height;
      kv::mouse_host_motion(w.x, w.y, w.x * 8 - kv::ui_mouse.pointer_x, w.y * h - kv::ui_mouse.pointer_y);
    });
    fe->button(true);
    fe->button(false);
    then([] { EXPECT_EQ(kv::ui_windows.window_depth, 1); });
  }
};

TEST_F(MouseTest, CloseBoxOfAWindowChosenWithTheMouseDoesNotReachThePattern) {
  static int opened = 0;
  opened = 0;
  kv::set_program_command(kv::ProgramCommand::CONTROL_BOARD, [] {
    ++opened;
    kv::message_box("Info", "a window over the pattern view");
  });
  // "Control board" chosen by a drag down the pull-down, then again by a
  // click on the title and one on the item.
  const int module = column_of(0, "Module");
  press_at(module, 0);
  move_to(module, 2);
  release_at(module, 3);
  then([] {
    ASSERT_EQ(opened, 1);
    ASSERT_EQ(kv::ui_windows.window_depth, 2);
  });
  close_top_window_by_its_box();
  click_at(module, 0);
  click_at(module, 3);
  then([] {
    ASSERT_EQ(opened, 2);
    ASSERT_EQ(kv::ui_windows.window_depth, 2);
  });
  close_top_window_by_its_box();
  run();
  kv::set_program_command(kv::ProgramCommand::CONTROL_BOARD, nullptr);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(editor.cursor_track, 0);
  EXPECT_EQ(editor.cursor_row, 0);
  EXPECT_EQ(editor.cursor_column, 0);
}

}  // namespace
