#include "platform/program_dir.h"

#include <unistd.h>

#include <cstring>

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

}  // namespace kv
