/*
 * Drives the menu bar, its pull-downs and the status line with scripted keys and mouse events,
 * then checks selection state, screen cells and the commands that ran. Input is queued on fe first
 * and consumed later, by next_key through run_keys or by pump_all. Lambdas queued with fe->call
 * run at their place in that script, so they see the menu while it is still open. Each command
 * appends a word to ran, which records both which commands ran and in what order. The menu state
 * is global and outlives a test, so SetUp resets it before each one.
 */
#include <string>

#include "ui_fixture.h"

namespace {

using namespace kv;

std::string ran;
// cmd_quit fills these two while it runs. Once run_keys has returned, the menu is closed either
// way, and a test could no longer tell whether that happened before or after the command.
bool pull_down_seen_open = false;
int depth_seen = 0;
void cmd_new() { ran += "new "; }
void cmd_load() { ran += "load "; }
void cmd_quit() {
  ran += "quit ";
  pull_down_seen_open = ui_menu.pull_down_open;
  depth_seen = ui_windows.window_depth;
}
void cmd_cut() { ran += "cut "; }
// Attached to an item in state ITEM_DISABLED: if the menu ran it after all, its word would appear
// in ran and the comparison would fail.
void cmd_disabled() { ran += "disabled "; }
void cmd_paste() { ran += "paste "; }
void cmd_begin() { ran += "begin "; }
void cmd_mark() { ran += "mark "; }
void cmd_move() { ran += "move "; }
void cmd_end() { ran += "end "; }
void cmd_save() { ran += "save "; }

// After the command come the help text shown on the bottom row while the item is selected and the
// help topic that goes with it. A separator has no text or command but still takes an index and a
// screen row, so Quit is item 3, not 2.
const MenuItem FILE_ITEMS[] = {
    {"New", 0, ITEM_ENABLED, cmd_new, "Start anew", 30},
    {"Load    F3", 0, ITEM_ENABLED, cmd_load, "Load a module", 31},
    {nullptr, 0, ITEM_SEPARATOR, nullptr, nullptr, 30},
    {"Quit Alt-X", 0, ITEM_ENABLED, cmd_quit, "Leave", 32},
};
const MenuItem EDIT_ITEMS[] = {
    {"Cut", 0, ITEM_ENABLED, cmd_cut, "Cut it", 30},
    {"Disabled", 0, ITEM_DISABLED, cmd_disabled, "Never", 30},
    {nullptr, 0, ITEM_SEPARATOR, nullptr, nullptr, 30},
    {"Paste", 0, ITEM_ENABLED, cmd_paste, "Paste it", 30},
};
// Mark and Move share a first letter, which the hot letter test relies on. The separator is item 3
// here.
const MenuItem BLOCK_ITEMS[] = {
    {"Begin", 0, ITEM_ENABLED, cmd_begin, "b", 30}, {"Mark", 0, ITEM_ENABLED, cmd_mark, "m", 30},
    {"Move", 0, ITEM_ENABLED, cmd_move, "v", 30},   {nullptr, 0, ITEM_SEPARATOR, nullptr, nullptr, 30},
    {"End", 0, ITEM_ENABLED, cmd_end, "e", 30},
};
// Not const, because a pull-down keeps its selected item from one opening to the next. TITLES
// holds their addresses, so SetUp can assign fresh values without rebuilding the bar.
PullDown file_menu, edit_menu, block_menu;
// The first number is the title's column, and the expected positions below follow from it. The
// window starts two columns to the left, the selection bar one to the left, and item text in the
// same column: 14, 15 and 16 for Block. Item i is on row 2 + i, below the bar and the window's
// frame.
const MenuTitle TITLES[] = {
    {2, "File", 0, 161, &file_menu, "File commands", 30},
    {9, "Edit", 0, 146, &edit_menu, "Edit commands", 30},
    {16, "Block", 0, 176, &block_menu, "Block commands", 30},
};
const MenuBar BAR = {3, 0, TITLES};
const HotKey HOT[] = {{KEY_ALT_X, cmd_quit}};
const HotKeyTable HOT_TABLE = {1, HOT};
// A # opens or closes a region and a ~ switches the marked colour on or off; neither takes a
// screen cell. After the leading blank, " F2 Save " therefore fills columns 1 to 9 and " F3 Load "
// columns 10 to 18. Region n runs command n of the list.
const StatusLine DESK = {" # ~F2~ Save ## ~F3~ Load ## unclosed", {cmd_save, cmd_load}};
const StatusLine MENU_LINE = {" # ~F10~ Menu #", {activate_menu_bar}};

class MenuTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The first number counts separators too. Without this reset a selection remembered from an
    // earlier test would decide where the next one starts.
    file_menu = {4, -1, 0, FILE_ITEMS};
    edit_menu = {4, -1, 0, EDIT_ITEMS};
    block_menu = {5, -1, 0, BLOCK_ITEMS};
    ran.clear();
    set_menu_bar(&BAR);
    set_hot_keys(&HOT_TABLE);
    draw_menu_bar();
    draw_status_line(&DESK);
    ui_help.help_topic = HELP_DESKTOP;
    // Taken last, when bar and status line are both on screen, since expect_closed compares the
    // whole screen with it.
    desk = screen_snapshot();
  }
  std::array<uint8_t, 4000> desk;

  // Runs next_key until the script is used up; returns what it returned.
  std::string run_keys() {
    std::string got;
    // A mouse choice can leave only a pending command, with no key behind it, so that has to keep
    // the loop going as well. Each call adds one number: "0 0 " means next_key returned twice,
    // with 0 both times.
    while (fe->pending() || bios_key_waiting() || ui_keys.pending_command)
      got += std::to_string(next_key()) + " ";
    return got;
  }
  // Depth 1 is the desktop with no pull-down window on it. The snapshot also catches a title left
  // highlighted or help text left on the bottom row.
  void expect_closed() {
    EXPECT_EQ(ui_menu.menu_current, -1);
    EXPECT_FALSE(ui_menu.pull_down_open);
    EXPECT_EQ(ui_windows.window_depth, 1);
    EXPECT_EQ(screen_snapshot(), desk);
    EXPECT_EQ(ui_help.help_topic, HELP_DESKTOP);
  }
};

TEST_F(MenuTest, TheBarShowsTitlesWithHotLetters) {
  EXPECT_EQ(screen_text(0, 0, 14), "  File   Edit ");
  EXPECT_EQ(at(0, 0), ui_colours[COLOUR_MENU]);
  EXPECT_EQ(at(2, 0), ui_colours[COLOUR_MENU_HOT]);
  EXPECT_EQ(at(3, 0), ui_colours[COLOUR_MENU]);
}

TEST_F(MenuTest, F10RightRightEnterOpensTheThirdPullDown) {
  // Proves that the second lambda was reached; if it never ran, its expectations would pass
  // unnoticed.
  bool checked = false;
  fe->key_code(KEY_F10);
  fe->call([&] {
    EXPECT_EQ(ui_menu.menu_current, 0);  // F10 only highlights the title used last
    EXPECT_FALSE(ui_menu.pull_down_open);
    EXPECT_EQ(at(1, 0), ui_colours[COLOUR_MENU_CURRENT]);
    EXPECT_EQ(at(2, 0), ui_colours[COLOUR_MENU_CURRENT_HOT]);
    EXPECT_EQ(screen_text(0, 24, 15), " File commands ");
  });
  fe->key_code(KEY_RIGHT);
  fe->key_code(KEY_RIGHT);
  fe->key_code(KEY_ENTER);
  fe->call([&] {
    EXPECT_EQ(ui_menu.menu_current, 2);
    EXPECT_TRUE(ui_menu.pull_down_open);
    EXPECT_EQ(top_window().x, 14);
    EXPECT_EQ(top_window().y, 1);
    EXPECT_EQ(block_menu.selected, 0);
    EXPECT_EQ(screen_text(16, 2, 5), "Begin");
    EXPECT_EQ(at(15, 2), ui_colours[COLOUR_MENU_CURRENT]);
    EXPECT_EQ(at(16, 2), ui_colours[COLOUR_MENU_CURRENT_HOT]);
    EXPECT_EQ(at(15, 3), ui_colours[COLOUR_MENU]);
    // The separator is item 3 of Block, so it is on row 2 + 3 = 5.
    EXPECT_EQ(screen_text(16, 5, 5), "\xC4\xC4\xC4\xC4\xC4");
    EXPECT_EQ(at(1, 0), ui_colours[COLOUR_MENU]);  // File is no longer highlighted
    EXPECT_EQ(screen_text(0, 24, 3), " b ");
    EXPECT_EQ(ui_help.help_topic, 30);
    checked = true;
  });
  fe->key_code(KEY_ESC);
  // One next_key call takes in everything from F10 to Esc and returns 0, so the caller never sees
  // the menu's own keys.
  EXPECT_EQ(run_keys(), "0 ");
  EXPECT_TRUE(checked);
  // Leaving with Esc still records the title that was current, and the next F10 starts there.
  EXPECT_EQ(ui_menu.menu_last, 2);
  EXPECT_EQ(ran, "");
  expect_closed();
}

TEST_F(MenuTest, PullDownsRememberTheirItemAndWrapOverSeparators) {
  fe->key_code(161);  // Alt-F opens File at once
  fe->key_code(KEY_DOWN);
  fe->call([&] { EXPECT_EQ(file_menu.selected, 1); });
  fe->key_code(KEY_DOWN);  // the separator is skipped
  fe->call([&] { EXPECT_EQ(file_menu.selected, 3); });
  fe->key_code(KEY_DOWN);
  fe->call([&] { EXPECT_EQ(file_menu.selected, 0); });
  fe->key_code(KEY_UP);  // from the first to the last
  fe->call([&] { EXPECT_EQ(file_menu.selected, 3); });
  fe->key_code(KEY_UP);
  fe->call([&] { EXPECT_EQ(file_menu.selected, 1); });
  fe->key_code(KEY_ESC);
  fe->key_code(161);
  fe->call([&] {
    EXPECT_EQ(file_menu.selected, 1);
    // Item 1 is on row 2 + 1 = 3, so the remembered item is highlighted as soon as File reopens.
    EXPECT_EQ(at(1, 3), ui_colours[COLOUR_MENU_CURRENT]);
  });
  fe->key_code(KEY_HOME);
  fe->call([&] { EXPECT_EQ(file_menu.selected, 0); });
  fe->key_code(KEY_END);
  fe->call([&] { EXPECT_EQ(file_menu.selected, 3); });
  fe->key_code(KEY_LEFT);  // wraps to Block, which opens too
  fe->call([&] {
    EXPECT_EQ(ui_menu.menu_current, 2);
    EXPECT_TRUE(ui_menu.pull_down_open);
    EXPECT_EQ(top_window().x, 14);
  });
  fe->key_code(KEY_ESC);
  // Two menu sessions, each ended by Esc, give two zeros.
  EXPECT_EQ(run_keys(), "0 0 ");
  expect_closed();
}

TEST_F(MenuTest, HotLettersOpenTitlesAndChooseItems) {
  fe->key_code(KEY_F10);
  fe->text("e");  // no pull-down open: the title with that letter opens
  fe->call([&] {
    EXPECT_EQ(ui_menu.menu_current, 1);
    EXPECT_TRUE(ui_menu.pull_down_open);
  });
  // With a pull-down open, letters are matched against its items and no longer against the titles.
  fe->text("d");  // a disabled item's letter does nothing
  fe->call([&] { EXPECT_TRUE(ui_menu.pull_down_open); });
  fe->key_code(KEY_DOWN);  // onto the disabled item: Enter does nothing either
  fe->key_code(KEY_ENTER);
  fe->call([&] {
    EXPECT_EQ(edit_menu.selected, 1);
    EXPECT_EQ(at(8, 3), ui_colours[COLOUR_MENU_CURRENT_DISABLED]);
    EXPECT_TRUE(ui_menu.pull_down_open);
  });
  fe->text("p");
  // The first call ends the menu and leaves the command pending; the second runs it and also
  // returns 0.
  EXPECT_EQ(run_keys(), "0 0 ");  // the command ran from the second call
  EXPECT_EQ(ran, "paste ");
  expect_closed();

  fe->key_code(176);  // Block: of two items with M the first is reached
  fe->text("m");
  run_keys();
  EXPECT_EQ(ran, "paste mark ");
  EXPECT_EQ(block_menu.selected, 1);  // remembered for the next opening
}

// Unlike an item chosen by letter or Enter, a hot key closes the menu and runs its command within
// the same next_key call, hence a single 0.
TEST_F(MenuTest, AHotKeyEndsTheMenuBeforeItsCommandRuns) {
  fe->key_code(161);
  fe->key_code(KEY_ALT_X);
  EXPECT_EQ(run_keys(), "0 ");
  EXPECT_EQ(ran, "quit ");
  EXPECT_FALSE(pull_down_seen_open);
  EXPECT_EQ(depth_seen, 1);
  EXPECT_EQ(ui_menu.menu_last, 0);
  expect_closed();

  fe->key_code(KEY_F10);  // only a title highlighted: no window to close
  fe->key_code(KEY_RIGHT);
  fe->key_code(KEY_ALT_X);
  EXPECT_EQ(run_keys(), "0 ");
  EXPECT_EQ(depth_seen, 1);
  EXPECT_EQ(ui_menu.menu_last, 1);
  expect_closed();
}

TEST_F(MenuTest, PressOnATitleAndReleaseOnTheBarKeepsThePullDownOpen) {
  press_at(10, 0);
  pump_all();
  EXPECT_EQ(ui_menu.menu_current, 1);
  EXPECT_TRUE(ui_menu.pull_down_open);
  EXPECT_EQ(edit_menu.selected, -1);  // nothing highlighted until the pointer is on an item
  EXPECT_TRUE(ui_status.status_mouse_off);
  fe->button(false);
  pump_all();
  // Releasing on the bar hands the open pull-down to the keyboard, so an item must now be
  // selected: the first one.
  EXPECT_EQ(edit_menu.selected, 0);
  EXPECT_EQ(at(8, 2), ui_colours[COLOUR_MENU_CURRENT]);
  EXPECT_EQ(screen_text(0, 24, 8), " Cut it ");
  // The keyboard takes over through next_key.
  fe->key_code(KEY_DOWN);
  // Down stops on disabled items but skips separators, so two presses lead from item 0 over 1 to
  // 3, Paste.
  fe->key_code(KEY_DOWN);
  fe->key_code(KEY_ENTER);
  EXPECT_EQ(run_keys(), "0 0 ");
  EXPECT_EQ(ran, "paste ");
  expect_closed();
}

TEST_F(MenuTest, AReleaseOutsideClosesEverythingAndRunsNothing) {
  press_at(3, 0);
  fe->button(false);
  // The release on the title left File open; this click outside it is what closes the menu.
  click_at(60, 20);
  pump_all();
  EXPECT_EQ(ran, "");
  EXPECT_EQ(ui_keys.pending_command, nullptr);
  EXPECT_EQ(ui_menu.menu_last, 0);
  expect_closed();
  // Dragging from the title over the items and off again: no command.
  press_at(3, 0);
  move_to(3, 2);
  move_to(40, 10);
  fe->button(false);
  pump_all();
  EXPECT_EQ(ui_keys.pending_command, nullptr);
  expect_closed();
}

TEST_F(MenuTest, ACommandChosenWithTheMouseRunsAtTheNextKeyRead) {
  press_at(10, 0);
  move_to(10, 2);
  fe->call([&] {
    EXPECT_EQ(edit_menu.selected, 0);
    EXPECT_EQ(screen_text(0, 24, 8), " Cut it ");
  });
  move_to(10, 4);  // the separator is not painted; it is no item to choose
  fe->call([&] { EXPECT_EQ(at(8, 4), ui_colours[COLOUR_MENU]); });
  // Row 5 is item 3, Paste. Releasing there closes the menu and stores the command, but pump_all
  // does not run it; that waits for next_key.
  move_to(10, 5);
  fe->button(false);
  pump_all();
  EXPECT_EQ(ran, "");
  EXPECT_NE(ui_keys.pending_command, nullptr);
  EXPECT_EQ(run_keys(), "0 ");
  EXPECT_EQ(ran, "paste ");
  expect_closed();
  // The pull-down forgot the mouse's item: the keyboard starts on item 0.
  fe->key_code(146);
  fe->call([&] { EXPECT_EQ(edit_menu.selected, 0); });
  fe->key_code(KEY_ESC);
  run_keys();
}

TEST_F(MenuTest, MovingAlongTheBarWithTheButtonHeldSwitchesPullDowns) {
  press_at(3, 0);
  move_to(17, 0);
  pump_all();
  EXPECT_EQ(ui_menu.menu_current, 2);
  EXPECT_EQ(top_window().x, 14);
  // Desktop plus one pull-down: File's window was closed before Block's opened, otherwise the
  // depth would be 3.
  EXPECT_EQ(ui_windows.window_depth, 2);
  fe->button(false);
  click_at(70, 20);
  pump_all();
  expect_closed();
}

TEST_F(MenuTest, StatusLineMarkupAndRegions) {
  // " # ~F2~ Save ## ~F3~ Load ## unclosed": a region never closed is none.
  EXPECT_EQ(screen_text(0, 24, 28), "  F2 Save  F3 Load  unclosed");
  EXPECT_EQ(ui_status.region_count, 2);
  EXPECT_EQ(ui_status.region_first[0], 1);
  EXPECT_EQ(ui_status.region_last[0], 9);
  EXPECT_EQ(ui_status.region_first[1], 10);
  EXPECT_EQ(ui_status.region_last[1], 18);
  EXPECT_EQ(at(1, 24), ui_colours[COLOUR_STATUS]);
  EXPECT_EQ(at(2, 24), ui_colours[COLOUR_STATUS_MARKED]);
  EXPECT_EQ(at(3, 24), ui_colours[COLOUR_STATUS_MARKED]);
  EXPECT_EQ(at(4, 24), ui_colours[COLOUR_STATUS]);
  EXPECT_EQ(at(79, 24), ui_colours[COLOUR_STATUS]);
  EXPECT_FALSE(ui_status.status_mouse_off);
}

TEST_F(MenuTest, AClickOnARegionRunsItsCommandAtTheNextKeyRead) {
  press_at(12, 24);
  fe->call([&] {
    EXPECT_EQ(ui_status.status_pressed, 1);
    EXPECT_FALSE(ui_mouse.left_down);  // nobody else sees the press
    // The pressed colour covers the whole region, including the marked F3.
    for (int x = 10; x <= 18; ++x) EXPECT_EQ(at(x, 24), ui_colours[COLOUR_STATUS_PRESSED]) << x;
    EXPECT_EQ(at(9, 24), ui_colours[COLOUR_STATUS]);
  });
  move_to(3, 24);  // onto the other region
  fe->call([&] {
    EXPECT_EQ(ui_status.status_pressed, 0);
    EXPECT_EQ(at(10, 24), ui_colours[COLOUR_STATUS]);
    EXPECT_EQ(at(12, 24), ui_colours[COLOUR_STATUS_MARKED]);
  });
  move_to(13, 24);
  fe->button(false);
  pump_all();
  // Only the region under the pointer at the release counts, not the one first pressed or those
  // crossed on the way.
  EXPECT_EQ(ui_status.status_clicked, 1);
  EXPECT_EQ(ui_status.status_pressed, -1);
  EXPECT_EQ(run_keys(), "0 ");
  EXPECT_EQ(ran, "load ");
  EXPECT_EQ(screen_snapshot(), desk);

  // Pressed, dragged off the row and released: nothing.
  ui_status.status_clicked = -1;
  press_at(3, 24);
  move_to(3, 20);
  // -2 means the button is still held after a press on a region but the pointer is on none; -1
  // means no press is going on.
  fe->call([&] { EXPECT_EQ(ui_status.status_pressed, -2); });
  fe->button(false);
  pump_all();
  EXPECT_EQ(ui_keys.pending_command, nullptr);
  EXPECT_EQ(ui_status.status_clicked, -1);
  EXPECT_EQ(screen_snapshot(), desk);
}

TEST_F(MenuTest, AMenuRegionActivatesTheBarAtTheTitleUsedLast) {
  draw_status_line(&MENU_LINE);
  // Set to a title other than the first, so that starting at menu_last can be told from starting
  // at 0.
  ui_menu.menu_last = 1;
  click_at(3, 24);
  // Runs while the bar waits for input, after next_key has already taken the pending command. The
  // menu then stays inside that one call until Esc.
  fe->call([] {
    EXPECT_EQ(ui_menu.menu_current, 1);
    EXPECT_FALSE(ui_menu.pull_down_open);
    EXPECT_EQ(ui_keys.pending_command, nullptr);
  });
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_keys(), "0 ");
  EXPECT_EQ(ui_menu.menu_current, -1);
  EXPECT_EQ(ui_help.help_topic, HELP_DESKTOP);
}

TEST_F(MenuTest, RegionsIgnoreTheMouseWhileSwitchedOff) {
  ui_status.status_mouse_off = true;
  click_at(3, 24);
  pump_all();
  EXPECT_EQ(ui_keys.pending_command, nullptr);
  EXPECT_EQ(ui_status.status_pressed, -1);
}

TEST_F(MenuTest, HelpLinesFillTheStatusRow) {
  show_help_line("Some help");
  EXPECT_EQ(screen_row(24), " Some help" + std::string(70, ' '));
  EXPECT_EQ(at(0, 24), ui_colours[COLOUR_STATUS]);
  EXPECT_EQ(at(79, 24), ui_colours[COLOUR_STATUS]);
  EXPECT_EQ(ui_status.region_count, 2);  // the regions stay
  // Text starts in column 1, which leaves 79 of the 80 cells; the other 21 characters are cut off
  // and do not wrap.
  show_help_line(std::string(100, 'x').c_str());
  EXPECT_EQ(screen_row(24), " " + std::string(79, 'x'));
}

}  // namespace
