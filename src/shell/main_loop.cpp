#include "shell/main_loop.h"

#include <cstdint>
#include <string>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "editor/track_scopes.h"
#include "editor/undo.h"
#include "samples/sample_view.h"
#include "module/module.h"
#include "platform/drops.h"
#include "platform/frontend.h"
#include "platform/program_state.h"
#include "shell/dropped_files.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/window.h"

namespace kv {

namespace {

constexpr uint8_t NOTHING_SHOWN = 255;

struct StartMessage {
  std::string text;
  std::string warning;
};
StartMessage start_message;
const ProgramStateRecord start_message_record{"start message", StateLayer::SHELL,
                                              [] { reset_record(start_message); }};

// Help panels shared by neighbouring columns: the note, the sample digits,
// the command letter and the parameter digits.
int panel_group(uint8_t column) {
  if (column <= 2) return 0;
  if (column <= 4) return 1;
  if (column == 5) return 2;
  if (column <= 7) return 3;
  return -1;
}

bool quitting() { return editor.quit_requested != 0; }

void dispatch_key(KeyCode key) {
  if (cursor_keys(key)) return;
  if (editor_commands(key)) return;
  if (entry_keys(key)) return;
  insert_delete_keys(key);
}

void run_desktop();

// What the desktop's wait does with a dropped file and the wheel; with a
// pull-down open, nothing.
void take_drop_and_wheel() {
  std::string dropped;
  const bool has_drop = platform_take_drop(&dropped);
  const int wheel = take_wheel();
  if (ui_menu.pull_down_open) {
    platform_forget_drops();
    return;
  }
  RunningCommand running;
  if (has_drop) {
    platform_answer_drop(open_dropped_file(dropped));
    return;
  }
  if (wheel) editor_wheel(wheel);
}

}  // namespace

void set_start_message(const char* text) { start_message.text = text ? text : ""; }
void set_start_warning(const char* text) { start_message.warning = text ? text : ""; }

void main_loop() {
  // A quit request (a signal, the terminal gone) unwinds every loop that
  // waits for input, however deep, back to here.
  QuitUnwindArmed armed;
  try {
    if (!start_message.warning.empty()) {
      const std::string warning = start_message.warning;
      start_message.warning.clear();
      RunningCommand running;
      message_box("Warning", warning.c_str());
    }
    open_handed_over_file();
    run_desktop();
  } catch (const QuitUnwind&) {
    // Windows close with their scopes; the menus' pull-down follows their
    // state rather than a scope, and ends with it.
    end_menu();
    editor.quit_requested = 1;
  }
  ui_windows.menus_enabled = true;
}

namespace {

void run_desktop() {
  show_cursor();
  undo_checkpoint();
  bool message_shown = !start_message.text.empty();
  if (message_shown) show_help_line(start_message.text.c_str());
  start_message.text.clear();
  uint8_t last_track = NOTHING_SHOWN, last_column = NOTHING_SHOWN, last_saved = NOTHING_SHOWN;
  while (!quitting()) {
    if (editor.cursor_track != last_track) draw_track_field();
    draw_note_field();
    if (editor.cursor_column != last_column &&
        panel_group(editor.cursor_column) != panel_group(last_column))
      draw_help_panel();

    KeyCode key = 0;
    bool click = false;
    for (;;) {
      // The parameter columns redraw their panel themselves when the
      // command under the cursor changed.
      if (editor.cursor_column >= 6) draw_help_panel();
      last_track = editor.cursor_track;
      last_column = editor.cursor_column;
      key = 0;
      click = false;
      ui_windows.menus_enabled = true;
      for (;;) {
        if (the_module.work_saved != last_saved) {
          draw_change_marker();
          last_saved = the_module.work_saved;
        }
        const bool have_key = key_available();
        // The start message goes before the first key does anything (a hot
        // key may open a window in next_key) and before a click.
        if (message_shown && (have_key || ui_mouse.left_down)) {
          if (ui_status.current_status) draw_status_line(ui_status.current_status);
          message_shown = false;
        }
        // A press seen on an earlier turn (a drag in the menus) is no
        // click once a key or a chosen command came in its place.
        if (have_key) {
          end_desktop_note();  // what an undo said lasts until the next key
          key = next_key();
          click = false;
          // A hot key or a menu command may have run in there.
          undo_checkpoint();
          refresh_desktop_after_view();
        } else {
          click = ui_mouse.left_down;
          if (click)
            end_desktop_note();
          else
            take_drop_and_wheel();
        }
        if (!ui_menu.pull_down_open) {
          ui_windows.menus_enabled = false;
          draw_volume_bars();
          ui_windows.menus_enabled = true;
          if (ui_mouse.deferred_menu_press) {
            ui_mouse.deferred_menu_press = false;
            RunningCommand running;
            end_desktop_note();
            menu_press();
            // The menus missed the release as well (a click in a dialog):
            // without it they would ignore every key until the next click.
            if (!left_button_held()) menu_release();
            undo_checkpoint();
          }
        }
        if (quitting()) break;
        if (!key && !click) continue;
        if (ui_menu.pull_down_open) continue;
        break;
      }
      if (ui_menu.menu_current != -1 && !quitting()) continue;
      break;
    }
    ui_windows.menus_enabled = false;
    if (quitting()) break;
    RunningCommand running;
    if (click) {
      if (scopes_click(ui_mouse.pointer_col, ui_mouse.pointer_row))
        ui_mouse.left_down = false;
      else
        editor_mouse();
    } else if (key && !scopes_key(key)) {
      dispatch_key(key);
    }
    // Whatever the command changed without a step of its own is one now.
    undo_checkpoint();
  }
}

}  // namespace

}  // namespace kv
