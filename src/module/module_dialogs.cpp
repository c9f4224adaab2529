#include "module/module_dialogs.h"

#include <cstdio>
#include <cstring>

#include "module/file_browser.h"
#include "module/module.h"
#include "module/module_settings.h"
#include "ui/ui.h"

namespace kv {

ModuleDialogHooks module_dialog_hooks{};
char typed_file_name[9] = "";

namespace {

constexpr uint16_t T = HELP_DIALOGS;
constexpr int BROWSER_COLS = 55, BROWSER_ROWS = 18;
constexpr int INFO_ROW = 15, STATUS_ROW = 16, PATH_ROW = 17;

void call(void (*fn)()) {
  if (fn) fn();
}

bool saving_window = false;  // the open browser window is SAVE
bool module_loaded = false;
bool module_written = false;
// The directory list's selection moves back to 0 after a directory change;
// that move must not replace the status line of file 0.
bool skip_dir_change = false;

uint16_t file_count() { return browser.file_count; }
const char* file_text(uint16_t i) { return i < browser.file_count ? browser_files[i].name : ""; }
uint16_t dir_count() { return browser.dir_count; }
const char* dir_text(uint16_t i) { return i < browser.dir_count ? browser_dirs[i].name : ""; }

void blank_row(int row) { fill_rect(0, row, BROWSER_COLS, 1, ' ', ui_colours[3]); }

void put_row(int row, const char* text) {
  char line[BROWSER_COLS + 1];
  std::memset(line, ' ', BROWSER_COLS);
  line[BROWSER_COLS] = 0;
  std::memcpy(line, text, strnlen(text, BROWSER_COLS));
  put_string(0, row, line, ui_colours[3]);
}

void draw_path_line() {
  char line[BROWSER_COLS + 8];
  format_path_line(browser.path, line, sizeof line);
  put_row(PATH_ROW, line);
}

void draw_file_status(uint16_t i) {
  if (i >= browser.file_count) {
    blank_row(STATUS_ROW);
    blank_row(INFO_ROW);
    return;
  }
  char line[128];
  format_file_line(browser_files[i], line, sizeof line);
  put_row(STATUS_ROW, line);
  if (module_settings.song_info) {
    format_song_info_line(song_infos[i], line, sizeof line);
    put_row(INFO_ROW, line);
  } else {
    blank_row(INFO_ROW);
  }
}

void draw_dir_status(uint16_t i) {
  blank_row(INFO_ROW);
  if (i >= browser.dir_count) {
    blank_row(STATUS_ROW);
    return;
  }
  char line[128];
  format_dir_line(browser_dirs[i], line, sizeof line);
  put_row(STATUS_ROW, line);
}

void on_file_change(uint16_t i) { draw_file_status(i); }

void on_dir_change(uint16_t i) {
  if (skip_dir_change) {
    skip_dir_change = false;
    return;
  }
  draw_dir_status(i);
}

// The list boxes of the two windows; the file list's action differs.
uint8_t on_load_enter(uint16_t i) { return load_module_entry(i) == 0 ? 2 : 0; }
uint8_t on_save_enter(uint16_t i) { return save_module_entry(i) == 0 ? 2 : 0; }
uint8_t on_dir_enter(uint16_t i);

ListBox load_files = {1, 1, "files", 0, 14, 10, 0, 0, 0, file_count, file_text, on_file_change,
                      on_load_enter, nullptr, "Select module to load.", T};
ListBox save_files = {1, 1, "files", 0, 14, 10, 0, 0, 0, file_count, file_text, on_file_change,
                      on_save_enter, nullptr, "Select file to save module to", T};
ListBox directories = {21, 1, "path", 0, 14, 10, 0, 0, 0, dir_count, dir_text, on_dir_change,
                       on_dir_enter, nullptr, "Select directory and disk", T};

ListBox& file_list() { return saving_window ? save_files : load_files; }

void draw_no_files() {
  if (browser.file_count == 0) {
    const ListBox& lb = file_list();
    put_string(lb.x + 2, lb.y + 2, "No files", ui_colours[25]);
  }
}

// The file list and the status lines after the files were read again.
void show_new_files() {
  ListBox& lb = file_list();
  lb.selected = lb.top = lb.window_row = 0;
  redraw_list(lb, false);
  draw_no_files();
  draw_file_status(0);
  draw_path_line();
}

uint8_t on_dir_enter(uint16_t i) {
  if (select_directory_entry(i)) return 0;
  skip_dir_change = i != 0;
  show_new_files();
  return 1;  // the directory list starts again at its top
}

uint8_t load_button() { return load_module_entry(load_files.selected) == 0 ? CTRL_ACCEPT : CTRL_STAY; }
uint8_t save_button() { return save_module_entry(TYPED_ENTRY) == 0 ? CTRL_ACCEPT : CTRL_STAY; }

uint8_t settings_button() {
  settings_window(saving_window);
  select_module_masks(saving_window ? SAVE_MASK_COUNT : MODULE_MASK_COUNT);
  blank_row(INFO_ROW);
  if (read_file_list()) {
    message_box("Error", "I can't reread files in actual directory");
    return CTRL_STAY;
  }
  show_new_files();
  return CTRL_STAY;
}

void on_name_exit(KeyCode key) {
  // Enter in the field accepts the dialog: the window closes either way.
  if (key == KEY_ENTER) save_module_entry(TYPED_ENTRY);
}

Button load_ok = {42, 2, "   Load   ", 3, load_button, "Load selected file", T};
Button load_settings = {42, 5, " Settings ", 1, settings_button, "Set kind of sorting, info showing, ...", T};
Button cancel = {42, 13, "  Cancel  ", 2, nullptr, "Cancel dialog window without action", T};

InputLine name_field = {42, 1, "filename:", 4, 42, 2, typed_file_name, 8, on_name_exit, "Enter module file name", T};
Button save_ok = {42, 4, "   Save   ", 3, save_button, "Owerwrite selected file", T};
Button save_settings = {42, 6, " Settings ", 3, settings_button,
                        "Set kind of sorting, displaying module info, ...", T};

const DialogItem LOAD_ITEMS[] = {{CONTROL_LIST, &load_files},    {CONTROL_LIST, &directories},
                                 {CONTROL_BUTTON, &load_ok},     {CONTROL_BUTTON, &load_settings},
                                 {CONTROL_BUTTON, &cancel}};
const Dialog LOAD_DIALOG = {5, LOAD_ITEMS};

const DialogItem SAVE_ITEMS[] = {{CONTROL_LIST, &save_files},      {CONTROL_LIST, &directories},
                                 {CONTROL_INPUT, &name_field},     {CONTROL_BUTTON, &save_ok},
                                 {CONTROL_BUTTON, &save_settings}, {CONTROL_BUTTON, &cancel}};
const Dialog SAVE_DIALOG = {6, SAVE_ITEMS};

// SETTINGS.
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
const RadioItem SORT_ITEMS[] = {{"name", 1, "Sort modules/songs by name", T},
                                {"size", 2, "Sort modules/songs by size", T}};
const CheckItem MIX_ITEM[] = {
    {"enable", 0, &module_settings.mix_songs, nullptr,
     "sort all songs together or postupne vsetky druhy za sebou :-", T}};

CheckList load_filters = {1, 1, 12, "filter", MODULE_MASK_COUNT, 0, FILTER_ITEMS};
CheckList save_filters = {1, 1, 12, "filter", SAVE_MASK_COUNT, 0, FILTER_ITEMS};
CheckList load_song_info = {1, 8, 12, "song info", 1, 0, SHOW_ITEM};
CheckList save_song_info = {1, 6, 12, "song info", 1, 0, SHOW_ITEM};
RadioGroup sort_by = {20, 1, 12, "sort by", 2, &module_settings.sort_by, nullptr, SORT_ITEMS};
CheckList mix_songs = {20, 5, 12, "mix songs", 1, 0, MIX_ITEM};
Button settings_ok = {26, 8, "   OK   ", 4, nullptr, "Accept these settings", T};

const DialogItem LOAD_SETTINGS_ITEMS[] = {{CONTROL_CHECK, &load_filters}, {CONTROL_CHECK, &load_song_info},
                                          {CONTROL_RADIO, &sort_by},      {CONTROL_CHECK, &mix_songs},
                                          {CONTROL_BUTTON, &settings_ok}};
const DialogItem SAVE_SETTINGS_ITEMS[] = {{CONTROL_CHECK, &save_filters}, {CONTROL_CHECK, &save_song_info},
                                          {CONTROL_RADIO, &sort_by},      {CONTROL_CHECK, &mix_songs},
                                          {CONTROL_BUTTON, &settings_ok}};
const Dialog LOAD_SETTINGS = {5, LOAD_SETTINGS_ITEMS};
const Dialog SAVE_SETTINGS = {5, SAVE_SETTINGS_ITEMS};

void copy_path(char* out, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

void show_name_message(const char* title, const char* format, const char* name) {
  char text[DOS_NAME_MAX + 32];
  std::snprintf(text, sizeof text, format, name);
  message_box(title, text);
}

// A name the SAVE window may write: one file in the browser directory.
bool plain_file_name(const char* name) {
  return name[0] && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// Opens the LOAD or SAVE window over the browser and runs it.
void run_browser_window(bool saving) {
  saving_window = saving;
  set_browser_path(the_module.module_directory);
  call(module_dialog_hooks.stop_playing);
  call(module_dialog_hooks.suspend_player);
  select_module_masks(saving ? SAVE_MASK_COUNT : MODULE_MASK_COUNT);
  skip_dir_change = false;
  read_directory_list(false);
  if (read_file_list()) browser.file_count = 0;

  open_window(BROWSER_COLS, BROWSER_ROWS, 0, 0, saving ? "SAVE" : "LOAD", ui_colours[0], ui_colours[1],
              ui_colours[2], ui_colours[3], WINDOW_DIALOG, nullptr);
  const Dialog& dialog = saving ? SAVE_DIALOG : LOAD_DIALOG;
  draw_dialog(dialog);
  draw_no_files();
  draw_file_status(0);
  draw_path_line();
  run_dialog(dialog, 0);
  close_window();
}

}  // namespace

void settings_window(bool for_save) {
  open_window(36, 10, 0, 0, "SETTINGS", ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3],
              WINDOW_DIALOG, nullptr);
  const Dialog& dialog = for_save ? SAVE_SETTINGS : LOAD_SETTINGS;
  draw_dialog(dialog);
  run_dialog(dialog, 0);
  close_window();
}

uint8_t load_module_entry(uint16_t index) {
  if (index >= browser.file_count) return 1;
  // Asked whatever the confirmation switches say: a load replaces the song.
  if (!the_module.work_saved && confirm_yes_no("Warning", "You work is NOT saved! Continue?") != 0) return 1;
  new_module();
  const FileEntry& f = browser_files[index];
  char path[DOS_PATH_MAX];
  DosHandle h = DOS_NO_HANDLE;
  if (!browser_file_path(f.host_name, path, sizeof path) || open_existing_file(path, &h) != 0) {
    show_name_message("Error", "Can't open file %s !", f.host_name);
    return 1;
  }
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
    return 1;
  }
  the_module.work_saved = 1;
  module_loaded = true;
  return 0;
}

uint8_t save_module_entry(uint16_t index) {
  if (index == TYPED_ENTRY) {
    FileEntry& e = browser_files[TYPED_ENTRY];
    e = FileEntry{};
    std::snprintf(e.host_name, sizeof e.host_name, "%s.mod", typed_file_name);
    short_name(e.host_name, false, 0, e.name);
    e.type = TYPE_MOD;
  } else if (index >= browser.file_count) {
    return 1;
  }
  const char* name = browser_files[index].host_name;
  char path[DOS_PATH_MAX];
  const bool nothing_typed = index == TYPED_ENTRY && typed_file_name[0] == 0;
  if (nothing_typed || !plain_file_name(name) || !browser_file_path(name, path, sizeof path)) {
    show_name_message("Error", "Can't creat file %s !", name);
    return 1;
  }
  uint8_t attributes = 0;
  if (dos_get_attributes(path, &attributes) && module_settings.confirm_overwrite &&
      confirm_yes_no("Warning", "Do you really want to overwrite this file?") != 0)
    return 1;
  // The old file is replaced only once the whole module is written.
  const ModResult r = save_mod_file(path);
  ui_windows.hard_error = false;
  if (r != ModResult::OK) {
    show_name_message("Error", "Can't creat file %s !", name);
    return 1;
  }
  copy_path(the_module.module_file_name, sizeof the_module.module_file_name, name);
  copy_path(the_module.module_directory, sizeof the_module.module_directory, browser.path);
  module_written = true;
  return 0;
}

void load_window() {
  module_loaded = false;
  run_browser_window(false);
  call(module_dialog_hooks.refresh_after_load);
  call(module_dialog_hooks.resume_player);
  copy_path(the_module.module_directory, sizeof the_module.module_directory, browser.path);
  if (module_loaded) the_module.work_saved = 1;
}

void save_window() {
  module_written = false;
  // The field starts with the module's name without its extension.
  const char* name = the_module.module_file_name;
  const char* dot = std::strrchr(name, '.');
  size_t n = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  if (n > sizeof typed_file_name - 1) n = sizeof typed_file_name - 1;
  std::memcpy(typed_file_name, name, n);
  typed_file_name[n] = 0;
  run_browser_window(true);
  call(module_dialog_hooks.resume_player);
  copy_path(the_module.module_directory, sizeof the_module.module_directory, browser.path);
  if (module_written) the_module.work_saved = 1;
}

void save_module() {
  call(module_dialog_hooks.suspend_player);
  if (std::strcmp(the_module.module_file_name, NO_FILE_NAME) == 0) {
    save_window();
  } else {
    char path[DOS_PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s%s", the_module.module_directory,
                                the_module.module_file_name);
    const ModResult r = n > 0 && static_cast<size_t>(n) < sizeof path ? save_mod_file(path)
                                                                       : ModResult::CREATE_FAILED;
    ui_windows.hard_error = false;
    if (r != ModResult::OK) show_name_message("Error", "Can't creat file %s !", the_module.module_file_name);
  }
  call(module_dialog_hooks.resume_player);
}

}  // namespace kv
