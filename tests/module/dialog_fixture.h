#pragma once
// The module file windows on a started toolkit (headless front end), a
// fresh module, the browser settings at their defaults and a temporary
// directory as the module directory. The windows' hooks count their calls.
// A test that lets a window wait with an empty script fails with Starved.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mod_builder.h"
#include "module/file_browser.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/module_dialogs.h"
#include "module/module_settings.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "support/fresh_program.h"
#include "support/scripted_input.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "support/test_support.h"
#include "ui/ui.h"

namespace kvtest {

struct Starved : std::runtime_error {
  Starved() : std::runtime_error("the program waited with an empty script") {}
};
inline void throw_exit(const char*, int) { throw std::runtime_error("fatal_exit"); }

struct HookCalls {
  int stop = 0, suspend = 0, resume = 0, refresh = 0;
};
inline HookCalls hook_calls;

// A file's modification time as local date and time.
inline void set_file_time(const std::filesystem::path& p, int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  utimbuf u{};
  u.actime = u.modtime = std::mktime(&t);
  ::utime(p.c_str(), &u);
}

inline std::vector<uint8_t> small_mod(const std::string& name, int patterns = 1) {
  ModLayout s;
  s.name = name;
  s.song_length = static_cast<uint8_t>(patterns);
  s.sequence.clear();
  s.patterns.clear();
  for (int p = 0; p < patterns; ++p) {
    s.sequence.push_back(static_cast<uint8_t>(p));
    PatternBytes b{};
    put_cell(b, 0, 0, 1, 428, 0x0C, static_cast<uint8_t>(p + 1));
    s.patterns.push_back(b);
  }
  s.records.push_back({"beep", 16, 0, 64, 0, 1});
  s.data.push_back(std::vector<uint8_t>(32, 0x40));
  return build_mod(s);
}

class DialogTest : public ::testing::Test, protected ScriptedInput {
 protected:
  TempDir dir;

  void SetUp() override {
    fresh_program();
    auto f = std::make_unique<kv::HeadlessFrontEnd>(kv::Adapter::VGA, true);
    fe = f.get();
    kv::platform_set_front_end(std::move(f));
    kv::video_reset();
    kv::set_exit_hook(throw_exit);
    kv::ui_startup("There's no enough memory to run!");
    fe->on_starved = [] { throw Starved(); };
    std::string d = dir.path().string() + "/";
    std::snprintf(kv::the_module.configured_module_directory, sizeof kv::the_module.configured_module_directory,
                  "%s", d.c_str());
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
    kv::the_module.work_saved = 1;
    hook_calls = HookCalls{};
    kv::module_dialog_hooks.stop_playing = [] { ++hook_calls.stop; };
    kv::module_dialog_hooks.suspend_player = [] { ++hook_calls.suspend; };
    kv::module_dialog_hooks.resume_player = [] { ++hook_calls.resume; };
    kv::module_dialog_hooks.refresh_after_load = [] { ++hook_calls.refresh; };
  }

  void TearDown() override {
    EXPECT_EQ(fe->pending(), 0u) << "script left over";
    fresh_program();
  }

  std::filesystem::path put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path p = dir / name;
    write_bytes(p, bytes);
    return p;
  }

  // Runs a window over the script queued so far. What is left of the
  // script afterwards may only be checks, no keys.
  void run(const std::function<void()>& window) {
    window();
    while (fe->pending()) kv::platform_poll(0);
    EXPECT_FALSE(kv::bios_key_waiting()) << "keys left over";
    kv::bios_flush_keys();
  }


  // Text of the topmost window's interior, from its column col.
  static std::string window_text(int col, int row, int width) {
    const kv::Window& w = kv::top_window();
    return kv::screen_text(w.x + 1 + col, w.y + 1 + row, width);
  }
  static std::string window_title() {
    const kv::Window& w = kv::top_window();
    return kv::screen_row(w.y);
  }
  // Screen cell of an interior cell of the topmost window.
  static int screen_col(int col) { return kv::top_window().x + 1 + col; }
  static int screen_row_of(int row) { return kv::top_window().y + 1 + row; }
  static std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

}  // namespace kvtest
