#pragma once
// Terminal output: what to send so that a terminal shows the text screen.
// Code page 437 goes out as UTF-8, colours as SGR sequences (16 foreground
// colours, 8 backgrounds, blink). Only cells that differ from what the
// terminal already shows are sent. No terminal I/O here.
#include <array>
#include <cstdint>
#include <string>

#include "platform/video.h"

namespace kv {

// The SGR sequence for an attribute: foreground in bits 0-3, background in
// bits 4-6, bit 7 blink (or a bright background when bright_backgrounds).
std::string term_sgr(uint8_t attr, bool bright_backgrounds);

struct TermCell {
  uint8_t ch = 0, attr = 0;
  // A cell of the picture layer: braille pattern U+2800 + dots in attr's
  // colours instead of ch.
  bool picture = false;
  uint8_t dots = 0;
  bool operator==(const TermCell&) const = default;
};
using TermCells = std::array<TermCell, TEXT_COLS * TEXT_ROWS>;

class TermScreen {
 public:
  // The output that turns what the terminal shows into want, with the text
  // cursor at (cursor_col, cursor_row) when cursor_on, hidden otherwise.
  std::string update(const TermCells& want, bool bright_backgrounds, bool cursor_on, int cursor_col,
                     int cursor_row);
  // The terminal's contents are unknown (start, resize, a message shown):
  // the next update clears it and sends every cell.
  void invalidate() {
    valid_ = false;
    cursor_shown_ = -1;
  }

 private:
  TermCells shown_{};
  bool valid_ = false;
  bool bright_ = false;
  int cursor_shown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_col_ = -1, cursor_row_ = -1;
};

// Whether the locale the terminal runs in is UTF-8: the first of LC_ALL,
// LC_CTYPE and LANG that is set decides; none set is taken as UTF-8 (the
// screen goes out as UTF-8 anyway).
bool term_locale_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
// Whether braille pictures show: a UTF-8 locale, and not the Linux console
// (whose fonts have no braille).
bool term_shows_braille(const char* term, const char* lc_all, const char* lc_ctype, const char* lang);
// The UTF-8 of braille pattern U+2800 + dots.
std::string braille_utf8(uint8_t dots);

// The text shown instead of the screen while the terminal is too small.
std::string term_too_small(int cols, int rows);

}  // namespace kv
