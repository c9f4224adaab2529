#pragma once
// A started toolkit on the headless front end, reset around every test.
// A test that lets the program wait with an empty script fails with
// Starved instead of hanging.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "support/fresh_program.h"
#include "support/scripted_input.h"
#include "support/test_support.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "ui/ui.h"

namespace kvtest {

struct Starved : std::runtime_error {
  Starved() : std::runtime_error("the program waited with an empty script") {}
};

struct Exited : std::runtime_error {
  std::string message;
  int code;
  Exited(const char* m, int c) : std::runtime_error("fatal_exit"), message(m ? m : ""), code(c) {}
};

inline void throw_exit(const char* message, int code) { throw Exited(message, code); }

struct StartOptions {
  kv::Adapter adapter = kv::Adapter::VGA;
  bool mouse = true;
  bool text_mouse = false;
  bool normal_charset = false;
};

class UiTest : public ::testing::Test, protected ScriptedInput {
 protected:

  void SetUp() override { start(StartOptions{}); }
  void TearDown() override {
    // Every scripted event was used: a check queued with call() really ran.
    EXPECT_EQ(fe->pending(), 0u) << "script left over";
    static const uint8_t blank[16 * 256] = {};
    kv::video_set_rom_fonts(blank, blank);  // a test may have given the adapter fonts
    kvtest::fresh_program();
  }

  // (Re)starts the toolkit on a fresh virtual PC.
  void start(const StartOptions& o) {
    kvtest::fresh_program();
    auto f = std::make_unique<kv::HeadlessFrontEnd>(o.adapter, o.mouse);
    fe = f.get();
    kv::platform_set_front_end(std::move(f));
    kv::video_reset();
    kv::set_exit_hook(throw_exit);
    kv::ui_screen.opt_normal_charset = o.normal_charset;
    kv::ui_mouse.text_mouse = o.text_mouse;
    kv::ui_startup("There's no enough memory to run!");
    fe->on_starved = [] { throw Starved(); };
  }

  void press_at(int col, int row) {
    move_to(col, row);
    fe->button(true);
  }
  // Runs the script queued so far (the mouse handler does its work there).
  void pump_all() {
    while (fe->pending()) kv::platform_poll(0);
  }

  // Fills the screen with a pattern nothing else draws (the pointer, if
  // drawn, stays on top of it).
  static void fill_pattern() {
    const bool drawn = kv::ui_mouse.pointer_drawn;
    if (drawn) kv::hide_pointer();
    auto& t = kv::video().text;
    for (size_t i = 0; i < t.size(); i += 2) {
      t[i] = static_cast<uint8_t>('a' + (i / 2) % 26);
      t[i + 1] = static_cast<uint8_t>(i / 2);
    }
    if (drawn) kv::show_pointer();
  }

  // The text memory without the graphical pointer's borrowed codes.
  static std::array<uint8_t, 4000> screen_snapshot() {
    const bool drawn = kv::ui_mouse.pointer_drawn && !kv::ui_mouse.text_mouse;
    if (drawn) kv::hide_pointer();
    std::array<uint8_t, 4000> copy = kv::video().text;
    if (drawn) kv::show_pointer();
    return copy;
  }

  static uint8_t ch(int col, int row) { return kv::video().text[(row * 80 + col) * 2]; }
  static uint8_t at(int col, int row) { return kv::screen_attr(col, row); }
};

}  // namespace kvtest
