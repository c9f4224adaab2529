#include "platform/drops.h"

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
  if (ticket != 0) drops.answers.emplace_back(ticket, taken);
}

}  // namespace

void platform_note_drop(const char* path, uint32_t ticket) {
  if (!path || !*path || drops.waiting.size() >= MAX_DROPS) {
    answer(ticket, false);
    return;
  }
  drops.waiting.emplace_back(path, ticket);
}

bool platform_take_drop(std::string* path) {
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

void platform_forget_drops() {
  platform_answer_drop(false);
  for (const auto& d : drops.waiting) answer(d.second, false);
  drops.waiting.clear();
}

bool platform_take_drop_answer(uint32_t* ticket, bool* taken) {
  if (drops.answers.empty()) return false;
  *ticket = drops.answers.front().first;
  *taken = drops.answers.front().second;
  drops.answers.pop_front();
  return true;
}

}  // namespace kv
