#pragma once
// Small helpers shared by the test programs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kvtest {

// The module corpus lives outside the repository: KORVELIN_CORPUS in the
// environment, else the folder the build was configured with.
std::filesystem::path corpus_root();
bool corpus_available();
std::string no_corpus();  // the reason a corpus test skips
// Path of a file of the shared module corpus, e.g. corpus("mod/cant.mod").
std::filesystem::path corpus(const std::string& rel);
// The project's own demo song (examples/demo.mod, what korvelin-demo writes):
// a real song of several patterns and samples that every clone has.
std::filesystem::path demo_song();
// Every regular file under a corpus folder, sorted.
std::vector<std::filesystem::path> corpus_files(const std::string& folder);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& data);

// A table case's words as a test name: "stereo D/A on one port" gives
// "StereoDAOnOnePort".
std::string case_name(std::string_view words);

// Entries of `folder` that cannot be examined: a link to nothing
// ("gone.mod"), a link to itself ("loop.mod") and two links to each other
// ("ping.mod", "pong.mod").
void make_broken_links(const std::filesystem::path& folder);

// Runs fn as a user who is not root, so that file permissions hold: in this
// process when it is not root, else in a child process as the user nobody
// (uid 65534). A failure inside fn fails the test; the test skips when
// root may not change its user here.
void as_ordinary_user(const std::function<void()>& fn);

// A fresh empty directory for one test, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace kvtest

// Skips the current test, with one line saying why, when the corpus is not
// there (a lone clone of the repository).
#define KV_REQUIRE_CORPUS()                                                   \
  do {                                                                        \
    if (!::kvtest::corpus_available()) GTEST_SKIP() << ::kvtest::no_corpus(); \
  } while (0)
