/*
 * Turns a text into a 16-bit number, decimal or hexadecimal by its last character, holding large
 * values at the upper limit.
 */
#include "ui/parse_number.h"

#include <cstring>

namespace kv {

namespace {
constexpr uint32_t LIMIT = 65535;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
}  // namespace

uint16_t parse_number(const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  uint32_t value = 0;
  if (n > 0 && (text[n - 1] == 'h' || text[n - 1] == 'H')) {
    for (size_t i = 0; i + 1 < n; ++i) {
      value = value * 16 + static_cast<uint32_t>(hex_digit(text[i]));
      // 65536 marks overflow: times 16 plus 15 is 1048591, far inside 32 bits, so long input
      // cannot wrap.
      if (value > LIMIT) value = LIMIT + 1;  // saturate, keep going cheaply
    }
  } else {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      if (value > LIMIT) value = LIMIT + 1;
    }
    // A negative number is held at the lower end: "-5" gives 0.
    if (negative) value = 0;
  }
  return static_cast<uint16_t>(value > LIMIT ? LIMIT : value);
}

}  // namespace kv
