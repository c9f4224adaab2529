#pragma once
#include <cstdint>

namespace kv {

// The number in a dialog field: a trailing "h" or "H" makes the characters
// before it hexadecimal digits (a character that is no hex digit counts as
// 0); otherwise a decimal number with an optional sign. The result is kept
// within 0..65535.
uint16_t parse_number(const char* text);

}  // namespace kv
