/*
 * Opens and closes the toolkit's windows on the fixture's text screen and compares cells, window
 * stack and related state with what was there before. The desktop counts as depth 1, and a refused
 * open still takes one close, so the tests keep opens and closes in pairs. Message and confirm
 * boxes return only once answered, so their input is queued before the call, and checks on the
 * open box are queued ahead of the key that ends it. The last test turns to the file helpers and
 * the flag that a disk error leaves for them.
 */
#include <functional>

#include "support/test_support.h"
#include "ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiTest;

// With w and h both 0 the first pair is the interior size and the window is centred: 55, 18, 0, 0
// gives 55 x 18 cells. Otherwise x, y is the corner of the frame and w, h the interior.
void open_dialog_window(int x, int y, int w, int h, uint8_t flags, const StatusLine* status = nullptr) {
  open_window(x, y, w, h, "Title", ui_colours[COLOUR_CLOSE_BOX], ui_colours[COLOUR_TITLE], ui_colours[COLOUR_FRAME],
              ui_colours[COLOUR_INTERIOR], flags, status);
}

TEST_F(UiTest, ClosingWindowsRestoresTheScreenByteForByte) {
  fill_pattern();
  const auto before = screen_snapshot();
  open_dialog_window(5, 3, 20, 8, WINDOW_DIALOG | WINDOW_SCROLL_BAR);
  const auto one = screen_snapshot();
  // It overlaps the first window, so its close must bring back that window's cells and not the
  // desktop's.
  open_dialog_window(15, 6, 30, 10, WINDOW_SHADOW | WINDOW_PLAIN_FRAME);
  close_window();
  EXPECT_EQ(screen_snapshot(), one);
  close_window();
  EXPECT_EQ(screen_snapshot(), before);
  EXPECT_EQ(ui_windows.window_depth, 1);
}

TEST_F(UiTest, WindowPartsLieWhereTheGeometrySays) {
  fill_pattern();
  const auto before = screen_snapshot();
  // Interior 20 x 8 at (6, 4); saved area 26 x 11 with scroll bar and shadow.
  open_dialog_window(5, 3, 20, 8, WINDOW_DIALOG | WINDOW_SCROLL_BAR);
  const Window& w = top_window();
  // 20 interior + 2 frame + 2 scroll bar + 2 shadow columns.
  EXPECT_EQ(w.cols, 26);
  // 8 interior + 2 frame lines + 1 shadow row.
  EXPECT_EQ(w.rows, 11);
  EXPECT_EQ(ui_screen.origin_x, 6);
  EXPECT_EQ(ui_screen.origin_y, 4);
  EXPECT_EQ(ch(5, 3), GLYPH_CLOSE_LEFT);
  EXPECT_EQ(ch(6, 3), GLYPH_CLOSE_RIGHT);
  EXPECT_EQ(at(5, 3), ui_colours[COLOUR_CLOSE_BOX]);
  // Column 13: the first 5 is the window's x, the second the title's length. Of the 15 spare cells
  // 7 lie left of the title and 8 right, as the division drops the half.
  EXPECT_EQ(screen_text(5 + (20 - 5) / 2 + 1, 3, 5), "Title");
  EXPECT_EQ(at(7, 3), ui_colours[COLOUR_TITLE]);  // the title bar replaces the top line
  EXPECT_EQ(ch(5, 4), GLYPH_FRAME_LEFT);
  EXPECT_EQ(at(10, 6), ui_colours[COLOUR_INTERIOR]);
  EXPECT_EQ(screen_text(27, 3, 2), "\xD4\xD5");  // scroll bar right of the frame
  EXPECT_EQ(screen_text(27, 4, 2), " \xC7");
  EXPECT_EQ(screen_text(27, 8, 2), "\xDB\xDB");
  EXPECT_EQ(screen_text(27, 12, 2), "\xD6\xD7");
  // Shadow: attribute 8 over the covered cells, their characters stay.
  for (int y = 4; y <= 13; ++y)
    for (int x : {29, 30}) {
      EXPECT_EQ(at(x, y), 0x08) << x << "," << y;
      // A cell is two bytes, character then attribute, in rows of 80, so the attribute is at the
      // same index plus 1.
      EXPECT_EQ(ch(x, y), before[(y * 80 + x) * 2]);
    }
  for (int x = 7; x < 29; ++x) EXPECT_EQ(at(x, 13), 0x08) << x;
  // The bottom shadow starts two columns in from the frame, at 7. Column 6 is in the saved area
  // but keeps its own attribute.
  EXPECT_EQ(at(6, 13), before[(13 * 80 + 6) * 2 + 1]);
  close_window();
}

TEST_F(UiTest, CentredWindowsAndTheOrigin) {
  open_dialog_window(55, 18, 0, 0, WINDOW_DIALOG);
  // The frame is centred without its shadow: (80 - 57) / 2 = 11 and (25 - 20) / 2 = 2, fractions
  // dropped.
  EXPECT_EQ(top_window().x, 11);
  EXPECT_EQ(top_window().y, 2);
  EXPECT_EQ(top_window().cols, 55 + 4);
  EXPECT_EQ(top_window().rows, 18 + 3);
  EXPECT_EQ(ui_screen.origin_x, 12);
  EXPECT_EQ(ui_screen.origin_y, 3);
  EXPECT_FALSE(ui_windows.menus_enabled);
  close_window();
  EXPECT_EQ(ui_screen.origin_x, 0);
  EXPECT_EQ(ui_screen.origin_y, 0);
  EXPECT_TRUE(ui_windows.menus_enabled);
  EXPECT_TRUE(ui_screen.relative_coords);
}

TEST_F(UiTest, MenusFollowTheModalFlagOfTheTopWindow) {
  open_dialog_window(10, 3, 30, 10, WINDOW_SHADOW | WINDOW_CLOSE_BOX);  // like go-to-pattern
  EXPECT_TRUE(ui_windows.menus_enabled);
  open_dialog_window(20, 5, 20, 5, WINDOW_DIALOG);
  EXPECT_FALSE(ui_windows.menus_enabled);
  close_window();
  EXPECT_TRUE(ui_windows.menus_enabled);
  // The lower window's origin is back, its x of 10 plus the frame, and not the desktop's 0.
  EXPECT_EQ(ui_screen.origin_x, 11);
  close_window();
}

// A command of the menus or hot keys that draws the whole screen: a window
// that leaves the menus on is shown again over it (its shadow over the new
// cells), and closing it shows what the command drew. Over a modal window
// (no menus, no hot keys) a command only runs.
TEST_F(UiTest, AWindowWithTheMenusOnStaysOverTheCommandsItLetsRun) {
  struct Case {
    uint8_t flags;
    // Whether the window must still be seen after the command has drawn.
    bool kept;
  };
  const Case cases[] = {{WINDOW_SHADOW | WINDOW_CLOSE_BOX, true}, {WINDOW_CLOSE_BOX, true}, {WINDOW_DIALOG, false}};
  static void (*const redraw)() = [] {
    // The open window has moved the origin to (6, 4), but the rectangle has to start at the
    // screen's own (0, 0).
    AbsoluteCoords abs;
    fill_rect(0, 0, 80, 25, '#', 0x4E);
  };
  for (const Case& c : cases) {
    fill_pattern();
    open_dialog_window(5, 3, 20, 8, c.flags);
    // A copy, since the loops below use these bounds after the command has run.
    const Window w = top_window();
    const auto shown = screen_snapshot();
    run_command(redraw);
    for (int row = w.y; row < w.y + w.rows; ++row) {
      for (int col = w.x; col < w.x + w.cols; ++col) {
        const int r = row - w.y, k = col - w.x;
        const bool shadow_cols = (c.flags & WINDOW_SHADOW) && k >= w.cols - 2,
                   shadow_row = (c.flags & WINDOW_SHADOW) && r == w.rows - 1;
        // The saved rectangle has cells that neither window nor shadow covers: the top of the two
        // right columns and the first two cells of the bottom row. The command's drawing shows
        // there.
        const bool offset = (shadow_cols && r == 0) || (shadow_row && k < 2);
        const size_t i = (static_cast<size_t>(row) * 80 + col) * 2;
        if (!c.kept || offset) {
          EXPECT_EQ(ch(col, row), '#') << col << "," << row;
          EXPECT_EQ(at(col, row), 0x4E) << col << "," << row;
        } else if (shadow_cols || shadow_row) {
          EXPECT_EQ(ch(col, row), '#') << col << "," << row;
          EXPECT_EQ(at(col, row), 0x08) << col << "," << row;
        } else {
          EXPECT_EQ(ch(col, row), shown[i]) << col << "," << row;
          EXPECT_EQ(at(col, row), shown[i + 1]) << col << "," << row;
        }
      }
    }
    EXPECT_EQ(ch(0, 0), '#');
    close_window();
    // Only a window put back over the command's screen must uncover that screen in every cell when
    // it closes.
    if (!c.kept) continue;
    const auto after = screen_snapshot();
    for (size_t i = 0; i < after.size(); i += 2) {
      // int{} makes the flags print as a number; a uint8_t would go out as a character.
      EXPECT_EQ(after[i], '#') << int{c.flags} << " cell " << i / 2;
      EXPECT_EQ(after[i + 1], 0x4E) << int{c.flags} << " cell " << i / 2;
    }
  }
}

TEST_F(UiTest, AWindowsStatusLineReplacesTheOldOneUntilItCloses) {
  // Static because the toolkit keeps the pointer, and still holds this one when the test's body
  // ends.
  static const StatusLine desk = {" ~F2~ Save", {}};
  static const StatusLine own = {" Own line", {}};
  draw_status_line(&desk);
  const std::string desk_row = screen_row(24);
  open_dialog_window(10, 3, 30, 10, WINDOW_DIALOG, &own);
  EXPECT_EQ(screen_row(24).substr(0, 9), " Own line");
  EXPECT_EQ(ui_status.current_status, &own);
  open_dialog_window(12, 5, 10, 3, WINDOW_DIALOG);  // no line of its own: row stays
  EXPECT_EQ(screen_row(24).substr(0, 9), " Own line");
  close_window();
  EXPECT_EQ(screen_row(24).substr(0, 9), " Own line");
  close_window();
  EXPECT_EQ(screen_row(24), desk_row);
  EXPECT_EQ(ui_status.current_status, &desk);
}

TEST_F(UiTest, HelpTopicAndCursorComeBackWhenAWindowCloses) {
  ui_help.help_topic = HELP_DESKTOP;
  cursor_to(3, 4);
  cursor_normal();
  open_dialog_window(10, 3, 30, 10, WINDOW_DIALOG);
  EXPECT_FALSE(cursor_visible());
  ui_help.help_topic = HELP_DIALOGS;
  // Set by hand to show that the close clears both, so that nothing meant for this window reaches
  // the one below; -1 is no click.
  ui_windows.close_requested = true;
  ui_status.status_clicked = 2;
  close_window();
  EXPECT_EQ(ui_help.help_topic, HELP_DESKTOP);
  EXPECT_TRUE(cursor_visible());
  EXPECT_EQ(video().cursor_col, 3);
  EXPECT_EQ(video().cursor_row, 4);
  EXPECT_FALSE(ui_windows.close_requested);
  EXPECT_EQ(ui_status.status_clicked, -1);
}

TEST_F(UiTest, WindowsBeyondTheStackOrTheScreenAreRefusedInPairs) {
  // Four windows on the desktop's entry fill the stack at depth 5.
  for (int i = 0; i < 4; ++i) open_dialog_window(2 + i, 2 + i, 20, 5, WINDOW_DIALOG);
  ASSERT_EQ(ui_windows.window_depth, 5);
  const auto full = video().text;
  open_dialog_window(40, 10, 10, 5, WINDOW_DIALOG);  // a fifth: refused
  EXPECT_EQ(video().text, full);
  close_window();  // its close is refused too
  EXPECT_EQ(ui_windows.window_depth, 5);
  for (int i = 0; i < 4; ++i) close_window();
  EXPECT_EQ(ui_windows.window_depth, 1);
  close_window();  // nothing open
  EXPECT_EQ(ui_windows.window_depth, 1);

  const auto desk = video().text;
  open_dialog_window(0, 0, 80, 25, WINDOW_DIALOG);  // larger than the screen
  EXPECT_EQ(video().text, desk);
  // The saved area is 24 x 8, so the window moves from (70, 20) to (56, 17), where it just fits.
  open_dialog_window(70, 20, 20, 5, WINDOW_DIALOG);  // over the edge: moved onto the screen
  EXPECT_EQ(top_window().x + top_window().cols, 80);
  EXPECT_EQ(top_window().y + top_window().rows, 25);
  // Closes pair in reverse order: this one takes the moved window, the next the earlier refusal.
  close_window();
  close_window();  // the refused one
  EXPECT_EQ(video().text, desk);
}

// A scope closes its window however it is left, with whatever an
// unwinding left open above it, and pairs a refused open.
TEST_F(UiTest, AWindowScopeLeavesTheStackAsItFoundIt) {
  fill_pattern();
  const auto desk = screen_snapshot();
  // A type of the test's own, so the catch below takes nothing but this throw.
  struct Unwind {};
  try {
    WindowScope outer(30, 8, "Outer");
    ASSERT_TRUE(outer.opened());
    open_dialog_window(2, 2, 20, 5, WINDOW_DIALOG);  // by hand, never closed
    // Desktop, outer and the window above make 3, so two of these reach the limit of 5 and the
    // third is already a refused open.
    for (int i = 0; i < 3; ++i) open_dialog_window(4 + i, 4 + i, 10, 3, WINDOW_DIALOG);
    ASSERT_EQ(ui_windows.window_depth, 5);
    open_dialog_window(40, 10, 10, 5, WINDOW_DIALOG);  // refused, never paired
    throw Unwind{};
  } catch (const Unwind&) {
  }
  EXPECT_EQ(ui_windows.window_depth, 1);
  EXPECT_EQ(screen_snapshot(), desk);
  // A count left over would swallow the close of a later, real window.
  for (uint8_t n : ui_windows.refused_opens) EXPECT_EQ(n, 0);

  for (int i = 0; i < 4; ++i) open_dialog_window(2 + i, 2 + i, 20, 5, WINDOW_DIALOG);
  {
    // The stack is full, so leaving this scope must use up its own refusal and not close the
    // window beneath.
    WindowScope full(10, 5, "Full");
    EXPECT_FALSE(full.opened());
  }
  EXPECT_EQ(ui_windows.window_depth, 5);
  for (int i = 0; i < 3; ++i) close_window();
  {
    WindowScope early(10, 5, "Early");
    early.close();
    EXPECT_EQ(ui_windows.window_depth, 2);
  }  // closed once only: the window below stays
  EXPECT_EQ(ui_windows.window_depth, 2);
  close_window();
  EXPECT_EQ(screen_snapshot(), desk);
}

TEST_F(UiTest, MessageBoxGeometryAndDismissal) {
  kvtest::StartOptions o;
  o.text_mouse = true;  // the graphical pointer would sit on the button
  start(o);
  fill_pattern();
  const auto before = screen_snapshot();
  const char* message = "Twenty characters!!!";
  ASSERT_EQ(std::strlen(message), 20u);
  // Set at the end of the callback; without it the test would pass even if the checks had never
  // run.
  bool checked = false;
  // Runs while the box waits for input, so it has to be queued before the Enter that closes the
  // box.
  fe->call([&] {
    // Interior 24 x 5, centred: frame at (27, 9), interior at (28, 10).
    EXPECT_EQ(top_window().x, 27);
    EXPECT_EQ(top_window().cols, 24 + 4);
    // Two blank columns lie on each side of the text: 20 + 4 = 24 interior columns, text from 28 +
    // 2.
    EXPECT_EQ(screen_text(30, 11, 20), message);
    EXPECT_EQ(at(30, 11), 0x70);
    // The 8-column button is centred in the interior: 28 + (24 - 8) / 2 = 36.
    EXPECT_EQ(screen_text(36, 13, 8), "   OK   ");
    EXPECT_EQ(screen_text(1, 24, 38), "Accept the message in this dialog box.");
    EXPECT_EQ(ui_help.help_topic, HELP_OK_BUTTON);
    checked = true;
  });
  fe->key_code(KEY_ENTER);
  message_box("Info", message);
  EXPECT_TRUE(checked);
  EXPECT_EQ(screen_snapshot(), before);
}

TEST_F(UiTest, AMessageTooLongForTheScreenIsCut) {
  const std::string message(100, 'm');
  fe->call([] {
    // Centring the 78-column frame would give 1, but with its shadow the window needs all 80
    // columns and starts at 0.
    EXPECT_EQ(top_window().x, 0);
    EXPECT_EQ(top_window().cols, 80);
    // Frame 1, margin 2, text 72, margin 2, frame 1 and shadow 2 make 80, so 28 of the 100
    // characters are dropped.
    EXPECT_EQ(screen_text(0, 11, 80), "\xCB  " + std::string(72, 'm') + "  \xC7  ");
  });
  fe->key_code(KEY_ESC);
  message_box("Error", message.c_str());
  EXPECT_EQ(ui_windows.window_depth, 1);
}

TEST_F(UiTest, ConfirmYesNoResults) {
  // "Delete this sample?" (19): interior 23 x 5 at (28, 10); Yes at 4, No at 13.
  struct Case {
    const char* name;
    // Queues the input; it runs before the box opens.
    std::function<void()> script;
    bool yes;
  };
  // Enter alone answers Yes, so Yes has the focus at first. Column 42 is one cell inside the No
  // button, and (28, 9) is the right half of the close box, whose frame starts at 27.
  const Case cases[] = {
      {"Enter", [&] { fe->key_code(KEY_ENTER); }, true},
      {"Esc", [&] { fe->key_code(KEY_ESC); }, false},
      {"Tab Enter", [&] { fe->key_code(KEY_TAB); fe->key_code(KEY_ENTER); }, false},
      {"Shift-Tab Enter", [&] { fe->key_code(KEY_SHIFT_TAB); fe->key_code(KEY_ENTER); }, false},
      {"Right Enter", [&] { fe->key_code(KEY_RIGHT); fe->key_code(KEY_ENTER); }, false},
      // The arrows do not wrap round: a second Right stays on No, Left on Yes.
      {"Right Right Enter", [&] { fe->key_code(KEY_RIGHT); fe->key_code(KEY_RIGHT); fe->key_code(KEY_ENTER); },
       false},
      {"Right Left Enter", [&] { fe->key_code(KEY_RIGHT); fe->key_code(KEY_LEFT); fe->key_code(KEY_ENTER); }, true},
      {"Left Enter", [&] { fe->key_code(KEY_LEFT); fe->key_code(KEY_ENTER); }, true},
      {"hot letter n", [&] { fe->text("n"); }, false},
      {"hot letter Y", [&] { fe->text("Y"); }, true},
      {"click No", [&] { click_at(28 + 13 + 1, 13); }, false},
      {"click close box", [&] { click_at(28, 9); }, false},
  };
  fill_pattern();
  const auto before = screen_snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    EXPECT_EQ(confirm_yes_no("Confirmation", "Delete this sample?"), c.yes);
    EXPECT_EQ(screen_snapshot(), before);
    // The box must use up its input, or the rest would answer the next case's box.
    EXPECT_EQ(fe->pending(), 0u);
  }
}

TEST_F(UiTest, FileHelpersReportFailureAndDiskErrors) {
  kvtest::TempDir dir;
  const std::string path = (dir / "a.mod").string();
  // Neither a real result nor DOS_NO_HANDLE, so the check below shows that a failed open
  // overwrites it.
  DosHandle h = 7;
  EXPECT_FALSE(open_existing_file(path.c_str(), &h));
  EXPECT_EQ(h, DOS_NO_HANDLE);
  ASSERT_TRUE(create_file(path.c_str(), &h));
  EXPECT_NE(h, DOS_NO_HANDLE);
  // Both helpers leave the file open and its handle with the caller.
  dos_close(h);
  ASSERT_TRUE(open_existing_file(path.c_str(), &h));
  dos_close(h);

  // A disk error reported by the critical-error handler fails the call.
  ASSERT_NE(critical_error_hook(), nullptr);
  // Called directly in place of a real disk fault; it only raises the flag that the next file call
  // looks at.
  critical_error_hook()(DOS_ERR_NOT_READY);
  EXPECT_TRUE(ui_windows.hard_error);
  // The file exists and opened a moment ago, so the flag alone fails this call, which also clears
  // it.
  EXPECT_FALSE(open_existing_file(path.c_str(), &h));
  EXPECT_EQ(h, DOS_NO_HANDLE);
  EXPECT_FALSE(ui_windows.hard_error);
  ui_restore_screen();
  EXPECT_EQ(critical_error_hook(), nullptr);
}

}  // namespace
