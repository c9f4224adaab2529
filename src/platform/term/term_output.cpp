/*
 * Builds the strings of escape sequences and UTF-8 that bring a terminal from the screen it last
 * showed to the one wanted. TermScreen::update compares each wanted cell with its stored copy,
 * sends the differing ones through term_sgr and the character encoders, and updates the copy as it
 * goes. The copy is right only if each returned string reaches the terminal whole and in order;
 * after other output, invalidate() must come before the next update.
 */
#include "platform/term/term_output.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace kv {

namespace {

// PC colour numbers (blue 1, green 2, red 4) to ANSI ones (red 1, green 2,
// blue 4).
constexpr int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_move(std::string* s, int col, int row) {
  *s += "\x1b[";
  *s += std::to_string(row + 1);
  *s += ';';
  *s += std::to_string(col + 1);
  *s += 'H';
}

// Codes whose Unicode symbol some terminals draw two columns wide (emoji
// presentation): after them the cursor position is not trusted.
bool may_be_wide(uint8_t c) { return (c >= 1 && c < 0x20) || c == 0x7F; }

}  // namespace

std::string term_sgr(uint8_t attr, bool bright_backgrounds) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  const bool bit7 = (attr & 0x80) != 0;
  std::string s = "\x1b[0;";
  // The leading 0 clears what the previous attribute set, blink included. Attribute 0x1E, for
  // example, has foreground 14 and background 1, which gives 93 and 44.
  s += std::to_string(fg < 8 ? 30 + ANSI[fg] : 90 + ANSI[fg - 8]);
  s += ';';
  s += std::to_string((bit7 && bright_backgrounds ? 100 : 40) + ANSI[bg]);
  if (bit7 && !bright_backgrounds) s += ";5";
  s += 'm';
  return s;
}

std::string TermScreen::update(const TermCells& want, bool bright, bool cursor_on, int cursor_col,
                               int cursor_row) {
  std::string out;
  // The same attribute byte gives different colour codes when bright changes, which comparing
  // cells can't reveal, so that too clears the screen and resends every cell.
  if (!valid_ || bright != bright_) {
    out += "\x1b[0m\x1b[2J";
    valid_ = false;
  }
  int at_col = -1, at_row = -1;  // where the terminal's cursor is now, -1 unknown
  int sgr = -1;                  // the attribute in force, -1 unknown
  for (int row = 0; row < TEXT_ROWS; ++row) {
    for (int col = 0; col < TEXT_COLS; ++col) {
      const TermCell& c = want[row * TEXT_COLS + col];
      TermCell& s = shown_[row * TEXT_COLS + col];
      if (valid_ && c == s) continue;
      // Within a run of changed cells the terminal has already advanced its cursor, so only the
      // first needs a move.
      if (at_col != col || at_row != row) {
        if (cursor_shown_ != 0) {
          out += "\x1b[?25l";  // no cursor flying over the screen while drawing
          cursor_shown_ = 0;
        }
        append_move(&out, col, row);
      }
      if (sgr != c.attr) {
        out += term_sgr(c.attr, bright);
        sgr = c.attr;
      }
      if (c.picture) out += braille_utf8(c.dots);
      else if (c.ch == 0) out += ' ';  // the VGA's blank glyph 0, never a NUL byte
      else out += cp437_utf8(c.ch);
      s = c;
      at_row = row;
      // Past the last column the cursor's place depends on how the terminal wraps, so the next
      // cell gets an explicit move.
      at_col = (!c.picture && may_be_wide(c.ch)) || col == TEXT_COLS - 1 ? -1 : col + 1;
    }
  }
  valid_ = true;
  bright_ = bright;
  const bool drew = sgr >= 0;
  if (drew) out += "\x1b[0m";
  if (cursor_on) {
    // Drawing leaves the cursor after the last cell sent, so it must be put back even when its
    // wanted position is unchanged.
    if (drew || cursor_shown_ != 1 || cursor_col != cursor_col_ || cursor_row != cursor_row_)
      append_move(&out, cursor_col, cursor_row);
    if (cursor_shown_ != 1) out += "\x1b[?25h";
    cursor_shown_ = 1;
    cursor_col_ = cursor_col;
    cursor_row_ = cursor_row;
  } else if (cursor_shown_ != 0) {
    out += "\x1b[?25l";
    cursor_shown_ = 0;
  }
  return out;
}

bool term_locale_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* v = nullptr;
  // An empty variable counts as unset. LC_ALL=C still wins over a UTF-8 LANG.
  for (const char* e : {lc_all, lc_ctype, lang})
    if (e && *e) {
      v = e;
      break;
    }
  if (!v) return true;
  std::string s(v);
  for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

bool term_shows_braille(const char* term, const char* lc_all, const char* lc_ctype, const char* lang) {
  if (term && std::strncmp(term, "linux", 5) == 0) return false;
  return term_locale_utf8(lc_all, lc_ctype, lang);
}

std::string braille_utf8(uint8_t dots) {
  const unsigned u = 0x2800u + dots;
  std::string s;
  // Three-byte UTF-8: dots 0xFF is U+28FF, sent as E2 A3 BF.
  s += static_cast<char>(0xE0 | (u >> 12));
  s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (u & 0x3F));
  return s;
}

std::string term_too_small(int cols, int rows) {
  const std::string msg = "Korvelin needs a terminal of at least 80 x 25 characters; this one is " +
                          std::to_string(cols) + " x " + std::to_string(rows) + ".";
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  const size_t width = cols > 0 ? static_cast<size_t>(cols) : 80;
  // Wrapped by hand at the spaces: automatic wrapping is off while the
  // program runs.
  int row = 0;
  size_t i = 0;
  while (i < msg.size() && (rows <= 0 || row < rows)) {
    size_t len = std::min(width, msg.size() - i);
    if (i + len < msg.size()) {
      // The search includes the character just past the width, so a word ending exactly at the
      // edge stays whole. Without a space after i, the word is cut at the width.
      size_t space = msg.rfind(' ', i + len);
      if (space != std::string::npos && space > i) len = space - i;
    }
    append_move(&out, 0, row++);
    out += msg.substr(i, len);
    i += len;
    while (i < msg.size() && msg[i] == ' ') ++i;
  }
  return out;
}

}  // namespace kv
