// The browser engine on a temporary directory: masks, sorting, short
// names, the 256-file limit, directories and places, song information and
// the status lines.
#include <algorithm>
#include <cstring>
#include <map>

#include "dialog_fixture.h"

namespace {

using kvtest::DialogTest;
using kvtest::small_mod;

// Works on the browser's shared state: the tests put files in the temporary directory, change
// kv::module_settings where needed and read a list, which fills kv::browser with the counts and
// browser_files or browser_dirs with the entries. A changed setting or file shows only after the
// next read, and an index is good only for the list it came from.
class BrowserTest : public DialogTest {
 protected:
  // The base goes first, since it starts the toolkit and the module. The full mask count lets the
  // file list hold every kind of module; a test of the save list narrows it again.
  void SetUp() override {
    DialogTest::SetUp();
    kv::set_browser_path(dir.path().c_str());
    kv::select_module_masks(kv::MODULE_MASK_COUNT);
  }
  // Gives the shown names in list order, copied into strings so that they outlive the next read.
  // Only the first file_count entries belong to the list.
  static std::vector<std::string> listed() {
    std::vector<std::string> names;
    for (int i = 0; i < kv::browser.file_count; ++i) names.push_back(kv::browser_files[i].name);
    return names;
  }
  // Holds whatever the list shows, so the parent entry and the places at the end count as well as
  // the subdirectories.
  static std::vector<std::string> directories() {
    std::vector<std::string> names;
    for (int i = 0; i < kv::browser.dir_count; ++i) names.push_back(kv::browser_dirs[i].name);
    return names;
  }
};

using Names = std::vector<std::string>;

// The module files all differ in size, so each size order has just one right answer. The text
// file, the hidden file and the folder must stay out of every list.
TEST_F(BrowserTest, MasksSortingAndGrouping) {
  put("c.mod", std::vector<uint8_t>(300));
  put("a.mod", std::vector<uint8_t>(100));
  put("b.nst", std::vector<uint8_t>(500));
  put("a.nst", std::vector<uint8_t>(200));
  put("z.mds", std::vector<uint8_t>(50));
  put("x.stm", std::vector<uint8_t>(400));
  put("readme.txt", std::vector<uint8_t>(999));
  put(".hidden.mod", std::vector<uint8_t>(10));
  // A folder whose name fits a mask: matching the name alone is not enough to be listed as a file.
  std::filesystem::create_directory(dir / "folder.mod");

  struct Case {
    uint8_t sort_by, mix;
    Names expected;
  };
  const Case cases[] = {
      {0, 1, {"a.mod", "a.nst", "b.nst", "c.mod", "x.stm", "z.mds"}},
      // Each mask a group of its own, in mask order.
      {0, 0, {"a.mod", "c.mod", "z.mds", "a.nst", "b.nst", "x.stm"}},
      // The largest file first.
      {1, 1, {"b.nst", "x.stm", "c.mod", "a.nst", "a.mod", "z.mds"}},
      {1, 0, {"c.mod", "a.mod", "z.mds", "b.nst", "a.nst", "x.stm"}},
  };
  // The files stay the same and only the settings change. With sort 1 and mix 0 size counts only
  // within a mask: c.mod (300 bytes) goes before a.mod (100), yet z.mds (50) still stands ahead of
  // b.nst (500).
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sort " << int(c.sort_by) << " mix " << int(c.mix));
    kv::module_settings.sort_by = c.sort_by;
    kv::module_settings.mix_songs = c.mix;
    ASSERT_EQ(kv::read_file_list(), kv::FileResult::OK);
    EXPECT_EQ(listed(), c.expected);
  }

  // A filter that is off leaves its files out; SAVE lists the MOD family only.
  kv::module_settings.sort_by = 0;
  kv::module_settings.mix_songs = 1;
  kv::module_settings.module_filters[2] = 0;
  kv::select_module_masks(kv::SAVE_MASK_COUNT);
  ASSERT_EQ(kv::read_file_list(), kv::FileResult::OK);
  EXPECT_EQ(listed(), (Names{"a.mod", "c.mod", "z.mds"}));
  // Entry 2 is z.mds. Its type must follow its own mask even when the masks are mixed into one
  // list.
  EXPECT_EQ(kv::browser_files[2].type, kv::TYPE_MDS);
}

TEST_F(BrowserTest, LongNamesAreShortenedForDisplayAndKeptForOpening) {
  put("My Long Song Name.mod", small_mod("long one"));
  put("My Long Song Other.mod", small_mod("long two"));
  // This and the next file need a file system that tells upper from lower case; elsewhere they
  // would be one file and the list one entry short.
  put("Song.MOD", small_mod("upper"));
  put("song.mod", small_mod("lower"));
  // Dots before the last one are dropped, and a name changed that way takes a tail even when it is
  // short: a.b.c gives abc~1. In the next file tune.mod gives tunemod, cut to six characters to
  // make room for the tail: tunemo~1.
  put("a.b.c.mod", small_mod("dots"));
  put("tune.mod.mod", small_mod("twice"));
  ASSERT_EQ(kv::read_file_list(), kv::FileResult::OK);
  // Long names are shortened in real-name order; of two names that differ
  // only in case the one written as shown keeps it.
  EXPECT_EQ(listed(), (Names{"abc~1.mod", "mylong~1.mod", "mylong~2.mod", "song.mod", "song~1.mod",
                             "tunemo~1.mod"}));
  // Real names in the order of the shown ones. song.mod comes before Song.MOD because the latter
  // is shown as song~1.mod, and '.' sorts before '~'.
  std::vector<std::string> real;
  for (int i = 0; i < kv::browser.file_count; ++i) real.push_back(kv::browser_files[i].host_name);
  EXPECT_EQ(real, (Names{"a.b.c.mod", "My Long Song Name.mod", "My Long Song Other.mod", "song.mod",
                         "Song.MOD", "tune.mod.mod"}));

  // Loading goes by the real name.
  keys({kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_ENTER});
  // The keys must be queued before the window runs, as waiting on an empty script throws Starved.
  // Two steps down from the first entry reach index 2, shown as mylong~2.mod.
  run(kv::load_window);
  EXPECT_STREQ(kv::the_module.song_name, "long two");
  EXPECT_STREQ(kv::the_module.module_file_name, "My Long Song Other.mod");
}

// A folder of awkward names: real names that look like shortened ones,
// names that differ only in case, a folder that takes a file's short name.
TEST_F(BrowserTest, RealShortNamesStayAndShortenedNamesNeverTakeOne) {
  for (const char* name : {"blue_damage.mod", "blue_d~1.mod", "BLUE_D~2.MOD", "song.mod", "SONG.MOD",
                           "Song.Mod", "My Song.mod", "eightchr.mod"})
    put(name, std::vector<uint8_t>(std::strlen(name)));  // sizes differ, so size order differs from name order
  // Files and folders share one set of names: the folder blue_d~3.mod keeps that name from any
  // file, though the file list does not show it.
  for (const char* name : {"blue_d~3.mod", "Music", "MUSIC", "music", "Long Folder Name", "LONGFO~1"})
    std::filesystem::create_directory(dir / name);

  // Keyed by real name, since the position changes with the sorting. Clashing names get their
  // tails in byte order of the real names, so SONG.MOD takes ~1 before Song.Mod takes ~2.
  const std::map<std::string, std::string> files = {
      {"blue_d~1.mod", "blue_d~1.mod"}, {"BLUE_D~2.MOD", "blue_d~2.mod"},
      {"blue_damage.mod", "blue_d~4.mod"},  // ~1 and ~2 are files, ~3 a folder
      {"song.mod", "song.mod"},         {"SONG.MOD", "song~1.mod"},
      {"Song.Mod", "song~2.mod"},       {"My Song.mod", "mysong~1.mod"},
      {"eightchr.mod", "eightchr.mod"},
  };
  // However the list is sorted and grouped, a file keeps its shown name.
  for (uint8_t sort_by : {0, 1}) {
    // Each round reads the list anew. Tails handed out in display order would change with these
    // settings, and a file would be shown under another name after a new sort.
    for (uint8_t mix : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "sort " << int(sort_by) << " mix " << int(mix));
      kv::module_settings.sort_by = sort_by;
      kv::module_settings.mix_songs = mix;
      ASSERT_EQ(kv::read_file_list(), kv::FileResult::OK);
      // The count finds a missing file, which the loop below would pass over; a file too many
      // would make files.at throw.
      ASSERT_EQ(kv::browser.file_count, files.size());
      for (int i = 0; i < kv::browser.file_count; ++i)
        EXPECT_EQ(kv::browser_files[i].name, files.at(kv::browser_files[i].host_name));
    }
  }

  ASSERT_EQ(kv::read_directory_list(false), kv::FileResult::OK);
  // Only subdirectories are gathered. Folders are shown in capitals, so MUSIC keeps its name and
  // the other two spellings take tails; LONGFO~1 exists, so the long name moves on to ~2.
  std::map<std::string, std::string> dirs;
  for (int i = 0; i < kv::browser.dir_count; ++i)
    if (kv::browser_dirs[i].kind == kv::DIR_SUBDIRECTORY) dirs[kv::browser_dirs[i].host_name] = kv::browser_dirs[i].name;
  EXPECT_EQ(dirs, (std::map<std::string, std::string>{{"blue_d~3.mod", "BLUE_D~3.MOD"},
                                                       {"MUSIC", "MUSIC"},
                                                       {"Music", "MUSIC~1"},
                                                       {"music", "MUSIC~2"},
                                                       {"LONGFO~1", "LONGFO~1"},
                                                       {"Long Folder Name", "LONGFO~2"}}));
  EXPECT_EQ(directories().front(), "..");
}

// A file can be named by its real name or by its shown one, and the shown one in either case. Part
// of a name or an empty one finds nothing.
TEST_F(BrowserTest, AShownNameMeansTheListedFile) {
  put("My Song.mod", {});
  put("blue_d~1.mod", {});
  put("blue_damage.mod", {});
  put("SONG.MOD", {});
  ASSERT_EQ(kv::read_file_list(), kv::FileResult::OK);
  struct Case {
    const char* name;
    const char* file;  // nullptr: no listed file
  };
  const Case cases[] = {
      {"My Song.mod", "My Song.mod"},       {"mysong~1.mod", "My Song.mod"},
      {"MYSONG~1.MOD", "My Song.mod"},      {"blue_d~1.mod", "blue_d~1.mod"},
      {"blue_d~2.mod", "blue_damage.mod"},  {"song.mod", "SONG.MOD"},
      {"mysong~2.mod", nullptr},            {"blue_damage.mo", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is an index into browser_files, or -1, so it must be checked before it is used.
    const int i = kv::listed_file_named(c.name);
    if (!c.file) {
      EXPECT_EQ(i, -1);
      continue;
    }
    ASSERT_GE(i, 0);
    EXPECT_STREQ(kv::browser_files[i].host_name, c.file);
  }
}

TEST_F(BrowserTest, ShortNameRules) {
  struct Case {
    const char* host;
    bool upper;
    // 0 asks for a tail only if the name had to be changed, and then it is ~1; any other number is
    // put on even when the name fits.
    int tail;
    const char* expected;
  };
  // A change of case alone needs no tail. Spaces are dropped, while other unfit bytes each become
  // '_', so the two bytes of the accented letter give two. The tail takes its room from the eight
  // characters of the base: ~123456 uses seven and leaves one letter.
  const Case cases[] = {
      {"SONG.MOD", false, 0, "song.mod"},
      {"readme", false, 0, "readme"},
      {"Music", true, 0, "MUSIC"},
      {"..", true, 0, ".."},
      {"eightchr.mod", false, 0, "eightchr.mod"},
      {"ninechars.mod", false, 0, "ninech~1.mod"},
      {"song.flac4", false, 0, "song~1.fla"},
      {"with space.mod", false, 0, "withsp~1.mod"},
      {"a+b.mod", false, 0, "a_b~1.mod"},
      {"caf\xc3\xa9.mod", false, 0, "caf__~1.mod"},
      {"song.mod", false, 12, "song~12.mod"},
      {"longername.mod", false, 123456, "l~123456.mod"},
      {".profile", true, 0, "PROFIL~1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    char out[kv::SHORT_NAME_BYTES];
    kv::short_name(c.host, c.upper, c.tail, out);
    EXPECT_STREQ(out, c.expected);
  }
}

// A directory is read in no fixed order, so getting exactly f000 to f255 means the names are put
// in order before the list is cut. The three-digit numbers make name order the same as number
// order.
TEST_F(BrowserTest, AtMost256FilesTheFirstFound) {
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.mod", i);
    put(name, {});
  }
  put("zz.nst", {});
  ASSERT_EQ(kv::read_file_list(), kv::FileResult::OK);
  // Must stop the test on failure, as front() and back() may not be called on an empty list.
  ASSERT_EQ(kv::browser.file_count, 256);
  EXPECT_EQ(listed().front(), "f000.mod");
  EXPECT_EQ(listed().back(), "f255.mod");  // the later mask found no room
}

TEST_F(BrowserTest, DirectoriesParentFirstThenByNameThenThePlaces) {
  std::filesystem::create_directory(dir / "zeta");
  std::filesystem::create_directory(dir / "Alpha");
  std::filesystem::create_directory(dir / "-dash");
  std::filesystem::create_directory(dir / ".hidden");
  put("file.mod", {});
  ASSERT_EQ(kv::read_directory_list(false), kv::FileResult::OK);
  // The order is that of the shown names, where '-' sorts before the letters. The hidden folder
  // and the plain file are left out.
  EXPECT_EQ(directories(), (Names{"..", "-DASH", "ALPHA", "ZETA", "Drive /:", "Drive ~:"}));
  EXPECT_EQ(kv::browser_dirs[0].kind, kv::DIR_PARENT);
  EXPECT_STREQ(kv::browser_dirs[2].host_name, "Alpha");
  EXPECT_EQ(kv::browser_dirs[4].kind, kv::DIR_PLACE);

  // The root has no "..".
  kv::set_browser_path("/");
  ASSERT_EQ(kv::read_directory_list(false), kv::FileResult::OK);
  EXPECT_NE(directories().front(), "..");

  // A directory that cannot be read fails; without stopping the places still come.
  kv::set_browser_path((dir.path() / "missing").c_str());
  EXPECT_EQ(kv::read_directory_list(false), kv::FileResult::FAILED);
  EXPECT_EQ(directories(), (Names{"Drive /:", "Drive ~:"}));
  // With true, the failure ends the reading before the places are added. FAILED alone therefore
  // does not mean an empty list; dir_count tells.
  EXPECT_EQ(kv::read_directory_list(true), kv::FileResult::FAILED);
  EXPECT_EQ(kv::browser.dir_count, 0);
  EXPECT_EQ(kv::read_file_list(), kv::FileResult::FAILED);
}

TEST_F(BrowserTest, SelectingEntriesWalksThePath) {
  std::filesystem::create_directories(dir / "mods" / "new");
  kv::set_browser_path((dir.path() / "mods" / "new").c_str());
  ASSERT_EQ(kv::read_directory_list(false), kv::FileResult::OK);
  ASSERT_EQ(kv::browser_dirs[0].kind, kv::DIR_PARENT);
  ASSERT_EQ(kv::select_directory_entry(0), kv::FileResult::OK);
  EXPECT_EQ(std::string(kv::browser.path), (dir.path() / "mods").string() + "/");
  // In the list read for "new", entry 1 was a place. It is "NEW" here only because selecting an
  // entry also reads the list of the directory it enters.
  ASSERT_EQ(kv::select_directory_entry(1), kv::FileResult::OK);  // "NEW"
  EXPECT_EQ(std::string(kv::browser.path), (dir.path() / "mods" / "new").string() + "/");

  // A place: its current directory.
  const int root = kv::browser.dir_count - kv::DOS_PLACE_COUNT;
  ASSERT_EQ(kv::select_directory_entry(static_cast<uint16_t>(root)), kv::FileResult::OK);
  char here[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_get_current_directory(here, sizeof here));
  // rfind(x, 0) == 0 asks whether the text starts with x. The first place leads to the process's
  // current directory, unless that lies under the root of the second place; then it leads to "/".
  EXPECT_EQ(std::string(kv::browser.path), std::string(here).rfind(kv::dos_place_root(1), 0) == 0 ? "/" : here);
  ASSERT_EQ(kv::select_directory_entry(static_cast<uint16_t>(kv::browser.dir_count - 1)), kv::FileResult::OK);
  EXPECT_EQ(std::string(kv::browser.path).rfind(kv::dos_place_root(1), 0), 0u);
  char after[kv::DOS_PATH_MAX];
  ASSERT_TRUE(kv::dos_get_current_directory(after, sizeof after));
  EXPECT_STREQ(after, here);  // the process stays where it was
}

TEST_F(BrowserTest, StatusLines) {
  struct Case {
    uint16_t date, time;
    const char* expected;
  };
  // Packed DOS date: years since 1980 from bit 9, month from bit 5, then the day. 1999-12-31 gives
  // 19 * 512 + 12 * 32 + 31 = 10143. The time has hours from bit 11 and minutes from bit 5, with
  // the seconds left at 0.
  auto date = [](int y, int m, int d) { return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d); };
  auto time = [](int h, int m) { return static_cast<uint16_t>(h << 11 | m << 5); };
  const Case cases[] = {
      {date(1999, 12, 31), time(12, 30), " song.mod            123456  Dec 31,1999   12:30am     "},
      {date(2003, 7, 4), time(13, 5), " song.mod            123456  Jul  4,2003    1:05pm     "},
      {date(2024, 1, 15), time(0, 7), " song.mod            123456  Jan 15,2024    0:07am     "},
  };
  for (const Case& c : cases) {
    kv::FileEntry f{};
    std::strcpy(f.name, "song.mod");
    f.size = 123456;
    f.date = c.date;
    f.time = c.time;
    char line[128];
    kv::format_file_line(f, line, sizeof line);
    EXPECT_EQ(std::string(line), c.expected);
    EXPECT_EQ(std::strlen(line), 55u);
  }

  kv::DirEntry d{};
  std::strcpy(d.name, "..");
  d.kind = kv::DIR_PARENT;
  d.date = date(1995, 3, 9);
  d.time = time(23, 59);
  char line[128];
  kv::format_dir_line(d, line, sizeof line);
  EXPECT_EQ(std::string(line), " ..                 Up-Dir   Mar  9,1995   11:59pm    ");
  // The name is still "..", so the word in the size column must come from the kind and not from
  // the name.
  d.kind = kv::DIR_SUBDIRECTORY;
  kv::format_dir_line(d, line, sizeof line);
  EXPECT_EQ(std::string(line).substr(0, 30), " ..              Directory   M");
  std::strcpy(d.name, "Drive ~:");
  // The entry still carries a date and time, but a place shows its name alone, padded to the same
  // 55 columns.
  d.kind = kv::DIR_PLACE;
  kv::format_dir_line(d, line, sizeof line);
  EXPECT_EQ(std::string(line), " Drive ~:" + std::string(46, ' '));

  kv::format_path_line("/short/path/", line, sizeof line);
  EXPECT_EQ(std::string(line), " /short/path/" + std::string(42, ' '));
  // 66 characters, too long for the line. The end of the path is what stays: a space, three dots,
  // its last 50 characters and a space make 55.
  const std::string deep = "/" + std::string(60, 'd') + "/end/";
  kv::format_path_line(deep.c_str(), line, sizeof line);
  EXPECT_EQ(std::strlen(line), 55u);
  EXPECT_EQ(std::string(line).substr(0, 4), " ...");
  EXPECT_EQ(std::string(line).substr(49), "/end/ ");
}

TEST_F(BrowserTest, FileDatesComeFromTheModificationTime) {
  // The time is set as local time, so the test holds in any time zone as long as the browser turns
  // it back to local time too.
  kvtest::set_file_time(put("old.mod", {}), 1999, 12, 31, 13, 5);
  ASSERT_EQ(kv::read_file_list(), kv::FileResult::OK);
  char line[128];
  kv::format_file_line(kv::browser_files[0], line, sizeof line);
  EXPECT_EQ(std::string(line).substr(29), "Dec 31,1999    1:05pm     ");
}

TEST_F(BrowserTest, SongInformationOfEachKind) {
  kvtest::ModLayout flt;
  flt.signature = "FLT4";
  flt.name = "flt song";
  flt.song_length = 3;
  flt.sequence = {0, 0, 0};
  kvtest::ModLayout old;
  old.samples = 15;
  old.name = "fifteen";
  old.song_length = 9;
  std::vector<uint8_t> stm(1200, 0);
  std::memcpy(stm.data(), "stm song", 8);
  // Five positions, 0 to 4, closed by the 99 at 1045. The zeros after it would pass for more
  // positions if the count did not stop there.
  for (int i = 0; i < 5; ++i) stm[1040 + i] = static_cast<uint8_t>(i);
  stm[1045] = 99;
  put("a.mod", small_mod("mk song", 4));
  put("b.mod", kvtest::build_mod(flt));
  put("c.nst", kvtest::build_mod(old));
  put("d.stm", stm);
  put("e.mod", {1, 2, 3});  // far too short: what is there is read, the rest counts as zero
  kvtest::ModLayout chn;
  chn.signature = "4CHN";
  chn.name = "chn song";
  chn.song_length = 2;
  chn.sequence = {0, 0};
  put("f.mod", kvtest::build_mod(chn));
  // Must be on before the list is read, since that read fills song_infos. The names run from a to
  // f so that entry i meets expected[i].
  kv::module_settings.song_info = 1;
  ASSERT_EQ(kv::read_file_list(), kv::FileResult::OK);
  ASSERT_EQ(kv::browser.file_count, 6);

  struct Expect {
    const char* name;
    // The time is in seconds, 7.5 for each position with the fraction dropped: 9 positions give
    // 67, shown as 01:07. The sample count follows the signature and not the extension: e.mod has
    // none and counts as a 15-sample song.
    int samples, positions, time;
  };
  const Expect expected[] = {
      {"mk song", 31, 4, 30}, {"flt song", 31, 3, 22}, {"fifteen", 15, 9, 67}, {"stm song", 31, 5, 37},
      {"\x01\x02\x03", 15, 0, 0}, {"chn song", 31, 2, 15},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(kv::song_infos[i].name, expected[i].name);
    EXPECT_EQ(kv::song_infos[i].samples, expected[i].samples);
    EXPECT_EQ(kv::song_infos[i].positions, expected[i].positions);
    EXPECT_EQ(kv::song_infos[i].time, expected[i].time);
  }
  char line[128];
  kv::format_song_info_line(kv::song_infos[2], line, sizeof line);
  EXPECT_EQ(std::string(line), "song:fifteen              ins:15 pat:9   time:01:07");

  // A file that cannot be opened any more shows as not read.
  kv::SongInfo info;
  // info is not set beforehand, so the failed call itself has to write NOT_READ. That keeps it
  // apart from a file that was read and has 0 positions, such as e.mod.
  EXPECT_FALSE(kv::read_song_info((dir / "gone.mod").c_str(), kv::TYPE_MOD, &info));
  EXPECT_EQ(info.samples, kv::NOT_READ);
  EXPECT_EQ(info.positions, kv::NOT_READ);
}

}  // namespace
