/*
 * Carries out the commands that concern the whole program. Quit and New first ask about unsaved
 * work, and the pressed button decides whether to save, go ahead or back out. The windows share
 * one pattern: a WindowScope opens the frame, a Dialog built from the buttons in command_windows
 * is drawn and run, and the answer is an index into its item array. The DOS shell instead puts the
 * editor's screen, font, sound rate and mouse aside and restores them afterwards.
 * install_program_commands must run before menus or module windows can reach any of this.
 */
#include "shell/commands.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "module/module_dialogs.h"
#include "module/module_info.h"
#include "module/module_settings.h"
#include "platform/dos.h"
#include "platform/program_state.h"
#include "platform/run_program.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "shell/menus.h"
#include "ui/ui.h"

namespace kv {

// The 12000 default holds until load_config copies the configured speed in from output_settings.
CommandSettings command_settings{};
const ProgramStateRecord command_settings_record{"command settings", StateLayer::SHELL,
                                                 [] { reset_record(command_settings); }};

namespace {

constexpr uint16_t T = HELP_DIALOGS;

// The three-button question of Quit and New: the index of the button that
// was pressed, DIALOG_CANCELLED for Esc and the close box.
uint8_t ask_unsaved(const char* title, const Dialog& dialog) {
  // The window belongs to this call, so the question is gone from the screen before the caller
  // starts a save that may open windows of its own.
  WindowScope window(34, 5, title);
  put_string(6, 1, "Your work is not saved!", 0x70);
  draw_dialog(dialog);
  const uint8_t answer = run_dialog(dialog, 0);
  return answer;
}

// The buttons of the New and Quit questions and of the Change Module Name
// and About windows.
struct CommandWindows {
  // Here hot counts characters from 0, leading blanks included: 1 in " Save " is the S, 3 in "
  // OK   " is the O, and 7 in "module name:" is the n.
  Button quit_save = {.x = 4, .y = 3, .text = " Save ", .hot = 1,
                      .help_line = "Save current module to disk and quit (the same as F2)", .help_topic = T};
  Button quit_quit = {.x = 13, .y = 3, .text = " Quit ", .hot = 1, .help_line = "Quit without saving",
                      .help_topic = T};
  Button quit_cancel = {.x = 22, .y = 3, .text = " Cancel ", .hot = 1, .help_line = "Back to Korvelin...",
                        .help_topic = T};
  Button new_save = {.x = 4, .y = 3, .text = " Save ", .hot = 1,
                     .help_line = "Save current module to disk and free memory", .help_topic = T};
  Button new_free = {.x = 13, .y = 3, .text = " Free ", .hot = 1, .help_line = "Free memory without saving",
                     .help_topic = T};
  Button new_cancel = {.x = 22, .y = 3, .text = " Cancel ", .hot = 1, .help_line = "Back without changes",
                       .help_topic = T};
  // Typing goes straight into the module's own song name, not into a copy. That is why
  // change_module_name has to keep the old name itself to notice a change.
  InputLine name = {.x = 2, .y = 1, .label = "module name:", .hot = 7, .field_x = 2, .field_y = 2,
                    .buffer = the_module.song_name, .max_length = SONG_NAME_CHARS,
                    .help_line = "Type new module name", .help_topic = T};
  Button name_ok = {.x = 9, .y = 4, .text = "   OK   ", .hot = 3, .help_line = "Accept module name", .help_topic = T};
  Button about_ok = {.x = 16, .y = 11, .text = "   OK   ", .hot = 3,
                     .help_line = "Read information about this program (press F1 for more details)",
                     .help_topic = HELP_OK_BUTTON};
};
// The item arrays below hold the addresses of these members, so the record must stay one static
// object; a reset refills it in place and the pointers remain good.
CommandWindows command_windows;
const ProgramStateRecord command_windows_record{"command windows", StateLayer::SHELL,
                                                [] { reset_record(command_windows); }};

// The buttons of a question, which Left and Right move along as in Yes/No.
constexpr Dialog side_by_side(Dialog dialog) {
  dialog.side_by_side = true;
  return dialog;
}

// The order fixes the answers: Save is 0, Quit 1, Cancel 2. quit_command looks them up with
// index_of, so a reordered array still matches.
constexpr DialogItem QUIT_ITEMS[] = {&command_windows.quit_save, &command_windows.quit_quit,
                                     &command_windows.quit_cancel};
const Dialog QUIT_DIALOG = side_by_side(Dialog{QUIT_ITEMS});

constexpr DialogItem NEW_ITEMS[] = {&command_windows.new_save, &command_windows.new_free,
                                    &command_windows.new_cancel};
const Dialog NEW_DIALOG = side_by_side(Dialog{NEW_ITEMS});

constexpr DialogItem NAME_ITEMS[] = {&command_windows.name, &command_windows.name_ok};
const Dialog NAME_DIALOG{NAME_ITEMS};

constexpr DialogItem ABOUT_ITEMS[] = {&command_windows.about_ok};
const Dialog ABOUT_DIALOG{ABOUT_ITEMS};

// With the confirmation switched off this is false even for unsaved work, and Quit and New then go
// ahead without a question.
bool unsaved_work_matters() { return !the_module.work_saved && module_settings.confirm_saving_changed; }

}  // namespace

void quit_command() {
  if (unsaved_work_matters()) {
    const uint8_t answer = ask_unsaved("Quit", QUIT_DIALOG);
    if (answer == index_of(QUIT_ITEMS, &command_windows.quit_save)) {
      save_module();  // whatever the save did, the program ends
      // ... but the work is not lost with it
      if (!the_module.work_saved) editor.quit_unsaved = 1;
    } else if (answer != index_of(QUIT_ITEMS, &command_windows.quit_quit)) {
      // Cancel, Esc and the close box all end here, since only Save and Quit are matched by index;
      // nothing has been changed yet.
      return;
    }
  }
  // Only a request: the flag is set and control goes back through the desktop, so the program does
  // not end inside this call.
  editor.quit_requested = 1;
  return_to_desktop();  // Alt-X in a window that keeps the hot keys (go to)
}

void new_command() {
  if (unsaved_work_matters()) {
    const uint8_t answer = ask_unsaved("New", NEW_DIALOG);
    if (answer == index_of(NEW_ITEMS, &command_windows.new_save)) {
      save_module();
      // A cancelled or failed save frees nothing: the work would be gone.
      if (!the_module.work_saved) return;
    } else if (answer != index_of(NEW_ITEMS, &command_windows.new_free)) {
      return;
    }
  }
  // The saved mark comes last, so that an empty module counts as saved whatever the two calls
  // before it did to the flag.
  new_module();
  refresh_after_load();
  the_module.work_saved = 1;
}

void change_module_name() {
  char before[SONG_NAME_CHARS + 1];
  std::memcpy(before, the_module.song_name, sizeof before);
  WindowScope window(26, 6, "Change Module Name");
  draw_dialog(NAME_DIALOG);
  run_dialog(NAME_DIALOG, 0);
  // Closed ahead of the end of the scope, so that the name is drawn on the uncovered desktop. How
  // the dialog was left is not looked at; the comparison below decides.
  window.close();
  draw_song_name();
  // Only a name that really changed makes the work unsaved.
  if (std::memcmp(before, the_module.song_name, sizeof before) != 0) mark_changed();
}

void about() {
  WindowScope window(40, 13, "About");
  put_string_centred(1, "Korvel Music Editor", 0x70);
  put_string_centred(3, "Version 1.0", 0x70);
  draw_dialog(ABOUT_DIALOG);
  run_dialog(ABOUT_DIALOG, 0);
}

void dos_shell() {
  static const char GREETING[] = "Type EXIT to return to Korvelin...";
  const char* program = dos_get_environment("COMSPEC");

  // The pointer goes before the screen is copied, so that the copy put back later does not contain
  // it.
  hide_pointer();
  std::array<uint8_t, TEXT_COLS * TEXT_ROWS * 2> screen;
  std::memcpy(screen.data(), screen_memory(), screen.size());
  {
    AbsoluteCoords absolute;
    fill_rect(0, 0, TEXT_COLS, TEXT_ROWS, ' ', 0x07);
    // What the terminal is told, also on the screen the window shows.
    put_string(0, 0, GREETING, 0x07);
    // Row 2 matches the terminal, where the greeting stands in row 0 and its two line ends lead to
    // row 2.
    cursor_to(0, 2);
  }
  if (ui_screen.font_loaded && ui_screen.font_save) load_font(ui_screen.font_save, 16);
  cursor_normal();
  // Read before the shell's rate is set, as this is the value to put back; 0 means there was no
  // driver to read it from.
  const uint16_t rate = player_state.driver ? player_state.driver->mixing_rate : 0;
  // A song goes on playing, at the lower rate.
  player_set_mixing_rate(command_settings.dos_shell_mixing_speed);

  char greeting[64];
  std::snprintf(greeting, sizeof greeting, "%s\n\n", GREETING);
  const RunResult result = platform_run_on_terminal(program, greeting);

  // From here on the setup is undone whatever the result was, so a shell that never started also
  // gets its screen, font and mouse back.
  if (rate) player_set_mixing_rate(rate);
  cursor_hide();
  if (ui_screen.glyph_mode != GLYPHS_NONE) {
    uint8_t font[256 * 16];
    build_font(ui_screen.char_height, font);
    load_font(font, ui_screen.char_height);
  }
  std::memcpy(screen_memory(), screen.data(), screen.size());
  // A button released while the shell ran was not seen here, and would otherwise still count as
  // held.
  ui_mouse.left_down = false;
  install_mouse();  // reset, the handler again, the pointer shown

  if (result == RunResult::NO_TERMINAL)
    message_box("Sorry", "The DOS shell needs the terminal Korvelin was started from.");
  else if (result == RunResult::NOT_STARTED)
    message_box("Error", "Can't run the command interpreter (COMSPEC or SHELL).");
}

void install_program_commands() {
  // The module windows reach the player and the desktop only through these pointers.
  module_dialog_hooks.stop_playing = stop_playing;
  module_dialog_hooks.suspend_player = suspend_player;
  module_dialog_hooks.resume_player = resume_player;
  module_dialog_hooks.refresh_after_load = refresh_after_load;

  set_program_command(ProgramCommand::NEW_MODULE, new_command);
  set_program_command(ProgramCommand::LOAD_MODULE, load_window);
  set_program_command(ProgramCommand::SAVE_MODULE, save_module);
  set_program_command(ProgramCommand::SAVE_MODULE_AS, save_window);
  set_program_command(ProgramCommand::ABOUT, about);
  set_program_command(ProgramCommand::DOS_SHELL, dos_shell);
  set_program_command(ProgramCommand::QUIT, quit_command);
  set_program_command(ProgramCommand::CHANGE_MODULE_NAME, change_module_name);
  set_program_command(ProgramCommand::MODULE_INFO, module_info);
}

}  // namespace kv
