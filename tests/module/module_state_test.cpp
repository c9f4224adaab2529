// One reset of the program state puts every record of the module library
// back as before start-up, and gives every block back to the far heap.
#include <gtest/gtest.h>

#include <cstring>

#include "module/file_browser.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/module_dialogs.h"
#include "module/module_settings.h"
#include "module/stm_file.h"
#include "platform/far_heap.h"
#include "platform/program_state.h"

namespace {

// Its address alone matters: a hook value that is not null, so the check for null after the reset
// can fail.
kv::ModResult no_reader(kv::DosHandle, bool) { return kv::ModResult::READ_FAILED; }

// A record must get a value here that differs from its start-up value; otherwise the test's check
// on it passes even if the reset skips it. A failed ASSERT returns from this helper alone, and the
// test goes on.
void change_every_record() {
  kv::Module& m = kv::the_module;
  ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
  for (uint8_t p = 1; p < 4; ++p) ASSERT_EQ(kv::allocate_pattern(p), kv::MemoryResult::OK);
  // 40000 words are 80000 bytes: 65536 in block 1 and 14464 in block 2, so the reset has to give
  // back both.
  ASSERT_EQ(kv::allocate_sample_data(0, 40000), kv::MemoryResult::OK);  // two blocks
  m.samples[0].length = 40000;
  m.pattern_count = 4;
  std::strcpy(m.configured_module_directory, "/songs/");
  kv::view_pattern = 3;
  kv::pattern_view[1][2].note = 5;
  std::strcpy(kv::stm_instruments_directory, "/instruments/");
  kv::stm_read_notes.missing_count = 2;
  kv::mod_read_notes.sample_count = 15;
  kv::mod_write_notes.left_out = 1;
  kv::module_settings.sort_by = 1;
  // This default is 1, so 0 is the change here; most other fields here go from zero to something
  // else.
  kv::module_settings.module_filters[3] = 0;
  kv::set_browser_path("/tmp");
  kv::browser.file_count = 2;
  kv::browser_files[0].size = 7;
  kv::song_infos[0].samples = 3;
  kv::browser_dirs[0].kind = kv::DIR_PLACE;
  kv::module_dialog_hooks.read_stm_file = no_reader;
  std::strcpy(kv::typed_file_name, "mine");
}

TEST(ModuleState, OneResetGivesBackEveryBlockAndEveryDefault) {
  kv::set_far_heap_budget(64ull << 20);
  // Taken after the budget is set and before start-up allocates, so it is the figure a complete
  // release must return to.
  const uint64_t free_at_start = kv::far_free_size();
  change_every_record();
  // Proves that something is held; without it the equal sizes after the reset would say nothing.
  ASSERT_LT(kv::far_free_size(), free_at_start);

  // Twice: the second finds nothing held.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    kv::reset_program_state();
    EXPECT_EQ(kv::far_free_size(), free_at_start);
    const kv::Module& m = kv::the_module;
    for (int p = 0; p < kv::PATTERN_SLOT_COUNT; ++p) EXPECT_EQ(kv::pattern_data(static_cast<uint8_t>(p)), nullptr) << p;
    EXPECT_EQ(m.samples[0].allocated, 0);
    EXPECT_EQ(m.samples[0].length, 0);
    EXPECT_EQ(m.pattern_count, 0);
    EXPECT_STREQ(m.configured_module_directory, "");
    EXPECT_EQ(kv::view_pattern, 0);
    EXPECT_EQ(kv::pattern_view[1][2].note, 0);
    EXPECT_STREQ(kv::stm_instruments_directory, "");
    EXPECT_EQ(kv::stm_read_notes.missing_count, 0);
    EXPECT_EQ(kv::mod_read_notes.sample_count, 0);
    EXPECT_EQ(kv::mod_write_notes.left_out, 0);
    EXPECT_EQ(kv::module_settings.sort_by, 0);
    // A default that is not zero: clearing the memory would not be enough. The browser path "/"
    // below is another.
    EXPECT_EQ(kv::module_settings.module_filters[3], 1);
    EXPECT_STREQ(kv::browser.path, "/");
    EXPECT_EQ(kv::browser.file_count, 0);
    EXPECT_EQ(kv::browser_files[0].size, 0u);
    EXPECT_EQ(kv::song_infos[0].samples, 0);
    EXPECT_EQ(kv::browser_dirs[0].kind, kv::DIR_SUBDIRECTORY);
    EXPECT_EQ(kv::module_dialog_hooks.read_stm_file, nullptr);
    EXPECT_STREQ(kv::typed_file_name, "");
  }

  // The program starts again from there.
  ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
  // Start-up must allocate pattern 0 anew, not rely on a pointer from before the reset.
  EXPECT_NE(kv::pattern_data(0), nullptr);
  EXPECT_STREQ(kv::the_module.song_name, "noname");
  kv::module_shutdown();
  // A second shutdown finds nothing to release and must leave the free size as it is.
  kv::module_shutdown();
  EXPECT_EQ(kv::far_free_size(), free_at_start);
}

}  // namespace
