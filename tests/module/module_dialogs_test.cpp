// The LOAD, SAVE and SETTINGS windows driven by keys and the mouse.
#include <cstring>

#include "dialog_fixture.h"

namespace {

using kvtest::DialogTest;
using kvtest::hook_calls;
using kvtest::read_bytes;
using kvtest::small_mod;

const std::string kFileListHelp = "Select module to load.";

std::string song_name() { return kv::the_module.song_name; }

TEST_F(DialogTest, LoadWindowLoadsTheChosenFileAndGivesThePlayerBack) {
  put("first.mod", small_mod("first song"));
  put("second.mod", small_mod("second song", 3));
  then([] {
    EXPECT_NE(window_title().find("LOAD"), std::string::npos);
    EXPECT_EQ(trimmed(window_text(3, 3, 12)), "first.mod");
    EXPECT_EQ(trimmed(window_text(3, 4, 12)), "second.mod");
    EXPECT_EQ(hook_calls.stop, 1);
    EXPECT_EQ(hook_calls.suspend, 1);
    EXPECT_EQ(hook_calls.resume, 0);
  });
  keys({kv::KEY_DOWN});
  then([] { EXPECT_EQ(window_text(1, 16, 13), "second.mod   "); });
  keys({kv::KEY_ENTER});
  run(kv::load_window);
  EXPECT_EQ(song_name(), "second song");
  EXPECT_EQ(kv::the_module.pattern_count, 3);
  EXPECT_STREQ(kv::the_module.module_file_name, "second.mod");
  EXPECT_EQ(std::string(kv::the_module.module_directory), dir.path().string() + "/");
  EXPECT_EQ(kv::the_module.work_saved, 1);
  EXPECT_EQ(hook_calls.refresh, 1);
  EXPECT_EQ(hook_calls.resume, 1);
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
}

}  // namespace
