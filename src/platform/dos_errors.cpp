// DOS error codes from host errors, the error each call leaves, and the
// critical-error hook the program sets instead of a prompt.
#include <cerrno>

#include "platform/dos_internal.h"
#include "platform/program_state.h"

namespace kv {

namespace dos {

constinit DosErrors dos_errors;

namespace {

// The program's handler goes with the program: DOS's own (none) again.
const ProgramStateRecord errors_record{"dos errors", StateLayer::PLATFORM, [] { reset_record(dos_errors); }};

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

}  // namespace

void fail_errno(bool writing) {
  int e = errno;
  DosErrors& s = dos_errors;
  s.last_error = dos_error_of(e, writing);
  if (is_critical(e) && s.hook) s.hook(s.last_error);
}

void fail(uint16_t code) { dos_errors.last_error = code; }

void ok() { dos_errors.last_error = DOS_ERR_NONE; }

}  // namespace dos

uint16_t dos_last_error() { return dos::dos_errors.last_error; }

void set_critical_error_hook(CriticalErrorHook hook) { dos::dos_errors.hook = hook; }
CriticalErrorHook critical_error_hook() { return dos::dos_errors.hook; }

}  // namespace kv
