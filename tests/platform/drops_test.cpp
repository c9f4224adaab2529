// Drops and the answers their senders get.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/drops.h"

namespace {

std::vector<std::pair<uint32_t, bool>> answers() {
  std::vector<std::pair<uint32_t, bool>> all;
  uint32_t ticket = 0;
  bool taken = false;
  while (kv::platform_take_drop_answer(&ticket, &taken)) all.emplace_back(ticket, taken);
  return all;
}

using Answers = std::vector<std::pair<uint32_t, bool>>;

TEST(Drops, EverySenderHearsWhetherItsDropWasTaken) {
  kv::platform_forget_drops();
  answers();
  std::string path;
  kv::platform_note_drop("/music/a.mod", 1);
  kv::platform_note_drop("/music/b.wav", 2);
  kv::platform_note_drop("/music/c.txt", 3);
  ASSERT_TRUE(kv::platform_take_drop(&path));
  EXPECT_EQ(path, "/music/a.mod");
  EXPECT_EQ(answers(), Answers{}) << "no answer before the program's";
  kv::platform_answer_drop(true);
  ASSERT_TRUE(kv::platform_take_drop(&path));
  EXPECT_EQ(path, "/music/b.wav");
  kv::platform_answer_drop(false);
  kv::platform_answer_drop(true);  // nothing taken meanwhile: no second answer
  EXPECT_EQ(answers(), (Answers{{1, true}, {2, false}}));
  // Taken and never answered, then the rest forgotten: refused, both.
  ASSERT_TRUE(kv::platform_take_drop(&path));
  kv::platform_note_drop("/music/d.mod", 4);
  kv::platform_forget_drops();
  EXPECT_EQ(answers(), (Answers{{3, false}, {4, false}}));
  EXPECT_FALSE(kv::platform_take_drop(&path));
  // A drop that is taken before the last one was answered settles it.
  kv::platform_note_drop("/music/e.mod", 5);
  kv::platform_note_drop("/music/f.mod", 6);
  ASSERT_TRUE(kv::platform_take_drop(&path));
  ASSERT_TRUE(kv::platform_take_drop(&path));
  kv::platform_answer_drop(true);
  EXPECT_EQ(answers(), (Answers{{5, false}, {6, true}}));
}

// While the drop taken is loading (a question, a message) the drops that
// come meanwhile are refused; the one taken waits for its own answer.
TEST(Drops, ForgettingTheWaitingOnesLeavesTheOneTakenToItsAnswer) {
  kv::platform_forget_drops();
  answers();
  std::string path;
  kv::platform_note_drop("/music/a.mod", 1);
  ASSERT_TRUE(kv::platform_take_drop(&path));
  kv::platform_forget_waiting_drops();
  EXPECT_EQ(answers(), Answers{});
  kv::platform_note_drop("/music/b.mod", 2);
  kv::platform_note_drop("/music/c.mod", 3);
  kv::platform_forget_waiting_drops();
  EXPECT_EQ(answers(), (Answers{{2, false}, {3, false}}));
  kv::platform_answer_drop(true);
  EXPECT_EQ(answers(), (Answers{{1, true}}));
  EXPECT_FALSE(kv::platform_take_drop(&path)) << "the ones refused are gone";
}

TEST(Drops, ADropWithoutRoomOrPathIsRefusedAtOnce) {
  kv::platform_forget_drops();
  answers();
  for (uint32_t t = 1; t <= 9; ++t) kv::platform_note_drop("/music/x.mod", t);
  kv::platform_note_drop("", 10);
  kv::platform_note_drop(nullptr, 11);
  kv::platform_note_drop("/music/y.mod");  // no sender to answer
  EXPECT_EQ(answers(), (Answers{{9, false}, {10, false}, {11, false}}));
  kv::platform_forget_drops();
  EXPECT_EQ(answers().size(), 8u);
}

TEST(Drops, TheFirstLocalFileOfAUriList) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const struct {
    std::string list;
    bool found;
    std::string path;
  } cases[] = {
      {"file:///music/a.mod\r\n", true, "/music/a.mod"},
      {"file:///music/a%20b%2Fc.mod", true, "/music/a b/c.mod"},
      {"file:///music/%C3%A9t%C3%A9.wav\r\nfile:///music/b.mod\r\n", true, "/music/\xC3\xA9t\xC3\xA9.wav"},
      {"# a comment\r\nhttp://example.org/a.mod\r\nfile:///music/b.mod\r\n", true, "/music/b.mod"},
      {"file://localhost/music/c.mod\n", true, "/music/c.mod"},
      {"file://" + std::string(host) + "/music/d.mod", true, "/music/d.mod"},
      {"file://elsewhere.example/music/e.mod", false, ""},
      {"file:///music/f%2", false, ""},       // an escape cut short
      {"file:///music/g%zz.mod", false, ""},  // no hex digits
      {"file:///music/h%00.mod", false, ""},  // no NUL inside a path
      {"file://", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(kv::first_file_of_uri_list(c.list, &path), c.found) << c.list;
    if (c.found) {
      EXPECT_EQ(path, c.path) << c.list;
    }
  }
}

}  // namespace
