#include "platform/term/term_input.h"

#include <cstdint>

#include "platform/cp437.h"

namespace kv {

namespace {

void add_key(std::vector<TermEvent>* out, BiosKey k, unsigned mods) {
  TermEvent e;
  e.kind = TermEvent::KEY;
  e.key = k;
  e.mods = mods;
  out->push_back(e);
}

// Buttons 64 and 65 are the wheel turned up and down; 66 and 67 (sideways)
// mean nothing here.
void add_wheel(std::vector<TermEvent>* out, int cb, int col, int row) {
  if ((cb & 3) > 1) return;
  TermEvent e;
  e.kind = TermEvent::WHEEL;
  e.col = col;
  e.row = row;
  e.wheel = (cb & 3) == 0 ? -1 : 1;
  out->push_back(e);
}

void add_position(std::vector<TermEvent>* out, uint8_t pos, bool grey, unsigned mods) {
  BiosKey k;
  if (bios_key(pos, grey, mods, false, &k)) add_key(out, k, mods);
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
unsigned xterm_mods(int p) {
  if (p < 2) return 0;
  unsigned m = static_cast<unsigned>(p - 1);
  unsigned r = 0;
  if (m & 1) r |= KEY_SHIFT;
  if (m & (2 | 8)) r |= KEY_ALT;
  if (m & 4) r |= KEY_CTRL;
  return r;
}

// Final letters shared by CSI and SS3: cursor keys and F1-F4.
bool letter_key(char f, uint8_t* pos, bool* grey) {
  *grey = true;
  switch (f) {
    case 'A': *pos = POS_UP; return true;
    case 'B': *pos = POS_DOWN; return true;
    case 'C': *pos = POS_RIGHT; return true;
    case 'D': *pos = POS_LEFT; return true;
    case 'H': *pos = POS_HOME; return true;
    case 'F': *pos = POS_END; return true;
    case 'E': *pos = POS_KP5; *grey = false; return true;
    case 'P': case 'Q': case 'R': case 'S':
      *pos = static_cast<uint8_t>(POS_F1 + (f - 'P'));
      *grey = false;
      return true;
    default: return false;
  }
}

// The kitty keyboard protocol reports the keypad with key codes of its own
// (KP_0 57399 .. KP_BEGIN 57427); its other private codes (F13 and up, media
// and modifier keys) have no BIOS key.
constexpr int KITTY_KP_FIRST = 57399, KITTY_KP_EQUAL = 57415, KITTY_KP_SEPARATOR = 57416,
              KITTY_KP_BEGIN = 57427, KITTY_PRIVATE_FIRST = 57344, KITTY_PRIVATE_LAST = 63743;

// A kitty keypad key: the digits and the point as typed with Num Lock, the
// movement keys as without it (the terminal has already applied Num Lock).
bool kitty_keypad_key(int code, unsigned mods, BiosKey* out) {
  static constexpr uint8_t POS[] = {
      0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x53,  // 0-9 and the point
      POS_SLASH, 0x37, 0x4A, 0x4E, POS_ENTER, 0, 0,                       // / * - + Enter = ,
      POS_LEFT, POS_RIGHT, POS_UP, POS_DOWN, POS_PGUP, POS_PGDN, POS_HOME, POS_END, POS_INS, POS_DEL,
      POS_KP5};
  const int i = code - KITTY_KP_FIRST;
  if (i < 0 || i >= static_cast<int>(sizeof POS)) return false;
  if (i <= 10) return bios_key(POS[i], false, mods & ~KEY_SHIFT, true, out);
  if (POS[i] == POS_SLASH || POS[i] == POS_ENTER) return bios_key(POS[i], true, mods, false, out);
  if (i <= 14) return bios_key(POS[i], false, mods, false, out);
  return bios_key(POS[i], false, mods & ~KEY_SHIFT, false, out);
}

// The number keys of "CSI n ~".
bool tilde_key(int n, uint8_t* pos, bool* grey) {
  *grey = true;
  switch (n) {
    case 1: case 7: *pos = POS_HOME; return true;
    case 2: *pos = POS_INS; return true;
    case 3: *pos = POS_DEL; return true;
    case 4: case 8: *pos = POS_END; return true;
    case 5: *pos = POS_PGUP; return true;
    case 6: *pos = POS_PGDN; return true;
    default: break;
  }
  *grey = false;
  if (n >= 11 && n <= 15) *pos = static_cast<uint8_t>(POS_F1 + n - 11);
  else if (n >= 17 && n <= 21) *pos = static_cast<uint8_t>(POS_F1 + 5 + n - 17);
  else if (n == 23) *pos = POS_F11;
  else if (n == 24) *pos = POS_F12;
  else if (n == KITTY_KP_BEGIN) *pos = POS_KP5;
  else return false;
  return true;
}

bool is_final(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

void add_mouse(std::vector<TermEvent>* out, TermEvent::Action action, int button, int col, int row) {
  TermEvent e;
  e.kind = TermEvent::MOUSE;
  e.action = action;
  e.button = button;
  e.col = col;
  e.row = row;
  out->push_back(e);
}

// X10 mouse: ESC [ M and three bytes.
size_t decode_x10_mouse(const std::string& b, size_t start, bool final, std::vector<TermEvent>* out) {
  if (b.size() < start + 4) return final ? b.size() : 0;
  int cb = static_cast<unsigned char>(b[start + 1]) - 32;
  int cx = static_cast<unsigned char>(b[start + 2]) - 32;
  int cy = static_cast<unsigned char>(b[start + 3]) - 32;
  if (cb & 64) {
    add_wheel(out, cb, cx - 1, cy - 1);
  } else if (cb & 32) {
    add_mouse(out, TermEvent::MOVE, (cb & 3) == 3 ? -1 : (cb & 3), cx - 1, cy - 1);
  } else if ((cb & 3) == 3) {
    add_mouse(out, TermEvent::RELEASE, 0, cx - 1, cy - 1);  // X10 does not say which: only the left button counts
  } else {
    add_mouse(out, TermEvent::PRESS, cb & 3, cx - 1, cy - 1);
  }
  return start + 4;
}

// "CSI [marker] parameters final", as far as it came.
struct CsiSequence {
  char marker = 0;  // '<', '=', '>' or '?' before the parameters
  std::vector<int> params = std::vector<int>(1, 0);
  // Sub-parameters: of the kitty key report only the event type after the
  // modifiers (1 press, 2 repeat, 3 release) is needed, not the alternate
  // keys or the text.
  int event = 1;
  unsigned char final = 0;

  int param(size_t k, int dflt) const { return k < params.size() && params[k] ? params[k] : dflt; }
};

constexpr size_t NOT_A_SEQUENCE = SIZE_MAX;

// Reads the marker and the parameters from start: the index of the final
// byte (b.size() when it has not come yet), or NOT_A_SEQUENCE for a run too
// long to be one.
size_t parse_csi(const std::string& b, size_t start, CsiSequence* s) {
  constexpr size_t MAX_SEQUENCE = 48;
  const size_t n = b.size();
  size_t i = start;
  if (i < n && (b[i] == '<' || b[i] == '=' || b[i] == '>' || b[i] == '?')) s->marker = b[i++];
  int sub = 0;
  for (; i < n; ++i) {
    auto ch = static_cast<unsigned char>(b[i]);
    if (ch >= '0' && ch <= '9') {
      if (sub == 0 && s->params.back() < 100000) s->params.back() = s->params.back() * 10 + (ch - '0');
      if (sub == 1 && s->params.size() == 2 && s->event < 100) s->event = s->event * 10 + (ch - '0');
    } else if (ch == ';') {
      s->params.push_back(0);
      sub = 0;
    } else if (ch == ':') {
      if (++sub == 1 && s->params.size() == 2) s->event = 0;
    } else if (is_final(ch) || ch < 0x20 || ch > 0x7E) {
      s->final = ch;
      return i;
    }
    if (i - start > MAX_SEQUENCE) return NOT_A_SEQUENCE;
  }
  return n;
}

// SGR mouse: CSI < button ; column ; row M (pressed, moved) or m (released).
void add_sgr_mouse(const CsiSequence& s, std::vector<TermEvent>* out) {
  const int cb = s.param(0, 0), col = s.param(1, 1) - 1, row = s.param(2, 1) - 1;
  if (cb & 64) {  // the wheel reports presses only
    if (s.final == 'M') add_wheel(out, cb, col, row);
  } else if (cb & 32) {
    add_mouse(out, TermEvent::MOVE, (cb & 3) == 3 ? -1 : (cb & 3), col, row);
  } else {
    add_mouse(out, s.final == 'M' ? TermEvent::PRESS : TermEvent::RELEASE, cb & 3, col, row);
  }
}

// The keys of "CSI parameters final", one kind of final byte each.

// Cursor keys, Home, End, keypad 5 and F1-F4 (CSI 1 ; modifiers A).
void add_letter_key(const CsiSequence& s, unsigned mods, std::vector<TermEvent>* out) {
  uint8_t pos;
  bool grey;
  if (letter_key(static_cast<char>(s.final), &pos, &grey)) add_position(out, pos, grey, mods);
}

void add_back_tab(const CsiSequence&, unsigned mods, std::vector<TermEvent>* out) {
  add_position(out, POS_TAB, false, mods);
}

// rxvt's cursor keys with Shift: CSI a .. d.
void add_rxvt_cursor_key(const CsiSequence& s, unsigned mods, std::vector<TermEvent>* out) {
  static const uint8_t P[] = {POS_UP, POS_DOWN, POS_RIGHT, POS_LEFT};
  add_position(out, P[s.final - 'a'], true, mods);
}

// CSI key ; modifiers u: kitty, and xterm's other format of modifyOtherKeys.
void add_code_key(const CsiSequence& s, unsigned mods, std::vector<TermEvent>* out) {
  const int code = s.params[0];
  if (s.event == 3 || code == 0) return;  // a key let go, or no key
  BiosKey k;
  if (code == KITTY_KP_EQUAL || code == KITTY_KP_SEPARATOR) {
    if (term_char_key(code == KITTY_KP_EQUAL ? '=' : ',', &mods, &k)) add_key(out, k, mods);
  } else if (code >= KITTY_PRIVATE_FIRST && code <= KITTY_PRIVATE_LAST) {
    if (kitty_keypad_key(code, mods, &k)) add_key(out, k, mods);
  } else if (term_char_key(static_cast<char32_t>(code), &mods, &k)) {
    add_key(out, k, mods);
  }
}

// CSI number ~ (rxvt: ^ with Ctrl, @ with Ctrl-Shift, $ with Shift), and
// xterm's modifyOtherKeys CSI 27 ; modifiers ; key ~.
void add_numbered_key(const CsiSequence& s, unsigned mods, std::vector<TermEvent>* out) {
  const int num = s.params[0];
  BiosKey k;
  uint8_t pos;
  bool grey;
  if (num == 27 && s.final == '~') {
    if (term_char_key(static_cast<char32_t>(s.param(2, 0)), &mods, &k)) add_key(out, k, mods);
  } else if (tilde_key(num, &pos, &grey)) {
    add_position(out, pos, grey, mods);
  }
}

struct CsiKey {
  unsigned char final;
  unsigned mods;    // held by the sequence itself
  bool xterm_mods;  // the second parameter gives the modifiers
  void (*add)(const CsiSequence& s, unsigned mods, std::vector<TermEvent>* out);
};

constexpr CsiKey CSI_KEYS[] = {
    {'A', 0, true, add_letter_key},
    {'B', 0, true, add_letter_key},
    {'C', 0, true, add_letter_key},
    {'D', 0, true, add_letter_key},
    {'E', 0, true, add_letter_key},
    {'F', 0, true, add_letter_key},
    {'H', 0, true, add_letter_key},
    {'P', 0, true, add_letter_key},
    {'Q', 0, true, add_letter_key},
    {'R', 0, true, add_letter_key},
    {'S', 0, true, add_letter_key},
    {'Z', KEY_SHIFT, true, add_back_tab},
    {'a', KEY_SHIFT, false, add_rxvt_cursor_key},
    {'b', KEY_SHIFT, false, add_rxvt_cursor_key},
    {'c', KEY_SHIFT, false, add_rxvt_cursor_key},
    {'d', KEY_SHIFT, false, add_rxvt_cursor_key},
    {'u', 0, true, add_code_key},
    {'~', 0, true, add_numbered_key},
    {'^', KEY_CTRL, false, add_numbered_key},
    {'@', KEY_CTRL | KEY_SHIFT, false, add_numbered_key},
    {'$', KEY_SHIFT, false, add_numbered_key},
};

}  // namespace

bool term_char_key(char32_t c, unsigned* mods, BiosKey* out) {
  unsigned& m = *mods;
  switch (c) {
    case 0x1B: return bios_key(POS_ESC, false, m, false, out);
    case 0x0D: return bios_key(POS_ENTER, false, m, false, out);
    case 0x09: return bios_key(POS_TAB, false, m, false, out);
    case 0x08:
    case 0x7F: return bios_key(POS_BACKSPACE, false, m, false, out);
    default: break;
  }
  uint8_t pos;
  bool shift;
  if (c < 0x20) {
    // The other control bytes are typed with Ctrl.
    m |= KEY_CTRL;
    switch (c) {
      case 0x0A: return bios_key(POS_ENTER, false, m, false, out);
      case 0x00: return bios_key(0x03, false, m, false, out);
      case 0x1C: return bios_key(0x2B, false, m, false, out);
      case 0x1D: return bios_key(0x1B, false, m, false, out);
      case 0x1E: return bios_key(0x07, false, m, false, out);
      case 0x1F: return bios_key(0x0C, false, m, false, out);
      default: break;
    }
    us_key_for_char(static_cast<uint8_t>('a' + c - 1), &pos, &shift);
    return bios_key(pos, false, m, false, out);
  }
  if (c < 0x7F) {
    us_key_for_char(static_cast<uint8_t>(c), &pos, &shift);
    if (m & (KEY_CTRL | KEY_ALT)) {
      if (shift) m |= KEY_SHIFT;
      return bios_key(pos, false, m, false, out);
    }
    // A key report (not text) names the unshifted key; Shift makes it the
    // shifted character.
    if ((m & KEY_SHIFT) && !shift) return bios_key(pos, false, KEY_SHIFT, false, out);
    *out = {static_cast<uint8_t>(c), pos};
    return true;
  }
  int code = unicode_to_cp437(c);
  if (code <= 0 || code == 0xE0) return false;  // those would read as scan-code keys
  *out = {static_cast<uint8_t>(code), 0};
  return true;
}

void TermDecoder::feed(const char* data, size_t n, uint32_t now_ms) {
  buf_.append(data, n);
  last_ms_ = now_ms;
}

namespace {
uint32_t tail_wait(const std::string& b) { return b.size() <= 3 ? TermDecoder::ESC_WAIT_MS : TermDecoder::SEQUENCE_WAIT_MS; }
}  // namespace

int TermDecoder::wait_ms(uint32_t now_ms) const {
  if (buf_.empty()) return -1;
  uint32_t waited = now_ms - last_ms_, limit = tail_wait(buf_);
  return waited >= limit ? 0 : static_cast<int>(limit - waited);
}

void TermDecoder::decode(uint32_t now_ms, std::vector<TermEvent>* out) {
  while (!buf_.empty()) {
    bool final = now_ms - last_ms_ >= tail_wait(buf_);
    size_t used = decode_one(final, out);
    if (used == 0) break;
    buf_.erase(0, used);
  }
}

size_t TermDecoder::decode_one(bool final, std::vector<TermEvent>* out) {
  const size_t n = buf_.size();
  const auto b = static_cast<unsigned char>(buf_[0]);
  BiosKey k;
  unsigned mods = 0;
  if (b != 0x1B) {
    if (b < 0x80) {
      // A capital letter is typed with Shift (so a menu item chosen with a
      // capital hot letter runs with Shift held, as on the PC).
      if (b >= 'A' && b <= 'Z') mods = KEY_SHIFT;
      if (term_char_key(b, &mods, &k)) add_key(out, k, mods);
      return 1;
    }
    char32_t u;
    int used = utf8_decode(buf_.data(), static_cast<int>(n), &u);
    if (used == 0) return final ? n : 0;  // a cut-off character that never ended
    if (term_char_key(u, &mods, &k)) add_key(out, k, mods);
    return static_cast<size_t>(used);
  }
  if (n == 1) {
    if (!final) return 0;
    add_position(out, POS_ESC, false, 0);
    return 1;
  }
  const auto c = static_cast<unsigned char>(buf_[1]);
  if (c == '[') return decode_csi(2, 0, final, out);
  if (c == 'O') return decode_ss3(2, 0, final, out);
  if (c == 0x1B) {
    // ESC ESC [ ... is Alt with a key sequence; otherwise two Esc keys.
    if (n == 2 && !final) return 0;
    if (n > 2 && buf_[2] == '[') return decode_csi(3, KEY_ALT, final, out);
    if (n > 2 && buf_[2] == 'O') return decode_ss3(3, KEY_ALT, final, out);
    add_position(out, POS_ESC, false, 0);
    return 1;
  }
  // ESC before a key is Alt; before a capital letter, Shift-Alt.
  if (c < 0x80) {
    mods = KEY_ALT;
    if (term_char_key(c, &mods, &k)) add_key(out, k, mods);
    return 2;
  }
  char32_t u;
  int used = utf8_decode(buf_.data() + 1, static_cast<int>(n - 1), &u);
  if (used == 0) return final ? n : 0;
  if (term_char_key(u, &mods, &k)) add_key(out, k, mods);
  return 1 + static_cast<size_t>(used);
}

size_t TermDecoder::decode_csi(size_t start, unsigned extra, bool final, std::vector<TermEvent>* out) {
  const size_t n = buf_.size();
  if (start < n && buf_[start] == 'M') return decode_x10_mouse(buf_, start, final, out);
  // The Linux console's F1-F5: ESC [ [ A..E.
  if (start < n && buf_[start] == '[') {
    if (n < start + 2) return final ? n : 0;
    char f = buf_[start + 1];
    if (f >= 'A' && f <= 'E') add_position(out, static_cast<uint8_t>(POS_F1 + (f - 'A')), false, extra);
    return start + 2;
  }
  CsiSequence s;
  const size_t i = parse_csi(buf_, start, &s);
  if (i == NOT_A_SEQUENCE) return 1;  // drop the ESC
  if (i >= n) {
    if (!final) return 0;
    // Only "ESC [" came: that was Alt-[.
    if (n == start) add_position(out, 0x1A, false, KEY_ALT | extra);
    return n;
  }
  const size_t used = i + 1;
  if (s.final < 0x20 || s.final > 0x7E) return i;  // broken off by a control byte
  if (s.marker == '<' && (s.final == 'M' || s.final == 'm')) {
    add_sgr_mouse(s, out);
    return used;
  }
  if (s.marker) return used;  // replies the program never asked for
  for (const CsiKey& key : CSI_KEYS) {
    if (key.final != s.final) continue;
    key.add(s, extra | key.mods | (key.xterm_mods ? xterm_mods(s.param(1, 1)) : 0), out);
    break;
  }
  return used;  // a final no key has (focus reports and the like) is dropped
}

size_t TermDecoder::decode_ss3(size_t start, unsigned extra, bool final, std::vector<TermEvent>* out) {
  const size_t n = buf_.size();
  size_t i = start;
  int mod_param = 0;
  while (i < n && ((buf_[i] >= '0' && buf_[i] <= '9') || buf_[i] == ';')) {
    if (buf_[i] == ';') mod_param = 0;
    else mod_param = mod_param * 10 + (buf_[i] - '0');
    if (++i - start > 8) return 1;
  }
  if (i >= n) {
    if (!final) return 0;
    BiosKey k;
    unsigned m = KEY_ALT | extra;
    if (n == start && term_char_key('O', &m, &k)) add_key(out, k, m);  // Shift-Alt-O
    return n;
  }
  const char f = buf_[i];
  unsigned mods = extra | xterm_mods(mod_param);
  uint8_t pos;
  bool grey;
  BiosKey k;
  if (letter_key(f, &pos, &grey)) {
    add_position(out, pos, grey, mods);
  } else if (f == 'M') {
    add_position(out, POS_ENTER, true, mods);  // keypad Enter
  } else if (f >= 'a' && f <= 'd') {  // rxvt: Ctrl with the cursor keys
    static const uint8_t P[] = {POS_UP, POS_DOWN, POS_RIGHT, POS_LEFT};
    add_position(out, P[f - 'a'], true, mods | KEY_CTRL);
  } else if (f >= 'j' && f <= 'y') {  // the keypad in application mode
    static const char KP[] = "*+,-./0123456789";
    if (term_char_key(static_cast<unsigned char>(KP[f - 'j']), &mods, &k)) add_key(out, k, mods);
  }
  return i + 1;
}

}  // namespace kv
