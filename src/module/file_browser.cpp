#include "module/file_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "module/mod_file.h"
#include "module/module_settings.h"
#include "module/stm_file.h"
#include "platform/program_state.h"
#include "ui/dos_files.h"
#include "ui/window.h"

namespace kv {

const char* const MODULE_MASKS[5] = {"*.mod", "*.mds", "*.nst", "*.stm", "*.sts"};

BrowserState browser;
FileEntry (&browser_files)[FILE_ENTRY_COUNT] = browser.files;
SongInfo (&song_infos)[FILE_ENTRY_COUNT] = browser.song_infos;
DirEntry (&browser_dirs)[DIR_ENTRY_COUNT] = browser.dirs;
const ProgramStateRecord browser_record{"browser", StateLayer::CORE, reset_browser};

namespace {

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool copy_text(char* out, size_t size, const char* a, const char* b = "") {
  const size_t la = std::strlen(a), lb = std::strlen(b);
  if (la + lb + 1 > size) return false;
  std::memcpy(out, a, la);
  std::memcpy(out + la, b, lb + 1);
  return true;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool dos_name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// The characters of a name part that a DOS name can hold: spaces and dots
// dropped, anything else foreign replaced by "_". True when nothing changed.
bool clean_part(const char* begin, const char* end, char* out, size_t room, size_t* length) {
  bool exact = true;
  size_t n = 0;
  for (const char* p = begin; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '.') {
      exact = false;
      continue;
    }
    char k = dos_name_char(c) ? static_cast<char>(c) : '_';
    if (k != static_cast<char>(c)) exact = false;
    if (n + 1 < room) out[n] = k;
    ++n;
  }
  *length = n;
  if (n >= room) exact = false;
  out[std::min(n, room - 1)] = 0;
  return exact;
}

// The date and time of a search entry into a browser entry.
template <typename E>
void take_stamp(E& e, const DosFindData& f) {
  e.time = f.time;
  e.date = f.date;
}

// Whether the directory answered a search that found nothing: an empty
// directory or a mask without matches is fine, anything else is not.
bool search_failed() {
  if (ui_windows.hard_error) {
    ui_windows.hard_error = false;
    return true;
  }
  const uint16_t e = dos_last_error();
  return e != DOS_ERR_NONE && e != DOS_ERR_NO_MORE_FILES && e != DOS_ERR_FILE_NOT_FOUND;
}

// DOS names know no case: names are compared by this key.
std::string name_key(const char* name) {
  std::string k = name;
  for (char& c : k) c = upper(c);
  return k;
}

bool make_short_name(const char* host_name, bool up, int tail, char (&out)[SHORT_NAME_BYTES]);

// The keys of every entry of the browser directory whose real name already
// is an 8.3 name: a generated name never takes one of them.
std::set<std::string> real_short_names() {
  std::set<std::string> names;
  char pattern[DOS_PATH_MAX];
  if (!browser_file_path("*.*", pattern, sizeof pattern)) return names;
  DosFindData f;
  char shown[SHORT_NAME_BYTES];
  for (bool more = dos_find_first(pattern, DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &f); more;
       more = dos_find_next(&f))
    if (make_short_name(f.name, false, 0, shown)) names.insert(name_key(shown));
  ui_windows.hard_error = false;
  return names;
}

// Gives entries [0, count) their shown names, unique among them. A name
// that already is an 8.3 name keeps it, whatever else is listed; of names
// that differ only in case the one written as it is shown keeps it (else
// the first). The others get a "~n" form that no entry of the directory
// has as its real name, so a shown name always means one file.
template <typename E>
void give_short_names(E* entries, int count, bool up) {
  std::set<std::string> taken = real_short_names();
  std::set<std::string> kept;
  std::vector<bool> named(static_cast<size_t>(count), false);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < count; ++i) {
      E& e = entries[i];
      char shown[SHORT_NAME_BYTES];
      if (named[static_cast<size_t>(i)] || !make_short_name(e.host_name, up, 0, shown)) continue;
      if (round == 0 && std::strcmp(shown, e.host_name) != 0) continue;
      const std::string key = name_key(shown);
      if (!kept.insert(key).second) continue;
      taken.insert(key);
      std::memcpy(e.name, shown, sizeof shown);
      named[static_cast<size_t>(i)] = true;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (named[static_cast<size_t>(i)]) continue;
    E& e = entries[i];
    for (int tail = 1; tail < 1000000; ++tail) {
      make_short_name(e.host_name, up, tail, e.name);
      if (taken.insert(name_key(e.name)).second) break;
    }
  }
}

bool name_greater(const FileEntry& a, const FileEntry& b) {
  return std::strcmp(a.name, b.name) > 0;
}

uint32_t read_piece(DosHandle h, uint32_t offset, void* buffer, uint16_t count) {
  std::memset(buffer, 0, count);
  if (dos_seek(h, static_cast<int32_t>(offset), SeekFrom::START) < 0) return 0;
  int32_t r = dos_read(h, buffer, count);
  return r > 0 ? static_cast<uint32_t>(r) : 0;
}

// The place a path lies in: home when it is below the home directory.
uint8_t place_of(const char* path) {
  for (uint8_t p = DOS_PLACE_COUNT; p-- > 1;) {
    const char* root = dos_place_root(p);
    if (root && std::strcmp(root, "/") != 0 && std::strncmp(path, root, std::strlen(root)) == 0) return p;
  }
  return 0;
}

}  // namespace

namespace {

// The 8.3 form; true when the real name already is an 8.3 name (the form
// with no tail is then the name itself, in the shown case).
bool make_short_name(const char* host_name, bool up, int tail, char (&out)[SHORT_NAME_BYTES]) {
  const char* name = host_name ? host_name : "";
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    std::strcpy(out, name);
    return true;
  }
  const char* end = name + std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  if (dot == name) dot = nullptr;  // a name that only starts with a dot has no extension
  char base[DOS_NAME_MAX], ext[DOS_NAME_MAX];
  size_t base_len = 0, ext_len = 0;
  bool exact = clean_part(name, dot ? dot : end, base, sizeof base, &base_len);
  if (dot) exact = clean_part(dot + 1, end, ext, sizeof ext, &ext_len) && exact;
  else ext[0] = 0;
  // A second dot inside the base was dropped by clean_part and counts as a change.
  if (base_len == 0 || base_len > 8 || ext_len > 3) exact = false;

  std::string result;
  if (exact && tail <= 0) {
    result = base;
    if (dot) result += std::string(".") + ext;
  } else {
    const std::string suffix = "~" + std::to_string(tail > 0 ? tail : 1);
    const size_t keep = 8 - std::min<size_t>(suffix.size(), 7);
    result = std::string(base_len ? base : "_").substr(0, keep) + suffix;
    if (ext[0]) result += "." + std::string(ext).substr(0, 3);
  }
  result.resize(std::min<size_t>(result.size(), SHORT_NAME_BYTES - 1));
  for (char& c : result) c = up ? upper(c) : lower(c);
  std::memcpy(out, result.c_str(), result.size() + 1);
  return exact;
}

}  // namespace

void short_name(const char* host_name, bool up, int tail, char (&out)[SHORT_NAME_BYTES]) {
  make_short_name(host_name, up, tail, out);
}

int listed_file_named(const char* name) {
  if (!name || !*name) return -1;
  for (int i = 0; i < browser.file_count; ++i)
    if (std::strcmp(browser_files[i].host_name, name) == 0) return i;
  const std::string key = name_key(name);
  for (int i = 0; i < browser.file_count; ++i)
    if (name_key(browser_files[i].name) == key) return i;
  return -1;
}

void reset_browser() { reset_record(browser); }

void set_browser_path(const char* directory) {
  // Always absolute, so that ".." can be cut off the text.
  char path[DOS_PATH_MAX] = "";
  const char* d = directory ? directory : "";
  if (d[0] != '/' && !dos_get_current_directory(path, sizeof path)) std::strcpy(path, "/");
  if (std::strncmp(d, "./", 2) == 0) d += 2;
  if (std::strcmp(d, ".") == 0) d = "";
  const size_t have = std::strlen(path);
  const size_t n = std::min(std::strlen(d), sizeof path - have - 2);
  std::memcpy(path + have, d, n);
  path[have + n] = 0;
  if (path[0] == 0) std::strcpy(path, "/");
  if (path[std::strlen(path) - 1] != '/') std::strcat(path, "/");
  std::memcpy(browser.path, path, sizeof browser.path);
}

bool browser_file_path(const char* name, char* out, size_t size) {
  return copy_text(out, size, browser.path, name ? name : "");
}

void select_module_masks(int count) {
  count = std::clamp(count, 0, MODULE_MASK_COUNT);
  browser.mask_count = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) browser.masks[i] = {MODULE_MASKS[i], module_settings.module_filters[i]};
  browser.read_infos = read_song_infos;
}

FileResult read_directory_list(bool stop_on_error) {
  size_t len = std::strlen(browser.path);
  if (len == 0 || browser.path[len - 1] != '/') set_browser_path(browser.path);

  bool failed = false;
  int count = 0;
  char pattern[DOS_PATH_MAX];
  ui_windows.hard_error = false;
  if (!browser_file_path("*.*", pattern, sizeof pattern)) {
    failed = true;
  } else {
    DosFindData f;
    bool more = dos_find_first(pattern, DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME, &f);
    for (; more && count < BROWSER_MAX_DIRECTORIES; more = dos_find_next(&f)) {
      if (!(f.attributes & DOS_ATTR_DIRECTORY) || std::strcmp(f.name, ".") == 0) continue;
      DirEntry& d = browser_dirs[count];
      d = DirEntry{};
      const bool parent = std::strcmp(f.name, "..") == 0;
      d.kind = parent ? DIR_PARENT : DIR_SUBDIRECTORY;
      std::memcpy(d.host_name, f.name, std::strlen(f.name) + 1);
      take_stamp(d, f);
      ++count;
    }
    if (!more && count < BROWSER_MAX_DIRECTORIES) failed = search_failed();
    else ui_windows.hard_error = false;
  }
  give_short_names(browser_dirs, count, true);
  browser.dir_count = static_cast<uint16_t>(count);
  if (failed && stop_on_error) return FileResult::FAILED;

  // ".." first, then by name.
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int i = 0; i + 1 < count; ++i) {
      DirEntry& a = browser_dirs[i];
      DirEntry& b = browser_dirs[i + 1];
      const bool after = b.kind == DIR_PARENT ? a.kind != DIR_PARENT
                                              : a.kind != DIR_PARENT && std::strcmp(a.name, b.name) > 0;
      if (after) {
        std::swap(a, b);
        exchanged = true;
      }
    }
  }

  for (uint8_t p = 0; p < DOS_PLACE_COUNT; ++p) {
    if (!dos_place_root(p)) continue;
    DirEntry& d = browser_dirs[count++];
    d = DirEntry{};
    d.kind = DIR_PLACE;
    d.place = p;
    std::snprintf(d.name, sizeof d.name, "Drive %s:", dos_place_name(p));
    std::snprintf(d.host_name, sizeof d.host_name, "%s", dos_place_root(p));
  }
  browser.dir_count = static_cast<uint16_t>(count);
  return failed ? FileResult::FAILED : FileResult::OK;
}

void sort_file_entries(int first, int count) {
  if (first < 0 || count < 2 || first + count > BROWSER_MAX_FILES) return;
  const bool by_size = module_settings.sort_by == 1;
  FileEntry& spare = browser_files[TYPED_ENTRY];
  const FileEntry saved = spare;  // a typed name must survive the sort
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int i = first; i + 1 < first + count; ++i) {
      FileEntry& a = browser_files[i];
      FileEntry& b = browser_files[i + 1];
      if (by_size ? a.size < b.size : name_greater(a, b)) {
        spare = a;
        a = b;
        b = spare;
        exchanged = true;
      }
    }
  }
  spare = saved;
}

FileResult read_file_list() {
  char pattern[DOS_PATH_MAX];
  ui_windows.hard_error = false;
  if (!browser_file_path("*.*", pattern, sizeof pattern)) return FileResult::FAILED;
  DosFindData f;
  dos_find_first(pattern, DOS_ATTR_VOLUME, &f);  // finds nothing; tells whether the directory answers
  if (search_failed()) return FileResult::FAILED;

  int count = 0;
  int group_start[BROWSER_MAX_MASKS + 1] = {};
  int groups = 0;
  for (int m = 0; m < browser.mask_count && count < BROWSER_MAX_FILES; ++m) {
    if (!browser.masks[m].enabled || !browser.masks[m].mask) continue;
    if (!browser_file_path(browser.masks[m].mask, pattern, sizeof pattern)) continue;
    group_start[groups++] = count;
    for (bool more = dos_find_first(pattern, 0, &f); more && count < BROWSER_MAX_FILES;
         more = dos_find_next(&f)) {
      if (f.attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM | DOS_ATTR_HIDDEN)) continue;
      FileEntry& e = browser_files[count];
      e = FileEntry{};
      std::memcpy(e.host_name, f.name, std::strlen(f.name) + 1);
      e.size = f.size;
      take_stamp(e, f);
      e.type = static_cast<uint8_t>(m);
      ++count;
    }
    ui_windows.hard_error = false;
  }
  // The names are given before the sort, which orders by them.
  give_short_names(browser_files, count, false);
  group_start[groups] = count;
  for (int g = 0; g < groups && !module_settings.mix_songs; ++g)
    if (group_start[g + 1] - group_start[g] >= 2) sort_file_entries(group_start[g], group_start[g + 1] - group_start[g]);
  if (module_settings.mix_songs && count > 0) sort_file_entries(0, count);
  browser.file_count = static_cast<uint16_t>(count);
  if (module_settings.song_info && browser.read_infos) browser.read_infos();
  return FileResult::OK;
}

bool read_song_info(const char* path, uint8_t type, SongInfo* info) {
  *info = SongInfo{};
  info->samples = NOT_READ;
  info->positions = NOT_READ;
  DosHandle h = DOS_NO_HANDLE;
  if (!open_existing_file(path, &h)) return false;
  const DosFile file(h);
  uint8_t name[20];
  read_piece(h, 0, name, sizeof name);
  std::memcpy(info->name, name, sizeof name);
  info->name[20] = 0;
  if (type <= TYPE_NST) {
    uint8_t sig[4];
    read_piece(h, 1080, sig, sizeof sig);
    info->samples = mod_sample_count(sig);  // as the reader takes the layout
    uint8_t length = 0;
    read_piece(h, 20 + 30u * info->samples, &length, 1);
    info->positions = length;
  } else {
    uint8_t order[STM_ORDER_ENTRIES];
    read_piece(h, 1040, order, sizeof order);
    info->positions = stm_song_length(order);  // as the reader counts them
    info->samples = 31;
  }
  info->time = static_cast<uint16_t>(info->positions * 15u / 2u);
  return true;
}

void read_song_infos() {
  char path[DOS_PATH_MAX];
  for (int i = 0; i < browser.file_count; ++i) {
    SongInfo& s = song_infos[i];
    if (!browser_file_path(browser_files[i].host_name, path, sizeof path)) {
      s = SongInfo{};
      s.samples = s.positions = NOT_READ;
      continue;
    }
    read_song_info(path, browser_files[i].type, &s);
  }
}

FileResult select_directory_entry(uint16_t index) {
  if (index >= browser.dir_count) return FileResult::FAILED;
  const DirEntry entry = browser_dirs[index];
  char saved_path[DOS_PATH_MAX];
  std::memcpy(saved_path, browser.path, sizeof saved_path);
  const uint16_t saved_count = browser.dir_count;

  bool fits = true;
  if (entry.kind == DIR_SUBDIRECTORY) {
    fits = std::strlen(browser.path) + std::strlen(entry.host_name) + 2 <= sizeof browser.path;
    if (fits) {
      std::strcat(browser.path, entry.host_name);
      std::strcat(browser.path, "/");
    }
  } else if (entry.kind == DIR_PARENT) {
    // The path is absolute and ends with "/": cut after the "/" before the last name.
    size_t n = std::strlen(browser.path);
    if (n > 1) {
      n -= 1;
      while (n > 1 && browser.path[n - 1] != '/') --n;
      browser.path[n] = 0;
    }
  } else {
    // The place's current directory, as the system keeps it for the place.
    const uint8_t here = dos_current_place();
    char dir[DOS_PATH_MAX];
    if (dos_set_current_place(entry.place) && dos_get_current_directory(dir, sizeof dir))
      set_browser_path(dir);
    else
      set_browser_path(entry.host_name);
    dos_set_current_place(here);
  }

  if (!fits || read_directory_list(true) != FileResult::OK) {
    // A failed search fills no entry, so the old table is still there.
    char text[40];
    const char* letter = dos_place_name(entry.kind == DIR_PLACE ? entry.place : place_of(saved_path));
    std::snprintf(text, sizeof text, "Drive %s: is not ready!", letter ? letter : "?");
    std::memcpy(browser.path, saved_path, sizeof saved_path);
    browser.dir_count = saved_count;
    message_box("Error", text);
    return FileResult::FAILED;
  }
  if (read_file_list() != FileResult::OK) browser.file_count = 0;
  return FileResult::OK;
}

void format_file_line(const FileEntry& f, char* out, size_t size) {
  const unsigned month = (f.date >> 5) & 0x0F, day = f.date & 0x1F, year = 1980 + (f.date >> 9);
  unsigned hour = f.time >> 11;
  const unsigned minute = (f.time >> 5) & 0x3F;
  const char* suffix = "am";
  if (hour > 12) {
    hour -= 12;
    suffix = "pm";
  }
  std::snprintf(out, size, " %-13s   %10lu  %s %2u,%u   %2u:%2.2u%s     ", f.name,
                static_cast<unsigned long>(f.size), month >= 1 && month <= 12 ? MONTHS[month - 1] : "???",
                day, year, hour, minute, suffix);
}

void format_dir_line(const DirEntry& d, char* out, size_t size) {
  if (d.kind == DIR_PLACE) {
    std::snprintf(out, size, " %-53s ", d.name);
    return;
  }
  const unsigned month = (d.date >> 5) & 0x0F, day = d.date & 0x1F, year = 1980 + (d.date >> 9);
  unsigned hour = d.time >> 11;
  const unsigned minute = (d.time >> 5) & 0x3F;
  const char* suffix = "am";
  if (hour > 12) {
    hour -= 12;
    suffix = "pm";
  }
  std::snprintf(out, size, " %-13s   %9.9s   %s %2u,%u   %2u:%2.2u%s    ", d.name,
                d.kind == DIR_PARENT ? "Up-Dir" : "Directory",
                month >= 1 && month <= 12 ? MONTHS[month - 1] : "???", day, year, hour, minute, suffix);
}

void format_song_info_line(const SongInfo& s, char* out, size_t size) {
  std::snprintf(out, size, "song:%-20s ins:%-2d pat:%-3d time:%2.2d:%2.2d", s.name, s.samples, s.positions,
                s.time / 60, s.time % 60);
}

void format_path_line(const char* path, char* out, size_t size) {
  // A deep path shows its end, where the directories the user walked are.
  const size_t n = std::strlen(path);
  if (n <= 53)
    std::snprintf(out, size, " %-53.53s ", path);
  else
    std::snprintf(out, size, " ...%-50.50s ", path + n - 50);
}

}  // namespace kv
