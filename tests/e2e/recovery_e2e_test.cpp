// An emergency copy named on the command line or dropped on the window
// opens as the module it holds, as unsaved work; Save takes the file it was
// made of back only where nothing newer is lost.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "e2e/program_fixture.h"
#include "module/mod_builder.h"
#include "module/mod_file.h"
#include "module/module_dialogs.h"
#include "platform/frontend.h"
#include "support/test_support.h"
#include "ui/keyboard.h"
#include "ui/window.h"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

enum class Original { OLDER, NEWER, MISSING };
// How the user's data folder is named, and how a copy in it is opened: it
// is the same folder all the same.
enum class DataFolder { PLAIN, DOUBLE_SLASH, LINKED, OPENED_THROUGH_LINK };

struct RecoveryCase {
  const char* name;
  std::string copy;  // in the song's folder; "data/" = in the user's data folder
  Original original;
  bool save_takes_the_name;
  const char* help_line;
  std::string song = "song.mod";  // the file the copy's name points at
  // What the SAVE window's field starts with when F2 asks ("" for "noname"):
  // a Scream Tracker song keeps its name but is never written over its file.
  const char* asked_name = "noname";
  bool name_kept = false;  // the song keeps its file's name all the same
  // The signature of the file it was made of: one that is no four-track
  // module is a file F2 would not write back as it was.
  const char* original_signature = "M.K.";
  DataFolder data_folder = DataFolder::PLAIN;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

// A name cut to fit may point at another song: F2 asks.
const std::string CUT = std::string(246, 'y') + ".mod";

const RecoveryCase RECOVERY_CASES[] = {
    {"older original", "song.mod.save", Original::OLDER, true, "Recovered work: F2 saves it as song.mod."},
    {"numbered copy", "song.mod.save.2", Original::OLDER, true, "Recovered work: F2 saves it as song.mod."},
    {"no original", "song.mod.save", Original::MISSING, true, "Recovered work: F2 saves it as song.mod."},
    {"newer original", "song.mod.save", Original::NEWER, false,
     "Recovered work: song.mod is newer, so F2 asks for a name."},
    // There only because the song's folder could not be written.
    {"copy in the data folder", "data/song.mod.save", Original::MISSING, false, "Recovered work: F2 asks for a name."},
    {"data folder named with a double slash", "data/song.mod.save", Original::MISSING, false,
     "Recovered work: F2 asks for a name.", "song.mod", "noname", false, "M.K.", DataFolder::DOUBLE_SLASH},
    {"data folder through a link", "data/song.mod.save", Original::MISSING, false,
     "Recovered work: F2 asks for a name.", "song.mod", "noname", false, "M.K.", DataFolder::LINKED},
    {"copy opened through a link", "data/song.mod.save", Original::MISSING, false,
     "Recovered work: F2 asks for a name.", "song.mod", "noname", false, "M.K.", DataFolder::OPENED_THROUGH_LINK},
    {"copy of a new song", "noname.mod.save", Original::MISSING, false, "Recovered work: F2 asks for a name."},
    {"copy with a cut name", CUT + ".save", Original::OLDER, false, "Recovered work: F2 asks for a name.", CUT},
    {"copy of a Scream Tracker song", "jimmy.stm.save", Original::OLDER, false,
     "Recovered work: F2 asks for a name (jimmy.mod).", "jimmy.stm", "jimmy", true},
    {"copy of a long Scream Tracker name", "longsongname.STS.save", Original::MISSING, false,
     "Recovered work: F2 asks for a name (longsong.mod).", "longsongname.STS", "longsong", true},
    {"newer Scream Tracker song", "jimmy.stm.save", Original::NEWER, false,
     "Recovered work: jimmy.stm is newer, so F2 asks for a name.", "jimmy.stm"},
    {"copy of an eight-track song", "eight.mod.save", Original::OLDER, false,
     "Recovered work: F2 asks for a name (eight.mod).", "eight.mod", "eight", true, "FLT8"},
    {"copy of a packed song", "packed.mod.save", Original::OLDER, false,
     "Recovered work: F2 asks for a name (packed.mod).", "packed.mod", "packed", true, "PP20"},
};

// The copy is named on the command line, or dropped on the window.
enum class Opened { COMMAND_LINE, DROPPED };
void PrintTo(Opened o, std::ostream* os) { *os << (o == Opened::DROPPED ? "dropped" : "command line"); }

class Recovery : public ProgramTest, public ::testing::WithParamInterface<std::tuple<RecoveryCase, Opened>> {
 protected:
  TempDir dir;
  std::vector<uint8_t> old_song;
  fs::path song, copy;
  const RecoveryCase& the_case() const { return std::get<0>(GetParam()); }
  bool dropped() const { return std::get<1>(GetParam()) == Opened::DROPPED; }

  void configure() override {
    const RecoveryCase& c = the_case();
    const std::string& name = c.copy;
    if (name.rfind("data/", 0) == 0) {
      const fs::path data = dir / "data";
      fs::create_directories(data / "korvelin");
      copy = data / "korvelin" / name.substr(5);
      switch (c.data_folder) {
        case DataFolder::PLAIN:
          setenv("XDG_DATA_HOME", data.c_str(), 1);
          break;
        case DataFolder::DOUBLE_SLASH:
          setenv("XDG_DATA_HOME", (dir.path().string() + "//data").c_str(), 1);
          break;
        case DataFolder::LINKED:
          fs::create_directory_symlink(data, dir / "linked");
          setenv("XDG_DATA_HOME", (dir / "linked").c_str(), 1);
          break;
        case DataFolder::OPENED_THROUGH_LINK:
          setenv("XDG_DATA_HOME", data.c_str(), 1);
          fs::create_directory_symlink(data / "korvelin", dir / "linked");
          copy = dir / "linked" / name.substr(5);
          break;
      }
    } else {
      copy = dir / name;
    }
    song = copy.parent_path() / c.song;
    fs::copy_file(demo_song(), copy);
    if (c.original != Original::MISSING) {
      if (c.original_signature == std::string("PP20")) {  // a packer's mark comes first
        old_song = {'P', 'P', '2', '0'};
        const std::vector<uint8_t> packed = noise(2000, 7);
        old_song.insert(old_song.end(), packed.begin(), packed.end());
      } else {
        ModLayout layout;
        layout.name = "old song";
        layout.signature = c.original_signature;
        old_song = build_mod(layout);
      }
      write_bytes(song, old_song);
      const auto copy_time = fs::last_write_time(copy);
      fs::last_write_time(song, copy_time + std::chrono::seconds(c.original == Original::NEWER ? 60 : -60));
    }
    if (!dropped()) {
      ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{copy.string()}));
    }
  }
};

TEST_P(Recovery, OpensAsUnsavedWorkAndSaveLosesNothingNewer) {
  const RecoveryCase& c = the_case();
  // The change marker: the work is in no song file yet (the fixture marks
  // the start-up's song saved for its own Alt-X).
  if (dropped()) {
    fe->drop(copy.string(), 1);
  } else {
    EXPECT_EQ(text(33, 1, 1), "*");
  }
  const auto copy_bytes = read_bytes(copy);
  then([&] {
    if (dropped()) {
      EXPECT_EQ(text(33, 1, 1), "*");
      EXPECT_EQ(kv::the_module.work_saved, 0);
    }
    EXPECT_STREQ(kv::the_module.module_file_name,
                 c.save_takes_the_name || c.name_kept ? c.song.c_str() : "noname.mod");
    EXPECT_NE(kv::screen_row(24).find(c.help_line), std::string::npos) << kv::screen_row(24);
  });
  keys({kv::KEY_F2});
  if (!c.save_takes_the_name) {
    then([&] {
      EXPECT_NE(kv::screen_row(kv::top_window().y).find("SAVE"), std::string::npos);
      EXPECT_STREQ(kv::typed_file_name, c.asked_name);
    });
    keys({kv::KEY_ESC});
  }
  run();
  EXPECT_EQ(read_bytes(copy), copy_bytes) << "the copy itself stays";
  if (c.save_takes_the_name) {
    EXPECT_EQ(read_bytes(song), copy_bytes) << "F2 wrote the recovered song as its file";
    EXPECT_EQ(kv::the_module.work_saved, 1);
  } else if (c.original == Original::MISSING) {
    EXPECT_FALSE(fs::exists(song));
  } else {
    EXPECT_EQ(read_bytes(song), old_song) << "the song file was overwritten";
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, Recovery,
                         ::testing::Combine(::testing::ValuesIn(RECOVERY_CASES),
                                            ::testing::Values(Opened::COMMAND_LINE, Opened::DROPPED)),
                         [](const auto& info) {
                           return case_name(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Opened::DROPPED ? "_dropped" : "");
                         });

// The song file written by something else while the recovered copy is open
// (after F2's promise was made): F2 asks as for a new song, its name preset,
// and the overwrite question guards the newer file.
enum class Change { APPENDED, TOUCHED, APPEARED };
void PrintTo(Change c, std::ostream* os) {
  *os << (c == Change::APPENDED ? "appended" : c == Change::TOUCHED ? "touched" : "appeared");
}

class RecoveredFileWrittenSince : public ProgramTest, public ::testing::WithParamInterface<Change> {
 protected:
  TempDir dir;
  // A four-track module of its own: a file of another kind makes F2 ask
  // anyway, which would hide what this checks.
  const std::vector<uint8_t> old_song = [] {
    ModLayout layout;
    layout.name = "old song";
    return build_mod(layout);
  }();
  void configure() override {
    fs::copy_file(demo_song(), dir / "song.mod.save");
    if (GetParam() != Change::APPEARED) {
      write_bytes(dir / "song.mod", old_song);
      fs::last_write_time(dir / "song.mod", fs::last_write_time(dir / "song.mod.save") - std::chrono::seconds(60));
    }
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{(dir / "song.mod.save").string()}));
  }
  // What the other program leaves in the song file.
  std::vector<uint8_t> write_it() const {
    const fs::path song = dir / "song.mod";
    switch (GetParam()) {
      case Change::APPENDED:
        write_bytes(song, [this] {
          std::vector<uint8_t> longer = old_song;
          longer.push_back('x');
          return longer;
        }());
        break;
      case Change::TOUCHED:  // same bytes, written later
        fs::last_write_time(song, fs::last_write_time(song) + std::chrono::seconds(30));
        break;
      case Change::APPEARED:
        write_bytes(song, {'x'});
        break;
    }
    return read_bytes(song);
  }
};

TEST_P(RecoveredFileWrittenSince, SaveAsksAndTheFileStays) {
  std::vector<uint8_t> written;
  then([&] {
    EXPECT_NE(kv::screen_row(24).find("Recovered work: F2 saves it as song.mod."), std::string::npos);
    written = write_it();
  });
  keys({kv::KEY_F2});
  then([] {
    EXPECT_NE(kv::screen_row(kv::top_window().y).find("SAVE"), std::string::npos);
    EXPECT_STREQ(kv::typed_file_name, "song");
  });
  keys({kv::KEY_ESC});
  run();
  EXPECT_EQ(read_bytes(dir / "song.mod"), written) << "the newer song file was overwritten";
}

INSTANTIATE_TEST_SUITE_P(Changes, RecoveredFileWrittenSince,
                         ::testing::Values(Change::APPENDED, Change::TOUCHED, Change::APPEARED),
                         [](const auto& info) {
                           return std::string(info.param == Change::APPENDED  ? "Appended"
                                              : info.param == Change::TOUCHED ? "Touched"
                                                                              : "Appeared");
                         });

// Once F2 has written the recovered song, the file is the user's own save:
// the next F2 writes it straight again, as for any song.
class RecoveredFileSavedOnce : public ProgramTest {
 protected:
  TempDir dir;
  void configure() override {
    fs::copy_file(demo_song(), dir / "song.mod.save");
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{(dir / "song.mod.save").string()}));
  }
};

TEST_F(RecoveredFileSavedOnce, NextSaveWritesStraightAgain) {
  keys({kv::KEY_F2});
  then([&] {
    EXPECT_EQ(kv::the_module.work_saved, 1);
    // Another program's write now: the song is no longer a recovered one.
    write_bytes(dir / "song.mod", {'x'});
  });
  keys({kv::KEY_F2});
  then([] { EXPECT_EQ(kv::screen_row(kv::top_window().y).find("SAVE"), std::string::npos); });
  run();
  EXPECT_EQ(read_bytes(dir / "song.mod"), read_bytes(dir / "song.mod.save"));
}

// The recovered song's own copy, should it be needed again, is the next
// number of the file it was made of, not a copy of the copy.
class RecoveryEndsAgain : public ProgramTest, public ::testing::WithParamInterface<Opened> {
 protected:
  TempDir dir;
  void configure() override {
    fs::copy_file(demo_song(), dir / "song.mod.save");
    write_bytes(dir / "song.mod", {'n', 'e', 'w'});  // newer: the name is not taken
    fs::last_write_time(dir / "song.mod", fs::last_write_time(dir / "song.mod.save") + std::chrono::seconds(60));
    if (GetParam() == Opened::COMMAND_LINE) {
      ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{(dir / "song.mod.save").string()}));
    }
  }
};

TEST_P(RecoveryEndsAgain, WritesTheNextNumberBesideIt) {
  if (GetParam() == Opened::DROPPED) fe->drop((dir / "song.mod.save").string(), 1);
  keys({'q'});
  at_wait = [](int) { kv::platform_note_quit(SIGHUP); };
  kv::main_loop();
  const kv::ProgramEnd end = kv::end_program();
  const fs::path again = dir / "song.mod.save.1";
  ASSERT_TRUE(fs::exists(again)) << end.note;
  EXPECT_NE(end.note.find("open it with: korvelin " + again.string()), std::string::npos) << end.note;
  EXPECT_EQ(read_bytes(dir / "song.mod"), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

INSTANTIATE_TEST_SUITE_P(Copies, RecoveryEndsAgain, ::testing::Values(Opened::COMMAND_LINE, Opened::DROPPED),
                         [](const auto& info) {
                           return std::string(info.param == Opened::DROPPED ? "Dropped" : "CommandLine");
                         });

// A copy named on the command line in another case (DOS finds it) is the
// file on disk: the work is that song's, and its next copy is named as the
// files beside it are.
class RecoveryNamedInAnotherCase : public ProgramTest {
 protected:
  TempDir dir;
  void configure() override {
    fs::create_directories(dir / "Songs");
    fs::copy_file(demo_song(), dir / "Songs" / "song.mod.save");
    fs::last_write_time(dir / "Songs" / "song.mod.save", fs::file_time_type::clock::now() - std::chrono::seconds(60));
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{(dir / "SONGS" / "SONG.MOD.SAVE").string()}));
  }
};

TEST_F(RecoveryNamedInAnotherCase, IsTheFileOnDiskAndItsNextCopyIsNamedAsItIs) {
  then([] {
    EXPECT_STREQ(kv::the_module.module_file_name, "song.mod");
    EXPECT_NE(kv::screen_row(24).find("Recovered work: F2 saves it as song.mod."), std::string::npos)
        << kv::screen_row(24);
  });
  keys({'q'});
  at_wait = [](int) { kv::platform_note_quit(SIGHUP); };
  kv::main_loop();
  const kv::ProgramEnd end = kv::end_program();
  const fs::path again = dir / "Songs" / "song.mod.save.1";
  ASSERT_TRUE(fs::exists(again)) << end.note;
  EXPECT_EQ(end.note, "korvelin: unsaved work written to " + again.string() + "; open it with: korvelin " +
                          again.string());
  EXPECT_FALSE(fs::exists(dir / "SONGS"));
}

}  // namespace
}  // namespace kvtest
