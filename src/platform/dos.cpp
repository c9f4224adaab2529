#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace kv {

namespace {

constexpr int HANDLE_COUNT = 64;
constexpr int NO_FD = -1;

struct DosState {
  std::array<int, HANDLE_COUNT> fds;
  uint16_t last_error = DOS_ERR_NONE;
  CriticalErrorHook hook = nullptr;
  int64_t write_limit = -1;

  struct Search {
    uint32_t id = 0;
    std::vector<DosFindData> entries;
  };
  std::array<Search, 8> searches;  // the most recent ones; older ones run out
  uint32_t next_search = 1;

  bool places_ready = false;
  uint8_t place = 0;
  std::string place_root[DOS_PLACE_COUNT];
  std::string place_dir[DOS_PLACE_COUNT];

  DosState() { reset_handles(); }
  void reset_handles() {
    fds.fill(NO_FD);
    fds[0] = 0;
    fds[1] = 1;
    fds[2] = 2;
  }
};

DosState& dos() {
  static DosState s;
  return s;
}

bool is_critical(int e) {
  switch (e) {
    case EIO:
    case EROFS:
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
#endif
      return true;
    default:
      return false;
  }
}

uint16_t dos_error_of(int e, bool writing) {
  switch (e) {
    case 0: return DOS_ERR_NONE;
    case ENOENT: return DOS_ERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOS_ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_ERR_TOO_MANY_OPEN;
    case EBADF: return DOS_ERR_INVALID_HANDLE;
    case ENOMEM: return DOS_ERR_NO_MEMORY;
    case EROFS: return DOS_ERR_WRITE_PROTECT;
    case EIO: return writing ? DOS_ERR_WRITE_FAULT : DOS_ERR_READ_FAULT;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return DOS_ERR_NOT_READY;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return DOS_ERR_DISK_FULL;
    case EEXIST: return DOS_ERR_FILE_EXISTS;
    case ESPIPE: return DOS_ERR_SEEK;
    default: return DOS_ERR_ACCESS_DENIED;
  }
}

// Records a failure from errno; device errors also go to the hook.
void fail_errno(bool writing = false) {
  int e = errno;
  DosState& s = dos();
  s.last_error = dos_error_of(e, writing);
  if (is_critical(e) && s.hook) s.hook(s.last_error);
}

void fail(uint16_t code) { dos().last_error = code; }

void ok() { dos().last_error = DOS_ERR_NONE; }

int fd_of(DosHandle h) {
  if (h < 0 || h >= HANDLE_COUNT) return NO_FD;
  return dos().fds[static_cast<size_t>(h)];
}

DosHandle take_handle(int fd) {
  DosState& s = dos();
  for (int h = 0; h < HANDLE_COUNT; ++h) {
    if (s.fds[static_cast<size_t>(h)] == NO_FD) {
      s.fds[static_cast<size_t>(h)] = fd;
      return static_cast<DosHandle>(h);
    }
  }
  ::close(fd);
  fail(DOS_ERR_TOO_MANY_OPEN);
  return DOS_NO_HANDLE;
}

bool is_nul_name(const char* path) { return std::strcmp(path, "NUL") == 0; }

bool parent_exists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return true;
  std::string parent(path, static_cast<size_t>(slash - path));
  if (parent.empty()) return true;
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens without blocking on a FIFO or a device, then refuses directories
// and pipes: only files and devices are opened.
DosHandle open_path(const char* path, int flags, bool writing) {
  if (!path) {
    fail(DOS_ERR_FILE_NOT_FOUND);
    return DOS_NO_HANDLE;
  }
  if (is_nul_name(path)) path = "/dev/null";
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT && !parent_exists(path)) errno = ENOTDIR;  // DOS: path not found
    fail_errno(writing);
    return DOS_NO_HANDLE;
  }
  struct stat st;
  // A pipe opened for reading and writing would wait for itself forever.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ::close(fd);
    fail(DOS_ERR_ACCESS_DENIED);
    return DOS_NO_HANDLE;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  DosHandle h = take_handle(fd);
  if (h != DOS_NO_HANDLE) ok();
  return h;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool glob_match(const char* m, const char* n) {
  // Iterative * / ? matcher with one back-track point.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*m == '*') {
      star = m++;
      resume = n;
    } else if (*m == '?' || (*m && lower(*m) == lower(*n))) {
      ++m;
      ++n;
    } else if (star) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*m == '*') ++m;
  return *m == 0;
}

void ensure_places() {
  DosState& s = dos();
  if (s.places_ready) return;
  s.places_ready = true;
  s.place_root[0] = "/";
  const char* home = std::getenv("HOME");
  std::string h = (home && home[0] == '/') ? home : "/";
  if (h.back() != '/') h += '/';
  s.place_root[1] = h;
  char cwd[DOS_PATH_MAX];
  std::string here = dos_get_current_directory(cwd, sizeof cwd) ? cwd : "/";
  for (uint8_t p = 0; p < DOS_PLACE_COUNT; ++p) s.place_dir[p] = s.place_root[p];
  s.place = (h != "/" && here.compare(0, h.size(), h) == 0) ? 1 : 0;
  s.place_dir[s.place] = here;
}

bool copy_text(char* out, size_t size, const std::string& text) {
  if (text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

uint16_t dos_last_error() { return dos().last_error; }

void set_critical_error_hook(CriticalErrorHook hook) { dos().hook = hook; }
CriticalErrorHook critical_error_hook() { return dos().hook; }

DosHandle dos_open(const char* path) {
  // Try for writing quietly: a write-protected medium is no error as long as
  // the file can still be read.
  DosState& s = dos();
  CriticalErrorHook hook = s.hook;
  s.hook = nullptr;
  DosHandle h = open_path(path, O_RDWR, false);
  s.hook = hook;
  if (h != DOS_NO_HANDLE) return h;
  const uint16_t e = s.last_error;
  if (e == DOS_ERR_ACCESS_DENIED || e == DOS_ERR_WRITE_PROTECT) return open_path(path, O_RDONLY, false);
  if ((e == DOS_ERR_NOT_READY || e == DOS_ERR_READ_FAULT || e == DOS_ERR_WRITE_FAULT) && hook) hook(e);
  return DOS_NO_HANDLE;
}

DosHandle dos_open_read_only(const char* path) { return open_path(path, O_RDONLY, false); }

DosHandle dos_create(const char* path) { return open_path(path, O_RDWR | O_CREAT | O_TRUNC, true); }

DosHandle dos_open_nul() { return open_path("/dev/null", O_RDWR, true); }

int32_t dos_read(DosHandle h, void* buffer, uint16_t count) {
  int fd = fd_of(h);
  if (fd == NO_FD) {
    fail(DOS_ERR_INVALID_HANDLE);
    return -1;
  }
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t moved = 0;
  while (moved < count) {
    ssize_t n = ::read(fd, p + moved, static_cast<size_t>(count - moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (moved > 0) break;
      fail_errno(false);
      return -1;
    }
    if (n == 0) break;
    moved += static_cast<int32_t>(n);
  }
  ok();
  return moved;
}

int32_t dos_write(DosHandle h, const void* buffer, uint16_t count) {
  int fd = fd_of(h);
  if (fd == NO_FD) {
    fail(DOS_ERR_INVALID_HANDLE);
    return -1;
  }
  DosState& s = dos();
  uint32_t allowed = count;
  if (s.write_limit >= 0) allowed = static_cast<uint32_t>(std::min<int64_t>(count, s.write_limit));
  auto* p = static_cast<const uint8_t*>(buffer);
  int32_t moved = 0;
  while (static_cast<uint32_t>(moved) < allowed) {
    ssize_t n = ::write(fd, p + moved, allowed - static_cast<uint32_t>(moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      if (e == ENOSPC || e == EFBIG
#ifdef EDQUOT
          || e == EDQUOT
#endif
      ) {
        // A full disk moves fewer bytes; it is not a failing call.
        fail(DOS_ERR_DISK_FULL);
        if (s.write_limit >= 0) s.write_limit -= moved;
        return moved;
      }
      if (moved > 0) break;
      fail_errno(true);
      return -1;
    }
    moved += static_cast<int32_t>(n);
  }
  if (s.write_limit >= 0) s.write_limit -= moved;
  if (static_cast<uint32_t>(moved) < count)
    fail(DOS_ERR_DISK_FULL);
  else
    ok();
  return moved;
}

bool dos_close(DosHandle h) {
  int fd = fd_of(h);
  if (fd == NO_FD) {
    fail(DOS_ERR_INVALID_HANDLE);
    return false;
  }
  dos().fds[static_cast<size_t>(h)] = NO_FD;
  // The descriptor is gone whatever close says; an error here is a late
  // write error (NFS, quota) and counts as a failure.
  if (::close(fd) != 0 && errno != EINTR) {
    fail_errno(true);
    return false;
  }
  ok();
  return true;
}

bool dos_commit(DosHandle h) {
  int fd = fd_of(h);
  if (fd == NO_FD) {
    fail(DOS_ERR_INVALID_HANDLE);
    return false;
  }
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    // EINVAL/EROFS: the handle is a device or pipe that cannot be synced.
    fail_errno(true);
    return false;
  }
  ok();
  return true;
}

int64_t dos_seek(DosHandle h, int32_t offset, SeekFrom from) {
  int fd = fd_of(h);
  if (fd == NO_FD) {
    fail(DOS_ERR_INVALID_HANDLE);
    return -1;
  }
  int64_t base = 0;
  if (from == SeekFrom::CURRENT) {
    off_t cur = ::lseek(fd, 0, SEEK_CUR);
    if (cur < 0) {
      fail_errno();
      return -1;
    }
    base = cur;
  } else if (from == SeekFrom::END) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      fail_errno();
      return -1;
    }
    base = st.st_size;
  } else if (from != SeekFrom::START) {
    fail(DOS_ERR_FUNCTION);
    return -1;
  }
  int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFFll) {
    fail(DOS_ERR_SEEK);
    return -1;
  }
  off_t r = ::lseek(fd, static_cast<off_t>(target), SEEK_SET);
  if (r < 0) {
    fail_errno();
    return -1;
  }
  ok();
  return r;
}

int64_t dos_file_length(DosHandle h) {
  int fd = fd_of(h);
  if (fd == NO_FD) {
    fail(DOS_ERR_INVALID_HANDLE);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    fail_errno();
    return -1;
  }
  ok();
  return st.st_size;
}

bool dos_end_of_file(DosHandle h) {
  int fd = fd_of(h);
  if (fd == NO_FD) return true;
  struct stat st;
  off_t cur = ::lseek(fd, 0, SEEK_CUR);
  if (cur < 0 || ::fstat(fd, &st) != 0) return true;
  return cur >= st.st_size;
}

DosHandle dos_duplicate(DosHandle h) {
  int fd = fd_of(h);
  if (fd == NO_FD) {
    fail(DOS_ERR_INVALID_HANDLE);
    return DOS_NO_HANDLE;
  }
  int nfd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (nfd < 0) {
    fail_errno();
    return DOS_NO_HANDLE;
  }
  DosHandle r = take_handle(nfd);
  if (r != DOS_NO_HANDLE) ok();
  return r;
}

bool dos_force_duplicate(DosHandle source, DosHandle target) {
  int fd = fd_of(source);
  if (fd == NO_FD || target < 0 || target >= HANDLE_COUNT) {
    fail(DOS_ERR_INVALID_HANDLE);
    return false;
  }
  if (source == target) {
    ok();
    return true;
  }
  // Whatever stdio still holds belongs to the old file.
  if (target == DOS_STDOUT) std::fflush(stdout);
  if (target == DOS_STDERR) std::fflush(stderr);
  DosState& s = dos();
  int& tfd = s.fds[static_cast<size_t>(target)];
  if (target <= DOS_STDERR) {
    // Standard handles are the process's own descriptors 0-2.
    if (::dup2(fd, target) < 0) {
      fail_errno();
      return false;
    }
    tfd = target;
  } else if (tfd != NO_FD) {
    if (::dup3(fd, tfd, O_CLOEXEC) < 0) {
      fail_errno();
      return false;
    }
  } else {
    int nfd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (nfd < 0) {
      fail_errno();
      return false;
    }
    tfd = nfd;
  }
  ok();
  return true;
}

bool dos_write_text(const char* text) {
  size_t len = std::strlen(text);
  while (len > 0) {
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(len, 0xFFFF));
    int32_t w = dos_write(DOS_STDOUT, text, n);
    if (w <= 0) return false;
    text += w;
    len -= static_cast<size_t>(w);
  }
  return true;
}

bool dos_delete(const char* path) {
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

bool dos_rename(const char* from, const char* to) {
  // DOS rename never replaces an existing file.
  struct stat st;
  if (::lstat(to, &st) == 0) {
    fail(DOS_ERR_ACCESS_DENIED);
    return false;
  }
  if (::rename(from, to) != 0) {
    fail_errno(true);
    return false;
  }
  ok();
  return true;
}

bool dos_get_attributes(const char* path, uint8_t* attributes) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    fail_errno();
    return false;
  }
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode))
    a |= DOS_ATTR_DIRECTORY;
  else if (S_ISREG(st.st_mode))
    a |= DOS_ATTR_ARCHIVE;
  else
    a |= DOS_ATTR_SYSTEM;
  if (!(st.st_mode & S_IWUSR)) a |= DOS_ATTR_READ_ONLY;
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  if (base[0] == '.' && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0)
    a |= DOS_ATTR_HIDDEN;
  if (attributes) *attributes = a;
  ok();
  return true;
}

bool dos_make_directory(const char* path) {
  if (::mkdir(path, 0777) != 0) {
    fail_errno(true);
    return false;
  }
  ok();
  return true;
}

bool dos_mask_matches(const char* mask, const char* name) {
  if (!mask || !name) return false;
  if (glob_match(mask, name)) return true;
  // "NAME.*" also finds "NAME": DOS treats a missing extension as empty.
  size_t ml = std::strlen(mask);
  if (ml >= 2 && mask[ml - 2] == '.' && mask[ml - 1] == '*' && !std::strchr(name, '.')) {
    std::string stem(mask, ml - 2);
    return glob_match(stem.c_str(), name);
  }
  return false;
}

void dos_pack_time(int64_t host_seconds, uint16_t* date, uint16_t* time) {
  std::time_t t = static_cast<std::time_t>(host_seconds);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) tm = std::tm{};
  int year = tm.tm_year + 1900;
  year = std::clamp(year, 1980, 2107);
  int month = tm.tm_mon + 1, day = tm.tm_mday;
  if (month < 1 || month > 12) month = 1;
  if (day < 1 || day > 31) day = 1;
  if (date) *date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  if (time)
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (std::min(tm.tm_sec, 59) / 2));
}

bool dos_find_first(const char* pattern, uint8_t attributes, DosFindData* found) {
  if (!pattern || !found) {
    fail(DOS_ERR_FUNCTION);
    return false;
  }
  const char* slash = std::strrchr(pattern, '/');
  std::string dir = slash ? std::string(pattern, static_cast<size_t>(slash - pattern + 1)) : std::string();
  const char* mask = slash ? slash + 1 : pattern;
  if (!*mask) mask = "*.*";
  const std::string open_dir = dir.empty() ? std::string(".") : dir;

  DIR* d = ::opendir(open_dir.c_str());
  if (!d) {
    if (errno == ENOENT) errno = ENOTDIR;  // the directory, not the file, is missing
    fail_errno();
    return false;
  }
  DosState& s = dos();
  DosState::Search& search = s.searches[s.next_search % s.searches.size()];
  search.id = s.next_search++;
  if (s.next_search == 0) s.next_search = 1;
  search.entries.clear();

  bool at_root = false;
  {
    struct stat a, b;
    at_root = ::stat(open_dir.c_str(), &a) == 0 && ::stat("/", &b) == 0 && a.st_dev == b.st_dev &&
              a.st_ino == b.st_ino;
  }
  // The volume label alone: the host has none, the search only probes.
  const bool probe_only = (attributes & ~DOS_ATTR_VOLUME & 0x3F) == 0 && (attributes & DOS_ATTR_VOLUME);

  errno = 0;
  while (!probe_only) {
    struct dirent* e = ::readdir(d);
    if (!e) break;
    const char* name = e->d_name;
    if (std::strlen(name) >= DOS_NAME_MAX) continue;
    bool dot = !std::strcmp(name, "."), dotdot = !std::strcmp(name, "..");
    if ((dot || dotdot) && at_root) continue;
    if (!dos_mask_matches(mask, name)) continue;
    std::string full = dir + name;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;  // a dangling link
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode))
      a |= DOS_ATTR_DIRECTORY;
    else if (S_ISREG(st.st_mode))
      a |= DOS_ATTR_ARCHIVE;
    else
      a |= DOS_ATTR_SYSTEM;
    if (!(st.st_mode & S_IWUSR)) a |= DOS_ATTR_READ_ONLY;
    if (name[0] == '.' && !dot && !dotdot) a |= DOS_ATTR_HIDDEN;
    uint8_t special = a & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    if (special & ~attributes) continue;
    DosFindData f{};
    std::memcpy(f.name, name, std::strlen(name) + 1);
    f.attributes = a;
    f.size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<int64_t>(st.st_size, 0xFFFFFFFFll)) : 0;
    dos_pack_time(st.st_mtime, &f.date, &f.time);
    search.entries.push_back(f);
  }
  bool read_error = errno != 0 && !probe_only;
  int saved_errno = errno;
  ::closedir(d);
  if (read_error) {
    errno = saved_errno;
    fail_errno();
    search.entries.clear();
    return false;
  }
  std::sort(search.entries.begin(), search.entries.end(),
            [](const DosFindData& x, const DosFindData& y) { return std::strcmp(x.name, y.name) < 0; });
  found->search = search.id;
  found->next = 0;
  return dos_find_next(found);
}

bool dos_find_next(DosFindData* found) {
  if (!found) {
    fail(DOS_ERR_FUNCTION);
    return false;
  }
  DosState& s = dos();
  for (auto& search : s.searches) {
    if (search.id != found->search || search.id == 0) continue;
    if (found->next >= search.entries.size()) break;
    uint32_t id = found->search, next = found->next + 1;
    *found = search.entries[found->next];
    found->search = id;
    found->next = next;
    ok();
    return true;
  }
  fail(DOS_ERR_NO_MORE_FILES);
  return false;
}

bool dos_get_current_directory(char* out, size_t size) {
  char buf[DOS_PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) {
    fail_errno();
    return false;
  }
  std::string p = buf;
  if (p.empty() || p.back() != '/') p += '/';
  if (!copy_text(out, size, p)) {
    fail(DOS_ERR_PATH_NOT_FOUND);
    return false;
  }
  ok();
  return true;
}

bool dos_set_current_directory(const char* path) {
  if (::chdir(path) != 0) {
    if (errno == ENOENT) errno = ENOTDIR;
    fail_errno();
    return false;
  }
  ok();
  return true;
}

const char* dos_place_name(uint8_t place) {
  static const char* const names[DOS_PLACE_COUNT] = {"/", "~"};
  return place < DOS_PLACE_COUNT ? names[place] : nullptr;
}

const char* dos_place_root(uint8_t place) {
  if (place >= DOS_PLACE_COUNT) return nullptr;
  ensure_places();
  return dos().place_root[place].c_str();
}

uint8_t dos_current_place() {
  ensure_places();
  return dos().place;
}

bool dos_set_current_place(uint8_t place) {
  if (place >= DOS_PLACE_COUNT) {
    fail(DOS_ERR_PATH_NOT_FOUND);
    return false;
  }
  ensure_places();
  DosState& s = dos();
  char cwd[DOS_PATH_MAX];
  if (dos_get_current_directory(cwd, sizeof cwd)) s.place_dir[s.place] = cwd;
  if (::chdir(s.place_dir[place].c_str()) != 0) {
    // Its directory went away: the place starts at its root again.
    s.place_dir[place] = s.place_root[place];
    if (::chdir(s.place_root[place].c_str()) != 0) {
      fail_errno();
      return false;
    }
  }
  s.place = place;
  ok();
  return true;
}

const char* dos_get_environment(const char* name) {
  if (!name) return nullptr;
  const char* v = std::getenv(name);
  if (v || std::strcmp(name, "COMSPEC") != 0) return v;
  v = std::getenv("SHELL");
  return (v && *v) ? v : "/bin/sh";
}

bool safe_save_begin(SafeSave& save, const char* target) {
  save.handle = DOS_NO_HANDLE;
  save.failed = false;
  save.temporary[0] = 0;
  if (!target || !copy_text(save.target, sizeof save.target, target)) {
    fail(DOS_ERR_PATH_NOT_FOUND);
    return false;
  }
  // Replace what a link points to, not the link.
  struct stat lst;
  if (::lstat(target, &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(target, nullptr);
    if (real) {
      bool fits = copy_text(save.target, sizeof save.target, real);
      std::free(real);
      if (!fits) {
        fail(DOS_ERR_PATH_NOT_FOUND);
        return false;
      }
    }
  }
  struct stat old;
  bool had_old = ::stat(save.target, &old) == 0;
  if (had_old && !S_ISREG(old.st_mode)) {
    fail(DOS_ERR_ACCESS_DENIED);
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp = std::string(save.target) + ".kvnew";
    if (attempt) tmp += std::to_string(attempt);
    if (!copy_text(save.temporary, sizeof save.temporary, tmp)) break;
    int fd = ::open(save.temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fail_errno(true);
      save.temporary[0] = 0;
      return false;
    }
    if (had_old) {
      // The new file takes the place of the old one: keep its mode and owner.
      (void)::fchmod(fd, old.st_mode & 07777);
      (void)!::fchown(fd, old.st_uid, old.st_gid);
    }
    save.handle = take_handle(fd);
    if (save.handle == DOS_NO_HANDLE) {
      ::unlink(save.temporary);
      save.temporary[0] = 0;
      return false;
    }
    ok();
    return true;
  }
  save.temporary[0] = 0;
  fail(DOS_ERR_FILE_EXISTS);
  return false;
}

bool safe_save_write(SafeSave& save, const void* data, uint32_t bytes) {
  if (save.failed || save.handle == DOS_NO_HANDLE) {
    save.failed = true;
    return false;
  }
  auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(bytes, 0xFFFF));
    if (dos_write(save.handle, p, n) != n) {
      save.failed = true;
      return false;
    }
    p += n;
    bytes -= n;
  }
  return true;
}

bool safe_save_end(SafeSave& save, bool written_ok) {
  bool good = written_ok && !save.failed && save.temporary[0];
  if (save.handle != DOS_NO_HANDLE) {
    if (good && !dos_commit(save.handle)) good = false;
    if (!dos_close(save.handle)) good = false;
    save.handle = DOS_NO_HANDLE;
  }
  if (good && ::rename(save.temporary, save.target) != 0) {
    fail_errno(true);
    good = false;
  }
  if (!good && save.temporary[0]) {
    uint16_t err = dos().last_error;
    ::unlink(save.temporary);
    dos().last_error = err;
  }
  save.temporary[0] = 0;
  save.failed = !good;
  if (good) ok();
  return good;
}

void dos_set_write_limit(int64_t bytes) { dos().write_limit = bytes < 0 ? -1 : bytes; }

void dos_reset() {
  DosState& s = dos();
  for (int h = 3; h < HANDLE_COUNT; ++h) {
    int& fd = s.fds[static_cast<size_t>(h)];
    if (fd != NO_FD) ::close(fd);
    fd = NO_FD;
  }
  for (auto& search : s.searches) {
    search.id = 0;
    search.entries.clear();
  }
  s.write_limit = -1;
  s.last_error = DOS_ERR_NONE;
  s.places_ready = false;
}

}  // namespace kv
