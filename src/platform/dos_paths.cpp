// How DOS finds a path whatever its case, and the services on paths:
// delete, rename, attributes, make directory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos_internal.h"

namespace kv {

namespace dos {

namespace {

bool same_letters(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  return *a == *b;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The one entry of `dir` ("" is the current directory) that is `name`
// without regard to case; empty when there is none or more than one, since
// then no entry is the one DOS would have found.
std::string only_case_match(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  int matches = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (!same_letters(e->d_name, name.c_str())) continue;
    if (++matches > 1) break;
    found = e->d_name;
  }
  ::closedir(d);
  return matches == 1 ? found : std::string();
}

}  // namespace

// DOS finds a name whatever its case: every part of the path that does not
// exist as written becomes the one entry of its folder matching it without
// regard to case. From the first part with no such entry on, the path stays
// as written, so a new name keeps the case it was typed in.
std::string host_path(const char* path) {
  if (!path || !*path || is_nul_name(path) || entry_exists(path)) return path ? path : "";
  const std::string in = path;
  std::string out;
  size_t i = 0;
  if (in[0] == '/') {
    out = "/";
    i = 1;
  }
  bool lost = false;
  while (i < in.size()) {
    size_t j = in.find('/', i);
    if (j == std::string::npos) j = in.size();
    std::string part = in.substr(i, j - i);
    if (!lost && !part.empty() && part != "." && part != ".." && !entry_exists(out + part)) {
      std::string match = only_case_match(out, part);
      if (match.empty())
        lost = true;
      else
        part = match;
    }
    out += part;
    if (j < in.size()) out += '/';
    i = j + 1;
  }
  return out;
}

bool copy_text(char* out, size_t size, const std::string& text) {
  if (text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

uint8_t attributes_of(const struct stat& st, const char* name) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode))
    a |= DOS_ATTR_DIRECTORY;
  else if (S_ISREG(st.st_mode))
    a |= DOS_ATTR_ARCHIVE;
  else
    a |= DOS_ATTR_SYSTEM;
  if (!(st.st_mode & S_IWUSR)) a |= DOS_ATTR_READ_ONLY;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) a |= DOS_ATTR_HIDDEN;
  return a;
}

}  // namespace dos

using namespace dos;

bool dos_delete(const char* name) {
  const std::string host = host_path(name);
  const char* path = host.c_str();
  struct stat st;
  if (::lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    fail(DOS_ERR_ACCESS_DENIED);
    return false;
  }
  if (::unlink(path) != 0) {
    fail_errno(true);
    return false;
  }
  ok();
  return true;
}

bool dos_rename(const char* from_name, const char* to_name) {
  const std::string from = host_path(from_name), to = host_path(to_name);
  // DOS rename never replaces an existing file; a name whose case differs
  // from the file's own is that file, so the rename only changes its case.
  struct stat st, self;
  if (::lstat(to.c_str(), &st) == 0 &&
      !(::lstat(from.c_str(), &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino)) {
    fail(DOS_ERR_ACCESS_DENIED);
    return false;
  }
  // The new name keeps the case it was given; only its folders are looked up.
  std::string target = to;
  const char* typed_last = std::strrchr(to_name, '/');
  typed_last = typed_last ? typed_last + 1 : to_name;
  if (*typed_last) {
    const size_t cut = to.rfind('/');
    target = (cut == std::string::npos ? std::string() : to.substr(0, cut + 1)) + typed_last;
  }
  if (::rename(from.c_str(), target.c_str()) != 0) {
    fail_errno(true);
    return false;
  }
  ok();
  return true;
}

bool dos_get_attributes(const char* name, uint8_t* attributes) {
  const std::string host = host_path(name);
  const char* path = host.c_str();
  struct stat st;
  if (::stat(path, &st) != 0) {
    fail_errno();
    return false;
  }
  const char* base = std::strrchr(path, '/');
  if (attributes) *attributes = attributes_of(st, base ? base + 1 : path);
  ok();
  return true;
}

namespace {

// Both entries' status, or the error of the first one missing.
bool stat_both(const char* path, const char* other, struct stat& a, struct stat& b) {
  if (::stat(host_path(path).c_str(), &a) != 0 || ::stat(host_path(other).c_str(), &b) != 0) {
    fail_errno();
    return false;
  }
  ok();
  return true;
}

}  // namespace

bool dos_modified_after(const char* path, const char* other) {
  struct stat a, b;
  if (!stat_both(path, other, a, b)) return false;
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

bool dos_same_entry(const char* path, const char* other) {
  struct stat a, b;
  if (!stat_both(path, other, a, b)) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool dos_resolved_path(const char* path, char* out, size_t size) {
  char* real = ::realpath(host_path(path).c_str(), nullptr);
  if (!real) {
    fail_errno();
    return false;
  }
  const bool fits = copy_text(out, size, real);
  std::free(real);
  if (!fits) {
    fail(DOS_ERR_PATH_NOT_FOUND);
    return false;
  }
  ok();
  return true;
}

DosFileState dos_file_state(const char* path) {
  struct stat st;
  if (::stat(host_path(path).c_str(), &st) != 0) {
    fail_errno();
    return {};
  }
  ok();
  return {.there = true, .size = st.st_size, .seconds = st.st_mtim.tv_sec, .nanoseconds = st.st_mtim.tv_nsec};
}

bool dos_true_name(const char* name, char* out, size_t size) {
  if (!copy_text(out, size, host_path(name))) {
    fail(DOS_ERR_PATH_NOT_FOUND);
    return false;
  }
  ok();
  return true;
}

bool dos_make_directory(const char* name) {
  // A name that differs only in case from an entry already there is taken.
  const std::string path = host_path(name);
  if (::mkdir(path.c_str(), 0777) != 0) {
    fail_errno(true);
    return false;
  }
  ok();
  return true;
}

bool dos_remove_directory(const char* name) {
  const std::string path = host_path(name);
  if (::rmdir(path.c_str()) != 0) {
    fail_errno(true);
    return false;
  }
  ok();
  return true;
}

}  // namespace kv
