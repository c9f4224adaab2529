#include <string>
#include <vector>

#include "ui_fixture.h"

namespace {

using namespace kv;

uint16_t item_count = 0;
std::vector<std::string> items;
std::vector<int> changed, entered;
std::vector<int> keyed;  // keys passed to on_key
ListAnswer key_answer = ListAnswer::STAY;

uint16_t count_items() { return item_count; }
const char* item_text(uint16_t i) { return i < items.size() ? items[i].c_str() : "?"; }
void on_change(uint16_t i) { changed.push_back(i); }
ListAnswer on_enter(uint16_t i) {
  entered.push_back(i);
  return ListAnswer::STAY;
}
ListAnswer on_key(uint16_t i, uint8_t key) {
  keyed.push_back(key);
  return key == 'r'   ? ListAnswer::TO_TOP
         : key == 'a' ? ListAnswer::ACCEPT
         : key == 'x' ? key_answer
                      : ListAnswer::STAY;
}

// Label at (1, 0), frame at (1, 1), items from (2, 2): 12 columns by 10 rows.
ListBox list = {.x = 1, .y = 0, .label = "Items", .hot = 0, .width = 12, .height = 10, .count_fn = count_items,
                .text_fn = item_text, .on_change = on_change, .on_enter = on_enter, .on_key = on_key,
                .help_line = "list", .help_topic = 150};
Button ok = {.x = 20, .y = 4, .text = " OK ", .hot = 1, .help_line = "ok", .help_topic = 151};
const DialogItem ITEMS[] = {&list, &ok};
const Dialog DIALOG{ITEMS};

uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }

class ListBoxTest : public kvtest::UiTest {
 protected:
  int ox = 0, oy = 0;
  void SetUp() override {
    UiTest::SetUp();
    kvtest::StartOptions o;
    o.text_mouse = true;
    start(o);
    changed.clear();
    entered.clear();
    keyed.clear();
    key_answer = ListAnswer::STAY;
    open_window(40, 14, 0, 0, "List", ui_colours[COLOUR_CLOSE_BOX], ui_colours[COLOUR_TITLE], ui_colours[COLOUR_FRAME],
                ui_colours[COLOUR_INTERIOR], WINDOW_DIALOG, nullptr);
    ox = ui_screen.origin_x;
    oy = ui_screen.origin_y;
  }
  void TearDown() override {
    close_window();
    UiTest::TearDown();
  }
  void fill(int n) {
    item_count = static_cast<uint16_t>(n);
    items.clear();
    for (int i = 0; i < n; ++i) items.push_back("item " + std::to_string(i));
    draw_dialog(DIALOG);
  }
  // The visible rows' texts, trimmed.
  std::vector<std::string> rows() const {
    std::vector<std::string> r;
    for (int i = 0; i < list.height; ++i) {
      std::string s = screen_text(ox + 3, oy + 2 + i, 10);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      r.push_back(s);
    }
    return r;
  }
  void expect_view(int top, int selected, int row) {
    fe->call([=, this] {
      EXPECT_EQ(list.top, top);
      EXPECT_EQ(list.selected, selected);
      EXPECT_EQ(list.window_row, row);
      std::vector<std::string> r = rows();
      for (int i = 0; i < list.height; ++i)
        EXPECT_EQ(r[i], top + i < item_count ? "item " + std::to_string(top + i) : "") << i;
      EXPECT_EQ(at(ox + 2, oy + 2 + row), ui_colours[COLOUR_LIST_CURRENT_FOCUSED]);
    });
  }
};

TEST_F(ListBoxTest, DrawingShowsTheFirstItemsAndTheFrame) {
  list.selected = 7;
  fill(30);
  EXPECT_EQ(list.selected, 0);  // every run starts at the first item
  EXPECT_EQ(rows()[0], "item 0");
  EXPECT_EQ(rows()[9], "item 9");
  EXPECT_EQ(at(ox + 2, oy + 2), ui_colours[COLOUR_LIST_CURRENT]);
  EXPECT_EQ(at(ox + 2, oy + 3), ui_colours[COLOUR_LIST]);
  EXPECT_EQ(ch(ox + 1, oy + 1), GLYPH_FRAME_TOP_LEFT);
  EXPECT_EQ(screen_text(ox + 15, oy + 1, 2), "\xD4\xD5");
  EXPECT_EQ(screen_text(ox + 15, oy + 12, 2), "\xD6\xD7");
  EXPECT_EQ(at(ox + 15, oy + 1), ui_colours[COLOUR_CLOSE_BOX]);
}

TEST_F(ListBoxTest, PagingAListShorterThanTheBox) {
  fill(3);
  fe->key_code(KEY_PGDN);
  expect_view(0, 2, 2);
  fe->key_code(KEY_PGUP);
  expect_view(0, 0, 0);
  fe->key_code(KEY_END);
  expect_view(0, 2, 2);
  fe->key_code(KEY_DOWN);  // nothing below the last
  expect_view(0, 2, 2);
  fe->key_code(KEY_HOME);
  expect_view(0, 0, 0);
  fe->key_code(KEY_UP);
  expect_view(0, 0, 0);
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
  EXPECT_EQ(changed, (std::vector<int>{2, 0, 2, 0}));
}

TEST_F(ListBoxTest, PagingALongList) {
  fill(30);
  fe->key_code(KEY_END);
  expect_view(20, 29, 9);
  fe->key_code(KEY_PGUP);
  expect_view(11, 20, 9);
  fe->key_code(KEY_PGUP);  // near the top: the bar keeps its row
  expect_view(0, 9, 9);
  fe->key_code(KEY_PGUP);
  expect_view(0, 0, 0);
  fe->key_code(KEY_PGDN);
  expect_view(9, 9, 0);
  fe->key_code(KEY_PGDN);
  expect_view(18, 18, 0);
  fe->key_code(KEY_PGDN);  // the last page
  expect_view(20, 20, 0);
  fe->key_code(KEY_PGDN);
  expect_view(20, 29, 9);
  fe->key_code(KEY_HOME);
  fe->key_code(KEY_UP);
  expect_view(0, 0, 0);
  for (int i = 0; i < 10; ++i) fe->key_code(KEY_DOWN);  // scrolls at the bottom row
  expect_view(1, 10, 9);
  fe->key_code(KEY_ESC);
  run_dialog(DIALOG, 0);
  EXPECT_EQ(at(ox + 2, oy + 2 + 9), ui_colours[COLOUR_LIST_CURRENT]);  // unfocused bar after leaving
}

TEST_F(ListBoxTest, ClicksSelectAndASecondClickActsAsEnter) {
  fill(30);
  click_at(ox + 5, oy + 5);  // row 3
  expect_view(0, 3, 3);
  click_at(ox + 5, oy + 5);
  fe->call([] { EXPECT_EQ(entered, (std::vector<int>{3})); });
  // Pressing on one item and dragging onto another moves the selection along.
  press_at(ox + 5, oy + 3);
  move_to(ox + 5, oy + 7);
  fe->button(false);
  expect_view(0, 5, 5);
  fe->key_code(KEY_ENTER);
  fe->key_code(KEY_ESC);
  run_dialog(DIALOG, 0);
  EXPECT_EQ(entered, (std::vector<int>{3, 5}));
  EXPECT_EQ(changed, (std::vector<int>{3, 1, 5}));
}

// A quick click (press and release queued together) on a list that does not
// have the focus: the release comes before the list looks at the button.
TEST_F(ListBoxTest, AQuickClickFromAnotherControlSelectsAndTheListKeepsAnswering) {
  struct Case {
    int col, row;  // where the click lands
    int top, selected, window_row;
  };
  const Case cases[] = {
      {5, 5, 0, 3, 3},    // an item
      {15, 12, 0, 1, 1},  // the down arrow: one step
      {15, 8, 20, 20, 0}, // the track: 6 x (30 / 9) = item 20 at the top
  };
  for (const Case& c : cases) {
    fill(30);
    changed.clear();
    click_at(ox + c.col, oy + c.row);  // from the button
    expect_view(c.top, c.selected, c.window_row);
    fe->call([] { EXPECT_EQ(ui_help.help_topic, 150); });  // the list has the focus
    // It answers the mouse at once, without a key in between.
    click_at(ox + 5, oy + 4);
    expect_view(c.top, c.top + 2, 2);
    fe->key_code(KEY_ESC);
    EXPECT_EQ(run_dialog(DIALOG, 1), DIALOG_CANCELLED) << c.row;
    EXPECT_EQ(changed, (std::vector<int>{c.selected, c.top + 2})) << c.row;
  }
}

TEST_F(ListBoxTest, APressOutsideLeavesTheListForTheOtherControls) {
  fill(30);
  click_at(ox + 21, oy + 4);  // the OK button
  EXPECT_EQ(run_dialog(DIALOG, 0), 1);
  fill(30);
  click_at(ox + 5, oy + 13);  // on the frame below the items: offered, nobody takes it
  fe->key_code(KEY_TAB);
  fe->call([] { EXPECT_EQ(ui_help.help_topic, 151); });
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
}

TEST_F(ListBoxTest, HoldingAScrollArrowStepsByTheClock) {
  ui_clock = fake_clock;
  fake_now = 1000;
  fill(30);
  press_at(ox + 15, oy + 12);  // the down arrow: one step at once
  expect_view(0, 1, 1);
  for (int i = 0; i < 3; ++i) fe->call([] {});  // held, no time passes: no step
  expect_view(0, 1, 1);
  fe->call([] { fake_now += SCROLL_REPEAT_MS; });
  fe->call([] {});
  expect_view(0, 2, 2);
  fe->call([] { fake_now += 3 * SCROLL_REPEAT_MS; });  // one step a pass at most
  fe->call([] {});
  expect_view(0, 3, 3);
  fe->button(false);
  click_at(ox + 16, oy + 1);  // the up arrow
  expect_view(0, 2, 2);
  fe->key_code(KEY_ESC);
  run_dialog(DIALOG, 0);
}

TEST_F(ListBoxTest, DraggingTheThumbJumpsOnRelease) {
  fill(30);
  press_at(ox + 15, oy + 4);  // track row 2
  move_to(ox + 15, oy + 8);   // row 6
  fe->call([&] { EXPECT_EQ(screen_text(ox + 15, oy + 8, 2), " \xC7"); });
  fe->button(false);
  // 6 x (30 / 9) = 20: item 20 at the top.
  expect_view(20, 20, 0);
  fe->key_code(KEY_ESC);
  run_dialog(DIALOG, 0);
  EXPECT_EQ(changed.back(), 20);
}

TEST_F(ListBoxTest, CallbackResults) {
  fill(30);
  fe->key_code(KEY_END);
  fe->text("q");  // 0: nothing
  expect_view(20, 29, 9);
  fe->call([] { item_count = 12; });
  fe->text("r");  // 1: the contents changed, back to the top
  expect_view(0, 0, 0);
  fe->key_code(KEY_TAB);  // on_key sees Tab too, then the list is left
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
  EXPECT_EQ(keyed, (std::vector<int>{'q', 'r', KEY_TAB}));

  fill(5);
  fe->text("a");  // accepts the dialog
  EXPECT_EQ(run_dialog(DIALOG, 0), 0);
  fill(5);
  key_answer = ListAnswer::NEXT;  // left like Tab
  fe->text("x");
  fe->call([] { EXPECT_EQ(ui_help.help_topic, 151); });
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
  EXPECT_EQ(keyed.back(), 'x');
  // Alt with a letter is a hot letter: it goes to the button, not to on_key.
  fill(5);
  keyed.clear();
  fe->key_code(ALT_LETTER_CODES['O' - 'A']);
  EXPECT_EQ(run_dialog(DIALOG, 0), 1);
  EXPECT_TRUE(keyed.empty());
}

TEST_F(ListBoxTest, AnEmptyListOnlyLetsTheFocusGo) {
  fill(0);
  EXPECT_EQ(at(ox + 2, oy + 2), ui_colours[COLOUR_LIST]);  // no bar
  fe->key_code(KEY_DOWN);
  fe->key_code(KEY_END);
  fe->key_code(KEY_ENTER);
  fe->text("q");
  click_at(ox + 5, oy + 3);
  fe->key_code(KEY_SHIFT_TAB);
  fe->call([] { EXPECT_EQ(ui_help.help_topic, 151); });
  fe->key_code(KEY_ESC);
  EXPECT_EQ(run_dialog(DIALOG, 0), DIALOG_CANCELLED);
  EXPECT_TRUE(changed.empty());
  EXPECT_TRUE(entered.empty());
  EXPECT_TRUE(keyed.empty());
  EXPECT_EQ(list.selected, 0);
}

TEST_F(ListBoxTest, LongItemTextsStopAtTheFrame) {
  item_count = 1;
  items = {std::string(40, 'w')};
  draw_dialog(DIALOG);
  EXPECT_EQ(screen_text(ox + 3, oy + 2, 11), std::string(11, 'w'));
  EXPECT_EQ(ch(ox + 14, oy + 2), GLYPH_FRAME_RIGHT);
}

TEST_F(ListBoxTest, ThumbPositions) {
  struct Case {
    int position, count, row;
  };
  const Case cases[] = {{0, 30, 0}, {29, 30, 9}, {15, 30, 5}, {28, 30, 9}, {1, 30, 0},
                        {0, 1, 9},  {0, 0, 0},   {2, 3, 9},   {1, 3, 5}};
  for (const Case& c : cases) {
    scroll_thumb(30, 2, 10, c.position, c.count);
    for (int r = 0; r < 10; ++r)
      EXPECT_EQ(screen_text(ui_screen.origin_x + 30, ui_screen.origin_y + 2 + r, 2), r == c.row ? " \xC7" : "\xDB\xDB")
          << c.position << "/" << c.count << " row " << r;
  }
}

}  // namespace
