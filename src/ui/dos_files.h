#pragma once
// The file helpers every file operation of the program uses, and the
// critical-error handler that turns disk errors into the flag
// ui_windows.hard_error instead of a prompt.
#include <cstdint>

namespace kv {

void install_critical_error_handler();
void remove_critical_error_handler();

}  // namespace kv
