#pragma once
// Running a program (the command interpreter of the DOS shell) on the
// user's terminal while the program waits for it.
//
// The terminal front end gives the terminal back for that time and takes
// it again afterwards; the window stays open (and keeps being drawn) while
// the program runs on the terminal the process was started from. Keys
// typed into the window meanwhile are dropped. Without a terminal there is
// nothing to run it on. The headless front end runs it with no input.
#include <cstdint>

namespace kv {

enum class RunResult : uint8_t {
  RAN = 0,       // the program ran and ended (whatever its exit status)
  NO_TERMINAL,   // there is no terminal to run it on
  NOT_STARTED,   // it could not be started (not found: the terminal untouched)
};

// program: a path, or a name looked up in PATH; run without arguments.
// greeting: written to the terminal first (may be nullptr).
RunResult platform_run_on_terminal(const char* program, const char* greeting);

}  // namespace kv
