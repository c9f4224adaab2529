#include "module/module_settings.h"

namespace kv {

ModuleSettings module_settings{};

void reset_module_settings() { module_settings = ModuleSettings{}; }

}  // namespace kv
