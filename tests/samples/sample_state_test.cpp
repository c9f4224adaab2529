// One reset of the program state puts the sample windows back as before
// start-up: links on the library's own storage, the save format and typed
// name of a first opening.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/program_state.h"
#include "samples/sample_dialogs.h"
#include "samples/sample_files.h"

namespace {

TEST(SampleState, OneResetGivesTheWindowsTheirFirstOpeningAndTheirOwnLinks) {
  // Before any reset the links already point somewhere to write.
  ASSERT_NE(kv::sample_links.filters, nullptr);
  ASSERT_NE(kv::sample_links.directory, nullptr);
  ASSERT_NE(kv::sample_links.confirm_delete, nullptr);

  uint8_t shell_filters[kv::SAMPLE_FORMAT_COUNT] = {};
  char shell_directory[80] = "/home/samples/";
  uint8_t shell_confirm = 1;
  kv::sample_links.filters[2] = 0;
  *kv::sample_links.confirm_delete = 1;
  std::strcpy(kv::sample_links.directory, "/own/");
  kv::sample_links = {shell_filters, shell_directory, 79, &shell_confirm};
  kv::sample_save_format = kv::SAMPLE_FORMAT_COUNT - 1;
  std::strcpy(kv::typed_sample_name, "kick");
  kv::sample_infos[3].rate = 8363;

  kv::reset_program_state();
  EXPECT_NE(kv::sample_links.filters, shell_filters);
  EXPECT_NE(kv::sample_links.directory, shell_directory);
  EXPECT_NE(kv::sample_links.confirm_delete, &shell_confirm);
  for (int f = 0; f < kv::SAMPLE_FORMAT_COUNT; ++f) EXPECT_EQ(kv::sample_links.filters[f], 1) << f;
  EXPECT_STREQ(kv::sample_links.directory, "");
  EXPECT_EQ(*kv::sample_links.confirm_delete, 0);
  EXPECT_EQ(kv::sample_save_format, kv::SAMPLE_FORMAT_SPL);
  EXPECT_STREQ(kv::typed_sample_name, "sample");
  EXPECT_EQ(kv::sample_infos[3].rate, 0);
  // What the shell linked is left as it was.
  EXPECT_STREQ(shell_directory, "/home/samples/");
}

}  // namespace
