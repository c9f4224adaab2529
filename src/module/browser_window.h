#pragma once
// The window the file browsers open (modules, samples): the file list, the
// directory list beside it, the status rows below them and the path row.
// What differs from window to window (title, buttons, the file list's action
// and help line, the per-file information row) comes in a BrowserWindow;
// the file and directory lists of every window are made here, so that they
// all move the same status rows.
#include <cstddef>
#include <cstdint>

#include "module/file_browser.h"
#include "platform/dos.h"
#include "ui/ui.h"

namespace kv {

constexpr int BROWSER_COLS = 55, BROWSER_ROWS = 18;
constexpr int BROWSER_INFO_ROW = 15, BROWSER_STATUS_ROW = 16, BROWSER_PATH_ROW = 17;
// The row under the lists, left of the Cancel button: the real name of the
// highlighted file or directory when the list shows it shortened.
constexpr int BROWSER_NAME_ROW = 14, BROWSER_NAME_COLS = 42;

struct BrowserWindow {
  const char* title;
  ListBox* files;        // made by browser_file_list, one of the dialog's items
  const Dialog* dialog;  // the files, a browser_directory_list, the buttons
  // Row 15 for listed file `index` while information is shown.
  void (*format_info)(uint16_t index, char* out, size_t size);
};

// The lists' callbacks; the window that runs is the one they draw into.
uint16_t browser_file_count();
const char* browser_file_text(uint16_t index);
void browser_file_changed(uint16_t index);
uint16_t browser_dir_count();
const char* browser_dir_text(uint16_t index);
void browser_dir_changed(uint16_t index);
ListAnswer browser_dir_entered(uint16_t index);

// The file list at the window's left; `on_enter` runs the entry (ACCEPT
// closes the window, STAY keeps it); `on_key` hears the other keys.
constexpr ListBox browser_file_list(ListAnswer (*on_enter)(uint16_t index), const char* help_line,
                                    ListAnswer (*on_key)(uint16_t index, uint8_t key) = nullptr) {
  return {.x = 1, .y = 1, .label = "files", .hot = 0, .width = 14, .height = 10, .count_fn = browser_file_count,
          .text_fn = browser_file_text, .on_change = browser_file_changed, .on_enter = on_enter,
          .on_key = on_key, .help_line = help_line, .help_topic = HELP_DIALOGS};
}
// The list of sub-directories and places beside it.
constexpr ListBox browser_directory_list() {
  return {.x = 21, .y = 1, .label = "path", .hot = 0, .width = 14, .height = 10, .count_fn = browser_dir_count,
          .text_fn = browser_dir_text, .on_change = browser_dir_changed, .on_enter = browser_dir_entered,
          .help_line = "Select directory and disk", .help_topic = HELP_DIALOGS};
}

// Reads both lists of the browser path with the masks already selected,
// opens the window, runs it until it closes and closes it.
void run_browser_window(const BrowserWindow& window);
// Reads the files again after the masks or settings changed and shows them
// ("I can't reread files in actual directory" when that fails).
void reread_browser_files();

// A message naming a file: `format` holds one "%s".
void show_name_message(const char* title, const char* format, const char* name);
// Opens listed file `index`; true when it is open, false after "Can't open
// file ... !".
[[nodiscard]] bool open_file_entry(uint16_t index, DosHandle* handle);
// Fills TYPED_ENTRY with the name typed in a SAVE window and `extension`;
// a listed file's shown name stands for that file.
void set_typed_entry(const char* typed, const char* extension, uint8_t type);
// A character typed in a SAVE window's file list goes to its name field,
// as if the field had been entered first (Alt and its letter): typing a
// name replaces the one there, wherever the focus was. Answers STAY.
ListAnswer type_into_name_field(const InputLine& field, uint8_t key);

// The real name as the screen shows it: code page 437 for UTF-8 ('?' where
// it has no character), cut in the middle to at most `cols` characters.
void screen_name(const char* name, char* out, size_t cols);

// The path a SAVE window writes for `index` (TYPED_ENTRY included). True
// when it is to be written; false when the name is empty or not one plain
// file of the browser directory ("Can't creat file ... !"), or the user
// keeps the file already there. While the overwrite question waits, the
// rows under the lists describe the file it is about.
[[nodiscard]] bool save_target_ok(uint16_t index, bool nothing_typed, char* path, size_t size);

}  // namespace kv
