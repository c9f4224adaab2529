/*
 * Tests single-line text editing, first by calling edit_line directly and then as an item in a
 * dialog. Keys, clicks and checks are queued on the scripted front end before the blocking call,
 * which then works through them in order. Checks wrapped in fe->call therefore see the screen in
 * the middle of an edit, while those after the call see what it left behind. The dialog test works
 * on file-level objects that outlive a run, so it resets them first.
 */
#include <cstring>
#include <functional>
#include <string>

#include "ui_fixture.h"

namespace {

using namespace kv;

class InputLineTest : public kvtest::UiTest {
 protected:
  // The base class has already started the toolkit with the graphical pointer; start() replaces
  // that with a fresh one. The text mouse borrows no character cells, so screen_text reads back
  // just what was drawn.
  void SetUp() override {
    UiTest::SetUp();
    kvtest::StartOptions o;
    o.text_mouse = true;
    start(o);
  }
  // Keys: printable characters as typed, the rest as codes in `codes`.
  void keys(std::initializer_list<KeyCode> codes) {
    for (KeyCode k : codes) fe->key_code(k);
  }
};

TEST_F(InputLineTest, EditingKeys) {
  struct Case {
    const char* name;
    const char* text;
    uint8_t max_length;
    // -1 enters with the whole text highlighted; 0 or more is an offset into the text, with no
    // highlight.
    int cursor;
    std::initializer_list<KeyCode> keys;
    const char* result;
    KeyCode ending;
  };
  // Ctrl-U traced: "hello" at 2 becomes "heXYllo", Backspace leaves "heXllo", Ctrl-U brings back
  // "hello" with the cursor at 5, and Z gives "helloZ".
  const Case cases[] = {
      {"typing replaces a highlighted text", "hello", 20, -1, {'X', KEY_ENTER}, "X", KEY_ENTER},
      {"Right keeps it", "hello", 20, -1, {KEY_RIGHT, 'X', KEY_ENTER}, "helloX", KEY_ENTER},
      {"a non-character first key keeps it", "hello", 20, -1, {KEY_HOME, 'X', KEY_TAB}, "Xhello", KEY_TAB},
      {"Esc restores", "hello", 20, -1, {'X', 'Y', KEY_ESC}, "hello", KEY_ESC},
      {"insert stops at the maximum", "hello", 6, 5, {'a', 'b', 'c', KEY_ENTER}, "helloa", KEY_ENTER},
      {"overwrite", "hello", 20, 0, {KEY_INS, 'a', 'b', KEY_ENTER}, "abllo", KEY_ENTER},
      {"overwrite appends at the end up to the maximum", "hello", 7, 5, {KEY_INS, 'a', 'b', 'c', 'd', KEY_ENTER},
       "helloab", KEY_ENTER},
      {"Ctrl-U restores the entry text, cursor at its end", "hello", 20, 2,
       {'X', 'Y', KEY_BACKSPACE, KEY_CTRL_U, 'Z', KEY_ENTER}, "helloZ", KEY_ENTER},
      {"Ctrl-Y empties", "hello", 20, 2, {KEY_CTRL_Y, 'Q', KEY_ENTER}, "Q", KEY_ENTER},
      {"Backspace and Del", "hello", 20, 2,
       {KEY_BACKSPACE, KEY_DEL, KEY_HOME, KEY_DEL, KEY_END, KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER}, "", KEY_ENTER},
      {"Backspace at the start and Del at the end do nothing", "ab", 20, 0,
       {KEY_BACKSPACE, KEY_END, KEY_DEL, KEY_ENTER}, "ab", KEY_ENTER},
      {"cursor keys", "abc", 20, 3, {KEY_LEFT, KEY_LEFT, 'X', KEY_HOME, 'Y', KEY_END, 'Z', KEY_LEFT, KEY_RIGHT, KEY_RIGHT, '!', KEY_ENTER},
       "YaXbcZ!", KEY_ENTER},
      {"Alt+letter ends as its letter", "abc", 20, 1, {ALT_LETTER_CODES['X' - 'A']}, "abc", 'X'},
      {"Shift-Tab ends", "abc", 20, 1, {'-', KEY_SHIFT_TAB}, "a-bc", KEY_SHIFT_TAB},
      {"other keys are ignored", "abc", 20, 3, {KEY_F5, KEY_UP, 200 + 100, KEY_ENTER}, "abc", KEY_ENTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[32];
    std::strcpy(buffer, c.text);
    // Must come before edit_line, which would otherwise wait on an empty script and fail with
    // Starved.
    keys(c.keys);
    EXPECT_EQ(edit_line(10, 5, buffer, c.max_length, 0x1F, 0x2F, c.cursor), c.ending);
    EXPECT_STREQ(buffer, c.result);
    EXPECT_EQ(fe->pending(), 0u);
    // The field shows the text that is left, nothing more.
    std::string shown = screen_text(10, 5, c.max_length);
    // With "X" and a maximum of 20 this expects the X and 19 blanks, so leftovers of a longer
    // earlier text are caught.
    EXPECT_EQ(shown, c.result + std::string(c.max_length - std::strlen(c.result), ' '));
    EXPECT_EQ(at(10, 5), 0x1F);
    EXPECT_FALSE(cursor_visible());
  }
}

TEST_F(InputLineTest, EnteredFromTheKeyboardTheTextShowsSelected) {
  char buffer[21] = "song";
  fe->call([] {
    // The highlight covers the four letters in columns 10 to 13; column 14, just behind them,
    // already has the normal colour.
    EXPECT_EQ(at(10, 5), 0x2F);
    EXPECT_EQ(at(14, 5), 0x1F);
  });
  fe->key_code(KEY_END);
  fe->call([] {
    EXPECT_EQ(at(10, 5), 0x1F);
    // Field column 10 plus the four characters of "song".
    EXPECT_EQ(video().cursor_col, 14);
    EXPECT_EQ(video().cursor_end - video().cursor_start, 1);  // insert: the normal cursor
  });
  fe->key_code(KEY_INS);
  fe->call([] { EXPECT_EQ(video().cursor_start, 0); });  // overwrite: a block
  fe->key_code(KEY_ENTER);
  EXPECT_EQ(edit_line(10, 5, buffer, 20, 0x1F, 0x2F, -1), KEY_ENTER);
}

TEST_F(InputLineTest, TypeAheadKeepsItsOrder) {
  // A first character typed with more keys behind it: all arrive in order.
  char buffer[21] = "old";
  fe->text("new");
  fe->key_code(KEY_ENTER);
  EXPECT_EQ(edit_line(0, 0, buffer, 20, 0x1F, 0x2F, -1), KEY_ENTER);
  EXPECT_STREQ(buffer, "new");
}

TEST_F(InputLineTest, MousePressesOnTheFieldAreTakenOthersEndTheEditing) {
  char buffer[21] = "abc";
  // The field spans columns 10 to 29. The click does not move the cursor either: the x still lands
  // at offset 3.
  click_at(12, 5);  // on the field: ignored
  fe->text("x");
  click_at(40, 20);
  EXPECT_EQ(edit_line(10, 5, buffer, 20, 0x1F, 0x2F, 3), 255);
  EXPECT_STREQ(buffer, "abcx");
  EXPECT_TRUE(ui_mouse.left_down);  // the press outside is left for the dialog

  fe->call([] { ui_windows.close_requested = true; });  // the close box counts as Esc
  // Clears the press by hand so that the second edit does not start with the button down.
  ui_mouse.left_down = false;
  EXPECT_EQ(edit_line(10, 5, buffer, 20, 0x1F, 0x2F, 1), KEY_ESC);
  EXPECT_STREQ(buffer, "abcx");
}

// An input line inside a dialog: the click position becomes the cursor.
char field[11];
KeyCode exit_key = 0;
void on_exit(KeyCode k) { exit_key = k; }
// max_length leaves one byte of the 11 in field for the terminating zero.
InputLine line = {.x = 1, .y = 1, .label = "Name", .hot = 0, .field_x = 7, .field_y = 1, .buffer = field,
                  .max_length = 10, .on_exit = on_exit, .help_line = "name", .help_topic = 120};
Button ok = {.x = 1, .y = 4, .text = " OK ", .hot = 1, .help_line = "ok", .help_topic = 121};
// The order matters: run_dialog takes and returns positions in this array, 0 for the line and 1
// for the button.
const DialogItem ITEMS[] = {&line, &ok};
const Dialog DIALOG{ITEMS};

TEST_F(InputLineTest, InADialog) {
  std::strcpy(field, "abcd");  // a repeated run starts from the same text
  exit_key = 0;
  open_window(30, 6, 0, 0, "Input", ui_colours[COLOUR_CLOSE_BOX], ui_colours[COLOUR_TITLE], ui_colours[COLOUR_FRAME],
              ui_colours[COLOUR_INTERIOR], WINDOW_DIALOG, nullptr);
  // Item positions are relative to the window, while at() and click_at() take screen positions,
  // hence the origin, read once the window is open.
  const int ox = ui_screen.origin_x, oy = ui_screen.origin_y;
  draw_dialog(DIALOG);
  // Twelve cells: a blank, the ten of the field, and another blank. The text thus starts at ox +
  // 8.
  EXPECT_EQ(screen_text(ox + 7, oy + 1, 12), " abcd       ");
  EXPECT_EQ(at(ox + 7, oy + 1), ui_colours[COLOUR_INPUT]);
  EXPECT_EQ(at(ox + 1, oy + 1), ui_colours[COLOUR_LABEL_HOT]);
  EXPECT_EQ(at(ox + 2, oy + 1), ui_colours[COLOUR_LABEL]);

  // From the button, a click after the "b" puts the cursor there.
  click_at(ox + 10, oy + 1);
  fe->call([&] {
    EXPECT_EQ(at(ox + 2, oy + 1), ui_colours[COLOUR_LABEL_FOCUSED]);
    EXPECT_EQ(at(ox + 1, oy + 1), ui_colours[COLOUR_LABEL_FOCUSED_HOT]);
    EXPECT_EQ(ui_help.help_topic, 120);
  });
  fe->text("X");
  fe->key_code(KEY_ENTER);
  EXPECT_EQ(run_dialog(DIALOG, 1), 0);
  EXPECT_STREQ(field, "abXcd");
  EXPECT_EQ(exit_key, KEY_ENTER);
  EXPECT_EQ(at(ox + 2, oy + 1), ui_colours[COLOUR_LABEL]);

  // Esc in the line cancels the dialog and puts the text back.
  fe->text("zz");
  fe->key_code(KEY_ESC);
  // Esc goes back to the text this run started with, "abXcd", not to the "abcd" from before the
  // first run.
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
  EXPECT_STREQ(field, "abXcd");
  EXPECT_EQ(screen_text(ox + 8, oy + 1, 6), "abXcd ");
  close_window();
}

}  // namespace
