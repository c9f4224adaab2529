#pragma once
// The Module Info window: name, patterns, sequence length, playing time,
// file size, the editor that made the song, and the memory left. It changes
// nothing.

namespace kv {

void module_info();

}  // namespace kv
