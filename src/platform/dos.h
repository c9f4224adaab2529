#pragma once
// DOS file services of the virtual PC, on the host's file system.
//
// Paths are host paths with "/" as separator; they are never upper-cased.
// DOS found a file whatever the case of its name, and so do these services:
// each part of a path (folders and the file) that does not exist as written
// stands for the one entry of its folder that matches it without regard to
// case. An exact match always wins, and where several entries differ only
// in case, only the exact name finds one. A new name (create, rename, make
// directory) keeps the case it was given. Handles are small integers like DOS handles: 0, 1 and 2 are
// standard input, output and error; DOS_NO_HANDLE (-1) means none. Every
// failing call leaves a DOS error code for dos_last_error(). Errors of the
// device itself (an I/O error, a read-only medium, a vanished medium) also
// go to the critical-error hook, which the program sets instead of a prompt.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

using DosHandle = int16_t;
constexpr DosHandle DOS_NO_HANDLE = -1;
constexpr DosHandle DOS_STDIN = 0, DOS_STDOUT = 1, DOS_STDERR = 2;

// Longest path a caller needs room for, terminator included.
constexpr size_t DOS_PATH_MAX = 4096;
// Longest file name (one path component), terminator included.
constexpr size_t DOS_NAME_MAX = 256;

// DOS error codes as the services leave them.
constexpr uint16_t DOS_ERR_NONE = 0;
constexpr uint16_t DOS_ERR_FUNCTION = 1;
constexpr uint16_t DOS_ERR_FILE_NOT_FOUND = 2;
constexpr uint16_t DOS_ERR_PATH_NOT_FOUND = 3;
constexpr uint16_t DOS_ERR_TOO_MANY_OPEN = 4;
constexpr uint16_t DOS_ERR_ACCESS_DENIED = 5;
constexpr uint16_t DOS_ERR_INVALID_HANDLE = 6;
constexpr uint16_t DOS_ERR_NO_MEMORY = 8;
constexpr uint16_t DOS_ERR_NO_MORE_FILES = 18;
constexpr uint16_t DOS_ERR_WRITE_PROTECT = 19;
constexpr uint16_t DOS_ERR_NOT_READY = 21;
constexpr uint16_t DOS_ERR_SEEK = 25;
constexpr uint16_t DOS_ERR_WRITE_FAULT = 29;
constexpr uint16_t DOS_ERR_READ_FAULT = 30;
constexpr uint16_t DOS_ERR_GENERAL_FAILURE = 31;
constexpr uint16_t DOS_ERR_DISK_FULL = 39;
constexpr uint16_t DOS_ERR_FILE_EXISTS = 80;

uint16_t dos_last_error();

// Critical errors: the hook runs when a call fails because of the device,
// and the call then fails as usual. No hook: the call just fails.
using CriticalErrorHook = void (*)(uint16_t dos_error);
void set_critical_error_hook(CriticalErrorHook hook);
CriticalErrorHook critical_error_hook();

// Files. Open: an existing file for reading and writing (read-only when the
// file may only be read). Create: a new file, or an existing one truncated
// (also one whose name differs only in case).
DosHandle dos_open(const char* path);
DosHandle dos_open_read_only(const char* path);
DosHandle dos_create(const char* path);
// "NUL": a handle that swallows every write.
DosHandle dos_open_nul();
// Count moved, at most 65,535; -1 on failure. A short count at the end of a
// file (read) or on a full disk (write) is not a failure.
int32_t dos_read(DosHandle h, void* buffer, uint16_t count);
int32_t dos_write(DosHandle h, const void* buffer, uint16_t count);
bool dos_close(DosHandle h);
// An open handle, closed when it goes out of scope (also on an early
// return or a quit unwinding); DOS_NO_HANDLE holds nothing.
class DosFile {
 public:
  explicit DosFile(DosHandle h = DOS_NO_HANDLE) : h_(h) {}
  ~DosFile() { close(); }
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosHandle get() const { return h_; }
  bool is_open() const { return h_ != DOS_NO_HANDLE; }
  void close() {
    if (h_ != DOS_NO_HANDLE) dos_close(h_);
    h_ = DOS_NO_HANDLE;
  }

 private:
  DosHandle h_;
};
// Commit: everything written so far goes to the disk; false when the disk
// reports a failure (a full disk or a lost medium seen only now).
bool dos_commit(DosHandle h);

// What a piece of work with files gave (a directory read, a sample's data
// moved between a file and memory, a sample file written).
enum class FileResult : uint8_t { OK, FAILED };

enum class SeekFrom : uint8_t { START = 0, CURRENT = 1, END = 2 };
// New position from the start, or -1 on failure (also for a position below
// 0 or above 32 bits).
int64_t dos_seek(DosHandle h, int32_t offset, SeekFrom from);
// Length in bytes (the position is kept), or -1.
int64_t dos_file_length(DosHandle h);
// True when the position is at or past the end (also for a bad handle).
bool dos_end_of_file(DosHandle h);

// Duplicate: a new handle to the same open file. Force-duplicate: makes
// target refer to the file of source (target is closed first if open).
DosHandle dos_duplicate(DosHandle h);
bool dos_force_duplicate(DosHandle source, DosHandle target);
// Writes a zero-terminated text to standard output (handle 1).
bool dos_write_text(const char* text);

// Paths.
constexpr uint8_t DOS_ATTR_READ_ONLY = 0x01;
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;  // names that start with "."
constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;  // devices, sockets, pipes
constexpr uint8_t DOS_ATTR_VOLUME = 0x08;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

bool dos_delete(const char* path);
// Rename fails when "to" exists, as on DOS, unless "to" is "from" itself
// in another case (the rename then changes the case of its name).
bool dos_rename(const char* from, const char* to);
// Attributes of a file or directory; false when it does not exist.
bool dos_get_attributes(const char* path, uint8_t* attributes);
// Whether `path` was last written after `other` (to the host's precision);
// false when either is missing.
bool dos_modified_after(const char* path, const char* other);
// Whether two paths name the same file or folder on disk, whatever links,
// doubled slashes or case lead to it; false when either is missing.
bool dos_same_entry(const char* path, const char* other);
// A host path's end of links, there or not (a relative link starts from its
// own folder): where a file written to path goes. False with errno for a
// loop or a link that cannot be read.
bool host_link_end(std::string at, std::string* end);
// The path with every link, "." and ".." resolved, as the file system has
// it; false when it is not there or does not fit in out.
bool dos_resolved_path(const char* path, char* out, size_t size);
// How a file stands on disk, to tell later whether something else wrote it
// (a missing file stands as not `there`).
struct DosFileState {
  bool there = false;
  int64_t size = 0;
  int64_t seconds = 0;  // last written, to the host's precision
  int64_t nanoseconds = 0;
  bool operator==(const DosFileState&) const = default;
};
DosFileState dos_file_state(const char* path);
bool dos_make_directory(const char* path);
// Removes an empty directory, as RMDIR does; false when it is not empty or
// not there.
bool dos_remove_directory(const char* path);
// The path as it is on disk, as TRUENAME tells it: each part written in
// another case becomes the entry it stands for; the parts from the first
// one not there on stay as written. False when it does not fit in out.
bool dos_true_name(const char* path, char* out, size_t size);

// Directory search. The pattern is a directory (optional, ending with "/",
// found as every path is) followed by a DOS-style mask ("*.MOD", "SONG?.*", "*.*"), matched without
// regard to case; "*.*" and "name.*" also match names without an extension.
// Normal files are always found; the mask adds directories (0x10, "." and
// ".." included below the root), hidden (0x02) and system (0x04) entries.
// A search for the volume label alone (0x08) finds nothing on the host but
// tells whether the directory can be read. Entries come sorted by name.
struct DosFindData {
  char name[DOS_NAME_MAX];  // real case and length
  uint8_t attributes;
  uint32_t size;            // bytes, 0xFFFFFFFF for larger files
  uint16_t time;            // packed: seconds / 2 bits 0-4, minutes 5-10, hours 11-15
  uint16_t date;            // packed: day 0-4, month 5-8, years since 1980 9-15
  uint32_t search;          // which search this is (internal)
  uint32_t next;            // next entry of it (internal)
};
bool dos_find_first(const char* pattern, uint8_t attributes, DosFindData* found);
bool dos_find_next(DosFindData* found);
// Case-insensitive DOS mask match of one name, as the search uses it.
bool dos_mask_matches(const char* mask, const char* name);
// Packed date and time of a host time (seconds since 1970, local time);
// years before 1980 give 1980, years after 2107 give 2107.
void dos_pack_time(int64_t host_seconds, uint16_t* date, uint16_t* time);

// Current directory: "/"-terminated absolute path; false when it does not
// fit or cannot be read.
bool dos_get_current_directory(char* out, size_t size);
bool dos_set_current_directory(const char* path);

// Places stand for drives: 0 is the file-system root "/", 1 the home
// directory. Each place keeps its own current directory, as a drive does.
constexpr uint8_t DOS_PLACE_COUNT = 2;
const char* dos_place_name(uint8_t place);  // "/" and "~", nullptr beyond
const char* dos_place_root(uint8_t place);  // "/" and the home path, "/"-terminated
uint8_t dos_current_place();
// Makes a place current and changes to its current directory; false for a
// place that does not exist.
bool dos_set_current_place(uint8_t place);

// Environment; nullptr when unset. "COMSPEC" falls back to $SHELL, then
// "/bin/sh", since a host has no COMSPEC of its own.
const char* dos_get_environment(const char* name);

// Safe save: the data go to a new file beside the target, which replaces
// the target only when every write, the flush to disk and the close
// succeeded; the folder is then flushed too, so the new name survives a
// power cut. A failed save leaves the old file as it was and removes the
// new one. The new files have unique names, so files left by a killed save
// never stand in the way of a later one; those of the same target older
// than an hour are removed.
struct SafeSave {
  DosHandle handle = DOS_NO_HANDLE;  // writes go here
  bool failed = false;               // a write went wrong
  // Set before the begin: a file (or link) that is there already is never
  // replaced; the begin, or the end if it came meanwhile, fails with
  // DOS_ERR_FILE_EXISTS.
  bool keep_existing = false;
  // Set before the begin for a new file (none is there): it is never more
  // open than the file `permissions_of` names when that is there, and only
  // its owner's when it is not and owner_only is set.
  const char* permissions_of = nullptr;
  bool owner_only = false;
  char target[DOS_PATH_MAX] = {};
  char temporary[DOS_PATH_MAX] = {};
};
// Creates the new file; false (nothing created) when it cannot be made.
bool safe_save_begin(SafeSave& save, const char* target);
// Writes all bytes (in pieces of at most 65,535); a short or failed write
// marks the save as failed. Returns false once the save has failed.
bool safe_save_write(SafeSave& save, const void* data, uint32_t bytes);
// Ends the save. written_ok is the caller's verdict (false aborts). Closes
// the handle if still open (a writer that closed it itself sets handle to
// DOS_NO_HANDLE), then renames over the target. True when the target now
// holds the new data.
bool safe_save_end(SafeSave& save, bool written_ok);

// Test hook: after this many more bytes were written through dos_write, every
// write fails as on a full disk (count 0). -1 turns it off.
void dos_set_write_limit(int64_t bytes);

// Closes every handle the program opened and forgets the searches and the
// places' directories (tests and a fresh start). Standard handles stay.
void dos_reset();

}  // namespace kv
