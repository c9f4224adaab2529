#pragma once
// The current help topic and the hook through which F1 reaches the help
// viewer. The viewer itself plugs in here; until it does, F1 does nothing.
#include <cstdint>

namespace kv {

constexpr uint16_t HELP_ON_HELP = 0, HELP_INDEX = 1, HELP_OK_BUTTON = 2, HELP_DESKTOP = 10,
                   HELP_DIALOGS = 20, HELP_MENUS = 30, HELP_GO_BACK = 1000;

constexpr uint32_t HELP_INDEX_BYTES = 6000;  // 1000 offsets of 32 bits, 1000 lengths of 16
constexpr uint32_t HELP_TEXT_BYTES = 2000;   // one stored topic

struct HelpState {
  uint16_t help_topic = 0;
  bool help_open = false;
  void (*viewer)() = nullptr;  // runs the viewer on help_topic
  uint8_t* index_buffer = nullptr;  // allocated by ui_startup
  uint8_t* text_buffer = nullptr;
};
extern HelpState ui_help;
// The buffers back to the far heap, then the start values (the record
// "ui help"). Safe with nothing allocated, and twice.
void reset_help();

// Runs the viewer on the current topic, if one is installed and none is open.
void show_help();
void set_help_viewer(void (*viewer)());

}  // namespace kv
