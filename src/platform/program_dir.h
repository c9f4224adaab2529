#pragma once
// Where the running program's own file lies, as DOS tells a program its
// path after the environment: the files that ship with the program (the
// help file) are looked for there.
#include <cstddef>

namespace kv {

// The directory of the executable, "/"-terminated; false (out empty) when
// the host cannot tell it or it does not fit.
bool dos_program_directory(char* out, size_t size);

// The user's data folder of the program, "/"-terminated and made when
// missing: $XDG_DATA_HOME/korvelin/, by default ~/.local/share/korvelin/.
// false (out empty) when there is none or it cannot be made.
bool dos_user_data_directory(char* out, size_t size);

}  // namespace kv
