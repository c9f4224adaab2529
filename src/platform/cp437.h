#pragma once
// Code page 437, the character set of the PC's text screen, and Unicode.
// Codes 1-31 and 127 are the glyphs the adapter shows for them (the smiley,
// the card suits, the arrows...), not control characters.
#include <cstdint>

namespace kv {

// The Unicode character shown for a code; code 0 gives U+0000 (a blank).
char32_t cp437_to_unicode(uint8_t code);

// The code that shows the character, or -1 when code page 437 has none.
// A few look-alikes are accepted as well (Greek beta for sharp s, micro for
// mu, the Ohm sign for Omega...), so typed text finds its closest code.
int unicode_to_cp437(char32_t u);

// UTF-8 text of what a code shows, zero-terminated, at most 3 bytes; code 0
// gives a space so that a terminal keeps its column.
const char* cp437_utf8(uint8_t code);

// Decodes one UTF-8 character from s (n bytes available). Returns the number
// of bytes used (at least 1 when n > 0), 0 when the sequence is incomplete;
// an invalid sequence gives U+FFFD for its first byte.
int utf8_decode(const char* s, int n, char32_t* out);

}  // namespace kv
