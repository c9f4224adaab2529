// The program's start-up with a module on the command line, as a user
// starts it: "korvelin song.mod".
#include "e2e/program_fixture.h"
#include "module/mod_builder.h"
#include "library/library_files.h"
#include "platform/program_state.h"
#include "shell/config.h"
#include "sound/output_settings.h"
#include "sound/tracks_dialogs.h"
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

// A file of another kind is read by the four-track rules however it came
// in, and the user is told so once, in LOAD's "Warning" box, before the
// desktop takes a key; a four-track module shows no box.
// A desktop starts "korvelin %f" without a terminal.
enum class Arrival { COMMAND_LINE, FROM_A_DESKTOP, DROPPED };
struct ForeignCase {
  const char* name;
  Arrival arrival;
  const char* signature;
  const char* warning;  // "" for none
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

const ForeignCase FOREIGN_CASES[] = {
    {"CommandLine", Arrival::COMMAND_LINE, "FLT8", "Not a four-track module (FLT8): it may load wrongly!"},
    {"FromADesktop", Arrival::FROM_A_DESKTOP, "FLT8", "Not a four-track module (FLT8): it may load wrongly!"},
    {"Dropped", Arrival::DROPPED, "FLT8", "Not a four-track module (FLT8): it may load wrongly!"},
    {"CommandLineFourTracks", Arrival::COMMAND_LINE, "M.K.", ""},
};

std::string whole_screen() {
  std::string s;
  for (int r = 0; r < 25; ++r) s += kv::screen_row(r) + "\n";
  return s;
}

class StartWithForeignModule : public kvtest::ProgramTest, public ::testing::WithParamInterface<ForeignCase> {
 protected:
  kvtest::TempDir dir;
  std::filesystem::path file() const { return dir / "eight.mod"; }
  void configure() override {
    kvtest::ModLayout m;
    m.signature = GetParam().signature;
    m.name = "eight tracks";
    kvtest::write_bytes(file(), kvtest::build_mod(m));
    if (GetParam().arrival == Arrival::DROPPED) return;
    kv::startup.no_terminal = GetParam().arrival == Arrival::FROM_A_DESKTOP;
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{file().string()}));
  }
};

TEST_P(StartWithForeignModule, WarnsOnceAsLoadDoes) {
  const ForeignCase& c = GetParam();
  if (c.arrival == Arrival::DROPPED) fe->drop(file().string(), 1);
  if (c.warning[0]) {
    then([&c] {
      EXPECT_NE(kv::screen_row(kv::top_window().y).find("Warning"), std::string::npos) << whole_screen();
      EXPECT_NE(whole_screen().find(c.warning), std::string::npos) << whole_screen();
      EXPECT_STREQ(kv::the_module.song_name, "eight tracks");
    });
    keys({kv::KEY_ENTER});
  }
  then([] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1) << whole_screen();
    EXPECT_EQ(whole_screen().find("four-track"), std::string::npos) << whole_screen();
    EXPECT_STREQ(kv::the_module.song_name, "eight tracks");
    EXPECT_NE(text(0, 3, 80).find("eight tracks"), std::string::npos);
  });
  run();
}

INSTANTIATE_TEST_SUITE_P(Arrivals, StartWithForeignModule, ::testing::ValuesIn(FOREIGN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// One reset of the whole program after a real start-up: the driver and its
// far block are given back and the shell, sound and library records are as
// before the start. A second reset finds nothing left to give back.
using WholeReset = kvtest::ProgramTest;

TEST_F(WholeReset, UndoesTheStartUpAndASecondFindsNothingLeft) {
  ASSERT_NE(kv::player_state.driver, nullptr);
  ASSERT_EQ(kv::track_controls.enabled, kv::editor.track_enabled);
  kv::FILE_MENU.selected = 3;
  kv::config.confirm_delete_sample = 1;
  kv::output_settings.device = kv::DEVICE_ADLIB;
  kv::sound_state.tempo = 33;
  kv::play_module();
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    kv::reset_program_state();
    EXPECT_EQ(kv::player_state.driver, nullptr);
    EXPECT_EQ(kv::player_state.sample_entry_block, nullptr);
    EXPECT_EQ(kv::player_state.module.play_buffer, nullptr);
    EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
    EXPECT_EQ(kv::get_vector(kv::EVENT_INT).fn, nullptr);
    for (int c = 0; c < static_cast<int>(kv::ProgramCommand::COUNT); ++c)
      EXPECT_EQ(kv::program_command(static_cast<kv::ProgramCommand>(c)), nullptr) << "command " << c;
    EXPECT_EQ(kv::FILE_MENU.selected, -1);
    EXPECT_EQ(kv::config.confirm_delete_sample, 0);
    EXPECT_EQ(kv::output_settings.device, kv::DEVICE_PC_SPEAKER);
    EXPECT_EQ(kv::sound_state.tempo, 20);
    EXPECT_NE(kv::track_controls.enabled, kv::editor.track_enabled);
    EXPECT_EQ(kv::track_controls.enabled[0], 1);
    EXPECT_EQ(kv::track_controls.redraw_toggles, nullptr);
    EXPECT_NE(kv::library_links.directory, kv::config.libraries_directory);
    EXPECT_FALSE(kv::startup.keep_stdout);
  }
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
                         ::testing::Values(StartFailure{{"/no/such/dir/song.mod"}, "Can't open module file."}),
                         [](const auto& info) { return kvtest::case_name(info.param.message); });

}  // namespace

namespace kvtest {
namespace {

// A start message (no audio device) is on the help line when the desktop
// first waits, and the status line is back with the first key.
class StartMessage : public ProgramTest {};

TEST_F(StartMessage, StaysUntilTheFirstKey) {
  const std::string status = kv::screen_row(24);
  kv::set_start_message("No audio device: songs play silently.");
  then([] { EXPECT_EQ(kv::screen_row(24).find(" No audio device: songs play silently."), 0u) << kv::screen_row(24); });
  keys({kv::KEY_DOWN});
  then([&] { EXPECT_EQ(kv::screen_row(24), status); });
  run();
  // Once only: the next run of the loop shows the status line.
  kv::editor.quit_requested = 0;
  then([&] { EXPECT_EQ(kv::screen_row(24), status); });
  run();
}

}  // namespace
}  // namespace kvtest
