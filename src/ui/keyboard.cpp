#include "ui/keyboard.h"

#include "platform/bios.h"
#include "platform/drops.h"
#include "platform/frontend.h"
#include "platform/mouse.h"
#include "platform/program_state.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/window.h"

namespace kv {

const KeyCode ALT_LETTER_CODES[26] = {158, 176, 174, 160, 146, 161, 162, 163, 151,
                                      164, 165, 166, 178, 177, 152, 153, 144, 147,
                                      159, 148, 150, 175, 145, 173, 149, 172};
const KeyCode ALT_DIGIT_CODES[10] = {257, 248, 249, 250, 251, 252, 253, 254, 255, 256};

KeyState ui_keys;

void idle_nothing() {}

void reset_keyboard() { reset_record(ui_keys); }

namespace {
const ProgramStateRecord ui_keys_record{"ui keyboard", StateLayer::CORE, reset_keyboard};
}  // namespace

void return_to_desktop() { ui_keys.to_desktop = true; }

void set_hot_keys(const HotKeyTable* table) { ui_keys.hot_keys = table; }

void set_quiet_probe(bool (*probe)()) { ui_keys.quiet = probe; }

Command set_idle_hook(Command hook) {
  Command old = ui_keys.idle_hook;
  ui_keys.idle_hook = hook ? hook : idle_nothing;
  return old;
}

namespace {

bool buffer_empty() { return bios_word(BDA_KBD_HEAD) == bios_word(BDA_KBD_TAIL); }

uint16_t advance(uint16_t p) {
  p = static_cast<uint16_t>(p + 2);
  if (p >= bios_word(BDA_KBD_END)) p = bios_word(BDA_KBD_START);
  return p;
}

bool is_menu_key(KeyCode k) {
  switch (k) {
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_UP:
    case KEY_DOWN:
    case KEY_ENTER:
    case KEY_ESC:
    case KEY_HOME:
    case KEY_END: return true;
    default: return false;
  }
}

// One poll of the host for every wait of the toolkit. A quit request
// unwinds from inside platform_poll; the window's close button is answered
// here: Esc for each window that waits, until the desktop's own wait takes
// it as Alt-X.
void poll_input() {
  ui_keys.wheel = 0;
  // A held button may be a drag that scrolls by time, and an idle hook
  // draws without input (the info page's row marker runs even while
  // stopped): short waits then.
  const bool quiet = ui_keys.quiet && ui_keys.idle_hook == idle_nothing && !ui_mouse.left_down && !mouse().left &&
                     ui_keys.quiet();
  platform_poll(quiet ? QUIET_WAIT_MS : POLL_WAIT_MS);
  ui_keys.wheel = mouse_take_wheel();
  // Files dropped while a window of a command is open do nothing; the
  // desktop's own wait takes them. The drop being loaded is no such file:
  // its sender hears once the load, questions included, is over.
  if (ui_keys.nesting > 0) platform_forget_waiting_drops();
  if (!buffer_empty()) return;
  if (ui_keys.nesting > 0) {
    if (ui_keys.to_desktop || platform_close_requested()) push_key(KEY_ESC);
    return;
  }
  ui_keys.to_desktop = false;
  if (platform_take_close()) push_key(KEY_ALT_X);
}

}  // namespace

KeyCode read_key() {
  while (buffer_empty()) poll_input();
  uint16_t head = bios_word(BDA_KBD_HEAD);
  uint8_t ch = bios_byte(head);
  uint8_t scan = bios_byte(static_cast<uint16_t>(head + 1));
  set_bios_word(BDA_KBD_HEAD, advance(head));
  return (ch == 0 || ch == 0xE0) ? static_cast<KeyCode>(scan + 128) : ch;
}

bool key_available() {
  if (ui_keys.pending_command || !buffer_empty()) return true;
  poll_input();
  return ui_keys.pending_command || !buffer_empty();
}

void push_key(KeyCode key) {
  uint16_t tail = bios_word(BDA_KBD_TAIL);
  uint16_t next = advance(tail);
  if (next == bios_word(BDA_KBD_HEAD)) return;  // full: a wrapped tail would empty the buffer
  if (key <= 128) {
    set_bios_byte(tail, static_cast<uint8_t>(key));
    set_bios_byte(static_cast<uint16_t>(tail + 1), 1);
  } else {
    set_bios_byte(tail, 0);
    set_bios_byte(static_cast<uint16_t>(tail + 1), static_cast<uint8_t>(key - 128));
  }
  set_bios_word(BDA_KBD_TAIL, next);
}

bool unread_keys(std::initializer_list<KeyCode> keys) {
  const uint16_t start = bios_word(BDA_KBD_START), end = bios_word(BDA_KBD_END);
  const int slots = (end - start) / 2;
  int waiting = 0;
  for (uint16_t p = bios_word(BDA_KBD_HEAD); p != bios_word(BDA_KBD_TAIL); p = advance(p)) ++waiting;
  // One slot always stays empty: head == tail means an empty buffer.
  if (waiting + static_cast<int>(keys.size()) > slots - 1) return false;
  for (auto k = keys.end(); k != keys.begin();) {
    --k;
    uint16_t head = bios_word(BDA_KBD_HEAD);
    head = static_cast<uint16_t>(head <= start ? end - 2 : head - 2);
    if (*k <= 128) {
      set_bios_byte(head, static_cast<uint8_t>(*k));
      set_bios_byte(static_cast<uint16_t>(head + 1), 1);
    } else {
      set_bios_byte(head, 0);
      set_bios_byte(static_cast<uint16_t>(head + 1), static_cast<uint8_t>(*k - 128));
    }
    set_bios_word(BDA_KBD_HEAD, head);
  }
  return true;
}

uint8_t hot_letter_of_key(KeyCode key) {
  uint8_t k = static_cast<uint8_t>(key);
  if (k >= 'a' && k <= 'z') k = static_cast<uint8_t>(k - 'a' + 'A');
  for (int i = 0; i < 26; ++i)
    if (ALT_LETTER_CODES[i] == k) return static_cast<uint8_t>('A' + i);
  for (int i = 0; i < 10; ++i)
    if (ALT_DIGIT_CODES[i] == k) return static_cast<uint8_t>('0' + i);
  return k;
}

int take_wheel() {
  const int w = ui_keys.wheel;
  ui_keys.wheel = 0;
  return w;
}

void wait_for_input(bool wheel) {
  if (ui_windows.close_requested || ui_keys.pending_command || !buffer_empty()) return;
  if (ui_mouse.left_down) {
    platform_poll(POLL_WAIT_MS);
    return;
  }
  while (!key_available() && !ui_mouse.left_down && !ui_windows.close_requested && !(wheel && wheel_waiting()))
    ui_keys.idle_hook();
}

namespace {

// in_menu: the menu loop reads its keys here. Handing it the menu keys again
// would nest one more menu loop for every key pressed.
KeyCode dispatch(bool in_menu) {
  for (;;) {
    if (Command c = ui_keys.pending_command) {
      ui_keys.pending_command = nullptr;
      RunningCommand running;
      run_command(c);
      return 0;
    }
    if (key_available()) {
      if (ui_keys.pending_command) continue;
      break;
    }
    ui_keys.idle_hook();
  }
  const KeyCode key = read_key();
  const bool region_pressed = ui_status.status_pressed != -1;
  const bool active = ui_menu.menu_current != -1;
  const bool menus = ui_windows.menus_enabled;
  const MenuBar* bar = ui_menu.menu_bar;

  RunningCommand running;  // whatever runs from here on is below the desktop
  if (key == KEY_F10 && menus && bar && !active && !region_pressed) {
    activate_menu_bar();
    return 0;
  }
  if (!in_menu && menus && ui_menu.menu_keys && active && is_menu_key(key)) {
    run_menu(key, -1, false);
    return 0;
  }
  if (key > 128 && menus && bar && !active && !region_pressed) {
    for (int i = 0; i < bar->count; ++i) {
      if (bar->titles[i].key == key) {
        ui_menu.menu_saved_topic = ui_help.help_topic;
        run_menu(0, i, true);
        return 0;
      }
    }
  }
  if (menus && !region_pressed && ui_keys.hot_keys) {
    const HotKeyTable& t = *ui_keys.hot_keys;
    for (int i = 0; i < t.count; ++i) {
      if (t.keys[i].key == key && t.keys[i].command) {
        if (ui_menu.menu_current != -1) end_menu();
        run_command(t.keys[i].command);
        return 0;
      }
    }
  }
  if (key == KEY_F1 && ui_menu.menu_keys && !region_pressed && !ui_help.help_open) show_help();
  return key;
}

}  // namespace

KeyCode next_key() { return dispatch(false); }
KeyCode next_key_in_menu() { return dispatch(true); }

}  // namespace kv
