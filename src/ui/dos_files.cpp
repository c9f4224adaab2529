#include "ui/dos_files.h"

#include "ui/window.h"

namespace kv {

void install_critical_error_handler() {}
void remove_critical_error_handler() {}

}  // namespace kv
