#pragma once
// The file browser engine behind the module (and sample) file windows: the
// list of matching files in the browser path, the list of sub-directories
// and places, sorting, the per-file song information and the status lines.
//
// Names on disk keep their real case and length; the lists show them as
// DOS 8.3 names (files in lower case, directories in upper case) and keep
// the real name for opening. A real name that is an 8.3 name is shown as it
// is; the others are shortened with a "~n" tail to a name that no entry of
// the directory has, so every shown name means one file. Places (the file-system root, the home directory) stand where a
// DOS browser listed drives.
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace kv {

constexpr int BROWSER_MAX_FILES = 256;
constexpr uint16_t TYPED_ENTRY = 256;  // the name typed in a SAVE window; also the sort's spare
constexpr int FILE_ENTRY_COUNT = BROWSER_MAX_FILES + 1;
constexpr int BROWSER_MAX_DIRECTORIES = 128;
// Every place is listed even beside a full directory table.
constexpr int DIR_ENTRY_COUNT = BROWSER_MAX_DIRECTORIES + DOS_PLACE_COUNT;
constexpr int BROWSER_MAX_MASKS = 16;
constexpr int SHORT_NAME_BYTES = 13;  // 8 + "." + 3 + NUL

// Module browser types: the index of the mask that found the file.
constexpr uint8_t TYPE_MOD = 0, TYPE_MDS = 1, TYPE_NST = 2, TYPE_STM = 3, TYPE_STS = 4;
extern const char* const MODULE_MASKS[5];

struct FileEntry {
  char name[SHORT_NAME_BYTES];  // shown: lower case, 8.3
  uint32_t size;                // bytes
  uint16_t time;                // DOS packed
  uint16_t date;                // DOS packed
  uint8_t type;                 // mask index
  char host_name[DOS_NAME_MAX]; // the name on disk
};

constexpr uint8_t NOT_READ = 255;

struct SongInfo {
  char name[21];
  uint8_t samples;    // NOT_READ when the file could not be read
  uint8_t positions;  // NOT_READ likewise
  uint16_t time;      // seconds, estimated
};

constexpr uint32_t DIR_SUBDIRECTORY = 0, DIR_PARENT = 1, DIR_PLACE = 2;

struct DirEntry {
  char name[SHORT_NAME_BYTES];  // upper case 8.3, "..", or "Drive ?:" for a place
  uint32_t kind;
  uint16_t time, date;
  uint8_t place;                // for DIR_PLACE
  char host_name[DOS_NAME_MAX]; // the directory's name on disk
};

struct BrowserMask {
  const char* mask;  // "*.mod"
  uint8_t enabled;
};

struct BrowserState {
  char path[DOS_PATH_MAX] = "/";  // always ends with "/"
  BrowserMask masks[BROWSER_MAX_MASKS];
  uint8_t mask_count;
  uint16_t file_count;
  uint16_t dir_count;
  // Reads the per-file information of the listed files when information is
  // on (the module windows read song information); nullptr reads nothing.
  void (*read_infos)();
  FileEntry files[FILE_ENTRY_COUNT];
  SongInfo song_infos[FILE_ENTRY_COUNT];
  DirEntry dirs[DIR_ENTRY_COUNT];
};

extern BrowserState browser;
// The names the windows know the lists by.
extern FileEntry (&browser_files)[FILE_ENTRY_COUNT];
extern SongInfo (&song_infos)[FILE_ENTRY_COUNT];
extern DirEntry (&browser_dirs)[DIR_ENTRY_COUNT];

// Empty lists, no masks, path "/" (as at start-up).
void reset_browser();
// The browser path from a directory (a "/" is appended when missing).
void set_browser_path(const char* directory);
// Path + name into out; false when it does not fit.
[[nodiscard]] bool browser_file_path(const char* name, char* out, size_t size);

// The five module masks with the filter flags of the settings (SAVE: the
// first three).
void select_module_masks(int count);

// Sub-directories (at most 128, ".." first, then by name) and the places.
// FAILED when the directory could not be read; stop_on_error then returns at
// once with the table as far as it was filled, else the places still follow.
FileResult read_directory_list(bool stop_on_error);
// Files of the enabled masks, at most 256, sorted as the settings say; the
// per-file information is read when it is on. FAILED when the directory
// could not be read (the lists then stay as they were).
[[nodiscard]] FileResult read_file_list();
// Song information of every listed file (MOD family and Scream Tracker).
void read_song_infos();
// One file's song information; false when it could not be opened.
bool read_song_info(const char* path, uint8_t type, SongInfo* info);

// Exchange sort of entries [first, first + count) by the settings' key.
void sort_file_entries(int first, int count);

// Changes into directory entry `index` (a sub-directory, "..", a place) and
// reads both lists. FAILED: "Drive ?: is not ready!" was shown and the old
// path and lists stay.
[[nodiscard]] FileResult select_directory_entry(uint16_t index);

// Status lines (55 columns each, NUL-terminated; out holds at least 56).
void format_file_line(const FileEntry& f, char* out, size_t size);
void format_dir_line(const DirEntry& d, char* out, size_t size);
void format_song_info_line(const SongInfo& s, char* out, size_t size);
void format_path_line(const char* path, char* out, size_t size);

// DOS 8.3 form of a host name: lower case for files, upper case for
// directories; `tail` > 0 forces the shortened form "abcdef~n".
void short_name(const char* host_name, bool upper, int tail, char (&out)[SHORT_NAME_BYTES]);

// The listed file a name means: the one of that real name, else the one
// shown under that name (without regard to case); -1 when none is.
int listed_file_named(const char* name);

}  // namespace kv
