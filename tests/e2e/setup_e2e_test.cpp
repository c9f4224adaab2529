// The Setup commands in the running program: Alt-O changes the device the
// driver plays through, Setup "Save" writes a file that the next start
// reads back, from whatever folder it starts in.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "editor/patterns_editor.h"
#include "program_fixture.h"
#include "platform/sound/sound.h"
#include "shell/config.h"
#include "shell/setup_dialogs.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"
#include "support/test_support.h"
#include "ui/help_viewer.h"

namespace {

namespace fs = std::filesystem;

class SetupProgramTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;
  fs::path saved_cwd;

  void SetUp() override {
    saved_cwd = fs::current_path();
    fs::current_path(dir.path());
    kv::sound_hardware_install();  // the machine's card, ports and AdLib
    kvtest::ProgramTest::SetUp();
    kv::install_setup_commands();
    kv::sound_startup();
  }
  void TearDown() override {
    kvtest::ProgramTest::TearDown();
    fs::current_path(saved_cwd);
    kv::reset_sound_blaster_detection();
    kv::reset_output_settings();
    kv::reset_config();
    kv::reset_patterns_editor();
  }
};

// Where the settings live: the user's settings folder, also when its path
// is longer than the file's 60-character system directory field (the field
// is then saved empty and stands for that folder, also after the
// directories dialog), never the folder the program was started from.
struct SettingsCase {
  const char* what;
  bool long_folder;
  bool directories_ok;  // Setup > Directories and OK before the save
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.what; }

class SettingsFolderTest : public SetupProgramTest, public ::testing::WithParamInterface<SettingsCase> {
 protected:
  kvtest::TempDir home;
  fs::path folder;  // where the settings belong

  void SetUp() override {
    fs::path config_home = home.path();
    if (GetParam().long_folder) config_home = config_home / std::string(50, 'c') / std::string(50, 'e');
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    folder = config_home / "korvelin";
    SetupProgramTest::SetUp();
  }
};

TEST_P(SettingsFolderTest, AltOChangesTheDeviceAndSaveKeepsIt) {
  const SettingsCase& c = GetParam();
  ASSERT_EQ(folder.string().size() + 1 > kv::DIRECTORY_MAX_CHARS, c.long_folder);
  const std::string help = (folder / "korvelin.hlp").string();
  EXPECT_EQ(kv::sound_state.dsp_major, 3) << "the machine's card was found at start";
  EXPECT_EQ(kv::player_state.driver->selected_device, kv::DEVICE_PC_SPEAKER) << "no file: the default device";
  EXPECT_EQ(std::string(kv::ui_help_viewer.path), help);

  keys({kv::ALT_LETTER_CODES['o' - 'a']});
  for (int i = 0; i < 6; ++i) keys({kv::KEY_DOWN});
  keys({kv::KEY_ENTER, kv::KEY_ESC});
  then([] { EXPECT_EQ(kv::player_state.driver->selected_device, kv::DEVICE_ADLIB); });
  if (c.directories_ok) {
    keys({kv::ALT_LETTER_CODES['s' - 'a'], 'd'});
    then([] { EXPECT_NE(kv::screen_row(kv::top_window().y).find("Set Directories"), std::string::npos); });
    keys({kv::KEY_ENTER});
    then([&] {
      EXPECT_EQ(std::string(kv::ui_help_viewer.path), help);
      if (std::strcmp(kv::config.system_directory, "/") == 0) {
        ADD_FAILURE() << "the system directory became the root";
        kv::config.system_directory[0] = 0;  // no save into the root
      }
    });
  }
  keys({kv::ALT_LETTER_CODES['s' - 'a'], 's'});  // Setup, Save
  run();

  // Saved into the user's settings folder, not the folder started from.
  const fs::path file = folder / "korvelin.cfg";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir / "korvelin.cfg"));
  const std::vector<uint8_t> bytes = kvtest::read_bytes(file);
  ASSERT_EQ(bytes.size(), 357u);
  EXPECT_EQ(bytes[312 + 25], kv::DEVICE_ADLIB);
  const char* field = reinterpret_cast<const char*>(bytes.data() + kv::config_directory_at(0));
  EXPECT_EQ(std::string(field), c.long_folder ? std::string() : folder.string() + "/")
      << "the system directory field, empty for a folder it cannot hold";

  // The next start, from another folder, reads it back.
  kvtest::TempDir other;
  fs::current_path(other.path());
  kv::reset_output_settings();
  kv::reset_config();
  kv::sound_startup();
  EXPECT_EQ(fs::path(kv::config_places.loaded_from), file);
  EXPECT_EQ(kv::output_settings.device, kv::DEVICE_ADLIB);
  EXPECT_EQ(kv::player_state.driver->selected_device, kv::DEVICE_ADLIB);
  EXPECT_EQ(std::string(kv::ui_help_viewer.path), help);
  EXPECT_TRUE(fs::is_empty(other.path())) << "nothing written where it started";
  fs::current_path(dir.path());
  EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing written where it started";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsFolderTest,
    ::testing::Values(SettingsCase{"ShortFolder", false, false}, SettingsCase{"ShortFolderThroughDirectories", false, true},
                      SettingsCase{"LongFolder", true, false}, SettingsCase{"LongFolderThroughDirectories", true, true}),
    [](const ::testing::TestParamInfo<SettingsCase>& i) { return std::string(i.param.what); });

// Setup > Directories opened and left without typing, by Esc or by OK,
// then Setup > Save: the empty modules, samples and Scream Tracker entries
// stay empty (they stand for the folder the program starts in; "/" would
// send LOAD and SAVE to the root), and LOAD lists the start folder, now and
// after the next start.
class EmptyDirectoriesTest : public SetupProgramTest, public ::testing::WithParamInterface<kv::KeyCode> {
 protected:
  kvtest::TempDir home;
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    SetupProgramTest::SetUp();
  }
  static bool shown(const std::string& name) {
    for (int row = 0; row < kv::TEXT_ROWS; ++row) {
      std::string line = kv::screen_row(row);
      for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (line.find(name) != std::string::npos) return true;
    }
    return false;
  }
  void check_load_lists_the_start_folder() {
    const std::string start = dir.path().string() + "/";
    keys({kv::KEY_F3});
    then([start] {
      EXPECT_NE(kv::screen_row(kv::top_window().y).find("LOAD"), std::string::npos);
      EXPECT_EQ(std::string(kv::the_module.module_directory), start);
      EXPECT_TRUE(shown("song.mod")) << "the start folder's song is listed";
    });
    keys({kv::KEY_ESC});
  }
};

TEST_P(EmptyDirectoriesTest, StayTheStartFolderThroughSave) {
  std::filesystem::copy_file(kvtest::demo_song(), dir / "song.mod");
  for (char* d : {kv::config.modules_directory, kv::config.samples_directory, kv::config.stm_instruments_directory})
    ASSERT_STREQ(d, "") << "as shipped";
  keys({kv::ALT_LETTER_CODES['s' - 'a'], 'd'});
  then([] { EXPECT_NE(kv::screen_row(kv::top_window().y).find("Set Directories"), std::string::npos); });
  keys({GetParam()});
  then([] {
    EXPECT_STREQ(kv::config.modules_directory, "");
    EXPECT_STREQ(kv::config.samples_directory, "");
    EXPECT_STREQ(kv::config.stm_instruments_directory, "");
  });
  keys({kv::ALT_LETTER_CODES['s' - 'a'], 's'});  // Setup, Save
  check_load_lists_the_start_folder();
  run();

  const std::vector<uint8_t> bytes = kvtest::read_bytes(home / "korvelin" / "korvelin.cfg");
  ASSERT_EQ(bytes.size(), 357u);
  for (size_t field : {1u, 2u, 4u})  // modules, samples, Scream Tracker
    EXPECT_EQ(bytes[kv::config_directory_at(field)], 0) << "directory field " << field << " saved empty";

  // The next start, in the same folder.
  kv::reset_config();
  kv::sound_startup();
  EXPECT_EQ(fs::path(kv::config_places.loaded_from), home / "korvelin" / "korvelin.cfg");
  EXPECT_STREQ(kv::config.modules_directory, "");
  kv::editor.quit_requested = 0;
  kv::draw_desktop();
  check_load_lists_the_start_folder();
  run();
}

INSTANTIATE_TEST_SUITE_P(Closed, EmptyDirectoriesTest, ::testing::Values(kv::KEY_ESC, kv::KEY_ENTER),
                         [](const ::testing::TestParamInfo<kv::KeyCode>& i) {
                           return std::string(i.param == kv::KEY_ESC ? "WithEsc" : "WithOk");
                         });

}  // namespace
