/*
 * Keeps the shared help state: resetting frees both buffers before their pointers are cleared, and
 * showing help calls the installed viewer unless one is open.
 */
#include "ui/help.h"

#include "platform/far_heap.h"
#include "platform/program_state.h"

namespace kv {

HelpState ui_help;

void reset_help() {
  far_free(ui_help.index_buffer);
  far_free(ui_help.text_buffer);
  reset_record(ui_help);
}

namespace {
const ProgramStateRecord ui_help_record{"ui help", StateLayer::CORE, reset_help};
}  // namespace

void set_help_viewer(void (*viewer)()) { ui_help.viewer = viewer; }

void show_help() {
  if (ui_help.help_open || !ui_help.viewer) return;
  ui_help.viewer();
}

}  // namespace kv
