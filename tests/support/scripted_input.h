#pragma once
// Typing and pointing through the headless front end's script, as a person
// does it: one key at a time, the pointer moved onto a cell before a click.
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/headless/headless.h"
#include "platform/mouse.h"
#include "ui/keyboard.h"
#include "ui/pointer.h"
#include "ui/screen.h"

namespace kvtest {

class ScriptedInput {
 protected:
  kv::HeadlessFrontEnd* fe = nullptr;

  // Keys typed one at a time: each is in the keyboard buffer alone, as
  // when a person types, so keys the program pushes itself come first.
  void keys(std::initializer_list<kv::KeyCode> codes) {
    for (kv::KeyCode k : codes) {
      fe->key_code(k);
      fe->call(nullptr);  // a separator, not a step
    }
  }
  void type(const std::string& s) {
    for (unsigned char c : s) keys({c});
  }
  // Checks made at this point of the script.
  void then(std::function<void()> check) { fe->call(std::move(check)); }

  // Moves the pointer onto a cell whatever the pointer mode: the motion
  // carries the mickeys from where the pointer is when it is delivered.
  void move_to(int col, int row) {
    fe->call([col, row] {
      int h = kv::ui_screen.char_height;
      kv::mouse_host_motion(col, row, col * 8 - kv::ui_mouse.pointer_x, row * h - kv::ui_mouse.pointer_y);
    });
  }
  void click_at(int col, int row) {
    move_to(col, row);
    fe->button(true);
    fe->button(false);
  }
};

}  // namespace kvtest
