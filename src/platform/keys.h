#pragma once
// Host-neutral input helpers shared by the front ends: the table of
// (character, scan code) pairs a PC BIOS stores for each key and shift
// state, the mouse driver's text cursor, and a small queue that feeds host
// input into the BIOS keyboard buffer and the mouse driver in order.
#include <cstdint>
#include <deque>

namespace kv {

struct BiosKey {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool operator==(const BiosKey&) const = default;
};

constexpr unsigned KEY_SHIFT = 1, KEY_CTRL = 2, KEY_ALT = 4;

// Keys are named by their position: the make code of scan code set 1
// (Esc 01h, Q 10h, A 1Eh, Z 2Ch, F1 3Bh, keypad 47h-53h, F11 57h...). The
// grey keys of the enhanced keyboard (the separate cursor block, Ins, Del,
// Home, End, PgUp, PgDn, and the keypad's / and Enter) have grey set.
constexpr uint8_t POS_ESC = 0x01, POS_BACKSPACE = 0x0E, POS_TAB = 0x0F, POS_ENTER = 0x1C,
                  POS_F1 = 0x3B, POS_F10 = 0x44, POS_F11 = 0x57, POS_F12 = 0x58,
                  POS_HOME = 0x47, POS_UP = 0x48, POS_PGUP = 0x49, POS_LEFT = 0x4B,
                  POS_KP5 = 0x4C, POS_RIGHT = 0x4D, POS_END = 0x4F, POS_DOWN = 0x50,
                  POS_PGDN = 0x51, POS_INS = 0x52, POS_DEL = 0x53, POS_SLASH = 0x35;

// What the keyboard interrupt stores for a key with Shift, Ctrl and Alt
// held (Alt wins over Ctrl, Ctrl over Shift). num_lock swaps the keypad
// between digits and movement. False when the BIOS stores nothing (Ctrl-1,
// Alt with a keypad movement key, a key that does not exist...).
bool bios_key(uint8_t position, bool grey, unsigned mods, bool num_lock, BiosKey* out);

// The key that types an ASCII character (32..126) on a US keyboard, and
// whether it needs Shift. False for other characters.
bool us_key_for_char(uint8_t ch, uint8_t* position, bool* shift);

// True for the positions of the top row's digits 1..0 and of the letters,
// which the layout may move around.
bool is_letter_position(uint8_t position);

// What the mouse driver's default text cursor (screen mask 77FFh, cursor
// mask 7700h) does to the attribute of the cell under it.
inline uint8_t mouse_cursor_attribute(uint8_t a) { return static_cast<uint8_t>((a & 0x77) ^ 0x77); }

// Host input waiting for room in the BIOS keyboard buffer. Keys are stored
// while there is room; a key that does not fit stays, with everything
// behind it, for the next deliver(), so nothing is reordered or lost.
class InputQueue {
 public:
  // shift_flags >= 0: the BIOS shift flags (bits 0-3) to set when the key
  // is stored, for front ends that learn the modifiers only with a key.
  void key(BiosKey k, int shift_flags = -1);
  void motion(int col, int row, int mickeys_x, int mickeys_y);
  void button(bool left_down);
  // Wheel steps, + toward the user, where the last motion left the pointer.
  void wheel(int steps);
  // Stores and reports what fits now; returns true when something went in.
  // The button changes at most once a turn, the rest waits: the program
  // polls the button's state, so a click whose press and release came in
  // one batch would otherwise never be seen.
  bool deliver();
  // The program has run since the last delivery.
  void new_turn() { button_changed_ = false; }
  bool empty() const { return events_.empty(); }
  void clear() { events_.clear(); }

 private:
  struct Event {
    enum Kind : uint8_t { KEY, MOTION, BUTTON, WHEEL } kind;
    BiosKey k;
    int flags;
    int col, row, mx, my;
    bool left;
  };
  std::deque<Event> events_;
  bool button_changed_ = false;
};

}  // namespace kv
