#pragma once
// The program commands of the File and Edit menus that act on the program
// as a whole (New, Quit, DOS shell, Change module name, About), and the
// registration of every file command with the menus and hot keys.
#include <cstdint>

namespace kv {

struct CommandSettings {
  // The mixing speed while the DOS shell runs; a song keeps playing at it.
  uint16_t dos_shell_mixing_speed = 12000;
};
extern CommandSettings command_settings;

void new_command();
void quit_command();
void dos_shell();
void change_module_name();
void about();

// Fills the menus' command slots (New, Load, Save, Save as, About, DOS
// shell, Quit, Change module name, Module info) and the module windows'
// hooks into the player and the desktop. Called once at start-up.
void install_program_commands();

}  // namespace kv
