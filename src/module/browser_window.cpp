/*
 * Runs the modal window in which files are browsed, and keeps the rows under its lists in step
 * with the highlighted entry. run_browser_window makes a window the active one, reads both lists
 * into the shared browser tables, then hands control to the dialog; the list callbacks read those
 * tables and redraw the rows. Entering a directory reads the tables again and puts the file list
 * back at its top. For saving, set_typed_entry has to fill the typed entry before save_target_ok
 * checks its name, builds the path and asks about overwriting.
 */
#include "module/browser_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "module/module_settings.h"
#include "platform/cp437.h"
#include "platform/program_state.h"

namespace kv {

namespace {

// State shared by the drawing helpers and callbacks. The window is only pointed to, so it has to
// outlive its run; null means no window is running.
struct BrowserWindowState {
  const BrowserWindow* active = nullptr;  // the window that runs
  // The directory list's selection moves back to 0 after a directory
  // change; that move must not replace the status line of file 0.
  bool skip_dir_change = false;
};
BrowserWindowState browser_window;
const ProgramStateRecord browser_window_record{"browser window", StateLayer::CORE,
                                               [] { reset_record(browser_window); }};

void blank_row(int row) { fill_rect(0, row, BROWSER_COLS, 1, ' ', ui_colours[COLOUR_INTERIOR]); }

// Pads the text to the full 55 columns, so a shorter line leaves nothing of the one before it;
// longer text is cut.
void put_row(int row, const char* text) {
  char line[BROWSER_COLS + 1];
  std::memset(line, ' ', BROWSER_COLS);
  line[BROWSER_COLS] = 0;
  std::memcpy(line, text, strnlen(text, BROWSER_COLS));
  put_string(0, row, line, ui_colours[COLOUR_INTERIOR]);
}

void draw_path_line() {
  char line[BROWSER_COLS + 8];
  format_path_line(browser.path, line, sizeof line);
  put_row(BROWSER_PATH_ROW, line);
}

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Stops at the first string to end; the last comparison is then true only if both ended, so "AB"
// and "ABC" differ.
bool same_but_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upper_ascii(*a) != upper_ascii(*b)) return false;
  return *a == *b;
}

// Row 14: the real name when the list shows a shortened one (nothing else
// when it shows the name itself).
void draw_real_name(const char* real, const char* shown) {
  fill_rect(0, BROWSER_NAME_ROW, BROWSER_NAME_COLS, 1, ' ', ui_colours[COLOUR_INTERIOR]);
  // Directories are listed in upper case, so a difference in case alone does not count as a
  // shortened name.
  if (!real || same_but_case(real, shown)) return;
  char text[BROWSER_NAME_COLS];
  screen_name(real, text, BROWSER_NAME_COLS - 2);
  put_string(1, BROWSER_NAME_ROW, text, ui_colours[COLOUR_INTERIOR]);
}

void draw_file_status(uint16_t i) {
  // An empty list still reports entry 0, which lands here and clears the rows.
  if (i >= browser.file_count) {
    draw_real_name(nullptr, "");
    blank_row(BROWSER_STATUS_ROW);
    blank_row(BROWSER_INFO_ROW);
    return;
  }
  char line[128];
  format_file_line(browser_files[i], line, sizeof line);
  put_row(BROWSER_STATUS_ROW, line);
  draw_real_name(browser_files[i].host_name, browser_files[i].name);
  if (module_settings.song_info && browser_window.active && browser_window.active->format_info) {
    browser_window.active->format_info(i, line, sizeof line);
    put_row(BROWSER_INFO_ROW, line);
  } else {
    blank_row(BROWSER_INFO_ROW);
  }
}

void draw_dir_status(uint16_t i) {
  blank_row(BROWSER_INFO_ROW);
  if (i >= browser.dir_count) {
    draw_real_name(nullptr, "");
    blank_row(BROWSER_STATUS_ROW);
    return;
  }
  const DirEntry& d = browser_dirs[i];
  char line[128];
  format_dir_line(d, line, sizeof line);
  put_row(BROWSER_STATUS_ROW, line);
  // Only sub-directories have a real name to show; for a place, host_name holds its root path
  // instead.
  draw_real_name(d.kind == DIR_SUBDIRECTORY ? d.host_name : nullptr, d.name);
}

// Size and stamps of the browser directory's file `name` as they are now
// (the listing may be older, and a typed name need not be listed).
void take_disk_stamp(FileEntry& e) {
  char pattern[DOS_PATH_MAX];
  if (!browser_file_path("*.*", pattern, sizeof pattern)) return;
  DosFindData f;
  bool found = false;
  for (bool more = dos_find_first(pattern, 0, &f); more; more = dos_find_next(&f)) {
    const bool exact = std::strcmp(f.name, e.host_name) == 0;
    // The first match that differs only in case is kept for the time being; an exact match
    // replaces it and ends the search. With no match the entry keeps the values it came with.
    if (exact || (!found && same_but_case(f.name, e.host_name))) {
      e.size = f.size;
      e.date = f.date;
      e.time = f.time;
      found = true;
      if (exact) break;
    }
  }
  // Clears the error flag, so a failed search here is not taken for the failure of a later
  // operation.
  ui_windows.hard_error = false;
}

// The overwrite question names no file: while it waits, the rows under the
// lists describe the file it would replace, whichever one is highlighted
// (a typed name need not be), and show the highlighted one again after.
bool confirm_overwrite(uint16_t index) {
  if (!browser_window.active) return confirm_yes_no("Warning", "Do you really want to overwrite this file?");
  constexpr int ROWS = BROWSER_STATUS_ROW - BROWSER_NAME_ROW + 1;
  // Two bytes for each cell of rows 14 to 16: 55 * 3 * 2 = 330.
  uint8_t saved[BROWSER_COLS * ROWS * 2];
  save_rect(0, BROWSER_NAME_ROW, BROWSER_COLS, ROWS, saved);
  // A copy, so the fresh size and stamps do not change the listed entry.
  FileEntry target = browser_files[index];
  take_disk_stamp(target);
  char line[128];
  format_file_line(target, line, sizeof line);
  put_row(BROWSER_STATUS_ROW, line);
  blank_row(BROWSER_INFO_ROW);
  draw_real_name(target.host_name, target.name);
  const bool yes = confirm_yes_no("Warning", "Do you really want to overwrite this file?");
  restore_rect(0, BROWSER_NAME_ROW, BROWSER_COLS, ROWS, saved);
  return yes;
}

void draw_no_files() {
  if (browser.file_count == 0 && browser_window.active) {
    const ListBox& lb = *browser_window.active->files;
    put_string(lb.x + 2, lb.y + 2, "No files", ui_colours[COLOUR_LIST]);
  }
}

// The file list and the status lines after the files were read again.
void show_new_files() {
  if (!browser_window.active) return;
  ListBox& lb = *browser_window.active->files;
  // The old selection may lie past the end of the new list.
  lb.selected = lb.top = lb.window_row = 0;
  redraw_list(lb, false);
  draw_no_files();
  draw_file_status(0);
  draw_path_line();
}

bool plain_file_name(const char* name) {
  return name[0] && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

}  // namespace

uint16_t browser_file_count() { return browser.file_count; }
const char* browser_file_text(uint16_t i) { return i < browser.file_count ? browser_files[i].name : ""; }
void browser_file_changed(uint16_t i) { draw_file_status(i); }
uint16_t browser_dir_count() { return browser.dir_count; }
const char* browser_dir_text(uint16_t i) { return i < browser.dir_count ? browser_dirs[i].name : ""; }

void browser_dir_changed(uint16_t i) {
  if (browser_window.skip_dir_change) {
    browser_window.skip_dir_change = false;
    return;
  }
  draw_dir_status(i);
}

ListAnswer browser_dir_entered(uint16_t i) {
  // On failure select_directory_entry has already restored the old path and shown its message, so
  // the lists stay as they are.
  if (select_directory_entry(i) != FileResult::OK) return ListAnswer::STAY;
  // From entry 0 the return to the top moves nothing; a flag set then would swallow the next real
  // move.
  browser_window.skip_dir_change = i != 0;
  show_new_files();
  return ListAnswer::TO_TOP;  // the directory list starts again at its top
}

void run_browser_window(const BrowserWindow& window) {
  // Kept so that a window opened from within another gives the callbacks back to the outer one
  // when it closes.
  const BrowserWindow* outer = browser_window.active;
  browser_window.active = &window;
  browser_window.skip_dir_change = false;
  read_directory_list(false);
  // After a failed read the table may still describe another directory, so it is shown as empty.
  if (read_file_list() != FileResult::OK) browser.file_count = 0;

  WindowScope frame(BROWSER_COLS, BROWSER_ROWS, window.title);
  draw_dialog(*window.dialog);
  draw_no_files();
  draw_file_status(0);
  draw_path_line();
  run_dialog(*window.dialog, 0);
  frame.close();
  browser_window.active = outer;
}

void reread_browser_files() {
  blank_row(BROWSER_INFO_ROW);
  // A failed read returns before it touches the entries or their count, so the old list remains
  // usable.
  if (read_file_list() != FileResult::OK) {
    message_box("Error", "I can't reread files in actual directory");
    return;
  }
  show_new_files();
}

void show_name_message(const char* title, const char* format, const char* name) {
  char text[DOS_NAME_MAX + 32];
  std::snprintf(text, sizeof text, format, name);
  message_box(title, text);
}

// Opens by the real name, since the shown one may be a generated "~n" form. On success the caller
// has the open handle to close.
bool open_file_entry(uint16_t index, DosHandle* handle) {
  const FileEntry& f = browser_files[index];
  char path[DOS_PATH_MAX];
  if (!browser_file_path(f.host_name, path, sizeof path) || !open_existing_file(path, handle)) {
    show_name_message("Error", "Can't open file %s !", f.host_name);
    return false;
  }
  return true;
}

void set_typed_entry(const char* typed, const char* extension, uint8_t type) {
  FileEntry& e = browser_files[TYPED_ENTRY];
  e = FileEntry{};
  std::snprintf(e.host_name, sizeof e.host_name, "%s%s", typed, extension);
  short_name(e.host_name, false, 0, e.name);
  e.type = type;
  // A name as the list shows it is that listed file, not a new one.
  const int listed = listed_file_named(e.host_name);
  // If "long file name.mod" is listed as "longfi~1.mod", typing "longfi~1" with the extension
  // ".mod" selects that real file. Size and stamps stay zero here; take_disk_stamp looks them up
  // for the overwrite question.
  if (listed >= 0) {
    std::memcpy(e.host_name, browser_files[listed].host_name, sizeof e.host_name);
    std::memcpy(e.name, browser_files[listed].name, sizeof e.name);
  }
}

bool save_target_ok(uint16_t index, bool nothing_typed, char* path, size_t size) {
  const char* name = browser_files[index].host_name;
  // nothing_typed is needed because the extension has already been added: an empty input gives
  // ".mod", which would pass as a plain name.
  if (nothing_typed || !plain_file_name(name) || !browser_file_path(name, path, size)) {
    show_name_message("Error", "Can't creat file %s !", name);
    return false;
  }
  uint8_t attributes = 0;
  const bool there = dos_get_attributes(path, &attributes);
  // The question comes up only if the file exists and the setting is on; a new file is accepted at
  // once.
  return !there || !module_settings.confirm_overwrite || confirm_overwrite(index);
}

ListAnswer type_into_name_field(const InputLine& field, uint8_t key) {
  if (key <= ' ' || key > '~' || !field.label || field.hot >= std::strlen(field.label)) return ListAnswer::STAY;
  const char letter = upper_ascii(field.label[field.hot]);
  // The letter indexes the table of Alt codes, so anything but A to Z has to stop here; "n"
  // becomes "N" and gives index 13.
  if (letter < 'A' || letter > 'Z') return ListAnswer::STAY;
  // A full type-ahead buffer drops the letter, as it would drop a key.
  (void)unread_keys({ALT_LETTER_CODES[letter - 'A'], key});
  return ListAnswer::STAY;
}

// Needs room for cols + 1 bytes in out; a null name gives an empty string.
void screen_name(const char* name, char* out, size_t cols) {
  std::string shown;
  const char* p = name ? name : "";
  int n = static_cast<int>(std::strlen(p));
  while (n > 0) {
    char32_t u;
    const int used = utf8_decode(p, n, &u);
    // Bytes that cannot be decoded end the name here, which also keeps the loop from standing
    // still.
    if (used <= 0) break;
    p += used;
    n -= used;
    const int c = u < 0x20 || u == 0x7F ? -1 : unicode_to_cp437(u);
    // Each decoded character adds exactly one byte, so the size of shown is its width in columns.
    shown += c > 0 ? static_cast<char>(c) : '?';
  }
  // With cols at 40, a name of 60 characters keeps its first 29, then "..." and its last 8. Fields
  // of 12 columns or fewer have too little room for this and simply lose the end.
  if (shown.size() > cols && cols > 12) {
    const size_t tail = 8;  // the end, where the type is
    shown = shown.substr(0, cols - 3 - tail) + "..." + shown.substr(shown.size() - tail);
  }
  shown.resize(std::min(shown.size(), cols));
  std::memcpy(out, shown.c_str(), shown.size() + 1);
}

}  // namespace kv
