/*
 * Holds the one settings record; a reset assigns a fresh ModuleSettings, whose member initializers
 * are the defaults.
 */
#include "module/module_settings.h"

#include "platform/program_state.h"

namespace kv {

ModuleSettings module_settings{};
const ProgramStateRecord module_settings_record{"module settings", StateLayer::CORE, reset_module_settings};

void reset_module_settings() { module_settings = ModuleSettings{}; }

}  // namespace kv
