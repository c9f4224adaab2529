#include "platform/drops.h"

#include <deque>

#include "platform/program_state.h"

namespace kv {

namespace {

// A few are plenty: nobody drops faster than the program loads.
constexpr size_t MAX_DROPS = 8;

struct Drops {
  std::deque<std::string> paths;
};
Drops drops;
const ProgramStateRecord drops_record{"dropped files", StateLayer::PLATFORM, [] { reset_record(drops); }};

}  // namespace

void platform_note_drop(const char* path) {
  if (!path || !*path || drops.paths.size() >= MAX_DROPS) return;
  drops.paths.emplace_back(path);
}

bool platform_take_drop(std::string* path) {
  if (drops.paths.empty()) return false;
  *path = std::move(drops.paths.front());
  drops.paths.pop_front();
  return true;
}

void platform_forget_drops() { drops.paths.clear(); }

}  // namespace kv
