#include "shell/dropped_files.h"

#include <cstring>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "module/browser_window.h"
#include "module/file_browser.h"
#include "module/module.h"
#include "module/module_dialogs.h"
#include "platform/dos.h"
#include "samples/sample_dialogs.h"
#include "samples/sample_sound_files.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "ui/keyboard.h"

namespace kv {

namespace {

void call(void (*hook)()) {
  if (hook) hook();
}

int module_type_of(const char* name) {
  for (int i = 0; i < static_cast<int>(sizeof MODULE_MASKS / sizeof MODULE_MASKS[0]); ++i)
    if (dos_mask_matches(MODULE_MASKS[i], name)) return i;
  return -1;
}

// The LOAD window's load of the browser's one entry, with what the window
// does around it.
bool load_dropped_module(const std::string& directory, const char* name, uint8_t type) {
  call(module_dialog_hooks.stop_playing);
  bool loaded;
  {
    const HookedPlayerSuspendScope suspended;
    set_browser_path(directory.c_str());
    browser.file_count = 1;
    FileEntry& f = browser_files[0];
    f = FileEntry{};
    std::memcpy(f.host_name, name, std::strlen(name) + 1);
    short_name(f.host_name, false, 0, f.name);
    f.type = type;
    loaded = load_module_entry(0);
    browser.file_count = 0;
    call(module_dialog_hooks.refresh_after_load);
  }
  if (loaded) the_module.work_saved = 1;
  return loaded;
}

void split_path(const std::string& path, std::string* directory, std::string* name) {
  const size_t slash = path.rfind('/');
  *directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool open_dropped_file(const std::string& path) {
  std::string directory, name;
  split_path(path, &directory, &name);
  if (name.empty() || name.size() >= DOS_NAME_MAX || directory.size() >= DOS_PATH_MAX) return false;
  uint8_t attributes = 0;
  // A folder, or what cannot be looked at, is no file to load.
  if (!dos_get_attributes(path.c_str(), &attributes) || (attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM))) return false;
  const int type = module_type_of(name.c_str());
  if (type >= 0) return load_dropped_module(directory, name.c_str(), static_cast<uint8_t>(type));
  // An emergency copy opens as from the command line: a MOD file, whatever
  // its song was, and work no song file holds yet.
  if (!emergency_copy_origin(path).empty()) {
    if (!load_dropped_module(directory, name.c_str(), TYPE_MOD)) return false;
    // In full, as a later copy is named after it.
    std::string copy = path;
    char here[DOS_PATH_MAX];
    if (copy.front() != '/' && dos_get_current_directory(here, sizeof here)) copy = here + copy;
    show_desktop_note(adopt_recovered_copy(copy, emergency_copy_origin(copy)).c_str());
    return true;
  }
  if (sample_format_of_name(name.c_str()) < 0) return false;
  if (editor.active_sample < 1 || editor.active_sample >= SAMPLE_SLOT_COUNT) return false;
  // A step of its own for undo, as a load through LOAD SAMPLE is.
  const bool loaded = load_sample_path(path.c_str(), static_cast<uint8_t>(editor.active_sample - 1));
  if (loaded) mark_changed();
  draw_active_sample();
  return loaded;
}

void open_handed_over_file() {
  if (!startup.handed_over) return;
  startup.handed_over = false;
  RunningCommand running;
  std::string directory, name;
  split_path(startup.command_line_module, &directory, &name);
  uint8_t attributes = 0;
  const int type = module_type_of(name.c_str());
  if (type >= 0 && name.size() < DOS_NAME_MAX && directory.size() < DOS_PATH_MAX &&
      dos_get_attributes(startup.command_line_module.c_str(), &attributes) &&
      !(attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM))) {
    (void)load_dropped_module(directory, name.c_str(), static_cast<uint8_t>(type));
    return;
  }
  // The LOAD window's own words for a file it cannot open.
  show_name_message("Error", "Can't open file %s !", name.empty() ? startup.command_line_module.c_str() : name.c_str());
}

}  // namespace kv
