// The menu tables: every hot index names the listed hot letter and the
// separators are inert.
#include <cstring>

#include "shell/menus.h"

#include <gtest/gtest.h>

namespace {

// Hot letters of the items in order, '-' for a separator.
struct MenuCase {
  const kv::PullDown* menu;
  const char* letters;
};

// Walks each table beside its letter string, comparing case as well, so 'a' and 'A' are different
// hot letters.
TEST(MenuTables, HotLettersAndSeparators) {
  const MenuCase cases[] = {
      {&kv::FILE_MENU, "NLSa-A-DQ"},     {&kv::EDIT_MENU, "qsle-TPao-C"},
      {&kv::MODULE_MENU, "PCS-Tl-SM"},   {&kv::EDIT_COMMANDS_MENU, "PLC-ao-scr"},
      {&kv::BLOCK_MENU, "BEMCMDSS"},     {&kv::SETUP_MENU, "OTMpEDC-S"},
  };
  for (const MenuCase& c : cases) {
    // Stops the test on a mismatch, because the loop below uses the item index on the letter
    // string too. FILE_MENU needs nine entries, with separators at 4 and 6.
    ASSERT_EQ(c.menu->count, std::strlen(c.letters));
    for (int i = 0; i < c.menu->count; ++i) {
      const kv::MenuItem& item = c.menu->items[i];
      if (c.letters[i] == '-') {
        EXPECT_EQ(item.state, kv::ITEM_SEPARATOR);
        EXPECT_EQ(item.command, nullptr);
        continue;
      }
      EXPECT_EQ(item.state, kv::ITEM_ENABLED) << item.text;
      // The hot index must lie inside the text before the next check reads that character, so this
      // one is fatal.
      ASSERT_LT(item.hot, std::strlen(item.text)) << item.text;
      EXPECT_EQ(item.text[item.hot], c.letters[i]) << item.text;
      EXPECT_NE(item.command, nullptr) << item.text;
      EXPECT_NE(item.help_line, nullptr) << item.text;
      EXPECT_EQ(item.help_topic, 30) << item.text;
    }
  }
  const char* titles = "FEMdBS";
  for (int t = 0; t < kv::MAIN_MENU_BAR.count; ++t) {
    // The bar's titles carry a hot index of their own, checked against one letter per title.
    const kv::MenuTitle& title = kv::MAIN_MENU_BAR.titles[t];
    EXPECT_EQ(title.text[title.hot], titles[t]) << title.text;
  }
}

}  // namespace
