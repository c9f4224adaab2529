#pragma once
// Outside text (file names, song names) printed on the user's terminal.
#include <string>

namespace kv {

// s as a terminal shows it safely: control characters escaped ("\e", "\t",
// "\x01"; the C1 controls as "\u009b", which many terminals take for CSI),
// bytes that are not UTF-8 as "\xNN"; everything else as it is.
std::string terminal_text(const std::string& s);

// Flushes standard output: 0 when all that was printed reached it, else 1
// after "PROGRAM: cannot write to standard output" on standard error (a full
// disk, a closed pipe), so no text lost ends with exit code 0.
int stdout_written(const char* program);

}  // namespace kv
