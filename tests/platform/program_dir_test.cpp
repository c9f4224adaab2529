// The program's folders on the host: the user's settings and data folders
// as XDG names them, and the installed data folder beside the executable's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos.h"
#include "platform/program_dir.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using kvtest::ScopedEnv;

TEST(ProgramDirTest, UserSettingsFolderFollowsXdg) {
  struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    const char* expected;  // nullptr: none
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "/cfg", "/home/u", "/cfg/korvelin/"},
      {"a trailing slash", "/cfg/", "/home/u", "/cfg/korvelin/"},
      {"unset: under HOME", nullptr, "/home/u", "/home/u/.config/korvelin/"},
      {"a relative value is ignored", "cfg", "/home/u", "/home/u/.config/korvelin/"},
      {"empty is unset", "", "/home/u", "/home/u/.config/korvelin/"},
      {"no HOME either", nullptr, nullptr, nullptr},
      {"a relative HOME", nullptr, "home", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    // Filled beforehand so that the failing cases prove the call itself empties the buffer.
    char out[kv::DOS_PATH_MAX] = "x";
    EXPECT_EQ(kv::dos_user_config_directory(out, sizeof out), c.expected != nullptr);
    EXPECT_STREQ(out, c.expected ? c.expected : "");
  }
  // Named only: the folder is made by the first save.
  kvtest::TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").c_str());
  char out[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_user_config_directory(out, sizeof out));
  EXPECT_FALSE(fs::exists(dir / "cfg"));
  // Too small for any result: "korvelin/" alone takes 9 characters and a terminator.
  char tiny[8];
  EXPECT_FALSE(kv::dos_user_config_directory(tiny, sizeof tiny)) << "a buffer too small";
  EXPECT_STREQ(tiny, "");
}

TEST(ProgramDirTest, MakeUserDirectoryMakesEveryLevelPrivately) {
  kvtest::TempDir dir;
  const fs::path deep = dir / "a/b/korvelin";
  EXPECT_TRUE(kv::dos_make_user_directory((deep.string() + "/").c_str()));
  EXPECT_TRUE(fs::is_directory(deep));
  // The mask leaves the nine access bits, which must be exactly 0700: nothing for group or others.
  EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(kv::dos_make_user_directory(deep.c_str())) << "one that is there";
  kvtest::write_bytes(dir / "file", {1});
  EXPECT_FALSE(kv::dos_make_user_directory((dir / "file").c_str())) << "a file of that name";
  EXPECT_FALSE(kv::dos_make_user_directory((dir / "file/korvelin/").c_str())) << "under a file";
}

// The last resort for an emergency copy: a new folder of the user's own in
// the temporary folder, never one that is there already.
TEST(ProgramDirTest, PrivateTemporaryFolderIsNewEachTimeAndTheUsersOwn) {
  kvtest::TempDir dir;
  ScopedEnv tmp("TMPDIR", (dir.path().string() + "/").c_str());
  char a[kv::DOS_PATH_MAX], b[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_make_private_temporary_directory(a, sizeof a));
  ASSERT_TRUE(kv::dos_make_private_temporary_directory(b, sizeof b));
  EXPECT_STRNE(a, b);
  for (const char* made : {a, b}) {
    const fs::path p = fs::path(made).parent_path();
    EXPECT_EQ(p.parent_path(), dir.path()) << made;
    EXPECT_EQ(p.filename().string().rfind("korvelin-", 0), 0u) << made;
    EXPECT_EQ(made[std::strlen(made) - 1], '/');
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
  char tiny[8] = "x";
  EXPECT_FALSE(kv::dos_make_private_temporary_directory(tiny, sizeof tiny)) << "a buffer too small";
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
      << "a folder that did not fit is not left behind";
  // A relative value is no place, and one that cannot be written is none:
  // /tmp is used.
  for (const std::string& other : {std::string("tmp"), (dir / "gone").string()}) {
    ScopedEnv unusable("TMPDIR", other.c_str());
    ASSERT_TRUE(kv::dos_make_private_temporary_directory(a, sizeof a)) << other;
    EXPECT_EQ(std::string(a).rfind("/tmp/korvelin-", 0), 0u) << a;
    fs::remove(fs::path(a).parent_path());
  }
}

TEST(ProgramDirTest, InstalledDataFolderIsBesideTheExecutablesFolder) {
  char program[kv::DOS_PATH_MAX], data[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_program_directory(program, sizeof program));
  // The check below relies on the program folder ending in a slash: from BUILD/tests/ the first
  // parent_path only drops the slash, the second gives BUILD.
  ASSERT_TRUE(kv::dos_installed_data_directory(data, sizeof data));
  // This test program lies in BUILD/tests/: the prefix is BUILD/.
  EXPECT_EQ(fs::path(data), fs::path(program).parent_path().parent_path() / "share/korvelin/");
  // Checks the same folder against the build's own path, independently of the program folder.
  // canonical resolves symbolic links and throws if its path is missing, so it is applied to the
  // prefix alone and share/korvelin/ need not exist.
  EXPECT_EQ(fs::path(data), fs::canonical(KORVELIN_BINARY_DIR) / "share/korvelin/");
}

}  // namespace
