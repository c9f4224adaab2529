// The Setup windows on a started toolkit (headless front end): Editor,
// Directories, Confirmations, the Output window, and the failed save.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "editor/patterns_editor.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "module/module_settings.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "platform/interrupts.h"
#include "platform/mouse.h"
#include "platform/sound/sound.h"
#include "platform/video.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "shell/config.h"
#include "shell/setup_dialogs.h"
#include "sound/output_dialog.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"
#include "support/test_support.h"
#include "ui/help_viewer.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;

// Thrown when a window still waits for input after the script has run out. A dialog that fails to
// close thus ends its test with an error instead of waiting for ever.
struct Starved : std::runtime_error {
  Starved() : std::runtime_error("the program waited with an empty script") {}
};
// Installed as the exit hook, so that a fatal exit becomes an exception the test framework reports
// and does not end the whole test program.
void throw_exit(const char*, int) { throw std::runtime_error("fatal_exit"); }

// A test first queues keys and checks as a script, then opens a window with run(), which plays the
// script while the dialog waits for input. The queuing helpers do nothing by themselves, so they
// must be called before run().
class SetupDialogTest : public ::testing::Test {
 protected:
  kv::HeadlessFrontEnd* fe = nullptr;
  kvtest::TempDir dir;

  void SetUp() override { start({}); }

  // Builds the whole machine anew. SetUp calls it with the default hardware, and a test may call
  // it again with other hardware, so it first closes the front end and windows of the run before.
  // A failed ASSERT in here leaves only this function and not the test that called it.
  void start(const kv::SoundHardwareConfig& hw) {
    kv::ui_reset();
    kv::platform_close_front_end();
    kv::reset_vectors();
    kv::bios_reset();
    kv::mouse() = kv::MouseState{};
    auto f = std::make_unique<kv::HeadlessFrontEnd>(kv::Adapter::VGA, true);
    // The platform owns the front end after the move. This plain pointer stays valid until
    // platform_close_front_end, which is why TearDown looks at the script before closing.
    fe = f.get();
    kv::platform_set_front_end(std::move(f));
    kv::video_reset();
    kv::set_exit_hook(throw_exit);
    kv::ui_startup("There's no enough memory to run!");
    fe->on_starved = [] { throw Starved(); };
    kv::reset_setup_dialogs();
    kv::dos_reset();
    kv::sound_hardware_install(hw);
    kv::reset_sound_blaster_detection();
    kv::reset_config();
    kv::reset_patterns_editor();
    kv::reset_module_settings();
    kv::reset_editor_state();
    kv::reset_output_settings();
    kv::reset_help_viewer();
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
    ASSERT_EQ(kv::player_install(), kv::MemoryResult::OK);
    // Writes what it finds straight into the settings, so it must follow their reset, and the
    // hardware must be installed by then.
    kv::detect_sound_blaster(&kv::sound_state.sb_port, &kv::output_settings.irq, &kv::output_settings.dma,
                             &kv::sound_state.dsp_major, &kv::sound_state.dsp_minor);
  }

  void TearDown() override {
    EXPECT_EQ(fe->pending(), 0u) << "script left over";
    kv::player_uninstall();
    kv::player_state_reset();
    kv::module_shutdown();
    kv::reset_sound_blaster_detection();
    kv::reset_config();
    kv::reset_patterns_editor();
    kv::reset_module_settings();
    kv::reset_editor_state();
    kv::reset_output_settings();
    kv::reset_help_viewer();
    std::memset(kv::the_module.configured_module_directory, 0, sizeof kv::the_module.configured_module_directory);
    kv::sound_hardware_install();
    kv::ui_reset();
    kv::dos_reset();
    kv::platform_close_front_end();
    kv::reset_vectors();
  }

  const kv::PlayerDriver& driver() { return *kv::player_state.driver; }

  // The window returns when a key closes it, possibly with checks still queued behind that key.
  // Polling until the script is empty runs those too. A key that no window took counts as a
  // failure and is flushed, so the next run does not get it.
  void run(const std::function<void()>& window) {
    window();
    while (fe->pending()) kv::platform_poll(0);
    EXPECT_FALSE(kv::bios_key_waiting()) << "keys left over";
    kv::bios_flush_keys();
  }
  // An empty step after each key keeps two keys from standing next to each other in the script.
  void keys(std::initializer_list<kv::KeyCode> codes) {
    for (kv::KeyCode k : codes) {
      fe->key_code(k);
      fe->call([] {});
    }
  }
  void repeat(kv::KeyCode k, int n) {
    for (int i = 0; i < n; ++i) keys({k});
  }
  void type(const std::string& s) {
    // Unsigned, so that a character above 127 does not turn into a negative key code.
    for (unsigned char c : s) keys({c});
  }
  // The check runs later, when the script reaches it and the dialog is still open, so anything it
  // captures by reference must live until run() is done.
  void then(std::function<void()> check) { fe->call(std::move(check)); }

  static std::string window_text(int col, int row, int width) {
    // Column and row count from 0 inside the frame; the 1 added to each steps over the border.
    const kv::Window& w = kv::top_window();
    return kv::screen_text(w.x + 1 + col, w.y + 1 + row, width);
  }
  // The interior row that shows text, or -1.
  static int row_showing(const std::string& text) {
    // Row 0 is the first one under the frame's top line. Tests that do not care about the place
    // ask for a result of at least 0.
    const kv::Window& w = kv::top_window();
    for (int r = 0; r < w.rows; ++r)
      if (kv::screen_row(w.y + 1 + r).find(text) != std::string::npos) return r;
    return -1;
  }
};

// ------------------------------------------------------------ Set Editor

TEST_F(SetupDialogTest, EditorDialogCountsAndSwitches) {
  struct Case {
    const char* highlight;
    const char* skip;
    uint8_t highlight_after, skip_after;
  };
  // A highlight step of 0 or a text that is no number ends as 1, while 0 is a valid count of lines
  // to skip.
  for (Case c : {Case{"0", "0", 1, 0}, Case{"x", "5", 1, 5}, Case{"7", "9", 7, 9}}) {
    SCOPED_TRACE(c.highlight);
    kv::reset_editor_state();
    // Set to 1 beforehand, so the 0 found below must come from the switch. The check is queued
    // ahead of Enter and so sees the driver while the dialog is still open.
    kv::player_set_bar_decay(1);
    type("v");  // its hot letter: Volume bars off
    then([this] {
      EXPECT_EQ(kv::editor.volume_bars, 0);
      EXPECT_EQ(driver().bar_decay, 0) << "the driver hears of it at once";
    });
    keys({kv::KEY_TAB});
    type(c.highlight);
    keys({kv::KEY_TAB});
    type(c.skip);
    keys({kv::KEY_ENTER});
    run(kv::set_editor);
    EXPECT_EQ(kv::editor.highlight_step, c.highlight_after);
    EXPECT_EQ(kv::editor.skip_lines, c.skip_after);
    EXPECT_EQ(kv::editor.play_note_on_entry, 1);
    EXPECT_EQ(kv::editor.stereo_edit, 0);
  }
}

// A step of 16 has two digits. Closing the dialog without typing in the entry must not replace the
// stored step with what the entry is able to show.
TEST_F(SetupDialogTest, EditorDialogKeepsCountsItCannotShowUnlessRetyped) {
  kv::editor.highlight_step = 16;  // from a configuration file
  kv::editor.skip_lines = 2;
  keys({kv::KEY_ESC});
  run(kv::set_editor);
  EXPECT_EQ(kv::editor.highlight_step, 16);
  EXPECT_EQ(kv::editor.skip_lines, 2);
}

// ------------------------------------------------------- Set Directories

TEST_F(SetupDialogTest, DirectoriesGetTheirSlashKeepTheirCaseAndAreCreated) {
  const std::string base = dir.path().string();
  const std::string system = base + "/sys/deep";
  const std::string modules = base + "/Mods";
  // Built to be exactly 60 characters, the most a directory setting holds, so no slash can be
  // added. The temporary folder's path must be shorter than 60 characters, or the subtraction
  // would wrap around.
  std::string sixty = base + "/";
  sixty += std::string(60 - sixty.size(), 's');
  ASSERT_EQ(sixty.size(), 60u);

  type(system);
  keys({kv::KEY_TAB});
  type(modules);
  keys({kv::KEY_TAB});
  type(sixty);
  // Ctrl+Y is pressed in the fourth and fifth entries, which must both come out empty, and Enter
  // closes the window.
  keys({kv::KEY_TAB, kv::KEY_CTRL_Y, kv::KEY_TAB, kv::KEY_CTRL_Y, kv::KEY_ENTER});
  run(kv::set_directories);

  EXPECT_EQ(std::string(kv::config.system_directory), system + "/");
  EXPECT_EQ(std::string(kv::config.modules_directory), modules + "/");
  EXPECT_EQ(std::string(kv::config.samples_directory), sixty) << "60 characters get no slash";
  EXPECT_STREQ(kv::config.libraries_directory, "") << "an empty entry stays the start folder, not the root";
  EXPECT_STREQ(kv::config.stm_instruments_directory, "");
  EXPECT_TRUE(fs::is_directory(system));
  EXPECT_TRUE(fs::is_directory(modules));
  EXPECT_EQ(std::string(kv::the_module.configured_module_directory), modules + "/");
  EXPECT_EQ(std::string(kv::ui_help_viewer.path), system + "/korvelin.hlp");
}

TEST_F(SetupDialogTest, MakeDirectoryPathMakesEveryLevelAndPassesOverWhatExists) {
  const std::string base = dir.path().string();
  fs::create_directory(base + "/a");
  kv::make_directory_path((base + "/a/b/c/").c_str());
  EXPECT_TRUE(fs::is_directory(base + "/a/b/c"));
  // The end of the path decides: a folder is made for what stands before a slash. "/a/b/c/" gives
  // all three levels, "/x/y" gives x alone.
  kv::make_directory_path((base + "/x/y").c_str());  // the part after the last slash is a name
  EXPECT_TRUE(fs::is_directory(base + "/x"));
  EXPECT_FALSE(fs::exists(base + "/x/y"));
}

// ----------------------------------------------------- Set Confirmation

TEST_F(SetupDialogTest, ConfirmationSwitchesChangeTheirOwners) {
  // Counting from 0, Space is pressed on rows 4, 5 and 2, and Esc closes the window without
  // undoing it. Overwrite, pattern delete and library sample change from their defaults; the other
  // two checked below keep theirs, 1 and 0.
  repeat(kv::KEY_DOWN, 4);
  keys({kv::KEY_SPACE, kv::KEY_DOWN, kv::KEY_SPACE, kv::KEY_UP, kv::KEY_UP, kv::KEY_UP, kv::KEY_SPACE, kv::KEY_ESC});
  run(kv::set_confirmation);
  EXPECT_EQ(kv::module_settings.confirm_overwrite, 0);
  EXPECT_EQ(kv::patterns_editor_settings.confirm_pattern_delete, 1);
  EXPECT_EQ(kv::module_settings.confirm_saving_changed, 1);
  EXPECT_EQ(kv::config.confirm_delete_library_sample, 0);
  EXPECT_EQ(kv::config.confirm_delete_sample, 0);
}

// ------------------------------------------------------------ Save failure

TEST_F(SetupDialogTest, FailedSaveSaysSoAndKeepsTheOldFile) {
  const fs::path sys = dir / "sys";
  fs::create_directory(sys);
  kvtest::write_bytes(sys / "korvelin.cfg", {1, 2, 3});
  std::snprintf(kv::config.system_directory, sizeof kv::config.system_directory, "%s/", sys.c_str());
  // The image has 357 bytes, so the write breaks off after some of it has gone out. The three
  // bytes of the old file must survive that.
  kv::dos_set_write_limit(100);  // the disk fills during the save
  then([] {
    EXPECT_EQ(row_showing("I can not write config file in system directory."), 1);
    EXPECT_NE(kv::screen_row(kv::top_window().y).find("Error"), std::string::npos);
  });
  keys({kv::KEY_ENTER});
  // Starts as true, so the false found below must come from the save.
  bool saved = true;
  run([&] { saved = kv::save_config(); });
  kv::dos_set_write_limit(-1);
  EXPECT_FALSE(saved);
  EXPECT_EQ(kvtest::read_bytes(sys / "korvelin.cfg"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(driver().timer_suspended) << "resumed after the message";
}

// A quit while the message is up ends the save without leaving the player
// suspended or the message open.
TEST_F(SetupDialogTest, AQuitDuringTheFailureMessageLeavesNothingHalfDone) {
  const fs::path sys = dir / "sys";
  fs::create_directory(sys);
  std::snprintf(kv::config.system_directory, sizeof kv::config.system_directory, "%s/", sys.c_str());
  kv::dos_set_write_limit(0);
  // With the timer taken, the save has something to suspend and the quit something to resume. The
  // driver must end with the timer taken and not suspended.
  kv::player_start(0);  // the timer taken, as while the program runs
  then([] {
    EXPECT_EQ(row_showing("I can not write config file in system directory."), 1);
    EXPECT_TRUE(kv::player_state.driver->timer_suspended);
    // Notes the quit from inside the message's wait for a key. While the guard below is in scope,
    // the save leaves by throwing QuitUnwind, and the unwinding has to close the message and
    // resume the player.
    kv::platform_note_quit(SIGTERM);
  });
  {
    kv::QuitUnwindArmed armed;
    EXPECT_THROW(kv::save_config(), kv::QuitUnwind);
  }
  kv::dos_set_write_limit(-1);
  kv::platform_clear_quit();
  EXPECT_TRUE(driver().timer_taken);
  EXPECT_FALSE(driver().timer_suspended);
  // One window is what remains, so the message is gone from the stack.
  EXPECT_EQ(kv::ui_windows.window_depth, 1);
  kv::player_stop();
}

// The user's settings folder cannot be made or written: the message, and
// nothing else changes (no file, no folder, the settings in memory).
TEST_F(SetupDialogTest, UnwritableSettingsFolderSaysSoAndChangesNothing) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& home);
    bool root_writes_anyway;
  };
  // The first two cases put a file where a folder is needed, so the folder cannot be made. In the
  // third it exists but does not let its owner write, a limit that does not hold for root; hence
  // the skip below.
  const Case cases[] = {
      {"the settings home is a file", [](const fs::path& home) { kvtest::write_bytes(home, {1}); }, false},
      {"the folder's name is a file",
       [](const fs::path& home) {
         fs::create_directories(home);
         kvtest::write_bytes(home / "korvelin", {1});
       },
       false},
      {"the folder is read-only",
       [](const fs::path& home) {
         fs::create_directories(home / "korvelin");
         fs::permissions(home / "korvelin", fs::perms::owner_read | fs::perms::owner_exec);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root_writes_anyway && geteuid() == 0) continue;  // root writes into it all the same
    const fs::path home = dir / c.name;
    c.prepare(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const std::string folder = home.string() + "/korvelin/";
    std::snprintf(kv::config.system_directory, sizeof kv::config.system_directory, "%s", folder.c_str());
    kv::sound_state.tempo = 33;
    // Images from before and after the failed save are compared, which covers all stored settings
    // at once.
    std::vector<uint8_t> before(kv::CONFIG_FILE_BYTES), after(kv::CONFIG_FILE_BYTES);
    kv::config_to_bytes(before.data());
    then([] { EXPECT_EQ(row_showing("I can not write config file in system directory."), 1); });
    keys({kv::KEY_ENTER});
    bool saved = true;
    run([&] { saved = kv::save_config(); });
    EXPECT_FALSE(saved);
    kv::config_to_bytes(after.data());
    EXPECT_EQ(after, before);
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::path(folder) / "korvelin.cfg", ec));
    EXPECT_FALSE(driver().timer_suspended);
    // Gives the owner full rights again, so that the read-only folder does not hinder removing the
    // temporary one. Where the settings home is a file this path does not exist, and the error
    // code takes the failure without an exception.
    fs::permissions(home / "korvelin", fs::perms::owner_all, ec);
  }
}

// ------------------------------------------------------------ Output

TEST_F(SetupDialogTest, PortTextsAreLptNamesOrNumbers) {
  struct Case {
    const char* text;
    uint16_t port;
  };
  // A name counts only if the BIOS lists that port: two are listed, so LPT3 and LPT5 give 0. A
  // number is decimal unless it ends in h: "220h" is 0x220 or 544, "220" is 220.
  for (Case c : {Case{"LPT2", 0x278}, Case{"lpt2", 0x278}, Case{"LPT1", 0x378}, Case{"LPT3", 0}, Case{"LPT5", 0},
                 Case{"220h", 0x220}, Case{"220", 220}, Case{"ffffh", 0xFFFF}, Case{"abc", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kv::port_from_text(c.text), c.port);
  }
}

TEST_F(SetupDialogTest, OutputDeviceChoiceReachesTheDriver) {
  then([] {
    EXPECT_GE(row_showing("* Sound Blaster Pro"), 0);
    EXPECT_GE(row_showing("* Stereo D/A on 2 ports"), 0);
    EXPECT_GE(row_showing("output: PC Speaker"), 0);
  });
  repeat(kv::KEY_DOWN, 5);
  // Moving to a device shows which values it uses; the device itself is checked after Enter.
  then([] { EXPECT_GE(row_showing("used values: sbport, IRQn, DMAn"), 0); });
  keys({kv::KEY_ENTER});
  then([this] {
    EXPECT_EQ(kv::output_settings.device, kv::DEVICE_SB_PRO);
    EXPECT_EQ(driver().selected_device, kv::DEVICE_SB_PRO);
    EXPECT_EQ(driver().sbpro.port, 0x220);
    EXPECT_EQ(driver().sbpro.irq, 5);
    EXPECT_EQ(driver().sbpro.dma, 1);
    EXPECT_FALSE(driver().timer_suspended);
    EXPECT_GE(row_showing("output: Sound Blaster Pro"), 0);
  });
  // Quality: a radio button chosen goes to the driver at once.
  repeat(kv::KEY_TAB, 8);
  keys({kv::KEY_DOWN, kv::KEY_SPACE});
  // Queued before Esc, so the driver must have the new quality while the window is still open.
  then([this] { EXPECT_EQ(driver().selected_quality, kv::QUALITY_1BIT); });
  keys({kv::KEY_ESC});
  run(kv::output_dialog);
  EXPECT_EQ(kv::output_settings.quality, kv::QUALITY_1BIT);
  EXPECT_EQ(driver().selected_device, kv::DEVICE_SB_PRO);
}

TEST_F(SetupDialogTest, OutputAbsentDevicesAreMarkedAndRefused) {
  start({.sound_blaster = false});
  // Must follow start(), whose bios_reset lists two ports again.
  kv::set_bios_word(kv::BDA_LPT_PORTS + 2, 0);  // one parallel port listed
  then([] {
    EXPECT_GE(row_showing("  Sound Blaster Pro"), 0);
    EXPECT_GE(row_showing("  Stereo D/A on 2 ports"), 0);
    EXPECT_GE(row_showing("* D/A mono"), 0);
  });
  repeat(kv::KEY_DOWN, 5);
  // The script has no extra key between the two tries, so a refusal must leave the list ready for
  // the next key.
  keys({kv::KEY_ENTER, kv::KEY_UP, kv::KEY_ENTER, kv::KEY_ESC});  // SB Pro refused, stereo on 2 ports refused
  run(kv::output_dialog);
  EXPECT_EQ(kv::output_settings.device, kv::DEVICE_PC_SPEAKER);
  EXPECT_EQ(driver().selected_device, kv::DEVICE_PC_SPEAKER);
}

// Walks through the entries with Tab, and each takes its text when it is left. What cannot be used
// is refused or limited: IRQ 4 gives way to the detected 5, 3000 is raised to 5000, and 99999
// stops at 65535, the most 16 bits hold.
TEST_F(SetupDialogTest, OutputFieldsTakeTheirValuesWhenLeft) {
  const uint16_t rate_before = driver().mixing_rate;
  keys({kv::KEY_TAB});
  type("LPT2");
  keys({kv::KEY_TAB});
  type("220");
  keys({kv::KEY_TAB});
  type("det");
  keys({kv::KEY_TAB});
  type("4");
  keys({kv::KEY_TAB});
  then([] {
    EXPECT_EQ(kv::output_settings.irq, 5);
    EXPECT_EQ(window_text(54, 6, 1), "5") << "the refused IRQ shows the old one again";
  });
  type("0");
  keys({kv::KEY_TAB});
  type("3000");
  keys({kv::KEY_TAB});
  type("99999");
  keys({kv::KEY_TAB});
  then([this, rate_before] {
    EXPECT_EQ(driver().mixing_rate, rate_before) << "a new speed waits for the window to close";
  });
  keys({kv::KEY_ESC});
  run(kv::output_dialog);

  const kv::OutputSettings& s = kv::output_settings;
  EXPECT_EQ(s.port1, 0x278);
  EXPECT_EQ(s.port2, 220);
  // "det" is stored as port 0, which stands for the detected card.
  EXPECT_EQ(kv::sound_state.sb_port, 0);
  EXPECT_EQ(s.irq, 5);
  EXPECT_EQ(s.dma, 0) << "DMA 0 is taken";
  EXPECT_EQ(s.mixing_speed, 5000);
  EXPECT_EQ(s.dos_shell_mixing_speed, 65535);
  EXPECT_EQ(driver().mixing_rate, 5000);

  // Next time: DET shows as 0h, a port the BIOS lists by its name.
  then([] {
    // The second port was typed as decimal 220 and is shown in hex, 13 * 16 + 12, so dch. It gets
    // no name because the BIOS does not list it.
    EXPECT_EQ(window_text(41, 6, 2), "0h");
    EXPECT_EQ(window_text(41, 4, 4), "LPT2");
    EXPECT_EQ(window_text(55, 4, 3), "dch");
  });
  keys({kv::KEY_ESC});
  run(kv::output_dialog);
}

}  // namespace
