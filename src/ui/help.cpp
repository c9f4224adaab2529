#include "ui/help.h"

namespace kv {

HelpState ui_help;

void reset_help() {
  uint8_t* index = ui_help.index_buffer;
  uint8_t* text = ui_help.text_buffer;
  ui_help = HelpState{};
  ui_help.index_buffer = index;  // buffers belong to ui_startup / ui_restore_screen
  ui_help.text_buffer = text;
}

void set_help_viewer(void (*viewer)()) { ui_help.viewer = viewer; }

void show_help() {
  if (ui_help.help_open || !ui_help.viewer) return;
  ui_help.viewer();
}

}  // namespace kv
