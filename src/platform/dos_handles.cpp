// DOS file handles and file I/O: the handle table, open and create, read and
// write (with the full-disk test hook), close, commit, seek and length.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_internal.h"
#include "platform/program_state.h"

namespace kv {

namespace dos {

constinit DosHandles dos_handles;

namespace {

// Closes every handle the program opened; the standard handles stay.
void close_program_handles() {
  for (int h = 3; h < HANDLE_COUNT; ++h) {
    int& fd = dos_handles.fds[static_cast<size_t>(h)];
    if (fd != NO_FD) ::close(fd);
    fd = NO_FD;
  }
}

const ProgramStateRecord handles_record{"dos handles", StateLayer::PLATFORM, [] {
                                          close_program_handles();
                                          reset_record(dos_handles);
                                        }};

bool parent_exists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return true;
  std::string parent(path, static_cast<size_t>(slash - path));
  if (parent.empty()) return true;
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int fd_of(DosHandle h) {
  if (h < 0 || h >= HANDLE_COUNT) return NO_FD;
  return dos_handles.fds[static_cast<size_t>(h)];
}

DosHandle take_handle(int fd) {
  DosHandles& s = dos_handles;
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
  // Blocking again. F_SETFL changes only the status flags, and none of them
  // but O_NONBLOCK was asked for, so the flags of the open serve.
  ::fcntl(fd, F_SETFL, flags);
  DosHandle h = take_handle(fd);
  if (h != DOS_NO_HANDLE) ok();
  return h;
}

}  // namespace dos

using namespace dos;

DosHandle dos_open(const char* path) {
  // Try for writing quietly: a write-protected medium is no error as long as
  // the file can still be read.
  DosErrors& s = dos_errors;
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
  DosHandles& s = dos_handles;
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
  dos_handles.fds[static_cast<size_t>(h)] = NO_FD;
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

void dos_set_write_limit(int64_t bytes) { dos_handles.write_limit = bytes < 0 ? -1 : bytes; }

void dos_reset() {
  close_program_handles();
  forget_searches();
  dos_handles.write_limit = -1;
  dos_errors.last_error = DOS_ERR_NONE;
  forget_places();
}

}  // namespace kv
