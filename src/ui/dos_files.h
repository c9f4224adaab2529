#pragma once
// The file helpers every file operation of the program uses, and the
// critical-error handler that turns disk errors into the flag
// ui_windows.hard_error instead of a prompt. The helpers never draw.
#include <cstdint>

#include "platform/dos.h"

namespace kv {

void install_critical_error_handler();
void remove_critical_error_handler();

// An existing file for reading and writing / a new or truncated file.
// True and the handle when it is open; false and DOS_NO_HANDLE on failure,
// which is also what a disk error reported meanwhile gives. hard_error is
// cleared on either failure.
[[nodiscard]] bool open_existing_file(const char* path, DosHandle* handle);
[[nodiscard]] bool create_file(const char* path, DosHandle* handle);

}  // namespace kv
