// Directory search (find first and next): DOS masks matched without regard
// to case, attributes, and packed dates and times.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/dos_internal.h"
#include "platform/program_state.h"

namespace kv {

namespace dos {

namespace {

// Each search keeps its whole sorted result here; the caller's DosFindData carries only the
// search's id and the index of its next entry.
struct DosSearches {
  struct Search {
    uint32_t id = 0;
    std::vector<DosFindData> entries;
  };
  // The slot is the id modulo 8, so search 9 takes slot 1 from search 1, whose next dos_find_next
  // then reports no more files.
  std::array<Search, 8> searches;  // the most recent ones; older ones run out
  uint32_t next_search = 1;
};
constinit DosSearches dos_searches;

const ProgramStateRecord searches_record{"dos searches", StateLayer::PLATFORM, [] { reset_record(dos_searches); }};

// Only the last "*" is remembered; on a mismatch it swallows one more character and the match
// resumes behind it. With "*.MOD" and "a.b.mod", the first "." matches, "M" fails on "b", and the
// retries reach ".mod". A "?" takes exactly one character.
bool glob_match(const char* m, const char* n) {
  // Iterative * / ? matcher with one back-track point.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*m == '*') {
      star = m++;
      resume = n;
    } else if (*m == '?' || (*m && ascii_lower(*m) == ascii_lower(*n))) {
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

}  // namespace

// The id counter keeps running, so a DosFindData from before the reset does not match the next
// searches.
void forget_searches() {
  for (auto& search : dos_searches.searches) {
    search.id = 0;
    search.entries.clear();
  }
}

}  // namespace dos

using namespace dos;

bool dos_mask_matches(const char* mask, const char* name) {
  if (!mask || !name) return false;
  if (glob_match(mask, name)) return true;
  // "NAME.*" also finds "NAME": DOS treats a missing extension as empty.
  size_t ml = std::strlen(mask);
  // For "*.*" and "README" the stem is "*", which matches.
  if (ml >= 2 && mask[ml - 2] == '.' && mask[ml - 1] == '*' && !std::strchr(name, '.')) {
    std::string stem(mask, ml - 2);
    return glob_match(stem.c_str(), name);
  }
  return false;
}

// 5 March 1994, 14:30:20 gives date 14 << 9 | 3 << 5 | 5 = 7269 and time 14 << 11 | 30 << 5 | 10 =
// 29642. A time that cannot be converted becomes 1 January 1980, 00:00.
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

// Reads the whole folder at once, so later changes on disk do not show in dos_find_next, which
// also hands out the first entry.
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
    // ENOTDIR becomes DOS_ERR_PATH_NOT_FOUND, where ENOENT would give DOS_ERR_FILE_NOT_FOUND.
    if (errno == ENOENT) errno = ENOTDIR;  // the directory, not the file, is missing
    fail_errno();
    return false;
  }
  DosSearches& s = dos_searches;
  DosSearches::Search& search = s.searches[s.next_search % s.searches.size()];
  search.id = s.next_search++;
  // Id 0 marks an unused slot, so the counter skips it when it wraps.
  if (s.next_search == 0) s.next_search = 1;
  search.entries.clear();

  bool at_root = false;
  {
    struct stat a, b;
    // Device and inode are compared because the root can be reached under other spellings, such as
    // "/usr/..".
    at_root = ::stat(open_dir.c_str(), &a) == 0 && ::stat("/", &b) == 0 && a.st_dev == b.st_dev &&
              a.st_ino == b.st_ino;
  }
  // The volume label alone: the host has none, the search only probes.
  const bool probe_only = (attributes & ~DOS_ATTR_VOLUME & 0x3F) == 0 && (attributes & DOS_ATTR_VOLUME);

  // Only readdir's own error is the folder's: an entry that cannot be
  // examined (a dangling link, a loop of links) is left out.
  int read_errno = 0;
  // A probe leaves the list empty, so a readable folder ends in DOS_ERR_NO_MORE_FILES and an
  // unreadable one in the error of opendir.
  while (!probe_only) {
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      read_errno = errno;
      break;
    }
    const char* name = e->d_name;
    if (std::strlen(name) >= DOS_NAME_MAX) continue;
    bool dot = !std::strcmp(name, "."), dotdot = !std::strcmp(name, "..");
    if ((dot || dotdot) && at_root) continue;
    if (!dos_mask_matches(mask, name)) continue;
    std::string full = dir + name;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;
    const uint8_t a = attributes_of(st, name);
    uint8_t special = a & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    // Every special attribute of the entry must be asked for: a hidden folder (0x12) searched with
    // 0x10 leaves 0x02 and is skipped. Read-only and archive never exclude an entry.
    if (special & ~attributes) continue;
    DosFindData f{};
    std::memcpy(f.name, name, std::strlen(name) + 1);
    f.attributes = a;
    f.size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<int64_t>(st.st_size, 0xFFFFFFFFll)) : 0;
    dos_pack_time(st.st_mtime, &f.date, &f.time);
    search.entries.push_back(f);
  }
  ::closedir(d);
  if (read_errno != 0) {
    // closedir may have changed errno, which fail_errno reads.
    errno = read_errno;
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
  for (auto& search : dos_searches.searches) {
    if (search.id != found->search || search.id == 0) continue;
    if (found->next >= search.entries.size()) break;
    // Saved first, because the copy overwrites both fields with the stored entry's zeros.
    uint32_t id = found->search, next = found->next + 1;
    *found = search.entries[found->next];
    found->search = id;
    found->next = next;
    ok();
    return true;
  }
  // An exhausted search and one whose slot was reused end alike, with found left unchanged.
  fail(DOS_ERR_NO_MORE_FILES);
  return false;
}

}  // namespace kv
