#pragma once
// The editor on a started toolkit (headless front end), a fresh module and
// an installed, started player whose timer the test runs by hand. A test
// that lets the program wait with an empty script fails with Starved.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "platform/interrupts.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "support/fresh_program.h"
#include "support/test_support.h"
#include "ui/ui.h"

namespace kvtest {

struct Starved : std::runtime_error {
  Starved() : std::runtime_error("the program waited with an empty script") {}
};

inline void throw_exit(const char*, int) { throw std::runtime_error("fatal_exit"); }

// The module as the player sees it (the shell does the same at start-up).
inline void attach_test_module() {
  kv::PlayerModuleView v;
  v.play_buffer = [] { return reinterpret_cast<uint8_t*>(kv::pattern_data(kv::SCRATCH_PATTERN)); };
  v.pattern = [](uint8_t p) -> const uint8_t* {
    return p < kv::the_module.pattern_count ? reinterpret_cast<const uint8_t*>(kv::pattern_data(p))
                                            : nullptr;
  };
  v.pattern_count = [] { return kv::the_module.pattern_count; };
  v.song_length = [] { return kv::the_module.song_length; };
  v.sequence_entry = [](uint8_t pos) { return kv::the_module.sequence[pos]; };
  v.sample = [](uint8_t, kv::PlayerSampleInfo&) { return false; };
  kv::player_attach_module(v);
}

class EditorTest : public ::testing::Test {
 protected:
  kv::HeadlessFrontEnd* fe = nullptr;

  void SetUp() override { start(kv::Adapter::VGA); }
  void TearDown() override { stop(); }

  void start(kv::Adapter adapter) {
    kvtest::fresh_program();
    auto f = std::make_unique<kv::HeadlessFrontEnd>(adapter, true);
    fe = f.get();
    kv::platform_set_front_end(std::move(f));
    kv::video_reset();
    kv::set_exit_hook(throw_exit);
    kv::ui_startup("There's no enough memory to run!");
    fe->on_starved = [] { throw Starved(); };
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
    ASSERT_EQ(kv::player_install(), kv::MemoryResult::OK);
    attach_test_module();
    kv::set_event_handler(kv::on_event_stop);
    kv::player_start(1);
    kv::decode_pattern(0);
    kv::set_desktop_menus(nullptr, nullptr, nullptr);
    kv::draw_desktop();
    kv::show_cursor();
    kv::the_module.work_saved = 1;
  }

  void stop() { kvtest::fresh_program(); }

  // A key as the main loop hands it over: the four handlers in order.
  static void press(kv::KeyCode key) {
    if (kv::cursor_keys(key)) return;
    if (kv::editor_commands(key)) return;
    if (kv::entry_keys(key)) return;
    kv::insert_delete_keys(key);
  }
  static void type(const std::string& s) {
    for (unsigned char c : s) press(c);
  }
  // Keys the handlers pushed into the keyboard buffer (Space, Ctrl-Enter
  // push Down), handled as the next passes of the main loop would.
  static void handle_pushed_keys() {
    while (kv::bios_key_waiting()) press(kv::read_key());
  }

  // Runs the player's timer for n ticks.
  static void ticks(int n) {
    kv::PlayerDriver& d = *kv::player_state.driver;
    for (int i = 0; i < n; ++i) {
      kv::InterruptLock lock;
      kv::driver_run_interrupts(d, kv::driver_interrupts_to_tick(d));
    }
  }

  static kv::DecodedCell& view(int row, int track) { return kv::pattern_view[row][track]; }
  static kv::Cell& stored(int pattern, int row, int track) {
    return kv::pattern_data(static_cast<uint8_t>(pattern))->cells[row][track];
  }
  static void put_note(int row, int track, uint8_t note, uint8_t octave, uint8_t sample = 1,
                       uint8_t command = 0, uint8_t parameter = 0) {
    view(row, track) = kv::DecodedCell{note, octave, sample, command, parameter, 1};
    kv::encode_cell(static_cast<uint8_t>(row), static_cast<uint8_t>(track));
  }
  static int cursor_row() { return kv::cursor_pattern_row(); }

  static std::string text(int col, int row, int width) { return kv::screen_text(col, row, width); }
  static uint8_t attr(int col, int row) { return kv::screen_attr(col, row); }
  // The screen cell of the cursor.
  static int cursor_col() {
    return 5 + 16 * kv::editor.cursor_track + kv::CURSOR_OFFSETS[kv::editor.cursor_column];
  }
};

}  // namespace kvtest
