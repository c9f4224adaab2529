/*
 * Edits one line of text in place on the screen and wraps that editor as a dialog control.
 * run_input decides whether a click or hot letter is meant for its field, hands the buffer to
 * edit_line and turns the key that ended the edit into a CTRL_ code. Changes go straight into the
 * caller's buffer; Esc or a close request puts back the copy taken at entry. Keys come through
 * next_key, so menus and hot keys can use them first.
 */
#include <cstring>

#include "platform/bios.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

namespace {

int length_of(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

bool printable(KeyCode k) { return k >= 32 && k <= 126; }

// The key at the head of the type-ahead buffer, left there; 0 for none.
KeyCode peek_key() {
  uint16_t head = bios_word(BDA_KBD_HEAD);
  if (head == bios_word(BDA_KBD_TAIL)) return 0;
  uint8_t ch = bios_byte(head), scan = bios_byte(static_cast<uint16_t>(head + 1));
  // Same decoding as read_key, so the key judged here is the one read later: scan code 72 gives
  // 200, KEY_UP, which is not printable.
  return (ch == 0 || ch == 0xE0) ? static_cast<KeyCode>(scan + 128) : ch;
}

void show_field(int x, int y, const char* text, uint8_t max_length, uint8_t colour) {
  fill_rect(x, y, max_length, 1, ' ', colour);
  put_string(x, y, text, colour);
}

int alt_letter_index(KeyCode k) {
  for (int i = 0; i < 26; ++i)
    if (ALT_LETTER_CODES[i] == k) return i;
  return -1;
}

}  // namespace

// Returns the key that ended the edit, 'A'..'Z' for an Alt letter, or 255 for a press outside the
// field. The buffer needs max_length + 1 bytes. A cursor of -1 shows the text as selected; one
// past the text means its end.
KeyCode edit_line(int x, int y, char* buffer, uint8_t max_length, uint8_t colour, uint8_t selected_colour,
                  int cursor) {
  char original[256];
  std::strncpy(original, buffer, sizeof original - 1);
  original[sizeof original - 1] = 0;
  int len = length_of(buffer);
  int p = (cursor < 0 || cursor > len) ? len : cursor;
  bool insert = true;

  if (cursor == -1) {
    fill_rect(x, y, max_length, 1, ' ', colour);
    put_string(x, y, buffer, selected_colour);
    wait_for_input();
    // A typed character replaces the whole text. The key stays where it is
    // in the buffer, so the loop below reads it next, in its turn.
    if (!ui_windows.close_requested && !ui_mouse.left_down && printable(peek_key())) {
      buffer[0] = 0;
      len = p = 0;
      fill_rect(x, y, max_length, 1, ' ', colour);
    }
  }

  KeyCode ending = 0;
  for (;;) {
    if (insert)
      cursor_normal();
    else
      cursor_block();
    put_string(x, y, buffer, colour);
    cursor_to(x + p, y);
    wait_for_input();
    if (ui_windows.close_requested) {
      ending = KEY_ESC;
      break;
    }
    if (ui_mouse.left_down) {
      if (pointer_in_rect(x, y, max_length, 1) >= 0) {
        ui_mouse.left_down = false;  // a press on the field itself is taken and ignored
        continue;
      }
      // left_down stays set for whoever handles the click. Alt-8 also has code 255, but digits do
      // not end the edit, so the value is unambiguous.
      ending = 255;
      break;
    }
    KeyCode k = next_key();
    // The edits below leave len out of date, so it is measured again for each key. A 0, already
    // consumed by next_key, matches no branch and only leads to a redraw.
    len = length_of(buffer);
    if (printable(k)) {
      if (insert) {
        if (len < max_length) {
          std::memmove(buffer + p + 1, buffer + p, static_cast<size_t>(len - p + 1));
          buffer[p++] = static_cast<char>(k);
        }
      } else if (p < max_length) {
        // Overtyping at the end lengthens the text, so the terminator moves on first; p <
        // max_length keeps it inside the buffer.
        if (p == len) buffer[p + 1] = 0;
        buffer[p++] = static_cast<char>(k);
      }
    } else if (k == KEY_BACKSPACE) {
      if (p > 0) {
        // The redraw writes only the shortened text, so the last cell is blanked while len still
        // holds the old length.
        put_char(x + len - 1, y, ' ');
        std::memmove(buffer + p - 1, buffer + p, static_cast<size_t>(len - p + 1));
        --p;
      }
    } else if (k == KEY_DEL) {
      if (p < len) {
        put_char(x + len - 1, y, ' ');
        std::memmove(buffer + p, buffer + p + 1, static_cast<size_t>(len - p));
      }
    } else if (k == KEY_CTRL_Y) {
      buffer[0] = 0;
      fill_rect(x, y, max_length, 1, ' ', colour);
      p = 0;
    } else if (k == KEY_CTRL_U) {
      std::strcpy(buffer, original);  // it came from this buffer, so it fits
      fill_rect(x, y, max_length, 1, ' ', colour);
      p = length_of(buffer);
    } else if (k == KEY_LEFT) {
      if (p > 0) --p;
    } else if (k == KEY_RIGHT) {
      if (p < len) ++p;
    } else if (k == KEY_HOME) {
      p = 0;
    } else if (k == KEY_END) {
      p = len;
    } else if (k == KEY_INS) {
      insert = !insert;
    } else if (alt_letter_index(k) >= 0) {
      ending = static_cast<KeyCode>('A' + alt_letter_index(k));
      break;
    } else if (k == KEY_ENTER || k == KEY_ESC || k == KEY_TAB || k == KEY_SHIFT_TAB) {
      ending = k;
      break;
    }
  }
  cursor_hide();
  if (ending == KEY_ESC) std::strcpy(buffer, original);
  show_field(x, y, buffer, max_length, colour);
  return ending;
}

void draw_input(const InputLine& in) {
  draw_label(in.x, in.y, in.label, in.hot, false);
  fill_rect(in.field_x, in.field_y, in.max_length + 2, 1, ' ', ui_colours[COLOUR_INPUT]);
  put_string(in.field_x + 1, in.field_y, in.buffer, ui_colours[COLOUR_INPUT]);
}

uint8_t run_input(InputLine& in, uint8_t mode, KeyCode& key) {
  int cursor = -1;
  if (mode == RUN_CLICK) {
    const bool on_label = pointer_in_rect(in.x, in.y, length_of(in.label), 1) >= 0;
    const bool on_field = pointer_in_rect(in.field_x, in.field_y, in.max_length + 2, 1) >= 0;
    if (!on_label && !on_field) return CTRL_NOT_MINE;
    if (on_field) {
      int c = pointer_rel_col() - in.field_x - 1;
      int len = length_of(in.buffer);
      // Clamped because -1 would select the whole text: with field_x 10 and "abc", column 10 gives
      // 0, column 12 gives 1 and column 30 gives 3.
      cursor = c < 0 ? 0 : (c > len ? len : c);
    }
  } else if (mode == RUN_HOT_LETTER) {
    if (in.hot >= length_of(in.label) || upper(static_cast<uint8_t>(in.label[in.hot])) != key)
      return CTRL_NOT_MINE;
  }
  draw_label(in.x, in.y, in.label, in.hot, true);
  show_help_line(in.help_line);
  ui_help.help_topic = in.help_topic;
  // Otherwise a press on the label would still be down in edit_line and, being outside the field,
  // end the edit at once.
  ui_mouse.left_down = false;
  KeyCode k = edit_line(in.field_x + 1, in.field_y, in.buffer, in.max_length, ui_colours[COLOUR_INPUT],
                        ui_colours[COLOUR_INPUT_SELECTED], cursor);
  if (in.on_exit) in.on_exit(k);
  draw_label(in.x, in.y, in.label, in.hot, false);
  switch (k) {
    case KEY_TAB: return CTRL_NEXT;
    case KEY_ENTER: return CTRL_ACCEPT;
    case KEY_ESC: return CTRL_CANCEL;
    case KEY_SHIFT_TAB: return CTRL_PREV;
    case 255: return CTRL_CLICK;
    default: key = k; return CTRL_HOT_LETTER;
  }
}

}  // namespace kv
