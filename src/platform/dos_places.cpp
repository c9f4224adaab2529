// The current directory, and the places that stand for drives, each with its
// own current directory.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos_internal.h"
#include "platform/program_state.h"

namespace kv {

namespace dos {

namespace {

// Each place remembers a root and a current directory, both ending in '/'. The process has only
// one real current directory, so place_dir of the current place can be out of date;
// dos_set_current_place refreshes it on leaving.
struct DosPlaces {
  bool places_ready = false;  // found at the first use
  uint8_t place = 0;
  std::string place_root[DOS_PLACE_COUNT];
  std::string place_dir[DOS_PLACE_COUNT];
};
DosPlaces dos_places;  // strings: not constant-initialised; used only after start-up

const ProgramStateRecord places_record{"dos places", StateLayer::PLATFORM, [] { reset_record(dos_places); }};

void ensure_places() {
  DosPlaces& s = dos_places;
  if (s.places_ready) return;
  s.places_ready = true;
  s.place_root[0] = "/";
  const char* home = std::getenv("HOME");
  // Without an absolute HOME, both places have "/" as their root.
  std::string h = (home && home[0] == '/') ? home : "/";
  if (h.back() != '/') h += '/';
  s.place_root[1] = h;
  char cwd[DOS_PATH_MAX];
  std::string here = dos_get_current_directory(cwd, sizeof cwd) ? cwd : "/";
  for (uint8_t p = 0; p < DOS_PLACE_COUNT; ++p) s.place_dir[p] = s.place_root[p];
  // The closing slash keeps "/home/kv/" from matching "/home/kv2/". A home of "/" is excluded
  // because it would match every directory.
  s.place = (h != "/" && here.compare(0, h.size(), h) == 0) ? 1 : 0;
  s.place_dir[s.place] = here;
}

}  // namespace

// Only the flag is dropped; the next ensure_places overwrites the strings and the current place.
void forget_places() { dos_places.places_ready = false; }

}  // namespace dos

using namespace dos;

bool dos_get_current_directory(char* out, size_t size) {
  char buf[DOS_PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) {
    fail_errno();
    return false;
  }
  std::string p = buf;
  // The root already comes back as "/" and must not become "//".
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
  // The pointer refers to the stored string, so copy the text if it must outlast a reset.
  return dos_places.place_root[place].c_str();
}

uint8_t dos_current_place() {
  ensure_places();
  return dos_places.place;
}

bool dos_set_current_place(uint8_t place) {
  if (place >= DOS_PLACE_COUNT) {
    fail(DOS_ERR_PATH_NOT_FOUND);
    return false;
  }
  ensure_places();
  DosPlaces& s = dos_places;
  char cwd[DOS_PATH_MAX];
  // Must come before the chdir, which would lose the directory of the place being left. If it
  // cannot be read, the one remembered earlier stays.
  if (dos_get_current_directory(cwd, sizeof cwd)) s.place_dir[s.place] = cwd;
  if (::chdir(s.place_dir[place].c_str()) != 0) {
    // Its directory went away: the place starts at its root again.
    s.place_dir[place] = s.place_root[place];
    if (::chdir(s.place_root[place].c_str()) != 0) {
      fail_errno();
      return false;
    }
  }
  // Set only after a chdir has worked, so a failed switch leaves the old place current.
  s.place = place;
  ok();
  return true;
}

}  // namespace kv
