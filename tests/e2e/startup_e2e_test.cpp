// The program's start-up with a module on the command line, as a user
// starts it: "korvelin song.mod".
#include "e2e/program_fixture.h"
#include "module/mod_builder.h"
#include "support/test_support.h"

namespace {

class StartWithModule : public kvtest::ProgramTest {
 protected:
  void configure() override {
    ASSERT_TRUE(kv::parse_command_line(
        std::vector<std::string>{kvtest::demo_song().string(), "/nomouse"}));
  }
};

TEST_F(StartWithModule, ShowsTheSongAndHasNoFileNameYet) {
  EXPECT_NE(text(0, 3, 80).find("korvelin demo"), std::string::npos);
  EXPECT_STREQ(kv::the_module.module_file_name, "noname.mod");
  EXPECT_EQ(kv::the_module.pattern_count, 4);
  EXPECT_TRUE(kv::ui_mouse.no_mouse);
  EXPECT_NE(text(0, 24, 80).find("F5 Play"), std::string::npos);
}

// Every menu entry, hot key and status-line region of the program reaches a
// command once the program has started.
TEST_F(StartWithModule, EveryProgramCommandIsWired) {
  for (int c = 0; c < static_cast<int>(kv::ProgramCommand::COUNT); ++c)
    EXPECT_NE(kv::program_command(static_cast<kv::ProgramCommand>(c)), nullptr) << "command " << c;
}

// DOS found a file whatever the case it was typed in.
class StartWithNameInAnotherCase : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;
  void configure() override {
    std::filesystem::create_directory(dir / "Songs");
    kvtest::ModLayout m;
    m.name = "blue damage";
    kvtest::write_bytes(dir / "Songs" / "blue_damage.mod", kvtest::build_mod(m));
    ASSERT_TRUE(kv::parse_command_line(
        std::vector<std::string>{(dir / "SONGS" / "BLUE_DAMAGE.MOD").string(), "/nomouse"}));
  }
};

TEST_F(StartWithNameInAnotherCase, LoadsTheFile) {
  EXPECT_STREQ(kv::the_module.song_name, "blue damage");
  EXPECT_NE(text(0, 3, 80).find("blue damage"), std::string::npos);
}

struct StartFailure {
  std::vector<std::string> args;
  std::string message;
};

class StartFails : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFails, EndsWithItsMessageAndExitCodeZero) {
  kv::ui_reset();
  kv::bios_reset();
  kv::reset_vectors();
  kv::platform_set_front_end(std::make_unique<kv::HeadlessFrontEnd>(kv::Adapter::VGA, true));
  kv::video_reset();
  kv::set_exit_hook(kvtest::throw_exit);
  kv::startup = {};
  kv::startup.keep_stdout = true;
  ASSERT_TRUE(kv::parse_command_line(GetParam().args));
  try {
    kv::start_program();
    ADD_FAILURE() << "start-up went on";
  } catch (const kvtest::FatalExit& e) {
    EXPECT_EQ(e.what(), GetParam().message);
    EXPECT_EQ(e.code, 0);
  }
  kv::player_uninstall();
  kv::player_state_reset();
  kv::module_shutdown();
  kv::ui_reset();
  kv::platform_close_front_end();
  kv::reset_vectors();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFails,
                         ::testing::Values(StartFailure{{"/no/such/dir/song.mod"}, "Can't open module file."}));

}  // namespace
