// The Setup commands in the running program: Alt-O changes the device the
// driver plays through, Setup "Save" writes a file that the next start
// reads back, from whatever folder it starts in.
#include <cstdlib>
#include <filesystem>

#include "editor/patterns_editor.h"
#include "program_fixture.h"
#include "platform/sound/sound.h"
#include "shell/config.h"
#include "shell/setup_dialogs.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"
#include "support/test_support.h"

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

TEST_F(SetupProgramTest, AltOChangesTheDeviceAndSaveKeepsIt) {
  EXPECT_EQ(kv::sound_state.dsp_major, 3) << "the machine's card was found at start";
  EXPECT_EQ(kv::player_state.driver->selected_device, kv::DEVICE_PC_SPEAKER) << "no file: the default device";

  keys({kv::ALT_LETTER_CODES['o' - 'a']});
  for (int i = 0; i < 6; ++i) keys({kv::KEY_DOWN});
  keys({kv::KEY_ENTER, kv::KEY_ESC});
  then([] { EXPECT_EQ(kv::player_state.driver->selected_device, kv::DEVICE_ADLIB); });
  keys({kv::ALT_LETTER_CODES['s' - 'a'], 's'});  // Setup, Save
  run();

  // Saved into the user's settings folder, not the folder started from.
  const fs::path file = fs::path(std::getenv("XDG_CONFIG_HOME")) / "korvelin" / "korvelin.cfg";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir / "korvelin.cfg"));
  const std::vector<uint8_t> bytes = kvtest::read_bytes(file);
  ASSERT_EQ(bytes.size(), 357u);
  EXPECT_EQ(bytes[312 + 25], kv::DEVICE_ADLIB);

  // The next start, from another folder, reads it back.
  kvtest::TempDir other;
  fs::current_path(other.path());
  kv::reset_output_settings();
  kv::reset_config();
  kv::sound_startup();
  EXPECT_EQ(kv::output_settings.device, kv::DEVICE_ADLIB);
  EXPECT_EQ(kv::player_state.driver->selected_device, kv::DEVICE_ADLIB);
  fs::current_path(dir.path());
}

}  // namespace
