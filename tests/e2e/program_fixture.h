#pragma once
// The whole program in-process on the headless front end: the start-up
// steps up to the desktop and the player's timer, then the real main loop
// on a script of keys and mouse events. The player's timer runs only while
// the program waits with an empty script: one tick per wait. A script that
// leaves the program waiting for ever fails with Starved.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "editor/blocks.h"
#include "editor/desktop.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "support/fresh_program.h"
#include "support/scripted_input.h"
#include "support/test_support.h"
#include "platform/interrupts.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "shell/main_loop.h"
#include "shell/menus.h"
#include "shell/player_glue.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "ui/ui.h"

namespace kvtest {

struct Starved : std::runtime_error {
  Starved() : std::runtime_error("the program waited with an empty script") {}
};

// A fatal end of the program, as the test sees it.
struct FatalExit : std::runtime_error {
  int code;
  FatalExit(const char* message, int c) : std::runtime_error(message ? message : ""), code(c) {}
};
inline void throw_exit(const char* message, int code) { throw FatalExit(message, code); }

class ProgramTest : public ::testing::Test, protected ScriptedInput {
 protected:
  int waits = 0;
  int wait_limit = 5000;
  std::function<void(int)> at_wait;

  void SetUp() override {
    fresh_program();
    auto f = std::make_unique<kv::HeadlessFrontEnd>(kv::Adapter::VGA, true);
    fe = f.get();
    kv::platform_set_front_end(std::move(f));
    kv::video_reset();
    kv::set_exit_hook(throw_exit);
    kv::startup.keep_stdout = true;
    configure();
    kv::start_program();
    // Scripts end with Alt-X; the question about unsaved work has tests of
    // its own, which keep the program's real Quit.
    if (!keep_program_quit) kv::set_program_command(kv::ProgramCommand::QUIT, [] { kv::editor.quit_requested = 1; });
    kv::the_module.work_saved = 1;
    fe->on_starved = [this] {
      if (++waits > wait_limit) throw Starved();
      if (at_wait) at_wait(waits);
      kv::PlayerDriver& d = *kv::player_state.driver;
      kv::InterruptLock lock;
      kv::driver_run_interrupts(d, kv::driver_interrupts_to_tick(d));
    };
  }

  // Runs before the start-up: a test may set the command line here.
  virtual void configure() {}
  bool keep_program_quit = false;

  void TearDown() override {
    // Every scripted step was used: a check queued after the program ended
    // would otherwise be skipped without a word.
    if (fe) {
      EXPECT_EQ(fe->steps_left(), 0u) << "script left over when the program ended";
    }
    fresh_program();
  }

  // Runs the main loop over the script queued so far, then Alt-X.
  void run() {
    keys({kv::KEY_ALT_X});
    kv::main_loop();
  }

  static std::string text(int col, int row, int width) { return kv::screen_text(col, row, width); }
  static uint8_t attr(int col, int row) { return kv::screen_attr(col, row); }
  static int column_of(int row, const std::string& s) {
    return static_cast<int>(kv::screen_row(row).find(s));
  }
};

}  // namespace kvtest
