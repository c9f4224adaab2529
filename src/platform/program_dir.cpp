#include "platform/program_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kv {

bool dos_program_directory(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  char* slash = std::strrchr(path, '/');
  if (!slash) return false;
  const size_t length = static_cast<size_t>(slash - path) + 1;  // keeps the "/"
  if (length + 1 > size) return false;
  std::memcpy(out, path, length);
  out[length] = 0;
  return true;
}

bool dos_user_data_directory(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  std::string dir;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') {
    dir = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return false;
    dir = std::string(home) + "/.local/share";
  }
  dir += "/korvelin";
  // Each missing folder on the way, private to the user as XDG asks.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  dir += '/';
  if (dir.size() + 1 > size) return false;
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return true;
}

}  // namespace kv
