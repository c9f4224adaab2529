#pragma once
// Keys: the 16-bit KeyCode read from the BIOS type-ahead buffer, and the
// toolkit's key reader next_key, which also serves the menu bar, the global
// hot keys, F1 help and the commands scheduled by mouse clicks.
//
// Every wait for input goes through platform_poll, which presents the
// screen, takes host input and sleeps a little while nothing happens.
#include <cstdint>
#include <initializer_list>

namespace kv {

// The character code (1..255, not 0xE0) for keys that type one, otherwise
// the BIOS scan code + 128.
using KeyCode = uint16_t;

constexpr KeyCode KEY_CTRL_B = 2, KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_CTRL_L = 12, KEY_ENTER = 13,
                  KEY_CTRL_N = 14, KEY_CTRL_P = 16, KEY_CTRL_T = 20, KEY_CTRL_U = 21,
                  KEY_CTRL_Y = 25, KEY_ESC = 27, KEY_SPACE = 32;
constexpr KeyCode KEY_CTRL_BREAK = 128, KEY_SHIFT_TAB = 143;
constexpr KeyCode KEY_F1 = 187, KEY_F2 = 188, KEY_F3 = 189, KEY_F4 = 190, KEY_F5 = 191,
                  KEY_F6 = 192, KEY_F7 = 193, KEY_F8 = 194, KEY_F9 = 195, KEY_F10 = 196;
constexpr KeyCode KEY_HOME = 199, KEY_UP = 200, KEY_PGUP = 201, KEY_LEFT = 203, KEY_RIGHT = 205,
                  KEY_END = 207, KEY_DOWN = 208, KEY_PGDN = 209, KEY_INS = 210, KEY_DEL = 211;
constexpr KeyCode KEY_SHIFT_F1 = 212, KEY_CTRL_F5 = 226, KEY_ALT_F1 = 232, KEY_ALT_F5 = 236;
constexpr KeyCode KEY_ALT_X = 173;

// Alt-A .. Alt-Z and Alt-0 .. Alt-9.
extern const KeyCode ALT_LETTER_CODES[26];
extern const KeyCode ALT_DIGIT_CODES[10];

using Command = void (*)();

struct HotKey {
  KeyCode key;
  Command command;
};
struct HotKeyTable {
  uint8_t count;
  const HotKey* keys;
};

// The idle hook's default: nothing.
void idle_nothing();

struct KeyState {
  Command pending_command = nullptr;
  Command idle_hook = idle_nothing;       // never null
  const HotKeyTable* hot_keys = nullptr;  // the program's table; none = empty
  // How many commands run below the desktop's own wait (0 = the desktop
  // waits). The window's close button is Esc for them, Alt-X at 0.
  int nesting = 0;
  // Set by return_to_desktop: Esc for every window still open.
  bool to_desktop = false;
  // Wheel steps of the latest poll (+ toward the user). The next poll drops
  // what no wait took, so a step never scrolls a list opened later.
  int wheel = 0;
  // True while nothing shows without input (see set_quiet_probe).
  bool (*quiet)() = nullptr;
};
extern KeyState ui_keys;
void reset_keyboard();
// Installs the program's hot-key table (none: no hot keys).
void set_hot_keys(const HotKeyTable* table);
// A replaced idle hook; none puts the empty one back. Returns the old one.
Command set_idle_hook(Command hook);
// An idle hook for the scope's lifetime; the one before it comes back at
// its end, also when a quit unwinds through it.
class IdleHookScope {
 public:
  explicit IdleHookScope(Command hook) : previous_(set_idle_hook(hook)) {}
  ~IdleHookScope() { set_idle_hook(previous_); }
  IdleHookScope(const IdleHookScope&) = delete;
  IdleHookScope& operator=(const IdleHookScope&) = delete;

 private:
  Command previous_;
};
// Tells the waits when the screen cannot change without input (nothing
// plays, no bar moves): they then sleep up to QUIET_WAIT_MS on the host's
// input instead of POLL_WAIT_MS, unless an idle hook is set or the button
// is held. Input ends either sleep at once.
void set_quiet_probe(bool (*probe)());

// Held while a command of the desktop runs (the toolkit holds it around the
// commands it runs itself; the main loop around its editing keys), so that
// the waits of that command see the close button as Esc.
class RunningCommand {
 public:
  RunningCommand() { ++ui_keys.nesting; }
  ~RunningCommand() { --ui_keys.nesting; }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
};

// Ends whatever is open, as Esc would, back to the desktop's own wait (a
// command that ends the program from inside a window that leaves the hot
// keys on, such as the go-to window).
void return_to_desktop();

// How long one wait for input sleeps at most when nothing happens.
constexpr int POLL_WAIT_MS = 10;
// The same while the quiet probe says nothing happens: a few wakes a second
// still catch whatever changes without input unforeseen.
constexpr int QUIET_WAIT_MS = 250;

// Waits for a key in the type-ahead buffer and takes it.
KeyCode read_key();
// A pending command or a waiting key. When there is neither it gives the
// host one poll (up to POLL_WAIT_MS) first, so loops on it never spin.
[[nodiscard]] bool key_available();
// Appends a key as if typed. A full buffer drops it.
void push_key(KeyCode key);
// Puts keys back in front of those waiting, in the order given, so they are
// read next: all of them, or none (false) when the buffer has no room.
[[nodiscard]] bool unread_keys(std::initializer_list<KeyCode> keys);
// The toolkit's key reader: 0 when the key (or a pending command) was
// consumed by the menus, a hot key or a command.
KeyCode next_key();
// What the menu loop reads its keys with: next_key without handing menu
// keys to a further menu loop.
KeyCode next_key_in_menu();
// The letter a control's hot letter is compared with.
uint8_t hot_letter_of_key(KeyCode key);

// Rows a list moves for one step of the wheel.
constexpr int WHEEL_LINES = 3;
// The wheel steps of the latest poll, taken (0 when there are none).
int take_wheel();
inline bool wheel_waiting() { return ui_keys.wheel != 0; }

// The control loops' wait: until a key, a left press or the close box (with
// wheel: or a wheel step, for the waits that use the wheel),
// calling idle_hook meanwhile. While the button is held it polls once and
// returns, so drags keep flowing.
void wait_for_input(bool wheel = false);

}  // namespace kv
