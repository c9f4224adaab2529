/*
 * Finds the folders the program uses: its own, its installed data, the user's data and
 * configuration, and a private temporary one. The functions that return a path write it to the
 * caller's buffer with a trailing "/", and leave an empty string there when they fail. Only the
 * user data and temporary lookups create folders; the others just work out a name.
 */
#include "platform/program_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kv {

namespace {

// Copies all or nothing. size includes the terminator, so "/a/" needs 4 bytes.
bool give(char* out, size_t size, const std::string& text) {
  if (text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// $VARIABLE/korvelin/, else $HOME/fallback/korvelin/. XDG ignores a
// relative value.
std::string user_folder(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  std::string dir;
  if (v && v[0] == '/') {
    dir = v;
  } else {
    const char* home = std::getenv("HOME");
    // An empty result tells the callers that no absolute base was found.
    if (!home || home[0] != '/') return {};
    dir = std::string(home) + "/" + fallback;
  }
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // With trailing slashes trimmed, "/data//" gives "/data/korvelin/", and "/" gives "/korvelin/".
  return dir + "/korvelin/";
}

}  // namespace

bool dos_program_directory(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  char path[4096];
  // readlink adds no terminator, so one byte is held back for it.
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

bool dos_installed_data_directory(char* out, size_t size) {
  if (!out || size == 0) return false;
  char program[4096];
  if (!dos_program_directory(program, sizeof program)) {
    out[0] = 0;
    return false;
  }
  // The folder above the executable's ("/usr/bin/" gives "/usr/").
  std::string prefix = program;
  // Dropping the last "/" lets rfind find the one before the folder's name. An executable directly
  // in "/" leaves an empty prefix, and the call fails.
  prefix.pop_back();
  const size_t slash = prefix.rfind('/');
  if (slash == std::string::npos || !give(out, size, prefix.substr(0, slash + 1) + "share/korvelin/")) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool dos_make_user_directory(const char* dir_in) {
  if (!dir_in || !*dir_in) return false;
  const std::string dir = dir_in;
  // Creates each level in turn, starting at 1 to skip the leading "/". For "/a/b" it tries "/a",
  // then "/a/b"; the end of the string counts as a separator.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir gives for a plain file, so the final path is checked to be a folder.
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool dos_user_data_directory(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const std::string dir = user_folder("XDG_DATA_HOME", ".local/share");
  if (dir.empty() || !dos_make_user_directory(dir.c_str())) return false;
  return give(out, size, dir);
}

bool dos_make_private_temporary_directory(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const char* t = std::getenv("TMPDIR");
  std::string places[2] = {t && t[0] == '/' ? t : "", "/tmp"};
  for (std::string& base : places) {
    if (base.empty()) continue;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    // mkdtemp replaces the X's in place, so dir then holds the real name.
    std::string dir = base + "korvelin-XXXXXX";
    // mkdtemp picks the name and makes the folder in one step (0700).
    if (!::mkdtemp(dir.data())) continue;
    // If the path does not fit, the new folder is removed again and the next place is not tried,
    // as the buffer is at fault rather than the place.
    if (give(out, size, dir + "/")) return true;
    ::rmdir(dir.c_str());
    return false;
  }
  return false;
}

bool dos_user_data_directory_name(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const std::string dir = user_folder("XDG_DATA_HOME", ".local/share");
  return !dir.empty() && give(out, size, dir);
}

bool dos_user_config_directory(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const std::string dir = user_folder("XDG_CONFIG_HOME", ".config");
  return !dir.empty() && give(out, size, dir);
}

}  // namespace kv
