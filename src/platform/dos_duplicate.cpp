// The NUL device and handle duplication.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos_internal.h"

namespace kv {

using namespace dos;

DosHandle dos_open_nul() { return open_path("/dev/null", O_RDWR, true); }

DosHandle dos_duplicate(DosHandle h) {
  int fd = fd_of(h);
  if (fd == NO_FD) {
    fail(DOS_ERR_INVALID_HANDLE);
    return DOS_NO_HANDLE;
  }
  // The 3 is the lowest number the copy may get, so it can't land on descriptors 0-2 even when one
  // of them is closed.
  int nfd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (nfd < 0) {
    fail_errno();
    return DOS_NO_HANDLE;
  }
  DosHandle r = take_handle(nfd);
  // ok() would clear the error code, so it runs only when a handle was obtained.
  if (r != DOS_NO_HANDLE) ok();
  return r;
}

bool dos_force_duplicate(DosHandle source, DosHandle target) {
  int fd = fd_of(source);
  if (fd == NO_FD || target < 0 || target >= HANDLE_COUNT) {
    fail(DOS_ERR_INVALID_HANDLE);
    return false;
  }
  // Must come before the dup3 below, which fails with EINVAL when both descriptors are equal.
  if (source == target) {
    ok();
    return true;
  }
  // Whatever stdio still holds belongs to the old file.
  if (target == DOS_STDOUT) std::fflush(stdout);
  if (target == DOS_STDERR) std::fflush(stderr);
  int& tfd = dos_handles.fds[static_cast<size_t>(target)];
  // dup2 leaves close-on-exec off, so a redirected standard handle is inherited by programs
  // started later.
  if (target <= DOS_STDERR) {
    // Standard handles are the process's own descriptors 0-2.
    if (::dup2(fd, target) < 0) {
      fail_errno();
      return false;
    }
    tfd = target;
  } else if (tfd != NO_FD) {
    // Closes the old file and reuses its number in one step: an entry holding 7 still holds 7, so
    // tfd needs no update.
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

}  // namespace kv
