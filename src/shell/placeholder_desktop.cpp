/*
 * Paints a framed window straight into text video memory, then takes keys from the BIOS keyboard
 * buffer until Alt-X or a quit request ends the wait.
 */
#include "shell/placeholder_desktop.h"

#include <cstring>

#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/video.h"

namespace kv {

namespace {
// A cell is two bytes, character then attribute; x and y must lie on the screen.
void put(int x, int y, uint8_t ch, uint8_t attr) {
  uint8_t* t = video().text.data() + (y * TEXT_COLS + x) * 2;
  t[0] = ch;
  t[1] = attr;
}
void put_text(int x, int y, const char* s, uint8_t attr) {
  for (; *s; ++s, ++x) put(x, y, static_cast<uint8_t>(*s), attr);
}
}  // namespace

void run_placeholder_desktop() {
  for (int y = 0; y < TEXT_ROWS; ++y)
    for (int x = 0; x < TEXT_COLS; ++x) put(x, y, 0xB1, 0x17);
  for (int x = 0; x < TEXT_COLS; ++x) {
    put(x, 0, ' ', 0x70);
    put(x, 24, ' ', 0x70);
  }
  put_text(1, 0, "Korvelin", 0x70);
  put_text(1, 24, "Alt-X Exit", 0x70);
  for (int x = 20; x < 60; ++x) {
    put(x, 9, 0xCD, 0x1F);
    put(x, 15, 0xCD, 0x1F);
  }
  for (int y = 10; y < 15; ++y) {
    put(19, y, 0xBA, 0x1F);
    put(60, y, 0xBA, 0x1F);
    for (int x = 20; x < 60; ++x) put(x, y, ' ', 0x1F);
  }
  put(19, 9, 0xC9, 0x1F);
  put(60, 9, 0xBB, 0x1F);
  put(19, 15, 0xC8, 0x1F);
  put(60, 15, 0xBC, 0x1F);
  put_text(26, 12, "Korvelin - desktop to come", 0x1E);

  while (!platform_quit_requested()) {
    platform_poll(50);
    while (bios_key_waiting()) {
      uint16_t head = bios_word(BDA_KBD_HEAD);
      uint8_t ch = bios_byte(head), scan = bios_byte(static_cast<uint16_t>(head + 1));
      head = static_cast<uint16_t>(head + 2);
      // The buffer is a ring of two-byte entries, so the head wraps to the start. It is stored
      // before the key is tested, which consumes other keys too.
      if (head >= bios_word(BDA_KBD_END)) head = bios_word(BDA_KBD_START);
      set_bios_word(BDA_KBD_HEAD, head);
      // Character 0 marks an extended key, told apart by its scan code.
      if (ch == 0 && scan == 0x2D) return;  // Alt-X
    }
  }
}

}  // namespace kv
