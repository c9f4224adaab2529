#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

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

namespace {

// What one pass of a list's loop got.
struct ListEvent {
  enum Kind : uint8_t {
    NOTHING,     // the wait ended with nothing to read
    CLOSE,       // the window's close button
    WHEEL,       // the wheel over the list or its scroll bar
    POINTER,     // the button pressed, held or let go on the list
    CLICK_AWAY,  // a press outside the list
    KEY,
  } kind = NOTHING;
  KeyCode key = 0;  // also what a press on an arrow or on the bar stands for
};

// A list with the focus, one event a pass: what it shows, what the button
// held on it is doing, and what each event does to it.
class ListRun {
 public:
  ListRun(ListBox& lb, uint16_t n, bool press_waiting, KeyCode& hot_letter)
      : lb_(lb), hot_letter_(hot_letter), n_(n), press_waiting_(press_waiting),
        reported_(lb.selected), shown_top_(lb.top) {}

  // Brings the screen up to the selection (and tells on_change of a move).
  void show() {
    if (lb_.selected != reported_) {
      reported_ = lb_.selected;
      if (lb_.on_change) {
        lb_.on_change(lb_.selected);
        n_ = count_of(lb_);
      }
      if (n_ > 0) list_thumb(lb_, n_);
    }
    if (lb_.top != shown_top_) {
      for (int r = 0; r < lb_.height; ++r)
        write_row(lb_, r, n_, ui_colours[lb_.top + r == lb_.selected ? COLOUR_LIST_CURRENT_FOCUSED : COLOUR_LIST]);
      shown_top_ = lb_.top;
    }
    if (lb_.window_row != shown_row_ && n_ > 0) {
      paint_bar(lb_, shown_row_, ui_colours[COLOUR_LIST]);
      paint_bar(lb_, lb_.window_row, ui_colours[COLOUR_LIST_CURRENT_FOCUSED]);
      shown_row_ = lb_.window_row;
    }
  }

  ListEvent next_event() {
    // The press that brought the focus here is taken on the first pass even
    // when the button is already up again: a quick click or a tap is
    // released before this loop first looks at the button.
    if (!press_waiting_) wait_for_input(true);
    if (ui_windows.close_requested) return {ListEvent::CLOSE};
    if (wheel_waiting() && !press_waiting_ && !ui_mouse.left_down && hold_ == Hold::NONE &&
        pointer_in_rect(lb_.x + 1, lb_.y + 1, lb_.width + 3, lb_.height + 2) >= 0)
      return {ListEvent::WHEEL};
    ListEvent e;
    const bool down = ui_mouse.left_down || press_waiting_;
    press_waiting_ = false;
    if (down) {
      e.kind = ListEvent::POINTER;
      if (!pointer_down(&e.key)) return {ListEvent::CLICK_AWAY};
    }
    if (hold_ != Hold::NONE && !ui_mouse.left_down) {  // released, perhaps in the pass that took the press
      e.kind = ListEvent::POINTER;
      let_go();
    }
    if (e.kind == ListEvent::POINTER) return e;
    // The wait can also end with the button already released again and
    // nothing else to read: that must not turn into a wait for a key.
    if (!ui_keys.pending_command && !bios_key_waiting()) return {};
    e.key = next_key();
    if (e.key) e.kind = ListEvent::KEY;
    return e;
  }

  // The control's result when the event ends the list's turn.
  std::optional<uint8_t> handle(const ListEvent& e) {
    switch (e.kind) {
      case ListEvent::NOTHING: return std::nullopt;
      case ListEvent::CLOSE: return CTRL_CANCEL;
      case ListEvent::CLICK_AWAY: return CTRL_CLICK;
      case ListEvent::WHEEL: {
        // The wheel moves the bar as the arrow keys do.
        const int w = take_wheel();
        for (int i = 0; n_ > 0 && i < std::abs(w) * WHEEL_LINES; ++i) move_in_list(lb_, w < 0 ? KEY_UP : KEY_DOWN, n_);
        return std::nullopt;
      }
      case ListEvent::POINTER:
      case ListEvent::KEY: return take_key(e.key, e.kind == ListEvent::POINTER);
    }
    return std::nullopt;
  }

  void end() {
    draw_label(lb_.x, lb_.y, lb_.label, lb_.hot, false);
    if (n_ > 0) paint_bar(lb_, lb_.window_row, ui_colours[COLOUR_LIST_CURRENT]);
  }

 private:
  enum class Hold : uint8_t { NONE, BUTTON, THUMB };  // the thumb: dragged until let go

  // The button down on a pass: *key is set for a press that stands for a
  // key; false for a new press outside the list.
  bool pointer_down(KeyCode* key) {
    const bool new_press = hold_ == Hold::NONE;
    if (new_press) hold_ = Hold::BUTTON;
    const int sx = lb_.x + lb_.width + 2;  // the scroll bar's columns
    const int pc = pointer_rel_col(), pr = pointer_rel_row();
    const bool bar_cols = pc == sx || pc == sx + 1;
    const int item_row = pr - lb_.y - 2;
    const uint32_t now = ui_clock();
    const bool step = new_press || now - last_step_ >= SCROLL_REPEAT_MS;
    if (n_ > 0 && bar_cols && pr == lb_.y + 1) {
      if (step) {
        last_step_ = now;
        if (lb_.selected > 0) *key = KEY_UP;
      }
    } else if (n_ > 0 && bar_cols && pr == lb_.y + lb_.height + 2) {
      if (step) {
        last_step_ = now;
        if (lb_.selected + 1 < n_) *key = KEY_DOWN;
      }
    } else if (n_ > 0 && bar_cols && item_row >= 0 && item_row < lb_.height) {
      hold_ = Hold::THUMB;
      thumb_row_ = item_row;
      draw_thumb_at(sx, lb_.y + 2, lb_.height, thumb_row_);
    } else if (pc >= lb_.x + 1 && pc <= lb_.x + lb_.width && item_row >= 0 && item_row < lb_.height &&
               lb_.top + item_row < n_) {
      if (new_press && lb_.top + item_row == lb_.selected) {
        *key = KEY_ENTER;
      } else {
        lb_.selected = static_cast<uint16_t>(lb_.top + item_row);
        lb_.window_row = static_cast<uint16_t>(item_row);
      }
    } else if (new_press) {
      return false;
    }  // a drag that began in the list and left it is ignored
    return true;
  }

  // The button let go: a dragged thumb puts the selection where it was let go.
  void let_go() {
    const bool thumb = hold_ == Hold::THUMB;
    hold_ = Hold::NONE;
    if (!thumb) return;
    const double per_row = lb_.height > 1 ? static_cast<double>(n_) / (lb_.height - 1) : n_;
    const int sel = std::min<int>(n_ - 1, static_cast<int>(thumb_row_ * per_row));
    lb_.selected = lb_.top = static_cast<uint16_t>(std::max(0, sel));
    lb_.window_row = 0;
    shown_top_ = -1;
    shown_row_ = -1;
    list_thumb(lb_, n_);
  }

  // A callback's answer: -1 go on, else the control's result.
  int after_callback(ListAnswer r) {
    n_ = count_of(lb_);
    switch (r) {
      case ListAnswer::TO_TOP:
        lb_.top = lb_.selected = lb_.window_row = 0;
        shown_top_ = -1;
        shown_row_ = -1;
        return -1;
      case ListAnswer::STAY: return -1;
      case ListAnswer::ACCEPT: return CTRL_ACCEPT;
      case ListAnswer::NEXT: break;
    }
    return CTRL_NEXT;
  }

  // A key, or what a pass of the pointer stands for (k 0: the list's own
  // key handler still hears of it).
  std::optional<uint8_t> take_key(KeyCode k, bool mouse_pass) {
    if (k && is_alt_key(k)) {
      hot_letter_ = hot_letter_of_key(k);
      return CTRL_HOT_LETTER;
    }
    if (n_ == 0) {  // an empty list only lets the focus go
      if (k == KEY_TAB || k == KEY_ESC || k == KEY_SHIFT_TAB)
        return k == KEY_TAB ? CTRL_NEXT : (k == KEY_ESC ? CTRL_CANCEL : CTRL_PREV);
      return std::nullopt;
    }
    if (k && move_in_list(lb_, k, n_)) return std::nullopt;
    int ended = -1;
    if (k == KEY_ENTER) {
      if (lb_.on_enter) ended = after_callback(lb_.on_enter(lb_.selected));
    } else if (k || mouse_pass) {
      if (lb_.on_key) ended = after_callback(lb_.on_key(lb_.selected, static_cast<uint8_t>(k)));
    }
    if (ended == CTRL_ACCEPT) return CTRL_ACCEPT;
    if (k == KEY_ESC || k == KEY_SHIFT_TAB || k == KEY_TAB)
      return k == KEY_ESC ? CTRL_CANCEL : (k == KEY_SHIFT_TAB ? CTRL_PREV : CTRL_NEXT);
    if (ended >= 0) return static_cast<uint8_t>(ended);
    return std::nullopt;
  }

  ListBox& lb_;
  KeyCode& hot_letter_;
  uint16_t n_;
  bool press_waiting_;
  uint16_t reported_;
  int shown_top_;
  int shown_row_ = -1;  // the bar is repainted in the focused colour at once
  Hold hold_ = Hold::NONE;
  int thumb_row_ = 0;
  uint32_t last_step_ = 0;
};

}  // namespace

uint8_t run_list(ListBox& lb, uint8_t mode, KeyCode& key) {
  const uint16_t n = count_of(lb);
  bool press_waiting = false;
  if (mode == RUN_CLICK) {
    const bool on_label = pointer_in_rect(lb.x, lb.y, lb.width + 2, 1) >= 0;
    const int r = pointer_in_rect(lb.x + 1, lb.y + 2, lb.width, lb.height);
    const bool on_item = r >= 0 && lb.top + r < n;
    const bool on_bar = pointer_in_rect(lb.x + lb.width + 2, lb.y + 1, 2, lb.height + 2) >= 0;
    if (!on_label && !on_item && !on_bar) return CTRL_NOT_MINE;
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

  ListRun run(lb, n, press_waiting, key);
  uint8_t result;
  for (;;) {
    run.show();
    if (const std::optional<uint8_t> r = run.handle(run.next_event())) {
      result = *r;
      break;
    }
  }
  run.end();
  return result;
}

}  // namespace kv
