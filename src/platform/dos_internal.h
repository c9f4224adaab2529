#pragma once
// What the DOS services (platform/dos_*.cpp, one file a service) share: the
// error state every call leaves, the handle table, and the case rules by
// which a path is looked up. Main thread only, like the services.
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos.h"

namespace kv::dos {

// ------------------------------------------------------------- dos_errors.cpp

struct DosErrors {
  uint16_t last_error = DOS_ERR_NONE;
  CriticalErrorHook hook = nullptr;
};
extern constinit DosErrors dos_errors;

// Records a failure from errno; device errors also go to the hook.
void fail_errno(bool writing = false);
void fail(uint16_t code);
void ok();

// ------------------------------------------------------------ dos_handles.cpp

constexpr int HANDLE_COUNT = 64;
constexpr int NO_FD = -1;

constexpr std::array<int, HANDLE_COUNT> standard_handles_only() {
  std::array<int, HANDLE_COUNT> fds{};
  fds.fill(NO_FD);
  fds[0] = 0;
  fds[1] = 1;
  fds[2] = 2;
  return fds;
}

// Handle -> host descriptor; 0, 1 and 2 are the process's own.
struct DosHandles {
  std::array<int, HANDLE_COUNT> fds = standard_handles_only();
  int64_t write_limit = -1;
};
extern constinit DosHandles dos_handles;

// NO_FD for a handle that is not open.
int fd_of(DosHandle h);
// Gives fd the lowest free handle; closes it when there is none.
DosHandle take_handle(int fd);
// Opens a file or device as a handle (never a directory or a pipe).
DosHandle open_path(const char* path, int flags, bool writing);

// -------------------------------------------------------------- dos_paths.cpp

inline bool is_nul_name(const char* path) { return std::strcmp(path, "NUL") == 0; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The path as it is on the disk: each part that does not exist as written
// becomes the one entry of its folder that matches it without regard to case.
std::string host_path(const char* path);
// Copies text with its terminator; false when it does not fit.
bool copy_text(char* out, size_t size, const std::string& text);
// DOS attributes of an entry: its status and its own name (no folders).
uint8_t attributes_of(const struct stat& st, const char* name);

// ----------------------------------------------- dos_find.cpp, dos_places.cpp

// dos_reset's part of each: the searches run out, the places are found again.
void forget_searches();
void forget_places();

}  // namespace kv::dos
