#pragma once
// The module file windows: LOAD, SAVE ("Save as"), their SETTINGS window,
// the direct Save command, and the question that guards unsaved work.
//
// The windows work on the_module and the browser; what they need from the
// player and the desktop comes through hooks, which the shell fills in at
// start-up (this library sits below both).
#include <cstdint>
#include <string>

#include "module/mod_file.h"
#include "platform/dos.h"

namespace kv {

struct ModuleDialogHooks {
  void (*stop_playing)() = nullptr;
  void (*suspend_player)() = nullptr;
  void (*resume_player)() = nullptr;
  // The editor back on the new song: pattern 0, fields redrawn, samples
  // handed to the player.
  void (*refresh_after_load)() = nullptr;
  // The Scream Tracker reader (module, or song with separate instruments):
  // fills the_module from the open file and closes it. nullptr while there
  // is none; such files are then refused with a message.
  ModResult (*read_stm_file)(DosHandle h, bool song_only) = nullptr;
};
extern ModuleDialogHooks module_dialog_hooks;

// The player suspended through the hooks for the scope's lifetime (the
// PlayerSuspendScope of this library, which sits below the player); resumed
// at its end, also when a quit unwinds through a window.
class HookedPlayerSuspendScope {
 public:
  HookedPlayerSuspendScope() {
    if (module_dialog_hooks.suspend_player) module_dialog_hooks.suspend_player();
  }
  ~HookedPlayerSuspendScope() {
    if (module_dialog_hooks.resume_player) module_dialog_hooks.resume_player();
  }
  HookedPlayerSuspendScope(const HookedPlayerSuspendScope&) = delete;
  HookedPlayerSuspendScope& operator=(const HookedPlayerSuspendScope&) = delete;
};

// The LOAD window (F3).
void load_window();
// The SAVE window (Save as).
void save_window();
// Save (F2): under the current name, or the SAVE window for a module
// without one.
void save_module();
// Whether Save writes the module straight to its file: not for a new song,
// nor for one read from a Scream Tracker file (it is not a MOD) or from a
// MOD file of a foreign kind (the_module.foreign_origin).
[[nodiscard]] bool save_writes_own_file();
// For a recovered song that took back its file's name: remembers how that
// file stands now. Save then writes straight over it only while nothing
// else has written (or made) it since; otherwise it asks as for a new song.
void guard_recovered_file();
// What the SAVE window's file-name field starts with: the module's file
// name without its extension, cut to the field.
[[nodiscard]] std::string save_field_start();

// The windows' actions, as Enter on a list entry runs them. True when the
// module was loaded / written; false otherwise (the window stays).
[[nodiscard]] bool load_module_entry(uint16_t index);
[[nodiscard]] bool save_module_entry(uint16_t index);

// The SETTINGS window; the SAVE window offers only the MOD family's filters.
void settings_window(bool for_save);

// What the SAVE window's file-name field holds (8 characters).
extern char (&typed_file_name)[9];

// The Scream Tracker reader of the LOAD window: read_stm_data, then the
// "Info" window listing the instruments of a song that could not be loaded.
ModResult read_stm_file(DosHandle h, bool song_only);
// The "Info" window listing the missing instruments of stm_read_notes.
void show_missing_instruments();
// Makes the LOAD window read ".stm" and ".sts" files with read_stm_file.
void install_stm_reader();

}  // namespace kv
