#pragma once
// Outside text (file names, song names) printed on the user's terminal.
#include <string>

namespace kv {

// s as a terminal shows it safely: control characters escaped ("\e", "\t",
// "\x01"; the C1 controls as "\u009b", which many terminals take for CSI),
// bytes that are not UTF-8 as "\xNN"; everything else as it is.
std::string terminal_text(const std::string& s);

}  // namespace kv
