// The registry of program state: every record's reset, top layer first.
#include "platform/program_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string order;

// A record that points into itself, as dialog records do.
struct SelfPointing {
  int value = 7;
  int* at = &value;
};
SelfPointing self_pointing;

const kv::ProgramStateRecord platform_record{"test platform", kv::StateLayer::PLATFORM, [] { order += "P"; }};
const kv::ProgramStateRecord shell_record{"test shell", kv::StateLayer::SHELL, [] { order += "S"; }};
const kv::ProgramStateRecord core_record{"test core", kv::StateLayer::CORE, [] {
                                           order += "C";
                                           kv::reset_record(self_pointing);
                                         }};

TEST(ProgramState, ResetsEveryRecordFromTheTopLayerDown) {
  order.clear();
  self_pointing.value = 99;
  self_pointing.at = nullptr;
  kv::reset_program_state();
  std::string mine;
  for (char c : order)
    if (c == 'P' || c == 'C' || c == 'S') mine += c;
  EXPECT_EQ(mine, "SCP");
  EXPECT_EQ(self_pointing.value, 7);
  EXPECT_EQ(self_pointing.at, &self_pointing.value);  // rebuilt in place, pointing into itself again

  int found = 0;
  for (const char* name : kv::program_state_records())
    if (std::strncmp(name, "test ", 5) == 0) ++found;
  EXPECT_EQ(found, 3);
}

}  // namespace
