// Modules for the tools: MOD files, and Scream Tracker modules and songs
// read the way the LOAD window reads them. The instruments of a song are
// looked for beside it, as a user keeps them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/stm_file.h"
#include "platform/dos.h"

namespace kvcli {

bool ends_with_nocase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

namespace {

kv::ModResult read_scream_tracker(const std::string& path, bool song_only) {
  kv::new_module();
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.size() >= sizeof kv::stm_instruments_directory) return kv::ModResult::OPEN_FAILED;
  std::snprintf(kv::stm_instruments_directory, sizeof kv::stm_instruments_directory, "%s", dir.c_str());
  const kv::DosHandle h = kv::dos_open_read_only(path.c_str());
  if (h == kv::DOS_NO_HANDLE) return kv::ModResult::OPEN_FAILED;
  const kv::ModResult r = kv::read_stm_data(h, song_only);  // closes the file
  if (r == kv::ModResult::OK) kv::the_module.work_saved = 1;
  return r;
}

}  // namespace

FileKind file_kind(const std::string& path) {
  if (ends_with_nocase(path, ".stm")) return FileKind::STM;
  if (ends_with_nocase(path, ".sts")) return FileKind::STS;
  return FileKind::MOD;
}

bool load_song(const std::string& path) {
  if (kv::module_startup()) {
    std::fputs("korvelin-cli: not enough memory\n", stderr);
    return false;
  }
  const FileKind kind = file_kind(path);
  kv::mod_read_notes = {};
  kv::stm_read_notes = {};
  const kv::ModResult r =
      kind == FileKind::MOD ? kv::load_mod_file(path.c_str()) : read_scream_tracker(path, kind == FileKind::STS);
  if (r == kv::ModResult::OK) return true;
  char text[kv::DOS_PATH_MAX + 64];
  kv::mod_result_text(r, path.c_str(), text, sizeof text);
  std::fprintf(stderr, "korvelin-cli: %s\n", text);
  return false;
}

}  // namespace kvcli
