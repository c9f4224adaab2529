#include <string>
#include <vector>

#include "ui_fixture.h"

namespace {

using namespace kv;

std::vector<int> selects, changes;
int toggles = 0, run_presses = 0, exits = 0;
void on_select(uint8_t i) { selects.push_back(i); }
void on_toggle() { ++toggles; }
uint8_t run_action() {
  ++run_presses;
  return CTRL_BACK;  // done, the dialog stays
}
void on_slider(uint8_t v) { changes.push_back(v); }
void on_exit(KeyCode) { ++exits; }

// Interior 50 x 15, centred: origin (15, 5). Help topics tell the focus.
uint8_t mode_sel = 0, loud = 0, quiet = 1, volume = 0;
char name[11] = "abc";
const RadioItem RADIO_ITEMS[] = {{"Alpha", 0, "alpha", 100}, {"Beta", 0, "beta", 101}, {"Gamma", 0, "gamma", 102}};
RadioGroup radio = {.x = 1, .y = 1, .width = 14, .title = "Mode", .selection = &mode_sel, .on_select = on_select,
                    .items = RADIO_ITEMS};
const CheckItem CHECK_ITEMS[] = {{"Loud", 0, &loud, on_toggle, "loud", 110}, {"Quiet", 0, &quiet, on_toggle, "quiet", 111}};
CheckList checks = {.x = 18, .y = 1, .width = 14, .title = "Flags", .items = CHECK_ITEMS};
InputLine input = {.x = 1, .y = 6, .label = "Name", .hot = 0, .field_x = 7, .field_y = 6, .buffer = name,
                   .max_length = 10, .on_exit = on_exit, .help_line = "name", .help_topic = 120};
Slider slider = {.x = 1, .y = 8, .label = "Volume", .hot = 0, .bar_x = 9, .bar_y = 8, .length = 10, .value = &volume,
                 .on_change = on_slider, .help_line = "volume", .help_topic = 130};
Button ok = {.x = 2, .y = 12, .text = "   OK   ", .hot = 3, .help_line = "ok", .help_topic = 140};
Button run = {.x = 14, .y = 12, .text = " Run ", .hot = 1, .action = run_action, .help_line = "run",
              .help_topic = 141};
const DialogItem ITEMS[] = {&radio, &checks, &input, &slider, &ok, &run};
const Dialog DIALOG{ITEMS};
constexpr int OX = 15, OY = 5;
constexpr uint8_t OK_INDEX = 4;

class DialogTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kvtest::StartOptions o;
    o.text_mouse = true;  // screen checks read the text, not a pointer drawn into it
    start(o);
    selects.clear();
    changes.clear();
    toggles = run_presses = exits = 0;
    mode_sel = 0;
    loud = 0;
    quiet = 1;
    volume = 0;
    std::strcpy(name, "abc");
    checks.current = 0;
    open_window(50, 15, 0, 0, "Dialog", ui_colours[COLOUR_CLOSE_BOX], ui_colours[COLOUR_TITLE],
                ui_colours[COLOUR_FRAME], ui_colours[COLOUR_INTERIOR], WINDOW_DIALOG, nullptr);
    draw_dialog(DIALOG);
  }
  void TearDown() override {
    close_window();
    UiTest::TearDown();
  }
  // Checks which control has the focus when the script gets here.
  void expect_focus(uint16_t topic) {
    fe->call([topic] { EXPECT_EQ(ui_help.help_topic, topic); });
  }
};

TEST_F(DialogTest, TabAndShiftTabMoveTheFocusRoundTheControls) {
  ASSERT_EQ(ui_screen.origin_x, OX);
  ASSERT_EQ(ui_screen.origin_y, OY);
  expect_focus(100);
  fe->key_code(KEY_TAB);
  expect_focus(110);
  fe->key_code(KEY_TAB);
  expect_focus(120);
  fe->key_code(KEY_TAB);
  expect_focus(130);
  fe->key_code(KEY_TAB);
  expect_focus(140);
  fe->key_code(KEY_TAB);
  expect_focus(141);
  fe->key_code(KEY_TAB);
  expect_focus(100);  // wrapped
  fe->key_code(KEY_SHIFT_TAB);
  expect_focus(141);
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
  EXPECT_EQ(fe->pending(), 0u);
}

TEST_F(DialogTest, TheStatusRowIsTheDialogsWhileItRuns) {
  static const StatusLine desk = {" #~F2~ Save#", {[] { ++run_presses; }}};
  draw_status_line(&desk);
  const std::string row = screen_row(24);
  fe->call([] {
    EXPECT_EQ(screen_text(0, 24, 7), " alpha ");
    EXPECT_TRUE(ui_status.status_mouse_off);
  });
  click_at(3, 24);  // regions are off while the dialog runs
  fe->key_code(KEY_ESC);
  run_dialog(DIALOG, 0);
  EXPECT_EQ(screen_row(24), row);
  EXPECT_FALSE(ui_status.status_mouse_off);
  EXPECT_EQ(run_presses, 0);
}

TEST_F(DialogTest, RadioArrowsMoveTheHighlightAndEnterSelects) {
  fe->key_code(KEY_DOWN);
  fe->call([] {
    EXPECT_EQ(mode_sel, 0);
    EXPECT_EQ(ui_help.help_topic, 101);
    EXPECT_EQ(at(OX + 3, OY + 3), ui_colours[COLOUR_CHOICE_CURRENT]);  // Beta's row highlighted
    EXPECT_EQ(at(OX + 3, OY + 2), ui_colours[COLOUR_CHOICE]);
    EXPECT_EQ(screen_text(OX + 2, OY + 2, 3), "\xCE\xCC\xE1");  // the mark stays on Alpha
    EXPECT_EQ(video().cursor_col, OX + 3);
    EXPECT_EQ(video().cursor_row, OY + 3);
    EXPECT_TRUE(cursor_visible());
  });
  fe->key_code(KEY_ENTER);
  fe->call([] {
    EXPECT_EQ(mode_sel, 1);
    EXPECT_EQ(screen_text(OX + 2, OY + 3, 3), "\xCE\xCC\xE1");
    EXPECT_EQ(screen_text(OX + 2, OY + 2, 3), "\xCE\xCD\xE1");
  });
  fe->key_code(KEY_UP);
  fe->key_code(KEY_UP);  // wraps to Gamma
  fe->text(" ");
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
  EXPECT_EQ(mode_sel, 2);
  EXPECT_EQ(selects, (std::vector<int>{1, 2}));
  EXPECT_FALSE(cursor_visible());
}

TEST_F(DialogTest, RadioAndCheckListTakeClicksAndHotLetters) {
  click_at(OX + 8, OY + 4);  // on Gamma's row
  fe->call([] { EXPECT_EQ(mode_sel, 2); });
  click_at(OX + 20, OY + 2);  // Loud: toggled at once
  fe->call([] {
    EXPECT_EQ(loud, 1);
    EXPECT_EQ(screen_text(OX + 19, OY + 2, 3), "\xD2\xD0\xE2");
  });
  fe->text("q");  // Quiet's letter
  fe->call([] {
    EXPECT_EQ(quiet, 0);
    EXPECT_EQ(checks.current, 1);
  });
  fe->text("b");  // Beta's letter, from the check list
  fe->key_code(KEY_ESC);
  run_dialog(DIALOG, 0);
  EXPECT_EQ(mode_sel, 1);
  EXPECT_EQ(toggles, 2);
  EXPECT_EQ(checks.current, 1);  // kept for the next run
}

TEST_F(DialogTest, ButtonHotLettersFromAnyControlButAnInputLine) {
  fe->text("o");  // from the radio group: the OK button
  EXPECT_EQ(run_dialog(DIALOG, 0), OK_INDEX);

  fe->text("o");  // typed into the input line
  fe->call([] { EXPECT_STREQ(name, "o"); });
  fe->key_code(ALT_LETTER_CODES['O' - 'A']);  // Alt-O reaches the button
  EXPECT_EQ(run_dialog(DIALOG, 2), OK_INDEX);
  EXPECT_EQ(exits, 1);
}

TEST_F(DialogTest, AButtonWhoseActionKeepsTheDialogGivesTheFocusBack) {
  // By its letter from the radio group: the focus returns to the group.
  fe->text("r");
  expect_focus(100);
  // With Enter while focused: the focus stays on the button.
  fe->key_code(KEY_SHIFT_TAB);
  fe->key_code(KEY_ENTER);
  expect_focus(141);
  fe->key_code(KEY_ENTER);
  expect_focus(141);
  // By a click from the slider: back to the slider.
  fe->key_code(KEY_SHIFT_TAB);
  fe->key_code(KEY_SHIFT_TAB);
  expect_focus(130);
  click_at(OX + 15, OY + 12);
  expect_focus(130);
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
  EXPECT_EQ(run_presses, 4);
}

TEST_F(DialogTest, AButtonActsOnlyWhenReleasedOnItsFace) {
  press_at(OX + 3, OY + 12);
  fe->call([] {
    // Pressed look: the face one column right, the shadow gone.
    EXPECT_EQ(screen_text(OX + 2, OY + 12, 9), "    OK   ");
    EXPECT_EQ(at(OX + 3, OY + 12), ui_colours[COLOUR_BUTTON_FOCUSED]);
    EXPECT_EQ(screen_text(OX + 2, OY + 13, 9), std::string(9, ' '));
  });
  move_to(OX + 30, OY + 14);
  fe->call([] { EXPECT_EQ(screen_text(OX + 3, OY + 13, 8), std::string(8, '\xDF')); });
  fe->button(false);
  expect_focus(140);  // nothing happened; the focus is on the button
  click_at(OX + 9, OY + 12);
  EXPECT_EQ(run_dialog(DIALOG, 0), OK_INDEX);
  EXPECT_EQ(screen_text(OX + 2, OY + 12, 9), "   OK   \xDC");
}

TEST_F(DialogTest, SliderKeysAndClicks) {
  fe->key_code(KEY_END);
  fe->key_code(KEY_RIGHT);  // at the end: nothing
  fe->call([] {
    EXPECT_EQ(volume, 10);
    EXPECT_EQ(screen_text(OX + 9, OY + 8, 10), std::string(10, '\xFE'));
  });
  fe->key_code(KEY_LEFT);
  fe->key_code(KEY_HOME);
  fe->call([] { EXPECT_EQ(screen_text(OX + 9, OY + 8, 10), std::string(10, ' ')); });
  fe->key_code(KEY_HOME);
  click_at(OX + 12, OY + 8);  // the fourth cell
  fe->call([] { EXPECT_EQ(screen_text(OX + 9, OY + 8, 5), "\xFE\xFE\xFE\xFE "); });
  fe->key_code(KEY_ENTER);
  EXPECT_EQ(run_dialog(DIALOG, 3), 3);
  EXPECT_EQ(changes, (std::vector<int>{10, 9, 0, 0, 4}));
  EXPECT_EQ(volume, 4);
}

TEST_F(DialogTest, TheCloseBoxCancelsFromAnyControl) {
  for (uint8_t first : {0, 1, 2, 3, 4}) {
    click_at(14, 4);
    EXPECT_EQ(run_dialog(DIALOG, first), DIALOG_CANCELLED) << int(first);
    EXPECT_EQ(fe->pending(), 0u);
    ui_windows.close_requested = false;  // closing the window would clear it
  }
}

TEST_F(DialogTest, AClickOnNothingKeepsTheFocus) {
  fe->key_code(KEY_TAB);
  click_at(OX + 40, OY + 10);
  expect_focus(110);
  fe->key_code(KEY_ESC);
  run_dialog(DIALOG, 0);
  EXPECT_FALSE(ui_mouse.left_down);
}

}  // namespace
