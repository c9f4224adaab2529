/*
 * Runs the menu bar, its pull-downs and the status row for keyboard and mouse alike. run_menu
 * waits for a key, passes it to act_on_key and repeats; the mouse functions change the same
 * ui_menu fields from the event handler, so the loop tests them again after waiting. A chosen
 * command is not run here but left in ui_keys.pending_command. Menu help is written over the
 * status row, so ending a menu goes with redrawing current_status and putting back the saved help
 * topic.
 */
#include "ui/menu.h"

#include <algorithm>
#include <cstring>

#include "platform/program_state.h"
#include "platform/video.h"
#include "ui/help.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

MenuState ui_menu;
StatusState ui_status;

void reset_menus() { reset_record(ui_menu); }
void reset_status_line() { reset_record(ui_status); }

// Keeps the pointer, so the tables must stay valid while installed. menu_last is not reset;
// run_menu's bound check turns down an index too large for the new bar.
void set_menu_bar(const MenuBar* bar) {
  ui_menu.menu_bar = bar;
  ui_menu.menu_current = -1;
  ui_menu.pull_down_open = false;
}

namespace {

const ProgramStateRecord ui_menu_record{"ui menus", StateLayer::CORE, reset_menus};
const ProgramStateRecord ui_status_record{"ui status line", StateLayer::CORE, reset_status_line};

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

int text_length(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// A hot index at or past the end of the text, or a null text, gives 0. act_on_key compares with
// codes from 31 up, so 0 matches no key.
uint8_t hot_of(const char* text, uint8_t hot) {
  return hot < text_length(text) ? upper(static_cast<uint8_t>(text[hot])) : 0;
}

const MenuBar* bar() { return ui_menu.menu_bar; }

const MenuTitle* current_title() {
  const MenuBar* b = bar();
  if (!b || ui_menu.menu_current < 0 || ui_menu.menu_current >= b->count) return nullptr;
  return &b->titles[ui_menu.menu_current];
}

PullDown* current_pull_down() {
  const MenuTitle* t = current_title();
  return t ? t->pull_down : nullptr;
}

// Title highlight: one column beyond each end; also the mouse zone.
void paint_title(int i, bool highlighted) {
  const MenuBar* b = bar();
  if (!b || i < 0 || i >= b->count) return;
  const MenuTitle& t = b->titles[i];
  AbsoluteCoords abs_;
  // With x = 5 and a four-letter text this colours columns 4 to 9, the same range title_at_column
  // accepts.
  paint_rect(t.x - 1, b->row, text_length(t.text) + 2, 1, ui_colours[highlighted ? COLOUR_MENU_CURRENT : COLOUR_MENU]);
  paint_cell(t.x + t.hot, b->row, ui_colours[highlighted ? COLOUR_MENU_CURRENT_HOT : COLOUR_MENU_HOT]);
}

int title_at_column(int col) {
  const MenuBar* b = bar();
  if (!b) return -1;
  for (int i = 0; i < b->count; ++i) {
    const MenuTitle& t = b->titles[i];
    if (col >= t.x - 1 && col <= t.x + text_length(t.text)) return i;
  }
  return -1;
}

// Item rows are drawn relative to the pull-down's interior, which is the
// topmost window while the pull-down is open.
void paint_item(int i, bool highlighted) {
  PullDown* pd = current_pull_down();
  if (!pd || !ui_menu.pull_down_open || i < 0 || i >= pd->count) return;
  const MenuItem& it = pd->items[i];
  if (it.state == ITEM_SEPARATOR) return;
  const bool disabled = it.state == ITEM_DISABLED;
  uint8_t row_colour = highlighted ? ui_colours[disabled ? COLOUR_MENU_CURRENT_DISABLED : COLOUR_MENU_CURRENT]
                                   : ui_colours[disabled ? COLOUR_MENU_DISABLED : COLOUR_MENU];
  paint_rect(0, i, pd->width + 2, 1, row_colour);
  if (!disabled) paint_cell(1 + it.hot, i, ui_colours[highlighted ? COLOUR_MENU_CURRENT_HOT : COLOUR_MENU_HOT]);
}

// pull_down_open must be set before the closing paint_item, which returns at once while it is
// false. A title without a pull-down changes nothing.
void open_pull_down(bool from_keyboard) {
  const MenuTitle* t = current_title();
  if (!t || !t->pull_down) return;
  PullDown& pd = *t->pull_down;
  if (pd.width == 0)
    for (int i = 0; i < pd.count; ++i)
      pd.width = static_cast<uint8_t>(std::max<int>(pd.width, text_length(pd.items[i].text)));
  ui_menu.pull_down_open = true;
  const uint8_t c = ui_colours[COLOUR_MENU];
  // The frame takes column x - 2 and the row below the bar. With x = 5 the interior starts at
  // column 4, and the item texts, at interior column 1, line up with the title at column 5.
  open_window(t->x - 2, bar()->row + 1, pd.width + 2, pd.count, nullptr, c, c, c, c, WINDOW_SHADOW, nullptr);
  for (int i = 0; i < pd.count; ++i) {
    const MenuItem& it = pd.items[i];
    if (it.state == ITEM_SEPARATOR) {
      fill_rect(1, i, pd.width, 1, 0xC4, ui_colours[COLOUR_MENU]);
      continue;
    }
    const bool disabled = it.state == ITEM_DISABLED;
    put_string(1, i, it.text, ui_colours[disabled ? COLOUR_MENU_DISABLED : COLOUR_MENU]);
    paint_cell(1 + it.hot, i, ui_colours[disabled ? COLOUR_MENU_DISABLED : COLOUR_MENU_HOT]);
  }
  // From the keyboard an earlier selection is kept, or the first row is taken, so the arrows have
  // a starting point. The mouse starts with no row selected.
  if (from_keyboard) {
    if (pd.selected == -1) pd.selected = 0;
  } else {
    pd.selected = -1;
  }
  paint_item(pd.selected, true);
}

void close_pull_down() {
  if (!ui_menu.pull_down_open) return;
  close_window();
  ui_menu.pull_down_open = false;
}

void show_menu_help() {
  const MenuTitle* t = current_title();
  if (!t) return;
  PullDown* pd = t->pull_down;
  if (ui_menu.pull_down_open && pd && pd->selected >= 0 && pd->selected < pd->count) {
    const MenuItem& it = pd->items[pd->selected];
    show_help_line(it.help_line);
    ui_help.help_topic = it.help_topic;
  } else {
    show_help_line(t->help_line);
    ui_help.help_topic = t->help_topic;
  }
}

void select_item(int i) {
  PullDown* pd = current_pull_down();
  if (!pd) return;
  paint_item(pd->selected, false);
  pd->selected = static_cast<int16_t>(i);
  paint_item(i, true);
}

void select_title(int i) {
  paint_title(ui_menu.menu_current, false);
  ui_menu.menu_current = static_cast<int16_t>(i);
  paint_title(i, true);
}

// Gives the item index or -1, frame excluded. With the bar on row 0, x = 5 and width 8, columns 4
// to 13 count and row 2 is item 0. Separators and disabled items are returned too.
int item_under_pointer() {
  const MenuTitle* t = current_title();
  if (!t || !t->pull_down || !ui_menu.pull_down_open) return -1;
  const int col = ui_mouse.pointer_col, row = ui_mouse.pointer_row;
  const int left = t->x - 2, right = left + t->pull_down->width + 3;
  const int first = bar()->row + 2;
  if (col > left && col < right && row >= first && row < first + t->pull_down->count) return row - first;
  return -1;
}

// The menu bar opens a title from the mouse (press, or a drag onto it).
void mouse_open_title(int i) {
  // The topic is saved on entering from no menu; when moving between titles help_topic already
  // holds a menu topic, and saving that would lose the program's own.
  if (ui_menu.menu_current == -1) {
    ui_menu.menu_saved_topic = ui_help.help_topic;
  } else {
    close_pull_down();
    paint_title(ui_menu.menu_current, false);
  }
  ui_menu.menu_current = static_cast<int16_t>(i);
  paint_title(i, true);
  open_pull_down(false);
  show_menu_help();
  // The help line now covers the clickable regions, so status_press must ignore them until
  // draw_status_line shows them again.
  ui_status.status_mouse_off = true;
}

void mouse_close_menu() {
  draw_status_line(ui_status.current_status);
  paint_title(ui_menu.menu_current, false);
  close_pull_down();
  // Has to come before menu_current becomes -1, as current_pull_down finds the table through it.
  // The next keyboard opening then starts at the first item.
  if (PullDown* pd = current_pull_down()) pd->selected = -1;
  ui_menu.menu_last = static_cast<uint8_t>(ui_menu.menu_current);
  ui_menu.menu_current = -1;
  ui_help.help_topic = ui_menu.menu_saved_topic;
}

// Returns true when it has stored a command, which ends run_menu's loop. It relies on the caller
// for a bar with at least one title: b is used unchecked and n is a divisor.
bool act_on_key(KeyCode key) {
  const MenuBar* b = bar();
  PullDown* pd = current_pull_down();
  const bool open = ui_menu.pull_down_open && pd;
  switch (key) {
    case KEY_RIGHT:
    case KEY_LEFT: {
      const bool was_open = ui_menu.pull_down_open;
      paint_title(ui_menu.menu_current, false);
      close_pull_down();
      int n = b->count;
      // Adding n - 1 steps left without a negative remainder: with four titles, 0 goes to 3 by (0
      // + 3) % 4, and right from 3 gives 4 % 4 = 0.
      ui_menu.menu_current = static_cast<int16_t>((ui_menu.menu_current + (key == KEY_RIGHT ? 1 : n - 1)) % n);
      paint_title(ui_menu.menu_current, true);
      if (was_open) open_pull_down(true);
      return false;
    }
    case KEY_ENTER:
      if (open) {
        if (pd->selected >= 0 && pd->selected < pd->count) {
          const MenuItem& it = pd->items[pd->selected];
          if (it.state == ITEM_ENABLED && it.command) {
            ui_keys.pending_command = it.command;
            return true;
          }
        }
      } else {
        open_pull_down(true);
      }
      return false;
    case KEY_DOWN:
      if (!open) {
        push_key(KEY_ENTER);
      } else if (pd->count > 0) {
        // From no selection (-1) this gives row 0. One separator is stepped over: with a separator
        // at 2, Down from 1 lands on 3; a separator in the last row wraps to 0.
        int i = pd->selected + 1;
        if (i >= pd->count) i = 0;
        if (pd->items[i].state == ITEM_SEPARATOR && ++i >= pd->count) i = 0;
        select_item(i);
      }
      return false;
    case KEY_UP:
      if (open && pd->count > 0) {
        // Both 0 and -1 end below zero here and wrap to the last row.
        int i = pd->selected - 1;
        if (i < 0) i = pd->count - 1;
        if (pd->items[i].state == ITEM_SEPARATOR && --i < 0) i = pd->count - 1;
        select_item(i);
      }
      return false;
    case KEY_HOME:
    case KEY_END:
      if (open) {
        if (pd->count > 0) select_item(key == KEY_HOME ? 0 : pd->count - 1);
      } else {
        select_title(key == KEY_HOME ? 0 : b->count - 1);
      }
      return false;
    default: break;
  }
  if (key >= 31 && key <= 127) {
    const uint8_t c = upper(static_cast<uint8_t>(key));
    if (!open) {
      for (int i = 0; i < b->count; ++i) {
        if (hot_of(b->titles[i].text, b->titles[i].hot) == c) {
          select_title(i);
          push_key(KEY_ENTER);
          break;
        }
      }
    } else {
      for (int i = 0; i < pd->count; ++i) {
        const MenuItem& it = pd->items[i];
        // Disabled items are passed over, so a later enabled item with the same letter is still
        // found.
        if (it.state == ITEM_ENABLED && hot_of(it.text, it.hot) == c) {
          select_item(i);
          push_key(KEY_ENTER);
          break;
        }
      }
    }
  }
  return false;
}

// The status row as 80 cells, absolute.
void save_status_row(uint8_t* buffer) {
  AbsoluteCoords abs_;
  save_rect(0, ui_status.status_row, TEXT_COLS, 1, buffer);
}
void restore_status_row(const uint8_t* buffer) {
  AbsoluteCoords abs_;
  restore_rect(0, ui_status.status_row, TEXT_COLS, 1, buffer);
}

// Both ends belong to a region. An empty one that starts at column 10 is stored as 10 to 9 and
// matches no column.
int region_at_column(int col) {
  for (int r = 0; r < ui_status.region_count; ++r)
    if (col >= ui_status.region_first[r] && col <= ui_status.region_last[r]) return r;
  return -1;
}

void paint_region(int r) {
  AbsoluteCoords abs_;
  paint_rect(ui_status.region_first[r], ui_status.status_row, ui_status.region_last[r] - ui_status.region_first[r] + 1,
             1, ui_colours[COLOUR_STATUS_PRESSED]);
}

}  // namespace

void draw_menu_bar() {
  const MenuBar* b = bar();
  if (!b) return;
  AbsoluteCoords abs_;
  fill_rect(0, b->row, TEXT_COLS, 1, ' ', ui_colours[COLOUR_MENU]);
  for (int i = 0; i < b->count; ++i) {
    const MenuTitle& t = b->titles[i];
    put_string(t.x, b->row, t.text, ui_colours[COLOUR_MENU]);
    paint_cell(t.x + t.hot, b->row, ui_colours[COLOUR_MENU_HOT]);
  }
  if (ui_menu.menu_current != -1) paint_title(ui_menu.menu_current, true);
}

void end_menu() {
  if (ui_menu.menu_current == -1) return;
  paint_title(ui_menu.menu_current, false);
  close_pull_down();
  ui_menu.menu_last = static_cast<uint8_t>(ui_menu.menu_current);
  ui_menu.menu_current = -1;
  // The status row still shows the menu's help line.
  draw_status_line(ui_status.current_status);
  ui_help.help_topic = ui_menu.menu_saved_topic;
}

void activate_menu_bar() {
  if (!bar() || ui_menu.menu_current != -1) return;
  ui_menu.menu_keys = true;
  // run_menu stops once a command is pending, so an old one would end the menu after the first
  // key.
  ui_keys.pending_command = nullptr;
  // run_menu restores this topic but does not save it; that is left to whoever starts it.
  ui_menu.menu_saved_topic = ui_help.help_topic;
  run_menu(0, ui_menu.menu_last, false);
}

// Blocks until Escape, a chosen command or menu_current going to -1. With title -1 it takes over
// the title already current, and with none current it leaves the loop at once.
void run_menu(KeyCode first_key, int title, bool open) {
  const MenuBar* b = bar();
  if (!b || b->count == 0) return;
  ui_status.status_mouse_off = true;
  if (title != -1 && title < b->count) {
    ui_menu.menu_current = static_cast<int16_t>(title);
    paint_title(title, true);
  }
  if (open) open_pull_down(true);
  KeyCode first = first_key;
  for (;;) {
    if (ui_menu.menu_current == -1) break;
    show_menu_help();
    KeyCode key;
    if (first) {
      key = first;
      first = 0;
    } else {
      // The mouse handler can close the menu during this wait, so menu_current is tested along
      // with the keyboard.
      while (ui_menu.menu_current != -1 && !key_available()) {
      }
      key = ui_menu.menu_current != -1 ? next_key_in_menu() : 0;
    }
    bool stored = false;
    // While a mouse press has menu_keys off, keys are read and dropped, except that Escape still
    // ends the loop below.
    if (ui_menu.menu_keys && key && ui_menu.menu_current != -1) stored = act_on_key(key);
    if (key == KEY_ESC || ui_menu.menu_current == -1 || stored || ui_keys.pending_command) break;
  }
  if (ui_menu.menu_current != -1) {
    close_pull_down();
    paint_title(ui_menu.menu_current, false);
    ui_menu.menu_last = static_cast<uint8_t>(ui_menu.menu_current);
    ui_menu.menu_current = -1;
    ui_menu.pull_down_open = false;
  }
  draw_status_line(ui_status.current_status);
  ui_help.help_topic = ui_menu.menu_saved_topic;
}

// Switches the menu keys off until the release. A press on the bar opens another title; one
// elsewhere with a pull-down open counts as press and release together, so menu_release acts on it
// at once.
void menu_press() {
  ui_menu.menu_keys = false;
  const MenuBar* b = bar();
  if (!b) return;
  if (ui_mouse.pointer_row == b->row) {
    int i = title_at_column(ui_mouse.pointer_col);
    if (i < 0 || i == ui_menu.menu_current) return;
    mouse_open_title(i);
  } else if (ui_menu.menu_current != -1 && ui_menu.pull_down_open) {
    int it = item_under_pointer();
    if (it >= 0) {
      PullDown* pd = current_pull_down();
      if (pd->selected != it) select_item(it);
      show_menu_help();
    }
    ui_mouse.left_down = false;
    menu_release();
  } else if (ui_menu.menu_current != -1) {
    paint_title(ui_menu.menu_current, false);
    ui_menu.menu_current = -1;
  }
}

void menu_track() {
  const MenuBar* b = bar();
  if (!b || !ui_mouse.left_down) return;
  if (ui_mouse.pointer_row == b->row) {
    int i = title_at_column(ui_mouse.pointer_col);
    if (i >= 0 && (i != ui_menu.menu_current || !ui_menu.pull_down_open)) mouse_open_title(i);
  } else if (ui_menu.pull_down_open) {
    PullDown* pd = current_pull_down();
    if (!pd) return;
    int it = item_under_pointer();
    if (it >= 0) {
      if (it != pd->selected) {
        select_item(it);
        show_menu_help();
      }
    } else if (pd->selected != -1) {
      paint_item(pd->selected, false);
      pd->selected = -1;
      show_menu_help();
    }
  }
}

// Turns the menu keys back on, then acts if a pull-down is open: an enabled item gives its
// command; a disabled item, a separator or a place outside closes the menu.
void menu_release() {
  ui_menu.menu_keys = true;
  const MenuBar* b = bar();
  PullDown* pd = current_pull_down();
  if (!b || !ui_menu.pull_down_open || !pd) return;
  if (ui_mouse.pointer_row == b->row) {
    if (pd->count > 0) select_item(0);
    show_menu_help();
    return;
  }
  int it = item_under_pointer();
  if (it >= 0 && pd->items[it].state == ITEM_ENABLED) {
    // An enabled item without a command leaves the menu open.
    if (!pd->items[it].command) return;
    draw_status_line(ui_status.current_status);
    ui_keys.pending_command = pd->items[it].command;
  }
  mouse_close_menu();
}

// Lays the text out in a local row, noting the regions, and copies it to the screen in one go.
// Markers take no column: " #~F1~ Help#" gives a region from column 1 to 7. The line is kept for
// redrawing and for its commands, so it must stay valid. Null changes nothing.
void draw_status_line(const StatusLine* line) {
  if (!line) return;
  uint8_t row[TEXT_COLS * 2];
  uint8_t attr = ui_colours[COLOUR_STATUS];
  int col = 0, regions = 0;
  bool in_region = false;
  for (const char* p = line->text ? line->text : ""; *p; ++p) {
    if (*p == '~') {
      attr = attr == ui_colours[COLOUR_STATUS] ? ui_colours[COLOUR_STATUS_MARKED] : ui_colours[COLOUR_STATUS];
    } else if (*p == '#') {
      if (!in_region) {
        in_region = true;
        if (regions < STATUS_REGIONS) ui_status.region_first[regions] = static_cast<uint8_t>(std::min(col, 79));
      } else {
        in_region = false;
        if (regions < STATUS_REGIONS) {
          // A region counts once it closes, so one left open at the end of the text is not
          // clickable. Regions past STATUS_REGIONS are ignored.
          ui_status.region_last[regions] = static_cast<uint8_t>(std::clamp(col - 1, 0, 79));
          ++regions;
        }
      }
    } else if (col < TEXT_COLS) {
      row[col * 2] = static_cast<uint8_t>(*p);
      row[col * 2 + 1] = attr;
      ++col;
    } else {
      ++col;
    }
  }
  for (int c = std::min(col, TEXT_COLS); c < TEXT_COLS; ++c) {
    row[c * 2] = ' ';
    row[c * 2 + 1] = ui_colours[COLOUR_STATUS];
  }
  restore_status_row(row);
  ui_status.current_status = line;
  ui_status.region_count = static_cast<uint8_t>(regions);
  ui_status.status_mouse_off = false;
}

// Leaves current_status and the regions alone, so draw_status_line can bring the row back. Markers
// are not interpreted, longer text is cut at the row's end and null gives a blank row.
void show_help_line(const char* text) {
  uint8_t row[TEXT_COLS * 2];
  int col = 0;
  row[col * 2] = ' ';
  row[col * 2 + 1] = ui_colours[COLOUR_STATUS];
  ++col;
  for (const char* p = text ? text : ""; *p && col < TEXT_COLS; ++p, ++col) {
    row[col * 2] = static_cast<uint8_t>(*p);
    row[col * 2 + 1] = ui_colours[COLOUR_STATUS];
  }
  for (; col < TEXT_COLS; ++col) {
    row[col * 2] = ' ';
    row[col * 2 + 1] = ui_colours[COLOUR_STATUS];
  }
  restore_status_row(row);
}

void status_press() {
  if (ui_mouse.pointer_row != ui_status.status_row || !ui_status.current_status || ui_status.status_mouse_off)
    return;
  int r = region_at_column(ui_mouse.pointer_col);
  if (r >= 0) {
    save_status_row(ui_status.status_save);
    paint_region(r);
    ui_status.status_pressed = static_cast<int16_t>(r);
  }
  ui_mouse.left_down = false;  // nobody else sees a press on the status row
}

// Follows a press that began on a region, moving the pressed colour along. status_save holds the
// row unpressed, so it is restored before another region is painted; at -2 it already has been.
void status_track() {
  if (ui_status.status_pressed == -1) return;
  int r = ui_mouse.pointer_row == ui_status.status_row ? region_at_column(ui_mouse.pointer_col) : -1;
  if (r == ui_status.status_pressed) return;
  if (ui_status.status_pressed >= 0) restore_status_row(ui_status.status_save);
  if (r >= 0) {
    paint_region(r);
    ui_status.status_pressed = static_cast<int16_t>(r);
  } else {
    ui_status.status_pressed = -2;
  }
}

// The region last tracked counts, which may differ from the one first pressed; at -2 nothing is
// clicked. A region without a command still sets status_clicked.
void status_release() {
  if (ui_status.status_pressed == -1) return;
  if (ui_status.status_pressed >= 0) {
    const int r = ui_status.status_pressed;
    restore_status_row(ui_status.status_save);
    if (Command c = ui_status.current_status ? ui_status.current_status->commands[r] : nullptr)
      ui_keys.pending_command = c;
    ui_status.status_clicked = static_cast<int16_t>(r);
  }
  ui_status.status_pressed = -1;
}

}  // namespace kv
