#pragma once
// Where the running program's own file lies, as DOS tells a program its
// path after the environment: the files that ship with the program (the
// help file, the default settings) are looked for there. And the user's
// own folders of the program.
#include <cstddef>

namespace kv {

// The directory of the executable, "/"-terminated; false (out empty) when
// the host cannot tell it or it does not fit.
bool dos_program_directory(char* out, size_t size);

// The installed data folder, "/"-terminated: "share/korvelin/" under the
// prefix the executable lies in (PREFIX/bin/korvelin gives
// PREFIX/share/korvelin/), so a staged or moved install finds its own
// files. false (out empty) when the program directory is unknown.
bool dos_installed_data_directory(char* out, size_t size);

// The user's data folder of the program, "/"-terminated and made when
// missing: $XDG_DATA_HOME/korvelin/, by default ~/.local/share/korvelin/.
// false (out empty) when there is none or it cannot be made.
bool dos_user_data_directory(char* out, size_t size);

// The same folder only named, not made; false (out empty) when there is
// none or it does not fit.
bool dos_user_data_directory_name(char* out, size_t size);

// The user's settings folder of the program, "/"-terminated:
// $XDG_CONFIG_HOME/korvelin/, by default ~/.config/korvelin/. Only named,
// not made (see dos_make_user_directory). false (out empty) when neither
// variable gives an absolute path or it does not fit.
bool dos_user_config_directory(char* out, size_t size);

// A new folder of the user's own under $TMPDIR (when absolute), or when
// that fails /tmp: "korvelin-XXXXXX/", a unique name made with mode 0700,
// so nothing in it can be another user's file or a link planted there.
// false (out empty) when none could be made.
bool dos_make_private_temporary_directory(char* out, size_t size);

// Makes every missing folder of `dir` on the way, private to the user as
// XDG asks. true when it is a directory afterwards.
bool dos_make_user_directory(const char* dir);

}  // namespace kv
