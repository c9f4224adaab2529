#include "platform/program_state.h"

namespace kv {

namespace {

struct Entry {
  const char* name;
  StateLayer layer;
  StateReset reset;
};

// Built during static initialisation, so it must exist before any
// registration, whatever the order of the translation units.
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

}  // namespace

ProgramStateRecord::ProgramStateRecord(const char* name, StateLayer layer, StateReset reset) {
  entries().push_back({name, layer, reset});
}

void reset_program_state() {
  for (int layer = static_cast<int>(StateLayer::SHELL); layer >= 0; --layer)
    for (const Entry& e : entries())
      if (static_cast<int>(e.layer) == layer && e.reset) e.reset();
}

std::vector<const char*> program_state_records() {
  std::vector<const char*> names;
  for (const Entry& e : entries()) names.push_back(e.name);
  return names;
}

}  // namespace kv
