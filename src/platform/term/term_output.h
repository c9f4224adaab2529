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

// The text shown instead of the screen while the terminal is too small.
std::string term_too_small(int cols, int rows);

}  // namespace kv
