/*
 * Text is walked byte by byte, with the UTF-8 decoder consulted for bytes from 0x80 up to choose
 * between copying and escaping; a separate check turns failed output into an exit code.
 */
#include "platform/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace kv {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] and its code point;
// 0 when the bytes there are no such sequence.
size_t utf8_at(const std::string& s, size_t i, uint32_t* code) {
  const auto c = static_cast<uint8_t>(s[i]);
  // C0 and C1 could only start overlong forms, so they get 0; F5 and above fall into the 3 case
  // and are refused below.
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || c >= 0xF5 || i + n > s.size()) return 0;
  uint32_t v = c & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) {
    const auto x = static_cast<uint8_t>(s[i + k]);
    if ((x & 0xC0) != 0x80) return 0;
    v = v << 6 | (x & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 AF decodes to 0x2F, below
  // 0x800.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v < 0xE000)) return 0;
  *code = v;
  return n;
}

}  // namespace

std::string terminal_text(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  char hex[8];
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    // A backslash passes unchanged, so the result cannot be decoded back unambiguously.
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (c == 0x1B) out += "\\e";
      else if (c == '\t') out += "\\t";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else {
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t n = utf8_at(s, i, &code);
    if (n == 0) {
      // Consumes one byte only, so E2 41 gives \xe2 and then A.
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
      ++i;
    } else if (code < 0xA0) {  // the C1 controls (U+009B is a CSI to many terminals)
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(code));
      out += hex;
      i += n;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

int stdout_written(const char* program) {
  // ferror also catches a write that failed before this flush.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: cannot write to standard output\n", program);
  return 1;
}

}  // namespace kv
