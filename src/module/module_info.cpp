/*
 * Formats the figures of the_module into one reused line buffer, puts each on its own row of a
 * window, then runs a dialog whose one control is OK. The values are taken before the dialog runs,
 * so the text stays as it was first drawn.
 */
#include "module/module_info.h"

#include <cstdio>

#include "module/mod_file.h"
#include "module/module.h"
#include "platform/far_heap.h"
#include "ui/ui.h"

namespace kv {

void module_info() {
  const Module& m = the_module;
  const bool creator = m.creator_code != 0;
  // A nonzero creator code adds a row, so button and window height move together: 9 and 11 without
  // it, 10 and 12 with it.
  Button ok = {.x = 16, .y = static_cast<uint8_t>(creator ? 10 : 9), .text = "   OK   ", .hot = 3,
               .help_line = "continue...", .help_topic = HELP_DIALOGS};
  const DialogItem items[] = {&ok};
  const Dialog dialog{items};

  WindowScope window(43, creator ? 12 : 11, "Module Info");
  const uint8_t colour = ui_colours[COLOUR_INTERIOR];
  char line[96];
  std::snprintf(line, sizeof line, "name               : %.20s", m.song_name);
  put_string(1, 1, line, colour);
  std::snprintf(line, sizeof line, "number of patterns : %d", m.pattern_count);
  put_string(1, 2, line, colour);
  std::snprintf(line, sizeof line, "size of pat seq    : %d", m.song_length);
  put_string(1, 3, line, colour);
  put_string(1, 4, "time               : ", colour);
  const uint16_t time = playing_time();
  // The looping marker is no count of seconds, so it is tested before the split; 125 gives 02:05.
  if (time == LOOPING_TIME)
    std::snprintf(line, sizeof line, "looping");
  else
    std::snprintf(line, sizeof line, "%.02d:%.02d minutes", time / 60, time % 60);
  // Column 22 directly follows the 21-character label put at column 1.
  put_string(22, 4, line, colour);
  std::snprintf(line, sizeof line, "size               : %lu bytes",
                static_cast<unsigned long>(module_file_size()));
  put_string(1, 5, line, colour);
  int row = 7;
  if (creator) {
    std::snprintf(line, sizeof line, "module created in  : %s (%d.%d)", creator_name(m.creator_code),
                  m.creator_major, m.creator_minor);
    put_string(1, 6, line, colour);
    // Leaves row 7 blank above the memory line, as row 6 is without a creator.
    row = 8;
  }
  std::snprintf(line, sizeof line, "available memory   : %llu bytes",
                static_cast<unsigned long long>(far_free_size()));
  put_string(1, row, line, colour);
  draw_dialog(dialog);
  run_dialog(dialog, 0);
}

}  // namespace kv
