/*
 * Gives the test programs their files, folders, environment and user identity, and cleans up after
 * them. Corpus paths all start from corpus_root(), which looks at the environment on each call.
 * TempDir and ScopedEnv undo their work in their destructors, so a test that ends early still
 * leaves nothing behind. A listener registered before main() builds on TempDir to point the XDG
 * folders somewhere new for each test.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

std::filesystem::path corpus_root() {
  const char* env = std::getenv("KORVELIN_CORPUS");
  // A variable that is set but empty counts as unset, so the folder from the build is used.
  return std::filesystem::path(env && *env ? env : KORVELIN_CORPUS);
}

bool corpus_available() {
  std::error_code ec;
  // The error_code form makes a missing or unreadable folder answer false, where the other form
  // could throw.
  return std::filesystem::is_directory(corpus_root() / "mod", ec);
}

std::string case_name(std::string_view words) {
  std::string out;
  bool word_start = true;
  for (char ch : words) {
    // The character functions are undefined for negative values, which a plain char above 7Fh may
    // be.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\'') continue;  // "can't" is one word
    if (std::isalnum(c)) {
      out += static_cast<char>(word_start ? std::toupper(c) : c);
      word_start = false;
    } else {
      word_start = true;
    }
  }
  return out;
}

std::string no_corpus() { return "no module corpus at " + corpus_root().string() + " (KORVELIN_CORPUS)"; }

std::filesystem::path corpus(const std::string& rel) { return corpus_root() / rel; }

std::filesystem::path demo_song() { return std::filesystem::path(KORVELIN_SOURCE_DIR) / "examples" / "demo.mod"; }

std::vector<std::filesystem::path> corpus_files(const std::string& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(corpus(folder)))
    if (e.is_regular_file()) out.push_back(e.path());
  // Directory order is unspecified; sorting gives the same order on every machine.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// The targets are relative to the folder itself. A link may be made before its target exists,
// which lets ping.mod come before pong.mod.
void make_broken_links(const std::filesystem::path& folder) {
  std::filesystem::create_symlink("nowhere.mod", folder / "gone.mod");
  std::filesystem::create_symlink("loop.mod", folder / "loop.mod");
  std::filesystem::create_symlink("pong.mod", folder / "ping.mod");
  std::filesystem::create_symlink("ping.mod", folder / "pong.mod");
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("kvtest-" + std::to_string(rd()));
    // False means the name is taken, so another number is tried and an existing folder is never
    // adopted. Other errors throw, which ends the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have made folders read-only; without write permission an
  // ordinary user could not remove what is in them.
  namespace fs = std::filesystem;
  // The top folder comes first, since the walk below has to open it. Each subfolder is then opened
  // up before the iterator steps into it.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void as_ordinary_user(const std::function<void()>& fn) {
  if (::geteuid() != 0) {
    fn();
    return;
  }
  // Output still buffered at the fork would be printed by both processes.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    constexpr uid_t NOBODY = 65534;
    // The user changes last: once root is given up, the groups can no longer be changed. Exit code
    // 3 tells the parent to skip, apart from 1 for a failure.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(3);
    // An exception must not leave the child, or it would carry on with the parent's remaining
    // tests.
    try {
      fn();
    } catch (...) {
      ADD_FAILURE() << "exception as the user nobody";
    }
    // _exit() flushes nothing, so failure messages would be lost without this.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child as nobody ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "root here cannot become the user nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed as the user nobody (see above)";
}

}  // namespace kvtest

namespace kvtest {

namespace {

// Every test gets user folders of its own: nothing a test saves there is
// seen by another, and no test reads the settings of whoever runs them.
class OwnUserFolders : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    folders_ = std::make_unique<TempDir>();
    ::setenv("XDG_CONFIG_HOME", (folders_->path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folders_->path() / "data").c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { folders_.reset(); }
  std::unique_ptr<TempDir> folders_;
};

struct AppendOwnUserFolders {
  // The constructor of a global runs before main(), so no test program has to register the
  // listener; googletest owns and deletes it.
  AppendOwnUserFolders() { ::testing::UnitTest::GetInstance()->listeners().Append(new OwnUserFolders); }
} append_own_user_folders;

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Copied at once, because the setenv() below may invalidate the pointer. had_ keeps a variable
    // that was empty apart from one that was unset.
    old_ = old;
    had_ = true;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace kvtest
