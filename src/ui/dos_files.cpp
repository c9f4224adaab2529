#include "ui/dos_files.h"

#include "ui/window.h"

namespace kv {

namespace {

void on_critical_error(uint16_t dos_error) { ui_windows.hard_error = true; }

bool checked(DosHandle h, DosHandle* handle) {
  if (h == DOS_NO_HANDLE || ui_windows.hard_error) {
    // A handle that came back despite a disk error is not handed out, so
    // it must not stay open either.
    if (h != DOS_NO_HANDLE) dos_close(h);
    ui_windows.hard_error = false;
    if (handle) *handle = DOS_NO_HANDLE;
    return false;
  }
  if (handle) *handle = h;
  return true;
}

}  // namespace

void install_critical_error_handler() { set_critical_error_hook(on_critical_error); }

void remove_critical_error_handler() {
  if (critical_error_hook() == on_critical_error) set_critical_error_hook(nullptr);
}

bool open_existing_file(const char* path, DosHandle* handle) { return checked(dos_open(path), handle); }

bool create_file(const char* path, DosHandle* handle) { return checked(dos_create(path), handle); }

}  // namespace kv
