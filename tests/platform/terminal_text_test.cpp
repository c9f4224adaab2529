// Outside text on the user's terminal: what is escaped and what stays.
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalText, EscapesControlsAndStrayBytesAndKeepsTheRest) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"song.mod", "song.mod"},
      {"caf\xc3\xa9 \xe2\x99\xaa.mod", "caf\xc3\xa9 \xe2\x99\xaa.mod"},  // UTF-8 stays
      {"\x1b]0;title\x07", "\\e]0;title\\x07"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\x7f", "\\x7f"},
      {"\xc2\x9b" "31m", "\\u009b31m"},  // C1 CSI in UTF-8
      {"\xff\xfe", "\\xff\\xfe"},        // not UTF-8
      {"\xe2\x99", "\\xe2\\x99"},        // cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(kv::terminal_text(c.in), c.out) << c.out;
}

}  // namespace
