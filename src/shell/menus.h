#pragma once
// The program's command vocabulary: the menu bar with its six pull-downs,
// the global hot-key table and the desktop's status line.
#include <cstdint>

#include "ui/keyboard.h"
#include "ui/menu.h"

namespace kv {

constexpr int MENU_TITLE_COUNT = 6;
constexpr int HOT_KEY_COUNT = 29;  // the last slot holds key 0 and never matches

extern const MenuBar MAIN_MENU_BAR;
// The pull-downs, members of one record of menus.cpp (the toolkit writes
// their chosen entry and width).
extern PullDown &FILE_MENU, &EDIT_MENU, &MODULE_MENU, &EDIT_COMMANDS_MENU, &BLOCK_MENU, &SETUP_MENU;
extern const HotKeyTable MAIN_HOT_KEYS;
extern const StatusLine DESKTOP_STATUS_LINE;

// Commands of other parts of the program that the menus, the hot keys and
// the status line start. Each menu entry calls its slot; an empty slot does
// nothing, so an entry whose feature is missing stays in the menu, inert.
enum class ProgramCommand : uint8_t {
  NEW_MODULE,
  LOAD_MODULE,
  SAVE_MODULE,
  SAVE_MODULE_AS,
  ABOUT,
  DOS_SHELL,
  QUIT,
  SEQUENCE_EDITOR,
  SAMPLE_EDITOR,
  LIBRARIES,
  ENTIRE_PATTERNS,
  CHANGE_MODULE_NAME,
  CONTROL_BOARD,
  INFO_PAGE,
  MODULE_INFO,
  OUTPUT_DEVICE,
  TRACKS_VOLUMES,
  MIXER,
  TEMPO,
  EDITOR_SETTINGS,
  DIRECTORIES,
  CONFIRMATIONS,
  SAVE_CONFIG,
  COUNT
};

void set_program_command(ProgramCommand which, Command fn);
Command program_command(ProgramCommand which);

// Makes the menu bar and the hot-key table current and draws the desktop
// status line and the menu bar (what the desktop does when it draws itself).
void install_main_menus();

}  // namespace kv
