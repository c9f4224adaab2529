#pragma once
// The toolkit's character set: the codes of its graphical pieces, their text
// substitutes for screens without a loadable font, and the two fonts (8 x 16
// for VGA, 8 x 14 for EGA) built over the adapter's own glyphs.
#include <array>
#include <cstdint>

namespace kv {

// Graphical pieces.
constexpr uint8_t GLYPH_CLOSE_LEFT = 0xC1, GLYPH_CLOSE_RIGHT = 0xC2;
constexpr uint8_t GLYPH_FRAME_TOP_LEFT = 0xC3, GLYPH_FRAME_TOP = 0xC5, GLYPH_FRAME_TOP_RIGHT = 0xC6,
                  GLYPH_FRAME_RIGHT = 0xC7, GLYPH_FRAME_BOTTOM_RIGHT = 0xC8, GLYPH_FRAME_BOTTOM = 0xC9,
                  GLYPH_FRAME_BOTTOM_LEFT = 0xCA, GLYPH_FRAME_LEFT = 0xCB;
constexpr uint8_t GLYPH_SCROLL_THUMB = 0xC7;
constexpr uint8_t GLYPH_RADIO_ON = 0xCC, GLYPH_RADIO_OFF = 0xCD, GLYPH_RADIO_LEFT = 0xCE,
                  GLYPH_RADIO_RIGHT = 0xE1;
constexpr uint8_t GLYPH_CHECK_LEFT = 0xD2, GLYPH_CHECK_ON = 0xD0, GLYPH_CHECK_OFF = 0xD1,
                  GLYPH_CHECK_RIGHT = 0xE2;
constexpr uint8_t GLYPH_UP_LEFT = 0xD4, GLYPH_UP_RIGHT = 0xD5, GLYPH_DOWN_LEFT = 0xD6,
                  GLYPH_DOWN_RIGHT = 0xD7;
// The four cells of the graphical mouse pointer.
constexpr uint8_t GLYPH_POINTER_TOP_LEFT = 0xDD, GLYPH_POINTER_TOP_RIGHT = 0xD3,
                  GLYPH_POINTER_BOTTOM_LEFT = 0xD8, GLYPH_POINTER_BOTTOM_RIGHT = 0xDE;
// Ordinary code page 437 characters the toolkit draws with.
constexpr uint8_t CHAR_HLINE = 0xC4, CHAR_VLINE = 0xB3, CHAR_TOP_LEFT = 0xDA, CHAR_TOP_RIGHT = 0xBF,
                  CHAR_BOTTOM_LEFT = 0xC0, CHAR_BOTTOM_RIGHT = 0xD9, CHAR_FULL_BLOCK = 0xDB,
                  CHAR_LOWER_HALF = 0xDC, CHAR_UPPER_HALF = 0xDF, CHAR_SMALL_SQUARE = 0xFE;

// Code -> what put_string writes for it in glyph mode 0 (identity for all
// but the 15 pieces that have a substitute).
constexpr std::array<uint8_t, 256> make_text_substitutes() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  t[GLYPH_CLOSE_LEFT] = '[';
  t[GLYPH_CLOSE_RIGHT] = ']';
  t[GLYPH_FRAME_RIGHT] = ' ';
  t[GLYPH_RADIO_ON] = 0x07;
  t[GLYPH_RADIO_OFF] = ' ';
  t[GLYPH_RADIO_LEFT] = '(';
  t[GLYPH_RADIO_RIGHT] = ')';
  t[GLYPH_CHECK_LEFT] = '[';
  t[GLYPH_CHECK_ON] = 'x';
  t[GLYPH_CHECK_OFF] = ' ';
  t[GLYPH_CHECK_RIGHT] = ']';
  t[GLYPH_UP_LEFT] = 0x18;
  t[GLYPH_UP_RIGHT] = 0x18;
  t[GLYPH_DOWN_LEFT] = 0x19;
  t[GLYPH_DOWN_RIGHT] = 0x19;
  return t;
}
inline constexpr std::array<uint8_t, 256> TEXT_SUBSTITUTES = make_text_substitutes();

// Builds a complete font of 256 glyphs of `height` (16 or 14) bytes: the
// adapter's ROM shapes (zero when the front end gave none) with the
// toolkit's pieces laid over them.
void build_font(int height, uint8_t* out);

// One redefined glyph, for tests and the font builder.
struct GlyphBitmap {
  uint8_t code;
  uint8_t rows16[16];
  uint8_t rows14[14];
};
extern const GlyphBitmap TOOLKIT_GLYPHS[22];

}  // namespace kv
