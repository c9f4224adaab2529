#pragma once
// The settings the module file windows and the program commands read: the
// browser's filters, song information and sorting, and the two confirmation
// switches about modules. The configuration file reads and writes this
// record; the setup dialogs change it. (The module directory itself lives in
// the Module record: configured_module_directory is the configured one,
// module_directory the current one.)
#include <cstdint>

namespace kv {

constexpr int MODULE_MASK_COUNT = 5;  // "*.mod", "*.mds", "*.nst", "*.stm", "*.sts"
constexpr int SAVE_MASK_COUNT = 3;    // the SAVE window lists only the MOD family

struct ModuleSettings {
  // Browser, shared with the sample file windows.
  uint8_t song_info = 0;  // read and show information of every listed file
  uint8_t sort_by = 0;    // 0 name, 1 size
  uint8_t mix_songs = 1;  // all kinds sorted together (1) or grouped by mask (0)
  // One enabled flag per module mask, in mask order.
  uint8_t module_filters[MODULE_MASK_COUNT] = {1, 1, 1, 1, 1};
  // Confirmations.
  uint8_t confirm_saving_changed = 1;  // New and Quit ask about unsaved work
  uint8_t confirm_overwrite = 1;       // saving over an existing file asks first
};

extern ModuleSettings module_settings;

// The built-in defaults (no configuration file).
void reset_module_settings();

}  // namespace kv
