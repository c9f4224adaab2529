#include "samples/sample_dialogs.h"

#include <cstdio>
#include <cstring>

#include "module/module.h"
#include "module/module_settings.h"
#include "player/player_ops.h"
#include "samples/sample_files.h"
#include "ui/ui.h"

namespace kv {

SampleFileInfo sample_infos[FILE_ENTRY_COUNT];
SampleLinks sample_links{};
uint8_t sample_save_format = SAMPLE_FORMAT_SPL;
char typed_sample_name[9] = "sample";

namespace {

constexpr uint16_t T = HELP_DIALOGS;
constexpr int BROWSER_COLS = 55, BROWSER_ROWS = 18;
constexpr int INFO_ROW = 15, STATUS_ROW = 16, PATH_ROW = 17;
constexpr uint16_t OWN_DIRECTORY_MAX = 60;

uint8_t own_filters[SAMPLE_FORMAT_COUNT] = {1, 1, 1, 1, 1, 1};
char own_directory[OWN_DIRECTORY_MAX + 1] = "";
uint8_t own_confirm_delete = 0;

bool saving_window = false;
uint8_t window_slot = 0;
bool sample_loaded = false;
bool skip_dir_change = false;  // see the module windows: a directory change moves the list to 0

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
    format_sample_info_line(sample_infos[i], line, sizeof line);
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

uint8_t on_load_enter(uint16_t i) { return load_sample_entry(i) == 0 ? 2 : 0; }
uint8_t on_save_enter(uint16_t i) { return save_sample_entry(i) == 0 ? 2 : 0; }
uint8_t on_dir_enter(uint16_t i);

ListBox load_files = {1, 1, "files", 0, 14, 10, 0, 0, 0, file_count, file_text, on_file_change,
                      on_load_enter, nullptr, "Select sample to load", T};
ListBox save_files = {1, 1, "files", 0, 14, 10, 0, 0, 0, file_count, file_text, on_file_change,
                      on_save_enter, nullptr, "Select file to save sample to", T};
ListBox directories = {21, 1, "path", 0, 14, 10, 0, 0, 0, dir_count, dir_text, on_dir_change,
                       on_dir_enter, nullptr, "Select directory and disk", T};

ListBox& file_list() { return saving_window ? save_files : load_files; }

void draw_no_files() {
  if (browser.file_count == 0) {
    const ListBox& lb = file_list();
    put_string(lb.x + 2, lb.y + 2, "No files", ui_colours[25]);
  }
}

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
  return 1;
}

void select_sample_masks() {
  browser.mask_count = SAMPLE_FORMAT_COUNT;
  for (int i = 0; i < SAMPLE_FORMAT_COUNT; ++i)
    browser.masks[i] = {SAMPLE_FORMATS[i].mask, sample_links.filters[i]};
  browser.read_infos = read_sample_infos;
}

uint8_t load_button() { return load_sample_entry(load_files.selected) == 0 ? CTRL_ACCEPT : CTRL_STAY; }
uint8_t save_button() { return save_sample_entry(TYPED_ENTRY) == 0 ? CTRL_ACCEPT : CTRL_STAY; }
uint8_t format_button() {
  sample_format_window();
  return CTRL_STAY;
}

uint8_t settings_button() {
  sample_settings_window();
  select_sample_masks();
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
  if (key == KEY_ENTER) save_sample_entry(TYPED_ENTRY);
}

Button load_ok = {42, 2, "   Load   ", 3, load_button, "Load selected sample from file", T};
Button load_settings = {42, 5, " Settings ", 1, settings_button, "Set kind of sorting, info showing, ...", T};
Button cancel = {42, 13, "  Cancel  ", 2, nullptr, "Cancel dialog window without action", T};

InputLine name_field = {42, 1, "filename:", 4, 42, 2, typed_sample_name, 8, on_name_exit, "Enter sample filename", T};
Button save_format = {42, 4, " Format  ", 1, format_button, "Select format for sample to be saved in", T};
Button save_ok = {42, 6, "   Save   ", 3, save_button, "Owerwrite selected file", T};
Button save_settings = {42, 8, " Settings ", 3, settings_button, "Set kind of sorting, displaying sample info...", T};

const DialogItem LOAD_ITEMS[] = {{CONTROL_LIST, &load_files},  {CONTROL_LIST, &directories},
                                 {CONTROL_BUTTON, &load_ok},   {CONTROL_BUTTON, &load_settings},
                                 {CONTROL_BUTTON, &cancel}};
const Dialog LOAD_DIALOG = {5, LOAD_ITEMS};
const DialogItem SAVE_ITEMS[] = {{CONTROL_LIST, &save_files},     {CONTROL_LIST, &directories},
                                 {CONTROL_INPUT, &name_field},    {CONTROL_BUTTON, &save_format},
                                 {CONTROL_BUTTON, &save_ok},      {CONTROL_BUTTON, &save_settings},
                                 {CONTROL_BUTTON, &cancel}};
const Dialog SAVE_DIALOG = {7, SAVE_ITEMS};

// "Sample Format".
const RadioItem FORMAT_ITEMS[SAMPLE_FORMAT_COUNT] = {
    {SAMPLE_FORMATS[0].choice, 255, SAMPLE_FORMATS[0].help_line, T},
    {SAMPLE_FORMATS[1].choice, 255, SAMPLE_FORMATS[1].help_line, T},
    {SAMPLE_FORMATS[2].choice, 255, SAMPLE_FORMATS[2].help_line, T},
    {SAMPLE_FORMATS[3].choice, 255, SAMPLE_FORMATS[3].help_line, T},
    {SAMPLE_FORMATS[4].choice, 255, SAMPLE_FORMATS[4].help_line, T},
    {SAMPLE_FORMATS[5].choice, 255, SAMPLE_FORMATS[5].help_line, T},
};
RadioGroup format_group = {1, 1, 29, "format", SAMPLE_FORMAT_COUNT, &sample_save_format, nullptr, FORMAT_ITEMS};
Button format_ok = {12, 9, "   OK   ", 3, nullptr, "Accept setting", T};
const DialogItem FORMAT_DIALOG_ITEMS[] = {{CONTROL_RADIO, &format_group}, {CONTROL_BUTTON, &format_ok}};
const Dialog FORMAT_DIALOG = {2, FORMAT_DIALOG_ITEMS};

// SETTINGS: the check items point at a copy of the flags, which the
// linked filters take over when the window closes.
uint8_t shown_filters[SAMPLE_FORMAT_COUNT];
const CheckItem FILTER_ITEMS[SAMPLE_FORMAT_COUNT] = {
    {"*.spl", 2, &shown_filters[0], nullptr, "Toggle showing amiga module samples (.spl)", T},
    {"*.sam", 3, &shown_filters[1], nullptr, "Toggle showing signed raw samples (.sam)", T},
    {"*.smp", 3, &shown_filters[2], nullptr, "Toggle showing unsigned raw samples (.smp)", T},
    {"*.voc", 2, &shown_filters[3], nullptr, "Toggle showing creative voice files (.voc)", T},
    {"*.iff", 2, &shown_filters[4], nullptr, "Toggle showing amiga sound iff format files (.iff)", T},
    {"*.mac", 4, &shown_filters[5], nullptr, "Toggle showing mac format files (.mac)", T},
};
const CheckItem SHOW_ITEM[] = {
    {"show", 1, &module_settings.song_info, nullptr, "Enable or disable displaying information about samples", T}};
const RadioItem SORT_ITEMS[] = {{"name", 0, "Sort samples by name", T}, {"size", 2, "Sort samples by size", T}};
const CheckItem MIX_ITEM[] = {
    {"enable", 0, &module_settings.mix_songs, nullptr, "Sort by name or by name and extension", T}};
CheckList filters_list = {1, 1, 12, "filter", SAMPLE_FORMAT_COUNT, 0, FILTER_ITEMS};
CheckList info_list = {1, 9, 12, "sample info", 1, 0, SHOW_ITEM};
RadioGroup sort_group = {20, 1, 12, "sort by", 2, &module_settings.sort_by, nullptr, SORT_ITEMS};
CheckList mix_list = {20, 5, 12, "mix samples", 1, 0, MIX_ITEM};
Button settings_ok = {26, 9, "   OK   ", 3, nullptr, "Accept these settings", T};
const DialogItem SETTINGS_ITEMS[] = {{CONTROL_CHECK, &filters_list}, {CONTROL_CHECK, &info_list},
                                     {CONTROL_RADIO, &sort_group},   {CONTROL_CHECK, &mix_list},
                                     {CONTROL_BUTTON, &settings_ok}};
const Dialog SETTINGS_DIALOG = {5, SETTINGS_ITEMS};

void show_name_message(const char* title, const char* format, const char* name) {
  char text[DOS_NAME_MAX + 32];
  std::snprintf(text, sizeof text, format, name);
  message_box(title, text);
}

bool plain_file_name(const char* name) {
  return name[0] && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

void write_directory_back() {
  const size_t n = std::strlen(browser.path);
  // A cut path would name another directory: a path that does not fit is not kept.
  if (!sample_links.directory || n > sample_links.directory_max) return;
  std::memcpy(sample_links.directory, browser.path, n + 1);
}

void run_browser_window(bool saving, const char* title, uint8_t slot) {
  saving_window = saving;
  window_slot = slot;
  set_browser_path(sample_links.directory ? sample_links.directory : "");
  stop_playing();
  suspend_player();
  select_sample_masks();
  skip_dir_change = false;
  read_directory_list(false);
  if (read_file_list()) browser.file_count = 0;

  open_window(BROWSER_COLS, BROWSER_ROWS, 0, 0, title, ui_colours[0], ui_colours[1], ui_colours[2],
              ui_colours[3], WINDOW_DIALOG, nullptr);
  const Dialog& dialog = saving ? SAVE_DIALOG : LOAD_DIALOG;
  draw_dialog(dialog);
  draw_no_files();
  draw_file_status(0);
  draw_path_line();
  run_dialog(dialog, 0);
  close_window();
}

}  // namespace

void reset_sample_links() {
  std::memset(own_filters, 1, sizeof own_filters);
  own_directory[0] = 0;
  own_confirm_delete = 0;
  sample_links = {own_filters, own_directory, OWN_DIRECTORY_MAX, &own_confirm_delete};
}

void reset_sample_dialogs() {
  sample_save_format = SAMPLE_FORMAT_SPL;
  std::strcpy(typed_sample_name, "sample");
}

void format_sample_info_line(const SampleFileInfo& s, char* out, size_t size) {
  char rate[8] = "?????";
  if (s.rate) std::snprintf(rate, sizeof rate, "%-5d", s.rate);
  std::snprintf(out, size, "sample name:%-22s speed rate:%-5sHz", s.name, rate);
}

void read_sample_infos() {
  char path[DOS_PATH_MAX];
  for (int i = 0; i < browser.file_count; ++i) {
    SampleFileInfo& info = sample_infos[i];
    std::strcpy(info.name, "???");
    info.rate = 0;
    DosHandle h = DOS_NO_HANDLE;
    if (!browser_file_path(browser_files[i].host_name, path, sizeof path) || open_existing_file(path, &h) != 0)
      continue;
    probe_sample_file(h, browser_files[i].type, info.name, &info.rate);
    dos_close(h);
  }
}

uint8_t load_sample_entry(uint16_t index) {
  if (index >= browser.file_count) return 1;
  const FileEntry& f = browser_files[index];
  char path[DOS_PATH_MAX];
  DosHandle h = DOS_NO_HANDLE;
  // The slot is emptied only once there is a file to fill it from.
  if (!browser_file_path(f.host_name, path, sizeof path) || open_existing_file(path, &h) != 0) {
    show_name_message("Error", "Can't open file %s !", f.host_name);
    return 1;
  }
  const SampleLoad r = load_sample_file(h, f.type, window_slot, f.host_name);
  dos_close(h);
  ui_windows.hard_error = false;
  if (r != SampleLoad::LOADED) return 1;
  sample_loaded = true;
  return 0;
}

uint8_t save_sample_entry(uint16_t index) {
  uint8_t format;
  if (index == TYPED_ENTRY) {
    FileEntry& e = browser_files[TYPED_ENTRY];
    e = FileEntry{};
    std::snprintf(e.host_name, sizeof e.host_name, "%s%s", typed_sample_name,
                  SAMPLE_FORMATS[sample_save_format % SAMPLE_FORMAT_COUNT].extension);
    short_name(e.host_name, false, 0, e.name);
    format = sample_save_format % SAMPLE_FORMAT_COUNT;
  } else if (index < browser.file_count) {
    format = browser_files[index].type;
  } else {
    return 1;
  }
  const char* name = browser_files[index].host_name;
  char path[DOS_PATH_MAX];
  const bool nothing_typed = index == TYPED_ENTRY && typed_sample_name[0] == 0;
  if (nothing_typed || !plain_file_name(name) || !browser_file_path(name, path, sizeof path)) {
    show_name_message("Error", "Can't creat file %s !", name);
    return 1;
  }
  uint8_t attributes = 0;
  if (dos_get_attributes(path, &attributes) && module_settings.confirm_overwrite &&
      confirm_yes_no("Warning", "Do you really want to overwrite this file?") != 0)
    return 1;
  const bool failed = save_sample_file(path, format, window_slot);
  ui_windows.hard_error = false;
  if (failed) {
    show_name_message("Error", "Can't creat file %s !", name);
    return 1;
  }
  return 0;
}

bool load_sample_window(const char* title, uint8_t slot) {
  sample_loaded = false;
  run_browser_window(false, title, slot);
  resume_player();
  player_set_sample(slot);
  write_directory_back();
  return sample_loaded;
}

void save_sample_window(const char* title, uint8_t slot) {
  run_browser_window(true, title, slot);
  resume_player();
  write_directory_back();
}

void sample_settings_window() {
  std::memcpy(shown_filters, sample_links.filters, sizeof shown_filters);
  // One row more than the module SETTINGS: the sample info box sits below six filters.
  open_window(36, 11, 0, 0, "SETTINGS", ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3], WINDOW_DIALOG,
              nullptr);
  draw_dialog(SETTINGS_DIALOG);
  run_dialog(SETTINGS_DIALOG, 0);
  close_window();
  std::memcpy(sample_links.filters, shown_filters, sizeof shown_filters);
}

void sample_format_window() {
  open_window(31, 11, 0, 0, "Sample Format", ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3],
              WINDOW_DIALOG, nullptr);
  draw_dialog(FORMAT_DIALOG);
  run_dialog(FORMAT_DIALOG, 0);
  close_window();
}

}  // namespace kv
