/*
 * Holds dropped paths until the program takes them one at a time, and holds the outcome for each
 * ticket until it is collected. A drop moves from the waiting queue to a single taken slot; its
 * ticket joins the answers once it is answered, refused or forgotten. The URI list parser at the
 * end is separate and touches none of that state.
 */
#include "platform/drops.h"

#include <unistd.h>

#include <deque>
#include <utility>

#include "platform/program_state.h"

namespace kv {

namespace {

// A few are plenty: nobody drops faster than the program loads.
constexpr size_t MAX_DROPS = 8;

struct Drops {
  std::deque<std::pair<std::string, uint32_t>> waiting;
  uint32_t taken_ticket = 0;  // taken, not answered yet
  bool taken_open = false;
  std::deque<std::pair<uint32_t, bool>> answers;
};
Drops drops;
const ProgramStateRecord drops_record{"dropped files", StateLayer::PLATFORM, [] { reset_record(drops); }};

void answer(uint32_t ticket, bool taken) {
  // Ticket 0 gets no answer entry.
  if (ticket != 0) drops.answers.emplace_back(ticket, taken);
}

}  // namespace

void platform_note_drop(const char* path, uint32_t ticket) {
  // With eight already waiting, a ninth is refused at once; the taken drop does not count towards
  // the limit.
  if (!path || !*path || drops.waiting.size() >= MAX_DROPS) {
    answer(ticket, false);
    return;
  }
  drops.waiting.emplace_back(path, ticket);
}

bool platform_take_drop(std::string* path) {
  // Settles the earlier drop as not taken, even when nothing is waiting, before its ticket is
  // overwritten below.
  if (drops.taken_open) platform_answer_drop(false);
  if (drops.waiting.empty()) return false;
  *path = std::move(drops.waiting.front().first);
  drops.taken_ticket = drops.waiting.front().second;
  drops.taken_open = true;
  drops.waiting.pop_front();
  return true;
}

void platform_answer_drop(bool taken) {
  if (!drops.taken_open) return;
  answer(drops.taken_ticket, taken);
  drops.taken_open = false;
}

void platform_forget_waiting_drops() {
  for (const auto& d : drops.waiting) answer(d.second, false);
  drops.waiting.clear();
}

void platform_forget_drops() {
  // The taken drop came before the waiting ones, so answering it first keeps the answers in drop
  // order.
  platform_answer_drop(false);
  platform_forget_waiting_drops();
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool file_uri_path(const std::string& uri, std::string* path) {
  static const std::string scheme = "file://";
  if (uri.size() <= scheme.size() || uri.compare(0, scheme.size(), scheme) != 0) return false;
  size_t at = scheme.size();
  const size_t slash = uri.find('/', at);
  if (slash == std::string::npos) return false;
  const std::string host = uri.substr(at, slash - at);
  if (!host.empty() && host != "localhost") {
    char own[256] = {};
    // The zeroed last byte keeps the name terminated even if it is cut short.
    if (gethostname(own, sizeof own - 1) != 0 || host != own) return false;
  }
  std::string out;
  for (size_t i = slash; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      out += uri[i];
      continue;
    }
    if (i + 2 >= uri.size()) return false;
    const int hi = hex_digit(uri[i + 1]), lo = hex_digit(uri[i + 2]);
    // An encoded zero byte is refused because it would end the path early as a C string.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    // "%20" gives 2 * 16 + 0 = 32, a space.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  *path = std::move(out);
  return true;
}

}  // namespace

bool first_file_of_uri_list(const std::string& list, std::string* path) {
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // An unusable line is skipped and leaves *path unchanged.
    if (file_uri_path(line, path)) return true;
  }
  return false;
}

bool platform_take_drop_answer(uint32_t* ticket, bool* taken) {
  if (drops.answers.empty()) return false;
  *ticket = drops.answers.front().first;
  *taken = drops.answers.front().second;
  drops.answers.pop_front();
  return true;
}

}  // namespace kv
