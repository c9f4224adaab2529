/*
 * Runs a table of strings through kv::parse_number and checks the 16-bit results for decimal, hex
 * with a trailing h, malformed and oversized input.
 */
#include "ui/parse_number.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseNumber, DecimalHexAndLimits) {
  // Oversized values stop at 65535 and do not wrap; 1G2h gives 1*256 + 0*16 + 2 = 258.
  struct Case {
    const char* text;
    uint16_t value;
  } cases[] = {
      {"", 0},          {"200", 200},     {"  42", 42},       {"+7", 7},
      {"-5", 0},        {"12abc", 12},    {"abc", 0},         {"65535", 65535},
      {"65536", 65535}, {"99999999999999999999", 65535},
      {"10h", 16},      {"FFh", 255},     {"ffH", 255},       {"h", 0},
      {"1G2h", 0x102},  // a character that is no hex digit counts as 0
      {"FFFFh", 65535}, {"10000h", 65535}, {"FFFFFFFFFFFFh", 65535},
      {"300", 300},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::parse_number(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(kv::parse_number(nullptr), 0);
}

}  // namespace
