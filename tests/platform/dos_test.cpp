#include "platform/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using kvtest::TempDir;

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::dos_reset(); }
  void TearDown() override { kv::dos_reset(); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  TempDir dir;
};

TEST_F(DosTest, FileRoundTripWithSeeksAndEnd) {
  kv::DosHandle h = kv::dos_create(path("a.bin").c_str());
  ASSERT_GE(h, 3);
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(kv::dos_write(h, data.data(), 65535), 65535);
  EXPECT_EQ(kv::dos_write(h, data.data() + 65535, 70000 - 65535), 70000 - 65535);
  EXPECT_EQ(kv::dos_file_length(h), 70000);
  EXPECT_TRUE(kv::dos_end_of_file(h));
  EXPECT_EQ(kv::dos_seek(h, -10, kv::SeekFrom::END), 69990);
  EXPECT_EQ(kv::dos_seek(h, 5, kv::SeekFrom::CURRENT), 69995);
  EXPECT_EQ(kv::dos_seek(h, -1, kv::SeekFrom::START), -1);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_SEEK);
  EXPECT_EQ(kv::dos_seek(h, 0, kv::SeekFrom::START), 0);
  EXPECT_FALSE(kv::dos_end_of_file(h));
  std::vector<uint8_t> back(70000);
  EXPECT_EQ(kv::dos_read(h, back.data(), 65535), 65535);
  // Only what is left moves; at the end nothing, and neither is a failure.
  EXPECT_EQ(kv::dos_read(h, back.data() + 65535, 65535), 70000 - 65535);
  EXPECT_EQ(kv::dos_read(h, back.data(), 100), 0);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_NONE);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(kv::dos_close(h));
  EXPECT_FALSE(kv::dos_close(h));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_INVALID_HANDLE);
  EXPECT_EQ(kv::dos_read(h, back.data(), 1), -1);

  // Create truncates.
  h = kv::dos_create(path("a.bin").c_str());
  EXPECT_EQ(kv::dos_file_length(h), 0);
  kv::dos_close(h);
}

// An owning handle closes once, when its scope ends or when asked.
TEST_F(DosTest, AnOwningHandleClosesOnce) {
  kv::DosHandle h = kv::DOS_NO_HANDLE;
  {
    const kv::DosFile file(kv::dos_open_nul());
    ASSERT_TRUE(file.is_open());
    h = file.get();
    EXPECT_EQ(kv::dos_write(h, "abc", 3), 3);
  }
  EXPECT_FALSE(kv::dos_close(h)) << "still open after its scope";
  kv::DosFile file(kv::dos_open_nul());
  file.close();
  EXPECT_FALSE(file.is_open());
  file.close();  // nothing more to close
  EXPECT_FALSE(kv::DosFile().is_open());
}

TEST_F(DosTest, OpenFailuresSayWhy) {
  EXPECT_EQ(kv::dos_open(path("missing.mod").c_str()), kv::DOS_NO_HANDLE);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(kv::dos_create(path("no/such/dir.mod").c_str()), kv::DOS_NO_HANDLE);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_PATH_NOT_FOUND);
  // A directory is not a file, even for reading.
  EXPECT_EQ(kv::dos_open(dir.path().c_str()), kv::DOS_NO_HANDLE);
  EXPECT_EQ(kv::dos_open_read_only(dir.path().c_str()), kv::DOS_NO_HANDLE);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_ACCESS_DENIED);
  // A named pipe is refused rather than waited on.
  ASSERT_EQ(::mkfifo(path("pipe.mod").c_str(), 0666), 0);
  EXPECT_EQ(kv::dos_open(path("pipe.mod").c_str()), kv::DOS_NO_HANDLE);
  // A file below a file.
  kvtest::write_bytes(dir / "plain", {1});
  EXPECT_EQ(kv::dos_create(path("plain/x").c_str()), kv::DOS_NO_HANDLE);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_PATH_NOT_FOUND);
}

TEST_F(DosTest, NulSwallowsAndStdoutCanBeRedirectedAndGivenBack) {
  kv::DosHandle nul = kv::dos_open_nul();
  ASSERT_NE(nul, kv::DOS_NO_HANDLE);
  EXPECT_EQ(kv::dos_write(nul, "abc", 3), 3);
  kv::dos_close(nul);

  kv::DosHandle file = kv::dos_create(path("out.txt").c_str());
  kv::DosHandle saved = kv::dos_duplicate(kv::DOS_STDOUT);
  ASSERT_NE(saved, kv::DOS_NO_HANDLE);
  ASSERT_TRUE(kv::dos_force_duplicate(file, kv::DOS_STDOUT));
  EXPECT_TRUE(kv::dos_write_text("silenced text"));
  ASSERT_TRUE(kv::dos_force_duplicate(saved, kv::DOS_STDOUT));
  kv::dos_close(saved);
  kv::dos_close(file);
  auto bytes = kvtest::read_bytes(dir / "out.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "silenced text");
  EXPECT_FALSE(kv::dos_force_duplicate(kv::DOS_NO_HANDLE, kv::DOS_STDOUT));
}

TEST_F(DosTest, PathServices) {
  kvtest::write_bytes(dir / "a.mod", {1, 2, 3});
  uint8_t attr = 0;
  ASSERT_TRUE(kv::dos_get_attributes(path("a.mod").c_str(), &attr));
  EXPECT_EQ(attr & kv::DOS_ATTR_DIRECTORY, 0);
  ASSERT_TRUE(kv::dos_get_attributes(dir.path().c_str(), &attr));
  EXPECT_NE(attr & kv::DOS_ATTR_DIRECTORY, 0);
  EXPECT_FALSE(kv::dos_get_attributes(path("nothing").c_str(), &attr));

  EXPECT_TRUE(kv::dos_make_directory(path("sub").c_str()));
  EXPECT_FALSE(kv::dos_make_directory(path("sub").c_str()));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_FILE_EXISTS);

  kvtest::write_bytes(dir / "b.mod", {9});
  // Rename never replaces a file, as on DOS.
  EXPECT_FALSE(kv::dos_rename(path("a.mod").c_str(), path("b.mod").c_str()));
  EXPECT_TRUE(kv::dos_rename(path("a.mod").c_str(), path("c.mod").c_str()));
  EXPECT_EQ(kvtest::read_bytes(dir / "c.mod").size(), 3u);
  EXPECT_TRUE(kv::dos_delete(path("c.mod").c_str()));
  EXPECT_FALSE(kv::dos_delete(path("c.mod").c_str()));
  EXPECT_FALSE(kv::dos_delete(path("sub").c_str()));
  // A folder goes only once it is empty.
  kvtest::write_bytes(dir / "sub" / "x.mod", {1});
  EXPECT_FALSE(kv::dos_remove_directory(path("sub").c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "x.mod"));
  EXPECT_TRUE(kv::dos_delete(path("sub/x.mod").c_str()));
  EXPECT_TRUE(kv::dos_remove_directory(path("sub").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
  EXPECT_FALSE(kv::dos_remove_directory(path("sub").c_str()));
}

std::vector<std::string> find_all(const std::string& pattern, uint8_t attr) {
  std::vector<std::string> out;
  kv::DosFindData f;
  for (bool ok = kv::dos_find_first(pattern.c_str(), attr, &f); ok; ok = kv::dos_find_next(&f))
    out.push_back(f.name);
  return out;
}

TEST_F(DosTest, FindMasksAndAttributes) {
  for (const char* n : {"Song.MOD", "other.mod", "b1.mod", "b12.mod", "readme", "notes.txt", ".hidden.mod",
                        "a long name with spaces.Mod"})
    kvtest::write_bytes(dir / n, {1, 2, 3, 4, 5});
  std::filesystem::create_directory(dir / "Sub.mod");
  const std::string d = dir.path().string() + "/";
  using V = std::vector<std::string>;
  struct Case {
    const char* mask;
    uint8_t attr;
    V names;
  };
  const Case cases[] = {
      {"*.mod", 0, {"Song.MOD", "a long name with spaces.Mod", "b1.mod", "b12.mod", "other.mod"}},
      {"*.MOD", 0x02, {".hidden.mod", "Song.MOD", "a long name with spaces.Mod", "b1.mod", "b12.mod", "other.mod"}},
      {"b?.mod", 0, {"b1.mod"}},
      {"B*", 0, {"b1.mod", "b12.mod"}},
      {"readme.*", 0, {"readme"}},
      {"*.*", 0,
       {"Song.MOD", "a long name with spaces.Mod", "b1.mod", "b12.mod", "notes.txt", "other.mod", "readme"}},
      {"*.*", 0x10,
       {".", "..", "Song.MOD", "Sub.mod", "a long name with spaces.Mod", "b1.mod", "b12.mod", "notes.txt",
        "other.mod", "readme"}},
      {"*.stm", 0x10, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_all(d + c.mask, c.attr), c.names) << c.mask;

  kv::DosFindData f;
  ASSERT_TRUE(kv::dos_find_first((d + "*.*").c_str(), 0x10, &f));
  EXPECT_NE(f.attributes & kv::DOS_ATTR_DIRECTORY, 0);
  ASSERT_TRUE(kv::dos_find_first((d + "SONG.mod").c_str(), 0, &f));
  EXPECT_STREQ(f.name, "Song.MOD");
  EXPECT_EQ(f.size, 5u);
  EXPECT_EQ(f.attributes & kv::DOS_ATTR_DIRECTORY, 0);
  EXPECT_FALSE(kv::dos_find_next(&f));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_NO_MORE_FILES);

  // The volume-label probe finds nothing but tells a readable directory
  // from a missing one.
  EXPECT_FALSE(kv::dos_find_first((d + "*.*").c_str(), kv::DOS_ATTR_VOLUME, &f));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_NO_MORE_FILES);
  EXPECT_FALSE(kv::dos_find_first((d + "gone/*.*").c_str(), kv::DOS_ATTR_VOLUME, &f));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_PATH_NOT_FOUND);

  // The root has no "." or "..".
  for (const std::string& n : find_all("/*.*", 0x10)) {
    EXPECT_NE(n, ".");
    EXPECT_NE(n, "..");
  }
}

// An entry that cannot be examined is left out; the folder still lists
// everything else, and the search ends as a search ends.
TEST_F(DosTest, LinksToNothingAndLoopsAreLeftOut) {
  kvtest::write_bytes(dir / "song.mod", {1, 2, 3});
  std::filesystem::create_directory(dir / "sub");
  kvtest::make_broken_links(dir.path());
  const std::string d = dir.path().string() + "/";
  using V = std::vector<std::string>;
  EXPECT_EQ(find_all(d + "*.*", 0x10), (V{".", "..", "song.mod", "sub"}));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_NO_MORE_FILES);
  EXPECT_EQ(find_all(d + "*.mod", 0), (V{"song.mod"}));
  EXPECT_EQ(find_all(d + "GONE.MOD", 0), V{});
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_NO_MORE_FILES);
  kv::DosFindData f;
  EXPECT_FALSE(kv::dos_find_first((d + "*.*").c_str(), kv::DOS_ATTR_VOLUME, &f));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_NO_MORE_FILES);
  // A folder that cannot be read still says so.
  EXPECT_FALSE(kv::dos_find_first((d + "song.mod/*.*").c_str(), 0x10, &f));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_PATH_NOT_FOUND);
}

TEST_F(DosTest, InterleavedSearchesKeepTheirPlace) {
  for (const char* n : {"a.mod", "b.mod", "c.stm"}) kvtest::write_bytes(dir / n, {1});
  const std::string d = dir.path().string() + "/";
  kv::DosFindData outer, inner;
  ASSERT_TRUE(kv::dos_find_first((d + "*.mod").c_str(), 0, &outer));
  ASSERT_TRUE(kv::dos_find_first((d + "*.stm").c_str(), 0, &inner));
  EXPECT_STREQ(inner.name, "c.stm");
  ASSERT_TRUE(kv::dos_find_next(&outer));
  EXPECT_STREQ(outer.name, "b.mod");
  EXPECT_FALSE(kv::dos_find_next(&outer));
}

TEST_F(DosTest, DatesArePackedFromTheModificationTime) {
  std::tm tm{};
  tm.tm_year = 2023 - 1900;
  tm.tm_mon = 6;  // July
  tm.tm_mday = 14;
  tm.tm_hour = 15;
  tm.tm_min = 42;
  tm.tm_sec = 37;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  kvtest::write_bytes(dir / "dated.mod", {1});
  struct utimbuf ut{t, t};
  ASSERT_EQ(::utime(path("dated.mod").c_str(), &ut), 0);
  kv::DosFindData f;
  ASSERT_TRUE(kv::dos_find_first(path("dated.mod").c_str(), 0, &f));
  EXPECT_EQ(f.date, ((2023 - 1980) << 9) | (7 << 5) | 14);
  EXPECT_EQ(f.time, (15 << 11) | (42 << 5) | (37 / 2));

  uint16_t date = 0, time = 0;
  tm.tm_year = 1975 - 1900;
  tm.tm_isdst = -1;
  kv::dos_pack_time(std::mktime(&tm), &date, &time);
  EXPECT_EQ(date >> 9, 0);  // before 1980: 1980
  EXPECT_EQ((date >> 5) & 0x0F, 7);
}

TEST_F(DosTest, PlacesKeepTheirOwnDirectory) {
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  char cwd[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_get_current_directory(cwd, sizeof cwd));
  std::filesystem::create_directory(dir / "deeper");
  ::setenv("HOME", dir.path().c_str(), 1);
  kv::dos_reset();

  const std::string home = dir.path().string() + "/";
  EXPECT_STREQ(kv::dos_place_root(0), "/");
  EXPECT_EQ(kv::dos_place_root(1), home);
  EXPECT_EQ(kv::dos_place_root(2), nullptr);
  EXPECT_STREQ(kv::dos_place_name(1), "~");

  ASSERT_TRUE(kv::dos_set_current_place(1));
  char here[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_get_current_directory(here, sizeof here));
  EXPECT_EQ(std::string(here), home);
  ASSERT_TRUE(kv::dos_set_current_directory((home + "deeper").c_str()));
  // Place 0 was current at the start: it comes back to where we were.
  ASSERT_TRUE(kv::dos_set_current_place(0));
  ASSERT_TRUE(kv::dos_get_current_directory(here, sizeof here));
  EXPECT_STREQ(here, cwd);
  EXPECT_EQ(kv::dos_current_place(), 0);
  ASSERT_TRUE(kv::dos_set_current_place(1));
  ASSERT_TRUE(kv::dos_get_current_directory(here, sizeof here));
  EXPECT_EQ(std::string(here), home + "deeper/");
  EXPECT_FALSE(kv::dos_set_current_place(2));

  if (old_home)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
  ASSERT_TRUE(kv::dos_set_current_directory(cwd));
}

TEST_F(DosTest, EnvironmentAndCommandInterpreter) {
  ::setenv("KV_TEST_VALUE", "x y", 1);
  EXPECT_STREQ(kv::dos_get_environment("KV_TEST_VALUE"), "x y");
  ::unsetenv("KV_TEST_VALUE");
  EXPECT_EQ(kv::dos_get_environment("KV_TEST_VALUE"), nullptr);
  const char* comspec = std::getenv("COMSPEC");
  if (!comspec) {
    const char* shell = kv::dos_get_environment("COMSPEC");
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(shell[0], 0);
  }
}

uint16_t g_critical = 0;
int g_critical_calls = 0;
void note_critical(uint16_t code) {
  g_critical = code;
  ++g_critical_calls;
}

TEST_F(DosTest, DeviceErrorsGoToTheCriticalErrorHook) {
  // Page 0 of our own memory is never mapped: reading it there is an I/O
  // error, the closest a host gets to a drive that does not answer.
  kv::DosHandle h = kv::dos_open_read_only("/proc/self/mem");
  if (h == kv::DOS_NO_HANDLE) GTEST_SKIP() << "no /proc/self/mem";
  kv::set_critical_error_hook(note_critical);
  g_critical_calls = 0;
  uint8_t buf[16];
  ASSERT_EQ(kv::dos_seek(h, 0, kv::SeekFrom::START), 0);
  EXPECT_EQ(kv::dos_read(h, buf, sizeof buf), -1);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_READ_FAULT);
  EXPECT_EQ(g_critical_calls, 1);
  EXPECT_EQ(g_critical, kv::DOS_ERR_READ_FAULT);
  // Ordinary failures are not critical.
  EXPECT_EQ(kv::dos_open(path("missing").c_str()), kv::DOS_NO_HANDLE);
  EXPECT_EQ(g_critical_calls, 1);
  kv::set_critical_error_hook(nullptr);
  kv::dos_close(h);
}

// A folder of awkward names: a name in another case, folders in another
// case, and two files that differ only in case.
class DosNamesTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    kvtest::write_bytes(dir / "blue_damage.mod", {'b'});
    std::filesystem::create_directory(dir / "Mixed");
    kvtest::write_bytes(dir / "Mixed" / "Inner.MOD", {'i'});
    kvtest::write_bytes(dir / "twin.mod", {'l'});
    kvtest::write_bytes(dir / "TWIN.mod", {'u'});
  }
  // The one byte of the file a name opens; 0 when it opens none.
  char opened(const std::string& name) {
    kv::DosHandle h = kv::dos_open_read_only(path(name).c_str());
    if (h == kv::DOS_NO_HANDLE) return 0;
    char c = 0;
    kv::dos_read(h, &c, 1);
    kv::dos_close(h);
    return c;
  }
  std::vector<std::string> names_in(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DosNamesTest, NamesAreFoundWhateverTheirCase) {
  struct Case {
    const char* name;
    char opens;             // 0: none
    const char* true_name;  // as it is on disk
  };
  const Case cases[] = {
      {"blue_damage.mod", 'b', "blue_damage.mod"},
      {"BLUE_DAMAGE.MOD", 'b', "blue_damage.mod"},
      {"Blue_Damage.Mod", 'b', "blue_damage.mod"},
      {"Mixed/Inner.MOD", 'i', "Mixed/Inner.MOD"},
      {"MIXED/inner.mod", 'i', "Mixed/Inner.MOD"},  // the folder too
      {"mixed/../Blue_damage.MOD", 'b', "Mixed/../blue_damage.mod"},
      // Two entries differ only in case: each exact name opens its own file,
      // any other spelling neither.
      {"twin.mod", 'l', "twin.mod"},
      {"TWIN.mod", 'u', "TWIN.mod"},
      {"Twin.mod", 0, "Twin.mod"},
      {"TWIN.MOD", 0, "TWIN.MOD"},
      {"blue_damage.mo", 0, "blue_damage.mo"},
      {"nowhere/blue_damage.mod", 0, "nowhere/blue_damage.mod"},
      // A new name in a folder named in another case: the folder as found.
      {"MIXED/New.Mod", 0, "Mixed/New.Mod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char real[kv::DOS_PATH_MAX];
    ASSERT_TRUE(kv::dos_true_name(path(c.name).c_str(), real, sizeof real));
    EXPECT_EQ(std::string(real), path(c.true_name));
    EXPECT_EQ(opened(c.name), c.opens);
    kv::DosHandle h = kv::dos_open(path(c.name).c_str());
    EXPECT_EQ(h != kv::DOS_NO_HANDLE, c.opens != 0);
    if (h != kv::DOS_NO_HANDLE) kv::dos_close(h);
    uint8_t a = 0;
    EXPECT_EQ(kv::dos_get_attributes(path(c.name).c_str(), &a), c.opens != 0);
  }
  char small[8];
  EXPECT_FALSE(kv::dos_true_name(path("MIXED").c_str(), small, sizeof small)) << "does not fit";
  // A missing folder stays "path not found".
  EXPECT_EQ(kv::dos_open(path("nowhere/blue_damage.mod").c_str()), kv::DOS_NO_HANDLE);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_PATH_NOT_FOUND);

  // A search in a folder named in another case.
  kv::DosFindData f;
  ASSERT_TRUE(kv::dos_find_first(path("MIXED/*.mod").c_str(), 0, &f));
  EXPECT_STREQ(f.name, "Inner.MOD");

  // The current directory too.
  char before[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_get_current_directory(before, sizeof before));
  ASSERT_TRUE(kv::dos_set_current_directory(path("MIXED").c_str()));
  EXPECT_EQ(opened("INNER.mod"), 0);  // the test's paths are absolute: still the temporary folder
  kv::DosHandle h = kv::dos_open_read_only("inner.mod");
  EXPECT_NE(h, kv::DOS_NO_HANDLE);
  kv::dos_close(h);
  ASSERT_TRUE(kv::dos_set_current_directory(before));
}

TEST_F(DosNamesTest, ChangesGoToTheFileDosWouldHaveFound) {
  // Creating over a name in another case replaces that file.
  kv::DosHandle h = kv::dos_create(path("BLUE_DAMAGE.MOD").c_str());
  ASSERT_NE(h, kv::DOS_NO_HANDLE);
  kv::dos_write(h, "B2", 2);
  kv::dos_close(h);
  EXPECT_EQ(kvtest::read_bytes(dir / "blue_damage.mod"), (std::vector<uint8_t>{'B', '2'}));
  // A new name keeps the case it was typed in, in the folder found for it;
  // so does a name that matches two files, which is neither of them.
  h = kv::dos_create(path("MIXED/New.Mod").c_str());
  ASSERT_NE(h, kv::DOS_NO_HANDLE);
  kv::dos_close(h);
  h = kv::dos_create(path("Twin.mod").c_str());
  ASSERT_NE(h, kv::DOS_NO_HANDLE);
  kv::dos_close(h);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Mixed", "TWIN.mod", "Twin.mod", "blue_damage.mod",
                                                              "twin.mod"}));
  EXPECT_EQ(names_in(dir / "Mixed"), (std::vector<std::string>{"Inner.MOD", "New.Mod"}));

  // Delete and rename.
  EXPECT_TRUE(kv::dos_delete(path("mixed/NEW.MOD").c_str()));
  EXPECT_FALSE(kv::dos_delete(path("TWIN.MOD").c_str()));  // three spellings: none is meant
  EXPECT_TRUE(kv::dos_rename(path("MIXED/INNER.MOD").c_str(), path("MIXED/Moved.mod").c_str()));
  EXPECT_EQ(names_in(dir / "Mixed"), (std::vector<std::string>{"Moved.mod"}));
  // Onto another file in another case: that file exists, so no rename.
  EXPECT_FALSE(kv::dos_rename(path("Mixed/Moved.mod").c_str(), path("Blue_Damage.MOD").c_str()));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_ACCESS_DENIED);
  // Onto itself in another case: the name changes its case.
  EXPECT_TRUE(kv::dos_rename(path("blue_damage.mod").c_str(), path("BLUE_damage.mod").c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir / "BLUE_damage.mod"));
  EXPECT_FALSE(std::filesystem::exists(dir / "blue_damage.mod"));
  // A folder that is there in another case is there.
  EXPECT_FALSE(kv::dos_make_directory(path("MIXED").c_str()));

  // A safe save over a name in another case replaces that file.
  kv::SafeSave s;
  ASSERT_TRUE(kv::safe_save_begin(s, path("blue_DAMAGE.mod").c_str()));
  kv::safe_save_write(s, "xyz", 3);
  ASSERT_TRUE(kv::safe_save_end(s, true));
  EXPECT_EQ(kvtest::read_bytes(dir / "BLUE_damage.mod").size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir / "blue_DAMAGE.mod"));
}

class SafeSaveTest : public DosTest {};

TEST_F(SafeSaveTest, ReplacesTheTargetOnlyWhenAllWasWritten) {
  const std::string target = path("song.mod");
  kvtest::write_bytes(target, {'o', 'l', 'd'});
  ::chmod(target.c_str(), 0640);

  kv::SafeSave s;
  ASSERT_TRUE(kv::safe_save_begin(s, target.c_str()));
  EXPECT_TRUE(kv::safe_save_write(s, "new data", 8));
  ASSERT_TRUE(kv::safe_save_end(s, true));
  auto bytes = kvtest::read_bytes(target);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new data");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the new file keeps the old one's mode

  // A disk that fills up half way: the old file stays, no leftovers.
  kv::dos_set_write_limit(3);
  ASSERT_TRUE(kv::safe_save_begin(s, target.c_str()));
  EXPECT_FALSE(kv::safe_save_write(s, "longer text", 11));
  EXPECT_TRUE(s.failed);
  EXPECT_FALSE(kv::safe_save_end(s, true));
  kv::dos_set_write_limit(-1);
  bytes = kvtest::read_bytes(target);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new data");

  // The caller's own verdict aborts too.
  ASSERT_TRUE(kv::safe_save_begin(s, target.c_str()));
  EXPECT_TRUE(kv::safe_save_write(s, "x", 1));
  EXPECT_FALSE(kv::safe_save_end(s, false));
  EXPECT_EQ(kvtest::read_bytes(target).size(), 8u);

  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"song.mod"});
}

TEST_F(SafeSaveTest, ADirectoryThatIsGoneFailsAtOnce) {
  kv::SafeSave s;
  EXPECT_FALSE(kv::safe_save_begin(s, path("gone/song.mod").c_str()));
  EXPECT_EQ(s.handle, kv::DOS_NO_HANDLE);
  // A directory cannot be saved over.
  std::filesystem::create_directory(dir / "adir");
  EXPECT_FALSE(kv::safe_save_begin(s, path("adir").c_str()));
  // A path too long for the file system (or for the new file beside it)
  // says so, not that a file is in the way.
  const std::string name = std::string(200, 'n') + ".mod";
  for (const size_t length : {kv::DOS_PATH_MAX - 5, kv::DOS_PATH_MAX + 300}) {
    std::string target = dir.path().string();
    while (target.size() + 1 + name.size() < length)
      target += "/" + std::string(std::min<size_t>(200, length - target.size() - name.size() - 2), 'd');
    target += "/" + name;
    EXPECT_FALSE(kv::safe_save_begin(s, target.c_str())) << target.size();
    EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_PATH_NOT_FOUND) << target.size();
  }
}

TEST_F(SafeSaveTest, WritesThroughALinkToItsTarget) {
  kvtest::write_bytes(dir / "real.mod", {1});
  std::filesystem::create_symlink(dir / "real.mod", dir / "link.mod");
  kv::SafeSave s;
  ASSERT_TRUE(kv::safe_save_begin(s, path("link.mod").c_str()));
  kv::safe_save_write(s, "ab", 2);
  ASSERT_TRUE(kv::safe_save_end(s, true));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mod"));
  EXPECT_EQ(kvtest::read_bytes(dir / "real.mod").size(), 2u);
}

// A save through a link writes what the link names, as the shell's ">"
// does: a file that is there is replaced, one that is not is made; the
// link stays a link. What is no regular file is refused.
TEST_F(SafeSaveTest, ALinkIsWrittenThroughWhereverItLeads) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* link;                 // the name saved to, in the case's folder
    std::vector<std::pair<const char*, const char*>> links;  // name -> what it names
    const char* written;              // the file that gets the bytes; null: the save fails
    uint16_t error = kv::DOS_ERR_NONE;
  };
  const Case cases[] = {
      {"a file that is there", "link.mod", {{"link.mod", "real.mod"}}, "real.mod"},
      {"nothing, named from the link's folder", "link.mod", {{"link.mod", "made.mod"}}, "made.mod"},
      {"nothing, named in full", "link.mod", {{"link.mod", "@/full.mod"}}, "full.mod"},
      {"nothing, a folder up", "in/link.mod", {{"in/link.mod", "../up.mod"}}, "up.mod"},
      {"nothing, through a link to a folder", "link.mod", {{"link.mod", "via/end.mod"}, {"via", "in"}},
       "in/end.mod"},
      {"a chain ending in nothing", "link.mod", {{"link.mod", "hop.mod"}, {"hop.mod", "in/end.mod"}}, "in/end.mod"},
      {"nothing in a folder that is not there", "link.mod", {{"link.mod", "gone/x.mod"}}, nullptr,
       kv::DOS_ERR_FILE_NOT_FOUND},
      {"a folder", "link.mod", {{"link.mod", "in"}}, nullptr, kv::DOS_ERR_ACCESS_DENIED},
      {"a device", "link.mod", {{"link.mod", "/dev/null"}}, nullptr, kv::DOS_ERR_ACCESS_DENIED},
      {"a loop", "link.mod", {{"link.mod", "hop.mod"}, {"hop.mod", "link.mod"}}, nullptr,
       kv::DOS_ERR_PATH_NOT_FOUND},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path here = dir / ("case" + std::to_string(n++));
    fs::create_directories(here / "in");
    kvtest::write_bytes(here / "real.mod", {'o', 'l', 'd'});
    for (const auto& [name, to] : c.links) {
      std::string target = to;
      if (target.rfind("@/", 0) == 0) target = (here / target.substr(2)).string();
      fs::create_symlink(target, here / name);
    }
    auto names = [&] {
      std::vector<std::string> all;
      for (const auto& e : fs::recursive_directory_iterator(here)) all.push_back(e.path().lexically_relative(here));
      std::sort(all.begin(), all.end());
      return all;
    };
    std::vector<std::string> expected = names();
    if (c.written && !fs::exists(here / c.written)) expected.push_back(c.written);
    std::sort(expected.begin(), expected.end());

    kv::SafeSave s;
    const bool began = kv::safe_save_begin(s, (here / c.link).c_str());
    EXPECT_EQ(began, c.written != nullptr) << c.what;
    if (began) {
      kv::safe_save_write(s, "ab", 2);
      EXPECT_TRUE(kv::safe_save_end(s, true)) << c.what;
      ASSERT_TRUE(fs::is_regular_file(here / c.written)) << c.what;
      EXPECT_EQ(kvtest::read_bytes(here / c.written).size(), 2u) << c.what;
    } else {
      EXPECT_EQ(kv::dos_last_error(), c.error) << c.what;
      EXPECT_EQ(s.handle, kv::DOS_NO_HANDLE) << c.what;
    }
    EXPECT_TRUE(fs::is_symlink(here / c.link)) << c.what;
    EXPECT_EQ(names(), expected) << c.what << ": nothing else made, no new file left";
    if (!c.written || std::string(c.written) != "real.mod") {
      EXPECT_EQ(kvtest::read_bytes(here / "real.mod").size(), 3u) << c.what;
    }
  }
}

// Temporaries that killed saves left behind, some of them old.
TEST_F(SafeSaveTest, LeftoversOfKilledSavesNeverStopASave) {
  const std::string target = path("song.mod");
  kvtest::write_bytes(target, {'o'});
  const std::time_t two_hours_ago = std::time(nullptr) - 2 * 60 * 60;
  auto leave = [&](const std::string& name, bool old) {
    kvtest::write_bytes(dir / name, {'t'});
    if (!old) return;
    utimbuf u{};
    u.actime = u.modtime = two_hours_ago;
    ::utime((dir / name).c_str(), &u);
  };
  // Every name an earlier scheme would ever have tried, and more, fresh.
  leave("song.mod.kvnew", false);
  for (int i = 1; i < 120; ++i) leave("song.mod.kvnew" + std::to_string(i), false);
  kv::SafeSave s;
  ASSERT_TRUE(kv::safe_save_begin(s, target.c_str()));
  kv::safe_save_write(s, "new", 3);
  ASSERT_TRUE(kv::safe_save_end(s, true));
  EXPECT_EQ(kvtest::read_bytes(target).size(), 3u);

  // Old ones of this target, named exactly as a save names them, go; a save
  // that may still run (a fresh temporary), other targets' and the user's
  // own files that only look alike stay.
  const char* gone[] = {"song.mod.kvnewa1b2c3d4", "song.mod.kvnew0000ffff"};
  const char* kept[] = {"song.mod.kvnew",          "song.mod.kvnew7",        "song.mod.kvnewNOTES",
                        "song.mod.kvnewA1B2C3D4",  "song.mod.kvnewa1b2c3d",  "song.mod.kvnewa1b2c3d4e",
                        "song.mod.kvnewg1b2c3d4",  "other.mod.kvnewa1b2c3d4", "song.mod.kvnew.txt"};
  for (const char* name : gone) leave(name, true);
  for (const char* name : kept) leave(name, true);
  ASSERT_TRUE(kv::safe_save_begin(s, target.c_str()));
  kv::safe_save_write(s, "newer", 5);
  ASSERT_TRUE(kv::safe_save_end(s, true));
  for (const char* name : gone) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(dir / "song.mod.kvnew8"));
  EXPECT_EQ(kvtest::read_bytes(target).size(), 5u);
}

// A save that keeps what is there never replaces a file or a link, not even
// one that appears while it writes, and leaves no new file behind.
TEST_F(SafeSaveTest, KeepingWhatIsThereNeverReplacesAFile) {
  auto begin = [&](kv::SafeSave& s, const char* name) {
    s = kv::SafeSave{};
    s.keep_existing = true;
    return kv::safe_save_begin(s, path(name).c_str());
  };
  kvtest::write_bytes(dir / "old.mod", {'o'});
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.mod");
  kv::SafeSave s;
  for (const char* name : {"old.mod", "OLD.MOD", "dangling.mod"}) {
    EXPECT_FALSE(begin(s, name)) << name;
    EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_FILE_EXISTS) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

  ASSERT_TRUE(begin(s, "late.mod"));
  kv::safe_save_write(s, "new", 3);
  kvtest::write_bytes(dir / "late.mod", {'u', 's', 'e', 'r'});
  EXPECT_FALSE(kv::safe_save_end(s, true));
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_FILE_EXISTS);
  EXPECT_EQ(kvtest::read_bytes(dir / "late.mod").size(), 4u);

  ASSERT_TRUE(begin(s, "fresh.mod"));
  kv::safe_save_write(s, "new", 3);
  EXPECT_TRUE(kv::safe_save_end(s, true));
  EXPECT_EQ(kvtest::read_bytes(dir / "fresh.mod").size(), 3u);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dangling.mod", "fresh.mod", "late.mod", "old.mod"}));
}

TEST_F(SafeSaveTest, EveryFailureRemovesItsNewFile) {
  const std::string target = path("song.mod");
  kvtest::write_bytes(target, {'o', 'l', 'd'});
  auto only_the_target = [&] {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    return left;
  };
  kv::SafeSave s;

  // The rename fails: the target turned into a folder meanwhile.
  ASSERT_TRUE(kv::safe_save_begin(s, path("gone.mod").c_str()));
  kv::safe_save_write(s, "x", 1);
  std::filesystem::create_directory(dir / "gone.mod");
  kvtest::write_bytes(dir / "gone.mod" / "inside", {1});
  EXPECT_FALSE(kv::safe_save_end(s, true));
  std::filesystem::remove_all(dir / "gone.mod");
  EXPECT_EQ(only_the_target(), std::vector<std::string>{"song.mod"});

  // No handle is free for the new file.
  std::vector<kv::DosHandle> held;
  for (kv::DosHandle h; (h = kv::dos_open_read_only(target.c_str())) != kv::DOS_NO_HANDLE;) held.push_back(h);
  EXPECT_FALSE(kv::safe_save_begin(s, target.c_str()));
  for (kv::DosHandle h : held) kv::dos_close(h);
  EXPECT_EQ(only_the_target(), std::vector<std::string>{"song.mod"});

  // A writer that closed the handle itself and failed.
  ASSERT_TRUE(kv::safe_save_begin(s, target.c_str()));
  kv::dos_close(s.handle);
  s.handle = kv::DOS_NO_HANDLE;
  EXPECT_FALSE(kv::safe_save_end(s, false));
  EXPECT_EQ(only_the_target(), std::vector<std::string>{"song.mod"});
  EXPECT_EQ(kvtest::read_bytes(target).size(), 3u);
}

TEST_F(SafeSaveTest, NewFilesGetTheUsualModeAndLongNamesStillSave) {
  // A new file is made as any created file is (the umask applies), not
  // private to its owner as a temporary would be.
  kv::DosHandle h = kv::dos_create(path("plain.mod").c_str());
  kv::dos_close(h);
  kv::SafeSave s;
  ASSERT_TRUE(kv::safe_save_begin(s, path("fresh.mod").c_str()));
  ASSERT_TRUE(kv::safe_save_end(s, true));
  struct stat plain, fresh;
  ASSERT_EQ(::stat(path("plain.mod").c_str(), &plain), 0);
  ASSERT_EQ(::stat(path("fresh.mod").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_mode & 0777, plain.st_mode & 0777);

  // A name at the file system's limit leaves no room for a longer one
  // beside it; the save still works.
  const std::string longest = std::string(251, 'n') + ".mod";
  ASSERT_TRUE(kv::safe_save_begin(s, path(longest).c_str()));
  kv::safe_save_write(s, "ab", 2);
  ASSERT_TRUE(kv::safe_save_end(s, true));
  EXPECT_EQ(kvtest::read_bytes(dir / longest).size(), 2u);
}

}  // namespace
