#pragma once
// One program state. Every changeable global of the program is a member of
// a named record of its subsystem; each record registers its reset here,
// once, beside its definition. reset_program_state() puts the whole program
// back as it was before start-up: the start-up itself and every test
// fixture use it, so no caller lists resets by hand and a record added
// later is reset with the others.
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

// Resets run layer by layer from the top, as a shut-down does: a reset may
// still use the layers below it (a module gives its patterns back to the
// far heap before the heap itself is reset).
enum class StateLayer : uint8_t {
  PLATFORM = 0,  // the virtual PC
  CORE = 1,      // module, player, toolkit
  FEATURES = 2,  // editor, samples, libraries, sound
  SHELL = 3,     // start-up, commands, configuration
};

using StateReset = void (*)();

// A static object of this kind beside a record registers its reset:
//   ProgramStateRecord editor_record{"editor", StateLayer::FEATURES, reset_editor_state};
struct ProgramStateRecord {
  ProgramStateRecord(const char* name, StateLayer layer, StateReset reset);
};

// Puts a record back to its default member initialisers in place. Records
// of dialog controls point into themselves (a dialog's items at its own
// buttons); rebuilding in place keeps every such pointer, and every pointer
// from outside, valid, where assigning a fresh copy would not.
template <class T>
void reset_record(T& record) {
  std::destroy_at(&record);
  std::construct_at(&record);
}

// Every registered reset, the shell's first and the platform's last, in
// registration order within a layer.
void reset_program_state();

// The names of the registered records, for tests.
std::vector<const char*> program_state_records();

}  // namespace kv
