// Every input that ever made a fuzzer find a fault, replayed through the
// same entry in the ordinary build: tests/fuzz/regressions/<target>/*.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

fs::path regressions_dir() { return fs::path(KORVELIN_SOURCE_DIR) / "tests/fuzz/regressions"; }

std::vector<fs::path> inputs_of(const std::string& target) {
  std::vector<fs::path> out;
  const fs::path dir = regressions_dir() / target;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FuzzRegressions, EveryFolderNamesATarget) {
  ASSERT_TRUE(fs::is_directory(regressions_dir()));
  for (const auto& e : fs::directory_iterator(regressions_dir())) {
    if (!e.is_directory()) continue;
    EXPECT_NE(kvfuzz::find_target(e.path().filename().c_str()), nullptr) << e.path();
  }
}

class FuzzRegression : public ::testing::TestWithParam<std::string> {};

// A fault aborts the whole test program, which names the input last.
TEST_P(FuzzRegression, InputsRunClean) {
  const kvfuzz::Target& target = *kvfuzz::find_target(GetParam().c_str());
  target.run(nullptr, 0);  // the shortest file of all
  for (const fs::path& p : inputs_of(target.name)) {
    SCOPED_TRACE(p.string());
    std::fprintf(stderr, "replaying %s\n", p.c_str());
    const std::vector<uint8_t> bytes = kvtest::read_bytes(p);
    target.run(bytes.data(), bytes.size());
  }
}

std::vector<std::string> all_targets() {
  std::vector<std::string> out;
  for (size_t i = 0; i < kvfuzz::TARGET_COUNT; ++i) out.push_back(kvfuzz::TARGETS[i].name);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(all_targets()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
