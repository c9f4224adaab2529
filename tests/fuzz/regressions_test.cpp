// Every input that ever made a fuzzer find a fault, replayed through the
// same entry in the ordinary build: tests/fuzz/regressions/<target>/*.
// Each must give what its reader should say about it, not only run clean.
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

// What the entry's readers should say about each input (kvfuzz::said): their
// results and every message box, one line each.
struct Expected {
  const char* input;  // under tests/fuzz/regressions
  const char* said;
};
const Expected EXPECTED[] = {
    // A float WAV: five values of 0.3, a NaN, then values too small to
    // hear. The NaN is silence; nothing beside it is spread over.
    {"sound/float-nan.wav",
     "look: input, 16574 Hz\n"
     "load: loaded, 6 words, loop 0+1, volume 64, fine tune 0, data 39 38 39 39 39 0 0 0 -1 0 0 0\n"},
    // A Scream Tracker song of all 128 positions playing 8 patterns.
    {"stm/unplayed-patterns-of-128-positions.stm",
     "look: song:jimmy                ins:31 pat:128 time:16:00\n"
     "module: 8 patterns, 128 positions, 11 samples with sound\n"
     "save: MOD without the patterns no position plays\n"},
};

const char* expected_for(const std::string& input) {
  for (const Expected& e : EXPECTED)
    if (input == e.input) return e.said;
  return nullptr;
}

class FuzzRegression : public ::testing::TestWithParam<std::string> {};

// A fault aborts the whole test program, which names the input last.
TEST_P(FuzzRegression, InputsRunCleanAndSayWhatTheyShould) {
  const kvfuzz::Target& target = *kvfuzz::find_target(GetParam().c_str());
  kvfuzz::said().clear();
  target.run(nullptr, 0);  // the shortest file of all
  for (const fs::path& p : inputs_of(target.name)) {
    const std::string input = fs::relative(p, regressions_dir()).string();
    SCOPED_TRACE(input);
    std::fprintf(stderr, "replaying %s\n", p.c_str());
    const std::vector<uint8_t> bytes = kvtest::read_bytes(p);
    kvfuzz::said().clear();
    target.run(bytes.data(), bytes.size());
    const char* expected = expected_for(input);
    if (!expected) {
      ADD_FAILURE() << "no words expected for " << input << " in EXPECTED; it said:\n" << kvfuzz::said();
      continue;
    }
    EXPECT_EQ(kvfuzz::said(), expected);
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
