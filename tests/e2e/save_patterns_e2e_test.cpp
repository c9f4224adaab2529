// A pattern made before it is put in the sequence survives Save as, as a
// user makes it: a note on pattern 0, Alt-N, "+", a note on pattern 1.
#include <cstring>
#include <filesystem>

#include "e2e/program_fixture.h"
#include "module/file_browser.h"
#include "module/mod_file.h"
#include "module/module_settings.h"
#include "support/test_support.h"

namespace kvtest {
namespace {

constexpr kv::KeyCode ALT_F = 161, ALT_N = 177;

class SavePatterns : public ProgramTest {
 protected:
  TempDir dir;

  void configure() override {
    std::snprintf(kv::the_module.configured_module_directory, sizeof kv::the_module.configured_module_directory,
                  "%s/", dir.path().c_str());
    kv::reset_module_settings();
    kv::reset_browser();
  }
};

TEST_F(SavePatterns, APatternOutsideTheSequenceIsSavedAndLoadsBack) {
  type("q");
  keys({ALT_N, kv::KEY_ENTER});  // "New pattern created." answered
  keys({'+'});
  then([] { ASSERT_EQ(kv::editor.current_pattern, 1); });
  type("w");
  keys({ALT_F, 'a', kv::KEY_TAB, kv::KEY_TAB});
  type("two");
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_EQ(kv::the_module.work_saved, 1);
    EXPECT_EQ(kv::the_module.song_length, 1);
  });
  run();
  ASSERT_EQ(kv::load_mod_file((dir / "two.mod").c_str()), kv::ModResult::OK);
  ASSERT_EQ(kv::the_module.pattern_count, 2);
  EXPECT_EQ(kv::the_module.song_length, 1);
  EXPECT_EQ(kv::the_module.sequence[0], 0);
  auto notes_in = [](uint8_t p) {
    kv::decode_pattern(p);
    int n = 0;
    for (auto& row : kv::pattern_view)
      for (auto& cell : row) n += cell.has_note;
    return n;
  };
  EXPECT_EQ(notes_in(0), 1);
  EXPECT_EQ(notes_in(1), 1) << "the note on pattern 1 is gone";
}

}  // namespace
}  // namespace kvtest
