#pragma once
// The menu bar with its pull-downs, and the status line with its clickable
// regions. Driven from the keyboard by next_key (run_menu) and from the
// mouse by the handler (the track / press / release entry points).
//
// The tables are the program's static data; the toolkit only keeps
// pointers to them and writes the pull-downs' `selected` and `width`.
#include <cstdint>

#include "ui/keyboard.h"

namespace kv {

constexpr uint8_t ITEM_ENABLED = 0, ITEM_DISABLED = 1, ITEM_SEPARATOR = 2;

struct MenuItem {
  const char* text;
  uint8_t hot;
  uint8_t state;
  Command command;
  const char* help_line;
  uint16_t help_topic;
};

struct PullDown {
  uint8_t count;
  int16_t selected;  // -1 none; kept between openings
  uint8_t width;     // 0 until the first opening computes it
  const MenuItem* items;
};

struct MenuTitle {
  uint8_t x;
  const char* text;
  uint8_t hot;
  KeyCode key;  // the Alt key that opens it
  PullDown* pull_down;
  const char* help_line;
  uint16_t help_topic;
};

struct MenuBar {
  uint8_t count;
  uint8_t row;
  const MenuTitle* titles;
};

constexpr int STATUS_REGIONS = 10;

struct StatusLine {
  const char* text;  // "~" toggles the highlight, "#" opens and closes a region
  Command commands[STATUS_REGIONS];
};

struct MenuState {
  const MenuBar* menu_bar = nullptr;
  int16_t menu_current = -1;
  bool pull_down_open = false;
  uint8_t menu_last = 0;
  bool menu_keys = true;
  uint16_t menu_saved_topic = 0;
};
extern MenuState ui_menu;
void reset_menus();

struct StatusState {
  uint8_t status_row = 24;
  const StatusLine* current_status = nullptr;
  uint8_t region_first[STATUS_REGIONS] = {};
  uint8_t region_last[STATUS_REGIONS] = {};
  uint8_t region_count = 0;
  int16_t status_pressed = -1;  // -2: pressed on a region, pointer off all regions
  int16_t status_clicked = -1;
  bool status_mouse_off = false;
  uint8_t status_save[80 * 2] = {};
};
extern StatusState ui_status;
void reset_status_line();

// Installs the program's menu bar (none: no menus).
void set_menu_bar(const MenuBar* bar);
void draw_menu_bar();
// Ends an active menu without running anything (what a hot key does).
void end_menu();
// What F10 does: the bar becomes active at the title used last, without
// opening it. Also the command of a status-line region.
void activate_menu_bar();

void draw_status_line(const StatusLine* line);
void show_help_line(const char* text);

// The menu loop: first key (0 none), title (-1 keep), open its pull-down.
void run_menu(KeyCode first_key, int title, bool open);

// Mouse entry points, called by the mouse handler with the pointer's cell
// in ui_mouse.pointer_col / pointer_row.
void menu_track();
void menu_press();
void menu_release();
void status_track();
void status_press();
void status_release();

}  // namespace kv
