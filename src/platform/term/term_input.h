#pragma once
// Terminal input: the byte stream of an xterm-like terminal (VT and xterm
// key sequences, xterm's modifyOtherKeys, CSI u keys of the kitty keyboard
// protocol, SGR and X10 mouse reports, UTF-8 text) decoded into the BIOS
// keyboard's (character, scan code) pairs with the modifiers they were typed
// with, and mouse events. No terminal I/O here.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace kv {

struct TermEvent {
  enum Kind : uint8_t { KEY, MOUSE, WHEEL };
  enum Action : uint8_t { PRESS, RELEASE, MOVE };
  Kind kind = KEY;
  BiosKey key;
  unsigned mods = 0;  // KEY_SHIFT, KEY_CTRL, KEY_ALT as the terminal told them
  // MOUSE: the cell (0-based), what happened and to which button (0 left,
  // 1 middle, 2 right, -1 none, as in a motion without a button).
  int col = 0, row = 0;
  Action action = MOVE;
  int button = -1;
  // WHEEL (at col, row): one step, +1 toward the user (down), -1 up.
  int wheel = 0;
};

class TermDecoder {
 public:
  // How long a lone ESC (or the start of a sequence cut off by a read) waits
  // for the rest before it counts as typed on its own.
  static constexpr uint32_t ESC_WAIT_MS = 40;
  // A longer fragment that already looks like a sequence waits longer.
  static constexpr uint32_t SEQUENCE_WAIT_MS = 400;

  void feed(const char* data, size_t n, uint32_t now_ms);
  // Appends the events of all complete input; an incomplete tail stays
  // until more bytes come or its wait is over.
  void decode(uint32_t now_ms, std::vector<TermEvent>* out);
  // Milliseconds until decode() must run to settle a waiting tail; -1 when
  // nothing waits.
  int wait_ms(uint32_t now_ms) const;
  bool empty() const { return buf_.empty(); }

 private:
  // Decodes one item at the front: the bytes used, 0 when incomplete.
  size_t decode_one(bool final, std::vector<TermEvent>* out);
  size_t decode_csi(size_t start, unsigned extra_mods, bool final, std::vector<TermEvent>* out);
  size_t decode_ss3(size_t start, unsigned extra_mods, bool final, std::vector<TermEvent>* out);
  std::string buf_;
  uint32_t last_ms_ = 0;
};

// The pair for a character (a Unicode code point from text, a control byte,
// or the key code of a CSI u report) with modifiers. *mods comes in as the
// terminal told them and goes out as the keys held for this one: a control
// byte is typed with Ctrl, and a character that needs Shift, sent with Ctrl
// or Alt (ESC K), was typed with Shift too. False when the BIOS has none.
bool term_char_key(char32_t c, unsigned* mods, BiosKey* out);

}  // namespace kv
