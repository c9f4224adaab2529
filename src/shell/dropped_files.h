#pragma once
// A file dropped on the window at the desktop: a module loads as the LOAD
// window loads it (the question about unsaved work first, its messages on
// failure), a sample file of any format into the active sample's slot.
// Anything else (a folder, another kind of file) does nothing and says
// nothing. True when the file was taken: the song or the sample loaded.
#include <string>

namespace kv {

[[nodiscard]] bool open_dropped_file(const std::string& path);

// The file a desktop handed over (startup.handed_over), once the desktop is
// up: a module or Scream Tracker file loads as LOAD loads it, with LOAD's
// messages when it cannot; anything else gets the "Error" box naming it.
void open_handed_over_file();

}  // namespace kv
