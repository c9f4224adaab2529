/*
 * Draws a scrolling list with a scroll bar and runs it as a dialog control while it has the focus.
 * The items stay with the caller, whose count_fn and text_fn are asked for them at each painting.
 * The position is kept in selected, top and window_row. run_list repaints what differs from what
 * it last showed, waits, turns keys, wheel steps and presses into moves or callbacks, and goes
 * round again. draw_list sets the position to the first item, while redraw_list keeps it.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/bios.h"
#include "ui/dialog.h"
#include "ui/glyphs.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

namespace {

uint16_t count_of(const ListBox& lb) { return lb.count_fn ? lb.count_fn() : 0; }

const char* text_of(const ListBox& lb, uint16_t i) {
  const char* t = lb.text_fn ? lb.text_fn(i) : nullptr;
  return t ? t : "";
}

// An item's text, cut where the row ends so it never runs over the frame.
void put_item_text(const ListBox& lb, int row, uint16_t i, uint8_t colour) {
  char line[256];
  // The text starts one cell inside the row, which leaves it width - 1 cells: a width of 20 takes
  // 19 characters.
  const int room = std::max(0, std::min<int>(lb.width - 1, sizeof line - 1));
  std::strncpy(line, text_of(lb, i), static_cast<size_t>(room));
  line[room] = 0;
  put_string(lb.x + 2, lb.y + 2 + row, line, colour);
}

void write_row(const ListBox& lb, int row, uint16_t n, uint8_t colour) {
  fill_rect(lb.x + 1, lb.y + 2 + row, lb.width, 1, ' ', colour);
  const uint16_t i = static_cast<uint16_t>(lb.top + row);
  if (i < n) put_item_text(lb, row, i, colour);
}

void paint_bar(const ListBox& lb, int row, uint8_t colour) {
  if (row >= 0 && row < lb.height) paint_rect(lb.x + 1, lb.y + 2 + row, lb.width, 1, colour);
}

void draw_thumb_at(int x, int y, int length, int t) {
  static const char track[] = {static_cast<char>(CHAR_FULL_BLOCK), static_cast<char>(CHAR_FULL_BLOCK), 0};
  static const char thumb[] = {' ', static_cast<char>(GLYPH_SCROLL_THUMB), 0};
  t = std::clamp(t, 0, std::max(0, length - 1));
  for (int r = 0; r < length; ++r) put_string(x, y + r, r == t ? thumb : track, ui_colours[COLOUR_CLOSE_BOX]);
}

void list_thumb(const ListBox& lb, uint16_t n) {
  scroll_thumb(lb.x + lb.width + 2, lb.y + 2, lb.height, lb.selected, n);
}

bool is_alt_key(KeyCode k) {
  for (KeyCode a : ALT_LETTER_CODES)
    if (a == k) return true;
  for (KeyCode a : ALT_DIGIT_CODES)
    if (a == k) return true;
  return false;
}

// The movement keys; false for any other key.
bool move_in_list(ListBox& lb, KeyCode k, uint16_t n) {
  // Signed copies let a step go below 0 without wrapping. A page is height - 1 rows, so one row of
  // the old page stays in view.
  const int height = lb.height;
  const int page = height - 1;
  int sel = lb.selected, row = lb.window_row, top = lb.top;
  const int count = n;
  switch (k) {
    case KEY_HOME: top = sel = row = 0; break;
    case KEY_UP:
      if (sel > 0) {
        if (row == 0)
          --top;
        else
          --row;
        --sel;
      }
      break;
    case KEY_DOWN:
      if (sel + 1 < count) {
        ++sel;
        if (row == height - 1)
          ++top;
        else
          ++row;
      }
      break;
    case KEY_PGUP:
      if (count <= page) {
        sel = row = 0;
      } else if (top < 2 * page) {
        // Less than two pages from the start, the window goes straight to the first item: at
        // height 10 a top of 17 jumps to 0, while 18 moves to 9.
        if (top > 0) {
          top = 0;
          sel = row;  // the bar keeps its screen row
        } else {
          sel = row = 0;
        }
      } else {
        top -= page;
        sel -= page;
      }
      break;
    case KEY_PGDN:
      if (count <= page) {
        sel = row = count - 1;
      } else if (top + 2 * page < count) {
        top += page;
        sel += page;
      } else {
        // The last page stops with the final item on the bottom row. At height 10 with 30 items,
        // top goes 0, 9, 18, 20; only a further press takes the bar to item 29.
        const int last = count - height;
        if (top == last) {
          sel = count - 1;
          row = page;
        } else {
          top = last;
          sel = last + row;
        }
      }
      break;
    case KEY_END:
      if (count > height - 1) {
        top = count - height;
        sel = count - 1;
        row = height - 1;
      } else {
        sel = row = count - 1;
      }
      break;
    default: return false;
  }
  if (count > 0) {
    lb.selected = static_cast<uint16_t>(std::clamp(sel, 0, count - 1));
    lb.window_row = static_cast<uint16_t>(std::clamp(row, 0, std::max(0, height - 1)));
    lb.top = static_cast<uint16_t>(std::max(0, top));
  }
  return true;
}

}  // namespace

void scroll_thumb(int x, int y, int length, int position, int count) {
  int t;
  // Scaling alone would give the last item t = length, one row too far. In between, length 10, 21
  // items and position 10 give 10 / 20 * 10 = 5.
  if (position + 1 == count)
    t = length - 1;
  else if (count <= 1)
    t = 0;
  else
    t = static_cast<int>(static_cast<double>(length) / (count - 1) * position);
  draw_thumb_at(x, y, length, t);
}

void draw_list(ListBox& lb) {
  draw_label(lb.x, lb.y, lb.label, lb.hot, false);
  // open_window gets the origin added here, while the other drawing calls take the list's own
  // coordinates.
  const int ox = ui_screen.relative_coords ? ui_screen.origin_x : 0;
  const int oy = ui_screen.relative_coords ? ui_screen.origin_y : 0;
  open_window(lb.x + ox, lb.y + 1 + oy, lb.width, lb.height, nullptr, ui_colours[COLOUR_CLOSE_BOX],
              ui_colours[COLOUR_LIST_FRAME], ui_colours[COLOUR_LIST_FRAME], ui_colours[COLOUR_LIST],
              WINDOW_DRAW_ONLY | WINDOW_SCROLL_BAR, nullptr);
  lb.selected = lb.window_row = lb.top = 0;
  const uint16_t n = count_of(lb);
  for (int i = 0; i < lb.height && i < n; ++i) put_item_text(lb, i, static_cast<uint16_t>(i), ui_colours[COLOUR_LIST]);
  if (n > 0) paint_bar(lb, 0, ui_colours[COLOUR_LIST_CURRENT]);
}

void redraw_list(ListBox& lb, bool focused) {
  const uint16_t n = count_of(lb);
  list_thumb(lb, n);
  for (int r = 0; r < lb.height; ++r) write_row(lb, r, n, ui_colours[COLOUR_LIST]);
  if (n > 0) paint_bar(lb, lb.window_row, ui_colours[focused ? COLOUR_LIST_CURRENT_FOCUSED : COLOUR_LIST_CURRENT]);
}

// Returns CTRL_NOT_MINE before changing anything when the click or letter belongs elsewhere. key
// is read in hot-letter mode, where it must be a capital, and written only when an Alt key ends
// the list.
uint8_t run_list(ListBox& lb, uint8_t mode, KeyCode& key) {
  uint16_t n = count_of(lb);
  const int sx = lb.x + lb.width + 2;  // the scroll bar's columns
  // The press that brought the focus here is taken on the first pass even
  // when the button is already up again: a quick click or a tap is released
  // before this loop first looks at the button.
  bool press_waiting = false;
  if (mode == RUN_CLICK) {
    const bool on_label = pointer_in_rect(lb.x, lb.y, lb.width + 2, 1) >= 0;
    const int r = pointer_in_rect(lb.x + 1, lb.y + 2, lb.width, lb.height);
    const bool on_item = r >= 0 && lb.top + r < n;
    const bool on_bar = pointer_in_rect(sx, lb.y + 1, 2, lb.height + 2) >= 0;
    if (!on_label && !on_item && !on_bar) return CTRL_NOT_MINE;
    // A press on the label only gives the focus; one on an item or the scroll bar is kept for the
    // loop to act on.
    if (on_label) ui_mouse.left_down = false;
    press_waiting = !on_label;
  } else if (mode == RUN_HOT_LETTER) {
    const int len = lb.label ? static_cast<int>(std::strlen(lb.label)) : 0;
    uint8_t c = lb.hot < len ? static_cast<uint8_t>(lb.label[lb.hot]) : 0;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (!c || c != key) return CTRL_NOT_MINE;
  }

  draw_label(lb.x, lb.y, lb.label, lb.hot, true);
  show_help_line(lb.help_line);
  ui_help.help_topic = lb.help_topic;

  // Starting equal to the selection keeps on_change from being called until the selection really
  // moves.
  uint16_t reported = lb.selected;
  int shown_top = lb.top;
  int shown_row = -1;  // the bar is repainted in the focused colour at once
  bool held = false, thumb_drag = false;
  int thumb_row = 0;
  uint32_t last_step = 0;
  uint8_t result = CTRL_NEXT;

  // Callbacks may change the items, so the count is read again. 1 starts over at the first item
  // with all rows redrawn, 0 stays, 2 accepts, and other values leave with CTRL_NEXT.
  auto after_callback = [&](uint8_t r) -> int {  // -1 go on, else the control's result
    n = count_of(lb);
    if (r == 1) {
      lb.top = lb.selected = lb.window_row = 0;
      shown_top = -1;
      shown_row = -1;
      return -1;
    }
    if (r == 0) return -1;
    return r == 2 ? CTRL_ACCEPT : CTRL_NEXT;
  };

  for (;;) {
    if (lb.selected != reported) {
      reported = lb.selected;
      if (lb.on_change) {
        lb.on_change(lb.selected);
        n = count_of(lb);
      }
      if (n > 0) list_thumb(lb, n);
    }
    // Scrolling at an edge changes top but not window_row, so the bar's colour has to be set here
    // as well.
    if (lb.top != shown_top) {
      for (int r = 0; r < lb.height; ++r)
        write_row(lb, r, n, ui_colours[lb.top + r == lb.selected ? COLOUR_LIST_CURRENT_FOCUSED : COLOUR_LIST]);
      shown_top = lb.top;
    }
    if (lb.window_row != shown_row && n > 0) {
      paint_bar(lb, shown_row, ui_colours[COLOUR_LIST]);
      paint_bar(lb, lb.window_row, ui_colours[COLOUR_LIST_CURRENT_FOCUSED]);
      shown_row = lb.window_row;
    }

    if (!press_waiting) wait_for_input(true);
    if (ui_windows.close_requested) {
      result = CTRL_CANCEL;
      break;
    }
    // The wheel over the list or its scroll bar moves the bar as the
    // arrow keys do; over anything else it does nothing.
    if (wheel_waiting() && !press_waiting && !ui_mouse.left_down && !held &&
        pointer_in_rect(lb.x + 1, lb.y + 1, lb.width + 3, lb.height + 2) >= 0) {
      // One step is worth three arrow moves, so w = 2 goes down up to six items; on_change then
      // runs once, on the next pass.
      const int w = take_wheel();
      for (int i = 0; n > 0 && i < std::abs(w) * WHEEL_LINES; ++i) move_in_list(lb, w < 0 ? KEY_UP : KEY_DOWN, n);
      continue;
    }

    KeyCode k = 0;
    bool mouse_pass = false;
    const bool down = ui_mouse.left_down || press_waiting;
    press_waiting = false;
    if (down) {
      mouse_pass = true;
      const bool new_press = !held;
      held = true;
      const int pc = pointer_rel_col(), pr = pointer_rel_row();
      const bool bar_cols = pc == sx || pc == sx + 1;
      const int item_row = pr - lb.y - 2;
      const uint32_t now = ui_clock();
      // The arrows act on the first pass of a press, then at most once per SCROLL_REPEAT_MS while
      // it is held. The unsigned difference survives a wrap of the clock.
      const bool step = new_press || now - last_step >= SCROLL_REPEAT_MS;
      if (n > 0 && bar_cols && pr == lb.y + 1) {
        if (step) {
          last_step = now;
          if (lb.selected > 0) k = KEY_UP;
        }
      } else if (n > 0 && bar_cols && pr == lb.y + lb.height + 2) {
        if (step) {
          last_step = now;
          if (lb.selected + 1 < n) k = KEY_DOWN;
        }
      } else if (n > 0 && bar_cols && item_row >= 0 && item_row < lb.height) {
        // Dragging moves only the thumb; the selection follows on release.
        thumb_drag = true;
        thumb_row = item_row;
        draw_thumb_at(sx, lb.y + 2, lb.height, thumb_row);
      } else if (pc >= lb.x + 1 && pc <= lb.x + lb.width && item_row >= 0 && item_row < lb.height &&
                 lb.top + item_row < n) {
        // A fresh press on the current item counts as Enter. new_press keeps a drag, or the rest
        // of the press that selected the item, from doing the same.
        if (new_press && lb.top + item_row == lb.selected) {
          k = KEY_ENTER;
        } else {
          lb.selected = static_cast<uint16_t>(lb.top + item_row);
          lb.window_row = static_cast<uint16_t>(item_row);
        }
      } else if (new_press) {
        // left_down is not cleared, so the caller can still offer the press to another control.
        result = CTRL_CLICK;
        break;
      }  // a drag that began in the list and left it is ignored
    }
    if (held && !ui_mouse.left_down) {  // released, perhaps in the pass that took the press
      mouse_pass = true;
      held = false;
      if (thumb_drag) {
        thumb_drag = false;
        // Spreads the items over the rows: with 100 items and height 11 each row is worth 10, so
        // row 5 selects item 50 and row 10 gives 100, cut to 99. The chosen item becomes the top
        // row.
        const double per_row = lb.height > 1 ? static_cast<double>(n) / (lb.height - 1) : n;
        const int sel = std::min<int>(n - 1, static_cast<int>(thumb_row * per_row));
        lb.selected = lb.top = static_cast<uint16_t>(std::max(0, sel));
        lb.window_row = 0;
        shown_top = -1;
        shown_row = -1;
        // The drag left the thumb at the pointer's row; this puts it in its proper place even if
        // the selection is unchanged.
        list_thumb(lb, n);
      }
    }
    if (!mouse_pass) {
      // The wait can also end with the button already released again and
      // nothing else to read: that must not turn into a wait for a key.
      if (!ui_keys.pending_command && !bios_key_waiting()) continue;
      k = next_key();
      if (k == 0) continue;
    }

    // Tested before the empty-list case, so an Alt letter can leave an empty list too.
    if (k && is_alt_key(k)) {
      key = hot_letter_of_key(k);
      result = CTRL_HOT_LETTER;
      break;
    }
    if (n == 0) {  // an empty list only lets the focus go
      if (k == KEY_TAB || k == KEY_ESC || k == KEY_SHIFT_TAB) {
        result = k == KEY_TAB ? CTRL_NEXT : (k == KEY_ESC ? CTRL_CANCEL : CTRL_PREV);
        break;
      }
      continue;
    }
    // Movement keys end here and do not reach on_key; the next pass reports a new selection
    // through on_change.
    if (k && move_in_list(lb, k, n)) continue;
    int ended = -1;
    if (k == KEY_ENTER) {
      if (lb.on_enter) ended = after_callback(lb.on_enter(lb.selected));
    } else if (k || mouse_pass) {
      // A mouse pass without a key arrives as 0, and again on each further pass while the button
      // is held.
      if (lb.on_key) ended = after_callback(lb.on_key(lb.selected, static_cast<uint8_t>(k)));
    }
    // Accept outranks the leaving keys, but they outrank the other results: Esc still cancels when
    // on_key returns 3.
    if (ended == CTRL_ACCEPT) {
      result = CTRL_ACCEPT;
      break;
    }
    if (k == KEY_ESC || k == KEY_SHIFT_TAB || k == KEY_TAB) {
      result = k == KEY_ESC ? CTRL_CANCEL : (k == KEY_SHIFT_TAB ? CTRL_PREV : CTRL_NEXT);
      break;
    }
    if (ended >= 0) {
      result = static_cast<uint8_t>(ended);
      break;
    }
  }

  draw_label(lb.x, lb.y, lb.label, lb.hot, false);
  if (n > 0) paint_bar(lb, lb.window_row, ui_colours[COLOUR_LIST_CURRENT]);
  return result;
}

}  // namespace kv
