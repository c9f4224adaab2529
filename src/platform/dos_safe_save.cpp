// The safe save: a new file beside the target, renamed over it only when
// every write, the flush and the close went well.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/program_state.h"

namespace kv {

namespace {

using namespace dos;

// Temporaries of a save are the target's name, ".kvnew" and eight hex
// digits, in the target's folder so that the rename stays on one file
// system. A very long name is cut so that the temporary's name still fits.
constexpr const char* TEMPORARY_TAG = ".kvnew";
constexpr size_t TEMPORARY_SUFFIX_DIGITS = 8;
// A temporary older than this belongs to a save that was killed.
constexpr int64_t STALE_TEMPORARY_SECONDS = 60 * 60;

std::string temporary_prefix(const char* target) {
  std::string t = target;
  const size_t cut = t.rfind('/');
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  const size_t room = NAME_MAX - std::strlen(TEMPORARY_TAG) - TEMPORARY_SUFFIX_DIGITS;
  if (t.size() - start > room) t.resize(start + room);
  return t + TEMPORARY_TAG;
}

// The numbers in the temporaries' names: random, seeded at the first save
// (and again after the program's reset).
struct SaveNames {
  uint64_t state = 0;
};
constinit SaveNames save_names;
const ProgramStateRecord save_names_record{"dos save names", StateLayer::PLATFORM, [] { reset_record(save_names); }};

uint32_t temporary_number() {
  uint64_t& state = save_names.state;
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
// files of our own, named exactly as a save names them (a user's
// "song.mod.kvnewNOTES" is not one), not written to for an hour (a save
// that is running now, in this or another program, is left alone).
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
    if (std::strlen(rest) != TEMPORARY_SUFFIX_DIGITS) continue;
    bool ours = true;
    for (const char* c = rest; *c; ++c)
      if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) ours = false;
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

// The rename for a save that keeps what is there: it fails (EEXIST) when
// the target exists, also when it came after the begin. File systems
// without that rename get a hard link, then one last look.
bool put_in_place_new(const char* temporary, const char* target) {
  if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::link(temporary, target) == 0) {
    ::unlink(temporary);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st;
  if (::lstat(target, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(temporary, target) == 0;
}


// A new file is made no more open than the file it is a copy of: only the
// permissions both allow, and no group's unless it is that file's group.
// Without that file, owner_only keeps it to its owner.
bool narrow_permissions(int fd, const SafeSave& save) {
  struct stat made, like;
  if (::fstat(fd, &made) != 0) return false;
  mode_t mode = made.st_mode & 0666;
  const std::string like_path = save.permissions_of ? host_path(save.permissions_of) : std::string();
  if (!like_path.empty() && ::stat(like_path.c_str(), &like) == 0) {
    mode &= like.st_mode;
    if ((mode & 0070) && made.st_gid != like.st_gid && ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0)
      mode &= ~static_cast<mode_t>(0070);
  } else if (save.owner_only) {
    mode &= 0600;
  }
  return ::fchmod(fd, mode) == 0;
}

}  // namespace

// The name at the end of a chain of links, there or not: a relative link
// starts from its own folder. False with errno for a loop or a link that
// cannot be read.
bool host_link_end(std::string at, std::string* end) {
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *end = at;
      return true;
    }
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n < 0) return false;
    if (n == 0 || static_cast<size_t>(n) >= to.size()) {
      errno = n == 0 ? ENOENT : ENAMETOOLONG;
      return false;
    }
    to.resize(static_cast<size_t>(n));
    const size_t cut = at.rfind('/');
    at = to[0] == '/' || cut == std::string::npos ? to : at.substr(0, cut + 1) + to;
  }
  errno = ELOOP;
  return false;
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
  struct stat lst;
  const bool there = ::lstat(save.target, &lst) == 0;
  if (there && save.keep_existing) {
    fail(DOS_ERR_FILE_EXISTS);
    return false;
  }
  // Replace what a link points to, not the link; a link to nothing yet
  // makes its target, as the shell's ">" does.
  if (there && S_ISLNK(lst.st_mode)) {
    std::string end;
    if (char* real = ::realpath(save.target, nullptr)) {
      end = real;
      std::free(real);
    } else if (errno != ENOENT || !host_link_end(save.target, &end)) {
      fail_errno(true);
      return false;
    }
    if (!copy_text(save.target, sizeof save.target, end)) {
      fail(DOS_ERR_PATH_NOT_FOUND);
      return false;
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
    // A path too long for its temporary is too long to save to.
    if (!copy_text(save.temporary, sizeof save.temporary, prefix + suffix)) {
      save.temporary[0] = 0;
      fail(DOS_ERR_PATH_NOT_FOUND);
      return false;
    }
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
    } else if ((save.permissions_of || save.owner_only) && !narrow_permissions(fd, save)) {
      fail_errno(true);
      ::close(fd);
      ::unlink(save.temporary);
      save.temporary[0] = 0;
      return false;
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
  if (good && !(save.keep_existing ? put_in_place_new(save.temporary, save.target)
                                     : ::rename(save.temporary, save.target) == 0)) {
    fail_errno(true);
    good = false;
  }
  if (good) {
    // The new name only lasts through a power cut once its folder is on disk.
    save.temporary[0] = 0;
    if (!sync_folder_of(save.target)) good = false;
  }
  if (!good && save.temporary[0]) {
    uint16_t err = dos_errors.last_error;
    ::unlink(save.temporary);
    dos_errors.last_error = err;
  }
  save.temporary[0] = 0;
  save.failed = !good;
  if (good) ok();
  return good;
}

}  // namespace kv
