#pragma once
// The Setup menu's own windows (Editor, Directories, Confirmations), the
// registration of every Setup command, and the sound part of the start-up.
#include <cstddef>
#include <cstdint>

namespace kv {

void set_editor();
void set_directories();
void set_confirmation();

// Creates every directory level of a path ("/a/b/" makes "/a", then
// "/a/b"); levels that exist or cannot be made are passed over.
void make_directory_path(const char* path);

// A typed directory as it is kept: "/" appended when it has room and none,
// cut to 60 characters. An empty entry stays empty: it stands for the
// folder the program started in (or a default too long for the field),
// where on DOS it named the root of the current drive.
void finish_directory(char* dir);

// Fills the menus' slots Output (Alt-O too), Editor, Directories,
// Confirmations and Save.
void install_setup_commands();
// The Setup windows open again on their first rows (tests).
void reset_setup_dialogs();

// Start-up, once the driver is installed and before a module is loaded:
// the Sound Blaster detection (and the card's mixer values), then the
// configuration file, which hands mixing speed, tempo and output device
// to the driver.
void sound_startup();

}  // namespace kv
