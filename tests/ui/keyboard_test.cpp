#include <vector>

#include "ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiTest;

TEST_F(UiTest, KeyCodesFromBiosPairs) {
  struct Case {
    uint8_t character, scan;
    KeyCode code;
  };
  const Case cases[] = {
      {0x00, 0x48, KEY_UP},      {0xE0, 0x48, KEY_UP},  // grey arrow = keypad arrow
      {0x00, 0x2D, KEY_ALT_X},   {0x00, 0x00, KEY_CTRL_BREAK},
      {0x0D, 0x1C, KEY_ENTER},   {'a', 0x1E, 'a'},
      {0x00, 0x44, KEY_F10},     {0x00, 0x0F, KEY_SHIFT_TAB},
      {0xE1, 0x00, 0xE1},        {0x00, 0x78, 248},  // a character above 127; Alt-1
  };
  for (const Case& c : cases) bios_store_key(c.character, c.scan);
  for (const Case& c : cases) EXPECT_EQ(read_key(), c.code) << int(c.character) << "/" << int(c.scan);
  EXPECT_FALSE(bios_key_waiting());
}

TEST_F(UiTest, PushedKeysReadBackAndWrapAroundTheBuffer) {
  // Walk head and tail round the ring several times.
  for (int round = 0; round < 40; ++round) {
    push_key(KEY_ENTER);
    push_key(KEY_F10);
    push_key(KEY_CTRL_BREAK);
    EXPECT_EQ(read_key(), KEY_ENTER);
    EXPECT_EQ(read_key(), KEY_F10);
    EXPECT_EQ(read_key(), KEY_CTRL_BREAK);
  }
  uint16_t head = bios_word(BDA_KBD_HEAD);
  push_key('x');
  EXPECT_EQ(bios_byte(head), 'x');
  EXPECT_EQ(bios_byte(static_cast<uint16_t>(head + 1)), 1);
  push_key(KEY_DOWN);
  EXPECT_EQ(bios_byte(static_cast<uint16_t>(head + 2)), 0);
  EXPECT_EQ(bios_byte(static_cast<uint16_t>(head + 3)), KEY_DOWN - 128);
  // The ring holds 15 keys; a push into a full buffer is dropped instead of
  // wrapping the tail onto the head, which would lose all 15.
  for (int i = 0; i < 20; ++i) push_key(static_cast<KeyCode>('a' + i));
  std::vector<KeyCode> got;
  while (bios_key_waiting()) got.push_back(read_key());
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got[0], 'x');
  EXPECT_EQ(got[1], KEY_DOWN);
  EXPECT_EQ(got[14], 'a' + 12);
}

// Keys put back go in front of those waiting, in their order, also where
// the head has to wrap round the ring; all or none of them.
TEST_F(UiTest, UnreadKeysAreReadFirstAllOrNone) {
  for (int round = 0; round < 20; ++round) {
    push_key('a');
    push_key('b');
    ASSERT_TRUE(unread_keys({KEY_ALT_X, 'x'}));
    EXPECT_EQ(read_key(), KEY_ALT_X);
    EXPECT_EQ(read_key(), 'x');
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 'b');
  }
  for (int i = 0; i < 14; ++i) push_key(static_cast<KeyCode>('a' + i));
  EXPECT_FALSE(unread_keys({'x', 'y'}));  // room for one only: none goes in
  ASSERT_TRUE(unread_keys({'x'}));
  EXPECT_FALSE(unread_keys({'y'}));
  std::vector<KeyCode> got;
  while (bios_key_waiting()) got.push_back(read_key());
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got[0], 'x');
  EXPECT_EQ(got[1], 'a');
}

TEST_F(UiTest, HotLetters) {
  struct Case {
    KeyCode key;
    uint8_t letter;
  };
  const Case cases[] = {{'a', 'A'}, {'Z', 'Z'}, {'5', '5'}, {158, 'A'},  {173, 'X'}, {172, 'Z'},
                        {248, '1'}, {255, '8'}, {256, 0},   {257, 1},    {KEY_F1, KEY_F1}};
  for (const Case& c : cases) EXPECT_EQ(hot_letter_of_key(c.key), c.letter) << c.key;
}

int runs = 0;
void count_run() { ++runs; }
int idles = 0;
void count_idle() { ++idles; }
uint16_t help_seen = 0xFFFF;
void record_help() { help_seen = ui_help.help_topic; }

TEST_F(UiTest, NextKeyRunsAPendingCommandFirstAndIdlesWhileWaiting) {
  runs = idles = 0;
  ui_keys.pending_command = count_run;
  fe->text("q");
  EXPECT_EQ(next_key(), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ui_keys.pending_command, nullptr);
  EXPECT_EQ(next_key(), 'q');

  set_idle_hook(count_idle);
  int polls = 0;
  fe->on_starved = [&] {
    if (++polls == 5) fe->key_code(KEY_DOWN);
  };
  EXPECT_EQ(next_key(), KEY_DOWN);
  EXPECT_GE(idles, 3);
  set_idle_hook(nullptr);
  EXPECT_EQ(ui_keys.idle_hook, idle_nothing);
}

TEST_F(UiTest, AClickThatSchedulesACommandWhileNextKeyWaitsRunsIt) {
  // Waiting for a key, a status-line click schedules a command: it runs at
  // once instead of waiting for a key first.
  runs = 0;
  fe->on_starved = [&] { ui_keys.pending_command = count_run; };
  EXPECT_EQ(next_key(), 0);
  EXPECT_EQ(runs, 1);
}

TEST_F(UiTest, HotKeysAreServedOnlyWhileTheMenusAreEnabled) {
  static const HotKey keys[] = {{KEY_F5, count_run}, {0, nullptr}};
  static const HotKeyTable table = {2, keys};
  runs = 0;
  fe->key_code(KEY_F5);
  EXPECT_EQ(next_key(), KEY_F5);  // no table yet: the key comes through
  set_hot_keys(&table);
  fe->key_code(KEY_F5);
  fe->key_code(KEY_F6);
  EXPECT_EQ(next_key(), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(next_key(), KEY_F6);

  open_window(20, 5, 0, 0, "Modal", 0, 0, 0, 0, WINDOW_DIALOG, nullptr);
  fe->key_code(KEY_F5);
  EXPECT_EQ(next_key(), KEY_F5);
  EXPECT_EQ(runs, 1);
  close_window();
  ui_status.status_pressed = 0;  // a status region held with the mouse
  fe->key_code(KEY_F5);
  EXPECT_EQ(next_key(), KEY_F5);
  EXPECT_EQ(runs, 1);
}

TEST_F(UiTest, F1ReachesTheHelpViewerHook) {
  help_seen = 0xFFFF;
  fe->key_code(KEY_F1);
  EXPECT_EQ(next_key(), KEY_F1);  // no viewer: nothing happens
  set_help_viewer(record_help);
  ui_help.help_topic = 42;
  fe->key_code(KEY_F1);
  EXPECT_EQ(next_key(), KEY_F1);  // the key is still returned
  EXPECT_EQ(help_seen, 42);
  help_seen = 0xFFFF;
  ui_help.help_open = true;
  fe->key_code(KEY_F1);
  next_key();
  EXPECT_EQ(help_seen, 0xFFFF);
}

}  // namespace
