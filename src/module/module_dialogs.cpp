#include "module/module_dialogs.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "module/browser_window.h"
#include "module/file_browser.h"
#include "module/module.h"
#include "module/module_settings.h"
#include "module/stm_file.h"
#include "platform/program_state.h"
#include "ui/ui.h"

namespace kv {

ModuleDialogHooks module_dialog_hooks{};
const ProgramStateRecord module_dialog_hooks_record{"module dialog hooks", StateLayer::CORE,
                                                    [] { reset_record(module_dialog_hooks); }};

namespace {

constexpr uint16_t T = HELP_DIALOGS;

// The file a recovered song took its name back from, as it stood then.
struct RecoveredFile {
  bool guarded = false;
  uint64_t song_stamp = 0;
  char path[DOS_PATH_MAX] = {};
  DosFileState state{};
};
RecoveredFile recovered_file{};
const ProgramStateRecord recovered_file_record{"recovered song file", StateLayer::CORE,
                                               [] { reset_record(recovered_file); }};

bool own_file_path(char* path, size_t size) {
  const int n = std::snprintf(path, size, "%s%s", the_module.module_directory, the_module.module_file_name);
  return n > 0 && static_cast<size_t>(n) < size;
}

bool recovered_file_changed() {
  const RecoveredFile& r = recovered_file;
  if (!r.guarded || r.song_stamp != the_module.song_stamp) return false;
  char path[DOS_PATH_MAX];
  if (!own_file_path(path, sizeof path) || std::strcmp(path, r.path) != 0) return false;
  return !(dos_file_state(path) == r.state);
}

// Hooks are optional: one that is not filled in is skipped, so the windows also work without a
// player or desktop.
void call(void (*fn)()) {
  if (fn) fn();
}

void song_info_line(uint16_t i, char* out, size_t size) { format_song_info_line(song_infos[i], out, size); }

// The list boxes of the two windows; the file list's action differs.
ListAnswer on_load_enter(uint16_t i) { return load_module_entry(i) ? ListAnswer::ACCEPT : ListAnswer::STAY; }
ListAnswer on_save_enter(uint16_t i) { return save_module_entry(i) ? ListAnswer::ACCEPT : ListAnswer::STAY; }
ListAnswer on_save_key(uint16_t i, uint8_t key);
uint8_t load_button();
uint8_t save_button();
uint8_t settings_button();
void on_name_exit(KeyCode key);

// SETTINGS: what the items change lives in the module settings.
const CheckItem FILTER_ITEMS[MODULE_MASK_COUNT] = {
    {"*.mod", 3, &module_settings.module_filters[0], nullptr,
     "Toggle showing amiga modules in Load/Save window", T},
    {"*.mds", 3, &module_settings.module_filters[1], nullptr, "Toggle showing amiga songs in Load/Save window",
     T},
    {"*.nst", 2, &module_settings.module_filters[2], nullptr,
     "Toggle showing noise tracker modules in Load/Save window", T},
    {"*.stm", 4, &module_settings.module_filters[3], nullptr,
     "Toggle showing scream tracker modules in Load/Save window", T},
    {"*.sts", 3, &module_settings.module_filters[4], nullptr,
     "Toggle showing scream tracker songs in Load/Save window", T},
};
const CheckItem SHOW_ITEM[] = {
    {"show", 0, &module_settings.song_info, nullptr, "Enable or disable displaying information about modules or so",
     T}};
// The order follows module_settings.sort_by: 0 is name, 1 is size.
const RadioItem SORT_ITEMS[] = {{"name", 1, "Sort modules/songs by name", T},
                                {"size", 2, "Sort modules/songs by size", T}};
const CheckItem MIX_ITEM[] = {
    {"enable", 0, &module_settings.mix_songs, nullptr,
     "sort all songs together or postupne vsetky druhy za sebou :-", T}};

// The controls of LOAD, SAVE and SETTINGS, and what a window leaves for the
// command that opened it.
struct ModuleWindows {
  char typed_file_name[9] = "";
  // Tells settings_button which of the two windows it was pressed in.
  bool saving_window = false;  // the open browser window is SAVE
  bool module_loaded = false;
  // Stays false when patterns were left out, although a file was written then.
  bool module_written = false;

  ListBox load_files = browser_file_list(on_load_enter, "Select module to load.");
  ListBox save_files = browser_file_list(on_save_enter, "Select file to save module to", on_save_key);
  ListBox directories = browser_directory_list();

  Button load_ok = {.x = 42, .y = 2, .text = "   Load   ", .hot = 3, .action = load_button,
                    .help_line = "Load selected file", .help_topic = T};
  Button load_settings = {.x = 42, .y = 5, .text = " Settings ", .hot = 1, .action = settings_button,
                          .help_line = "Set kind of sorting, info showing, ...", .help_topic = T};
  Button cancel = {.x = 42, .y = 13, .text = "  Cancel  ", .hot = 2,
                   .help_line = "Cancel dialog window without action", .help_topic = T};

  InputLine name_field = {.x = 42, .y = 1, .label = "filename:", .hot = 4, .field_x = 42, .field_y = 2,
                          .buffer = typed_file_name, .max_length = 8, .on_exit = on_name_exit,
                          .help_line = "Enter module file name", .help_topic = T};
  Button save_ok = {.x = 42, .y = 4, .text = "   Save   ", .hot = 3, .action = save_button,
                    .help_line = "Owerwrite selected file", .help_topic = T};
  Button save_settings = {.x = 42, .y = 6, .text = " Settings ", .hot = 3, .action = settings_button,
                          .help_line = "Set kind of sorting, displaying module info, ...", .help_topic = T};

  CheckList load_filters = {.x = 1, .y = 1, .width = 12, .title = "filter", .items = FILTER_ITEMS};
  // SAVE lists only the MOD family's masks, the first ones.
  CheckList save_filters = {.x = 1, .y = 1, .width = 12, .title = "filter",
                            .items = std::span{FILTER_ITEMS}.first<SAVE_MASK_COUNT>()};
  CheckList load_song_info = {.x = 1, .y = 8, .width = 12, .title = "song info", .items = SHOW_ITEM};
  CheckList save_song_info = {.x = 1, .y = 6, .width = 12, .title = "song info", .items = SHOW_ITEM};
  RadioGroup sort_by = {.x = 20, .y = 1, .width = 12, .title = "sort by", .selection = &module_settings.sort_by,
                        .items = SORT_ITEMS};
  CheckList mix_songs = {.x = 20, .y = 5, .width = 12, .title = "mix songs", .items = MIX_ITEM};
  Button settings_ok = {.x = 26, .y = 8, .text = "   OK   ", .hot = 4, .help_line = "Accept these settings",
                        .help_topic = T};
};
ModuleWindows module_windows;
const ProgramStateRecord module_windows_record{"module windows", StateLayer::CORE,
                                               [] { reset_record(module_windows); }};

constexpr DialogItem LOAD_ITEMS[] = {&module_windows.load_files, &module_windows.directories, &module_windows.load_ok,
                                     &module_windows.load_settings, &module_windows.cancel};
const Dialog LOAD_DIALOG{LOAD_ITEMS};

constexpr DialogItem SAVE_ITEMS[] = {&module_windows.save_files, &module_windows.directories,
                                     &module_windows.name_field, &module_windows.save_ok,
                                     &module_windows.save_settings, &module_windows.cancel};
const Dialog SAVE_DIALOG{SAVE_ITEMS};

const BrowserWindow LOAD_WINDOW = {"LOAD", &module_windows.load_files, &LOAD_DIALOG, song_info_line};
const BrowserWindow SAVE_WINDOW = {"SAVE", &module_windows.save_files, &SAVE_DIALOG, song_info_line};

constexpr DialogItem LOAD_SETTINGS_ITEMS[] = {&module_windows.load_filters, &module_windows.load_song_info,
                                              &module_windows.sort_by, &module_windows.mix_songs,
                                              &module_windows.settings_ok};
constexpr DialogItem SAVE_SETTINGS_ITEMS[] = {&module_windows.save_filters, &module_windows.save_song_info,
                                              &module_windows.sort_by, &module_windows.mix_songs,
                                              &module_windows.settings_ok};
const Dialog LOAD_SETTINGS{LOAD_SETTINGS_ITEMS};
const Dialog SAVE_SETTINGS{SAVE_SETTINGS_ITEMS};

// The window opens on the file list; a name typed there goes to the field.
ListAnswer on_save_key(uint16_t, uint8_t key) { return type_into_name_field(module_windows.name_field, key); }

void show_left_out_patterns() {
  char text[80];
  mod_result_text(ModResult::PATTERNS_LEFT_OUT, "", text, sizeof text);
  message_box(mod_result_title(ModResult::PATTERNS_LEFT_OUT), text);
}

// Buttons that leave the window open: the focus goes back to the control
// that had it (it stays on the button when Enter pressed it).
uint8_t load_button() {
  return load_module_entry(module_windows.load_files.selected) ? CTRL_ACCEPT : CTRL_BACK;
}
uint8_t save_button() { return save_module_entry(TYPED_ENTRY) ? CTRL_ACCEPT : CTRL_BACK; }

uint8_t settings_button() {
  settings_window(module_windows.saving_window);
  // The masks are chosen again before the reread, so that the list is rebuilt from the settings
  // just changed.
  select_module_masks(module_windows.saving_window ? SAVE_MASK_COUNT : MODULE_MASK_COUNT);
  reread_browser_files();
  return CTRL_BACK;
}

void on_name_exit(KeyCode key) {
  // Enter in the field accepts the dialog: the window closes either way.
  if (key == KEY_ENTER) (void)save_module_entry(TYPED_ENTRY);
}

// Cuts text that does not fit and terminates the result: with size 9, twelve characters become
// eight and a zero. size must be at least 1, or size - 1 wraps around.
void copy_path(char* out, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Opens the LOAD or SAVE window over the browser and runs it, the player
// stopped and suspended; after a LOAD the desktop shows the song before the
// player is given back.
void run_module_window(bool saving) {
  module_windows.saving_window = saving;
  set_browser_path(the_module.module_directory);
  call(module_dialog_hooks.stop_playing);
  const HookedPlayerSuspendScope suspended;
  select_module_masks(saving ? SAVE_MASK_COUNT : MODULE_MASK_COUNT);
  run_browser_window(saving ? SAVE_WINDOW : LOAD_WINDOW);
  if (!saving) call(module_dialog_hooks.refresh_after_load);
}

}  // namespace

char (&typed_file_name)[9] = module_windows.typed_file_name;

void settings_window(bool for_save) {
  WindowScope window(36, 10, "SETTINGS");
  const Dialog& dialog = for_save ? SAVE_SETTINGS : LOAD_SETTINGS;
  draw_dialog(dialog);
  run_dialog(dialog, 0);
}

bool load_module_entry(uint16_t index) {
  if (index >= browser.file_count) return false;
  // Asked whatever the confirmation switches say: a load replaces the song.
  if (!the_module.work_saved && !confirm_yes_no("Warning", "You work is NOT saved! Continue?")) return false;
  new_module();
  const FileEntry& f = browser_files[index];
  DosHandle h = DOS_NO_HANDLE;
  if (!open_file_entry(index, &h)) return false;
  copy_path(the_module.module_directory, sizeof the_module.module_directory, browser.path);
  copy_path(the_module.module_file_name, sizeof the_module.module_file_name, f.host_name);
  ModResult r;
  switch (f.type) {
    case TYPE_STM:
    case TYPE_STS:
      if (module_dialog_hooks.read_stm_file) {
        r = module_dialog_hooks.read_stm_file(h, f.type == TYPE_STS);
      } else {
        dos_close(h);
        new_module();
        r = ModResult::READ_FAILED;
      }
      break;
    default:  // ".mds" files hold what ".mod" files hold
      r = read_mod_file(h);
      break;
  }
  if (r != ModResult::OK) {
    char text[DOS_NAME_MAX + 64];
    mod_result_text(r, f.host_name, text, sizeof text);
    message_box(mod_result_title(r), text);
    return false;
  }
  if (f.type != TYPE_STM && f.type != TYPE_STS && mod_read_notes.foreign != ModForeign::NONE) {
    // Read by the four-track rules all the same; the user hears why it sounds so.
    char text[80];
    mod_foreign_text(text, sizeof text);
    message_box("Warning", text);
  }
  the_module.work_saved = 1;
  module_windows.module_loaded = true;
  return true;
}

bool save_module_entry(uint16_t index) {
  if (index == TYPED_ENTRY) {
    set_typed_entry(module_windows.typed_file_name, ".mod", TYPE_MOD);
  } else if (index >= browser.file_count) {
    return false;
  }
  const char* name = browser_files[index].host_name;
  char path[DOS_PATH_MAX];
  const bool nothing_typed = index == TYPED_ENTRY && module_windows.typed_file_name[0] == 0;
  if (!save_target_ok(index, nothing_typed, path, sizeof path)) return false;
  // The old file is replaced only once the whole module is written.
  const ModResult r = save_mod_file(path);
  ui_windows.hard_error = false;
  if (r != ModResult::OK && r != ModResult::PATTERNS_LEFT_OUT) {
    show_name_message("Error", "Can't creat file %s !", name);
    return false;
  }
  copy_path(the_module.module_file_name, sizeof the_module.module_file_name, name);
  copy_path(the_module.module_directory, sizeof the_module.module_directory, browser.path);
  the_module.foreign_origin = 0;  // the file is this editor's own now
  recovered_file.guarded = false;  // written by us, as the user chose
  // The file is there, but without some patterns the work is not saved.
  module_windows.module_written = r == ModResult::OK;
  if (r == ModResult::PATTERNS_LEFT_OUT) show_left_out_patterns();
  return true;
}

void load_window() {
  module_windows.module_loaded = false;
  run_module_window(false);
  copy_path(the_module.module_directory, sizeof the_module.module_directory, browser.path);
  if (module_windows.module_loaded) the_module.work_saved = 1;
}

std::string save_field_start() {
  const char* name = the_module.module_file_name;
  const char* dot = std::strrchr(name, '.');
  size_t n = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  if (n > sizeof module_windows.typed_file_name - 1) n = sizeof module_windows.typed_file_name - 1;
  return std::string(name, n);
}

void save_window() {
  module_windows.module_written = false;
  copy_path(module_windows.typed_file_name, sizeof module_windows.typed_file_name, save_field_start().c_str());
  run_module_window(true);
  copy_path(the_module.module_directory, sizeof the_module.module_directory, browser.path);
  if (module_windows.module_written) the_module.work_saved = 1;
}

// A song read from a Scream Tracker file, or from a MOD file of a kind this
// editor does not write (other track counts, packed, unknown), has no MOD
// file of its own yet: saving straight over that file would destroy it (and
// LOAD would then take the MOD for a Scream Tracker file), so Save asks for
// a name as for a new song, the field preset with the file's name.
bool save_writes_own_file() {
  const char* name = the_module.module_file_name;
  if (std::strcmp(name, NO_FILE_NAME) == 0 || the_module.foreign_origin) return false;
  // Something else wrote the file after the recovered copy was opened:
  // the user's overwrite question guards it.
  if (recovered_file_changed()) return false;
  const char* dot = std::strrchr(name, '.');
  if (!dot || std::strlen(dot) != 4 || (dot[1] | 0x20) != 's' || (dot[2] | 0x20) != 't') return true;
  const char last = static_cast<char>(dot[3] | 0x20);
  return last != 'm' && last != 's';  // ".stm", ".sts" in any case
}

void guard_recovered_file() {
  RecoveredFile& r = recovered_file;
  r.guarded = own_file_path(r.path, sizeof r.path);
  r.song_stamp = the_module.song_stamp;
  r.state = dos_file_state(r.path);
}

void save_module() {
  const HookedPlayerSuspendScope suspended;
  if (!save_writes_own_file()) {
    save_window();
  } else {
    char path[DOS_PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s%s", the_module.module_directory,
                                the_module.module_file_name);
    const ModResult r = n > 0 && static_cast<size_t>(n) < sizeof path ? save_mod_file(path)
                                                                       : ModResult::CREATE_FAILED;
    ui_windows.hard_error = false;
    if (r == ModResult::OK || r == ModResult::PATTERNS_LEFT_OUT) recovered_file.guarded = false;
    if (r == ModResult::PATTERNS_LEFT_OUT)
      show_left_out_patterns();
    else if (r != ModResult::OK)
      show_name_message("Error", "Can't creat file %s !", the_module.module_file_name);
  }
}

void show_missing_instruments() {
  const StmReadNotes& n = stm_read_notes;
  if (n.missing_count == 0) return;
  Button ok = {.x = 16, .y = static_cast<uint8_t>(n.missing_count / 2 + 4), .text = "   OK   ", .hot = 3,
               .help_line = "Accept this information", .help_topic = HELP_DIALOGS};
  const DialogItem items[] = {&ok};
  const Dialog dialog{items};

  WindowScope window(40, n.missing_count / 2 + 6, "Info");
  const uint8_t colour = ui_colours[COLOUR_INTERIOR];
  put_string(1, 0, "these instruments I can't load:", colour);
  for (int k = 0; k < n.missing_count; ++k) {
    const uint8_t s = n.missing[k];
    char line[40];
    std::snprintf(line, sizeof line, "%2d. %.12s", s + 1, the_module.samples[s].name);
    put_string(k % 2 == 0 ? 2 : 20, k / 2 + 2, line, colour);
  }
  draw_dialog(dialog);
  run_dialog(dialog, 0);
}

ModResult read_stm_file(DosHandle h, bool song_only) {
  // The disk error of an instrument that is not there is no error of the load.
  const ModResult r = read_stm_data(h, song_only, [] { ui_windows.hard_error = false; });
  // Only after success: a failed read has already reset the song, and with it the names to list.
  if (r == ModResult::OK) show_missing_instruments();
  return r;
}

// Until this has run, ".stm" and ".sts" files end in READ_FAILED.
void install_stm_reader() { module_dialog_hooks.read_stm_file = read_stm_file; }

}  // namespace kv
