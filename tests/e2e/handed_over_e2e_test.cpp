// A file a desktop hands over ("korvelin %f" with no terminal on standard
// input and output): what the command line would refuse with the usage
// text, or end on with a message, nobody would see; the program starts and
// says so in its window instead. Scream Tracker files load as LOAD loads
// them. At a terminal the command line stays as it is.
#include <cstring>

#include "e2e/program_fixture.h"
#include "module/mod_builder.h"
#include "module/module_dialogs.h"
#include "module/stm_file.h"
#include "support/test_support.h"

namespace {

// One pattern of empty cells, no instruments.
std::vector<uint8_t> stm_song(const char* name) {
  std::vector<uint8_t> out(kv::STM_HEADER_BYTES, 0);
  std::memcpy(out.data(), name, std::strlen(name));
  std::memcpy(out.data() + 20, "!Scream!\x1a\x02\x02\x15", 12);
  out[32] = 0x60;
  out[33] = 1;
  out[34] = 64;
  std::memset(out.data() + 1040, 99, 128);
  out[1040] = 0;
  out.insert(out.end(), 256, 0xFB);
  return out;
}

std::string whole_screen() {
  std::string s;
  for (int r = 0; r < 25; ++r) s += kv::screen_row(r) + "\n";
  return s;
}

class HandedOver : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;
  std::string handed;
  void configure() override {
    kvtest::write_bytes(dir / "notes.txt", {'h', 'i', '\n'});
    kvtest::write_bytes(dir / "Tune.stm", stm_song("handed tune"));
    kv::startup.no_terminal = true;
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{(dir / handed).string()}));
  }
};

struct NotHandedOver : HandedOver, ::testing::WithParamInterface<const char*> {
  void SetUp() override {
    handed = GetParam();
    HandedOver::SetUp();
  }
};

// Text, or a module that is not there: the desktop comes up empty with the
// LOAD window's "Error" box naming the file, and goes on after it.
TEST_P(NotHandedOver, ShowsAnErrorNamingTheFileAndGoesOn) {
  then([] {
    const std::string screen = whole_screen();
    EXPECT_NE(screen.find("Error"), std::string::npos) << screen;
    EXPECT_NE(screen.find(std::string("Can't open file ") + GetParam() + " !"), std::string::npos) << screen;
    EXPECT_NE(screen.find("track 1"), std::string::npos) << screen;  // on the desktop
  });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_EQ(whole_screen().find("Can't open file"), std::string::npos);
    EXPECT_STREQ(kv::the_module.song_name, "noname");
    EXPECT_STREQ(kv::the_module.module_file_name, "noname.mod");
  });
  run();
  EXPECT_EQ(kv::editor.quit_requested, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, NotHandedOver, ::testing::Values("notes.txt", "gone.mod", "gone.stm"));

// A Scream Tracker module loads as LOAD loads it: converted, under its own
// name, nothing left unsaved.
class HandedOverStm : public HandedOver {
 protected:
  void SetUp() override {
    handed = "Tune.stm";
    HandedOver::SetUp();
  }
};

TEST_F(HandedOverStm, LoadsAsLoadWould) {
  then([] {
    EXPECT_STREQ(kv::the_module.song_name, "handed tune");
    EXPECT_STREQ(kv::the_module.module_file_name, "Tune.stm");
    EXPECT_EQ(kv::the_module.work_saved, 1);
    const std::string screen = whole_screen();
    EXPECT_NE(screen.find("handed tune"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Error"), std::string::npos) << screen;
  });
  run();
}

// Save after an edit asks for a MOD file's name, the field preset with the
// song's: straight over the Scream Tracker file it would destroy that file
// (and LOAD would then read the MOD as a Scream Tracker module).
TEST_F(HandedOverStm, SaveAsksForANameInsteadOfWritingOverTheFile) {
  const std::vector<uint8_t> before = kvtest::read_bytes(dir / "Tune.stm");
  keys({'q', kv::KEY_F2});
  then([] {
    EXPECT_NE(kv::screen_row(kv::top_window().y).find("SAVE"), std::string::npos);
    EXPECT_STREQ(kv::typed_file_name, "Tune");
  });
  keys({kv::KEY_ESC});
  then([this, &before] {
    EXPECT_EQ(kvtest::read_bytes(dir / "Tune.stm"), before);
    EXPECT_EQ(kv::the_module.work_saved, 0);
    kv::the_module.work_saved = 1;  // Alt-X without the question
  });
  run();
  EXPECT_EQ(kvtest::read_bytes(dir / "Tune.stm"), before);
}

// At a terminal the same arguments are the command line's: the usage text
// for a name without ".mod", no hand-over for a module.
TEST(CommandLineAtATerminal, RefusesWhatADesktopMayHandOver) {
  kvtest::fresh_program();
  EXPECT_FALSE(kv::parse_command_line({"notes.txt"}));
  EXPECT_FALSE(kv::parse_command_line({"tune.stm"}));
  kvtest::fresh_program();
  kv::startup.no_terminal = true;
  ASSERT_TRUE(kv::parse_command_line({"tune.stm", "-nomouse"}));
  EXPECT_TRUE(kv::startup.handed_over);
  EXPECT_TRUE(kv::startup.opt_no_mouse);
  ASSERT_TRUE(kv::parse_command_line({"tune.stm", "song.mod"}));
  EXPECT_FALSE(kv::startup.handed_over);  // the last module named is the one
  kvtest::fresh_program();
}

}  // namespace
