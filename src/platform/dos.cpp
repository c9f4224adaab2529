#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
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

std::string host_path(const char* path);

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
  // A create over a file whose name differs only in case replaces that
  // file, as it would on DOS; a new name keeps the case it came in.
  const std::string host = host_path(path);
  path = host.c_str();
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

bool same_letters(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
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

// Temporaries of a save are the target's name, ".kvnew" and a few letters
// or digits, in the target's folder so that the rename stays on one file
// system. A very long name is cut so that the temporary's name still fits.
constexpr const char* TEMPORARY_TAG = ".kvnew";
constexpr size_t TEMPORARY_SUFFIX_MAX = 8;
// A temporary older than this belongs to a save that was killed.
constexpr int64_t STALE_TEMPORARY_SECONDS = 60 * 60;

std::string temporary_prefix(const char* target) {
  std::string t = target;
  const size_t cut = t.rfind('/');
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  const size_t room = NAME_MAX - std::strlen(TEMPORARY_TAG) - TEMPORARY_SUFFIX_MAX;
  if (t.size() - start > room) t.resize(start + room);
  return t + TEMPORARY_TAG;
}

uint32_t temporary_number() {
  static uint64_t state = 0;
  if (state == 0) {
    struct timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    state = (static_cast<uint64_t>(ts.tv_sec) << 30) ^ static_cast<uint64_t>(ts.tv_nsec) ^
            (static_cast<uint64_t>(::getpid()) << 40) ^ reinterpret_cast<uintptr_t>(&state);
  }
  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(z ^ (z >> 31));
}

// Removes the temporaries of the same target that killed saves left: plain
// files of our own, named as a save names them, not written to for an hour
// (a save that is running now, in this or another program, is left alone).
void remove_stale_temporaries(const std::string& prefix) {
  const size_t cut = prefix.rfind('/');
  const std::string dir = cut == std::string::npos ? std::string() : prefix.substr(0, cut + 1);
  const std::string stem = prefix.substr(dir.size());
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<std::string> stale;
  while (struct dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (std::strncmp(name, stem.c_str(), stem.size()) != 0) continue;
    const char* rest = name + stem.size();
    const size_t n = std::strlen(rest);
    if (n > TEMPORARY_SUFFIX_MAX) continue;
    bool ours = true;
    for (const char* c = rest; *c; ++c)
      if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z'))) ours = false;
    if (!ours) continue;
    struct stat st;
    const std::string full = dir + name;
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (now - static_cast<int64_t>(st.st_mtime) < STALE_TEMPORARY_SECONDS) continue;
    stale.push_back(full);
  }
  ::closedir(d);
  for (const std::string& f : stale) ::unlink(f.c_str());
}

// Flushes the folder of `path` (its entries, so a rename in it) to disk.
// Folders that cannot be synced (some file systems refuse) count as done.
bool sync_folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const std::string dir = slash ? std::string(path, static_cast<size_t>(slash - path + 1)) : std::string(".");
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // a folder we may write but not read: nothing to sync with
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  const int e = errno;
  ::close(fd);
  if (r == 0 || e == EINVAL || e == EROFS || e == ENOTSUP) return true;
  errno = e;
  fail_errno(true);
  return false;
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
  std::string dir = slash ? host_path(std::string(pattern, static_cast<size_t>(slash - pattern + 1)).c_str())
                          : std::string();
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
  if (!path) {
    fail(DOS_ERR_PATH_NOT_FOUND);
    return false;
  }
  if (::chdir(host_path(path).c_str()) != 0) {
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
  // A name that differs only in case saves over the file DOS would find.
  const std::string host = target ? host_path(target) : std::string();
  if (!target || !copy_text(save.target, sizeof save.target, host)) {
    fail(DOS_ERR_PATH_NOT_FOUND);
    return false;
  }
  // Replace what a link points to, not the link.
  struct stat lst;
  if (::lstat(save.target, &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(save.target, nullptr);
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
  const std::string prefix = temporary_prefix(save.target);
  remove_stale_temporaries(prefix);
  // Random names: temporaries a killed save left behind can never use up
  // the names a later save needs.
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(temporary_number()));
    if (!copy_text(save.temporary, sizeof save.temporary, prefix + suffix)) break;
    int fd = ::open(save.temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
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
  if (good) {
    // The new name only lasts through a power cut once its folder is on disk.
    save.temporary[0] = 0;
    if (!sync_folder_of(save.target)) good = false;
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
