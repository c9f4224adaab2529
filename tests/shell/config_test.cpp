// The configuration file: its 357-byte layout, the round trip through the
// file, the defaults kept for a missing, foreign or short file, refused
// values, and what the load hands to the driver and the card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/patterns_editor.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "module/module_settings.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/sound/sound.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/setup_dialogs.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"
#include "support/test_support.h"
#include "ui/help_viewer.h"

namespace {

namespace fs = std::filesystem;
using Image = std::vector<uint8_t>;

// The settings in the file belong to several owners (config, patterns editor, module, editor,
// output), so each is put back here. One left out would carry its value from one test or case into
// the next image and make a comparison fail, or pass for the wrong reason.
void reset_all_settings() {
  kv::reset_config();
  kv::reset_patterns_editor();
  kv::reset_module_settings();
  kv::reset_editor_state();
  kv::reset_output_settings();
  kv::reset_help_viewer();
  // The speed for the DOS shell is also kept in command_settings, which load_config fills, and the
  // two module directories follow the configured one. They are cleared by hand so that a later
  // check sees what the load put there and not an earlier value.
  kv::command_settings = kv::CommandSettings{};
  std::memset(kv::the_module.configured_module_directory, 0, sizeof kv::the_module.configured_module_directory);
  std::memset(kv::the_module.module_directory, 0, sizeof kv::the_module.module_directory);
}

// Gathers the settings in memory into the bytes a save would write. config_to_bytes gets a bare
// pointer and no length, so the buffer must have its full CONFIG_FILE_BYTES before the call.
// Comparing two such images compares all stored settings at once.
Image current_image() {
  Image out(kv::CONFIG_FILE_BYTES);
  kv::config_to_bytes(out.data());
  return out;
}

// Every setting away from its default.
void set_everything() {
  // A directory takes 61 bytes in the file, the closing zero included, so a text here may have at
  // most 60 characters.
  std::strcpy(kv::config.system_directory, "/opt/korvelin/");
  std::strcpy(kv::config.modules_directory, "/music/mods/");
  std::strcpy(kv::config.samples_directory, "/music/Samples/");
  std::strcpy(kv::config.libraries_directory, "/music/libs/");
  std::strcpy(kv::config.stm_instruments_directory, "/music/stm/");
  kv::module_settings.song_info = 1;
  kv::module_settings.sort_by = 1;
  kv::module_settings.mix_songs = 0;
  kv::module_settings.module_filters[1] = 0;
  kv::module_settings.module_filters[4] = 0;
  kv::config.sample_filters[0] = 0;
  kv::config.sample_filters[5] = 0;
  kv::config.confirm_delete_sample = 1;
  kv::config.confirm_delete_library = 0;
  kv::config.confirm_delete_library_sample = 0;
  kv::module_settings.confirm_saving_changed = 0;
  kv::module_settings.confirm_overwrite = 0;
  kv::patterns_editor_settings.confirm_pattern_delete = 1;
  kv::editor.skip_lines = 3;
  kv::editor.highlight_step = 8;
  kv::editor.stereo_edit = 1;
  kv::editor.play_note_on_entry = 0;
  kv::patterns_editor_settings.update_sequence = 0;
  // A load takes a stored device only when the machine has it. This one needs two parallel ports,
  // which the BIOS data lists after bios_reset, so the round trip keeps it.
  kv::output_settings.device = kv::DEVICE_STEREO_DA_2PORTS;
  kv::sound_state.tempo = 33;
  kv::output_settings.master_left = 14;
  kv::output_settings.master_right = 9;
  kv::output_settings.voice_left = 7;
  kv::output_settings.voice_right = 2;
  kv::output_settings.filter = 1;
  kv::output_settings.quality = kv::QUALITY_2BITS;
  kv::output_settings.surround = kv::SURROUND_2;
  kv::editor.volume_bars = 0;
  // The low and high byte differ in each of these words, so a swapped byte order would show in the
  // layout test: 0x278 is stored as 78 02.
  kv::output_settings.port1 = 0x278;
  kv::output_settings.port2 = 0x3BC;
  kv::sound_state.sb_port = 0x240;
  kv::output_settings.mixing_speed = 22050;
  kv::output_settings.dos_shell_mixing_speed = 8000;
}

// The settings a start changes when no file sets them: the system directory
// becomes the user's settings folder, the libraries directory the default
// libraries folder.
Image as_started(Image image) {
  // Both variables must be set, since a std::string cannot be made from a null pointer. The copies
  // bring no closing zero: they rely on both directory fields being empty in the image passed in,
  // so that the zeros after the text end it.
  const std::string user = std::string(std::getenv("XDG_CONFIG_HOME")) + "/korvelin/";
  const std::string libraries = std::string(std::getenv("XDG_DATA_HOME")) + "/korvelin/libraries/";
  std::memcpy(image.data() + kv::config_directory_at(0), user.c_str(), user.size());
  std::memcpy(image.data() + kv::config_directory_at(3), libraries.c_str(), libraries.size());
  return image;
}

// Each test runs in a temporary folder of its own, made the current directory because the load
// looks there first. Hardware, interrupt vectors and settings are reset both before and after,
// since they are globals shared by all tests.
class ConfigTest : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
  fs::path saved_cwd;

  void SetUp() override {
    saved_cwd = fs::current_path();
    fs::current_path(dir.path());
    kv::reset_vectors();
    kv::bios_reset();
    kv::sound_hardware_install();
    kv::reset_sound_blaster_detection();
    reset_all_settings();
    kv::ui_help_viewer.search_fallbacks = false;
  }
  // The player is uninstalled while the vectors are still in place, and they are reset only after
  // that. The former current directory comes back first, before the fixture and its temporary
  // folder are destroyed.
  void TearDown() override {
    fs::current_path(saved_cwd);
    kv::player_uninstall();
    kv::player_state_reset();
    kv::reset_sound_blaster_detection();
    reset_all_settings();
    kv::sound_hardware_install();
    kv::reset_vectors();
    kv::dos_reset();
  }

  void put_file(const Image& bytes) { kvtest::write_bytes(dir / kv::CONFIG_FILE_NAME, bytes); }
  // Has a side effect: the settings in memory are the defaults afterwards. A test that needs an
  // image of other settings must take it before this call, as the short file test does.
  Image defaults_image() {
    reset_all_settings();
    return current_image();
  }
};

// The offsets are written out as numbers on purpose, so a change of the layout cannot pass unseen.
// The signature has 7 bytes and five directories of 61 follow, 7 + 5 * 61 = 312. Then come 35
// single bytes up to 346 and five words from 347 to 356.
TEST_F(ConfigTest, LayoutOfTheFile) {
  set_everything();
  const Image img = current_image();
  ASSERT_EQ(img.size(), 357u);
  EXPECT_EQ(std::string(img.begin(), img.begin() + 7), "CNF1.0:");
  struct Text {
    size_t at;
    const char* text;
  };
  for (Text t : {Text{7, "/opt/korvelin/"}, Text{68, "/music/mods/"}, Text{129, "/music/Samples/"},
                 Text{190, "/music/libs/"}, Text{251, "/music/stm/"}}) {
    SCOPED_TRACE(t.at);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.data() + t.at)), t.text);
  }
  // A few setting bytes from each owner, and the words, little-endian.
  struct Byte {
    size_t at;
    uint8_t value;
  };
  // Single bytes first, each the value set_everything gave: 312 + 26 holds the tempo 33. The words
  // follow with the low byte first: 22050 is 0x5622, so 353 holds 0x22 and 354 holds 0x56; 8000 is
  // 0x1F40, so 355 holds 0x40 and 356 holds 0x1F.
  for (Byte b : {Byte{312 + 0, 1}, Byte{312 + 1, 1}, Byte{312 + 2, 0}, Byte{312 + 4, 0}, Byte{312 + 7, 0},
                 Byte{312 + 8, 0}, Byte{312 + 13, 0}, Byte{312 + 14, 1}, Byte{312 + 17, 0}, Byte{312 + 19, 1},
                 Byte{312 + 20, 3}, Byte{312 + 21, 8}, Byte{312 + 22, 1}, Byte{312 + 23, 0}, Byte{312 + 24, 0},
                 Byte{312 + 25, 4}, Byte{312 + 26, 33}, Byte{312 + 27, 14}, Byte{312 + 28, 9}, Byte{312 + 29, 7},
                 Byte{312 + 30, 2}, Byte{312 + 31, 1}, Byte{312 + 32, 2}, Byte{312 + 33, 2}, Byte{312 + 34, 0},
                 Byte{347, 0x78}, Byte{348, 0x02}, Byte{349, 0xBC}, Byte{350, 0x03}, Byte{351, 0x40},
                 Byte{352, 0x02}, Byte{353, 0x22}, Byte{354, 0x56}, Byte{355, 0x40}, Byte{356, 0x1F}}) {
    SCOPED_TRACE(b.at);
    EXPECT_EQ(img[b.at], b.value);
  }
}

TEST_F(ConfigTest, SaveAndLoadReproduceEverySetting) {
  set_everything();
  const fs::path sys = dir / "sys";
  fs::create_directory(sys);
  // The directory from set_everything is replaced by one that exists, because the save writes into
  // the system directory. The image is taken after this, so the new path is part of what the load
  // must bring back.
  std::snprintf(kv::config.system_directory, sizeof kv::config.system_directory, "%s/", sys.c_str());
  const Image saved = current_image();
  ASSERT_TRUE(kv::save_config());
  EXPECT_EQ(kvtest::read_bytes(sys / "korvelin.cfg"), saved);

  // Without this reset the comparison below would hold even if the load did nothing.
  reset_all_settings();
  fs::current_path(sys);  // read from the current directory
  kv::load_config();
  EXPECT_EQ(current_image(), saved);
  // Beyond the image, the load hands values on: the modules directory becomes both the configured
  // and the current module directory, the help file is looked for in the system directory, and the
  // shell's mixing speed reaches the command settings.
  EXPECT_STREQ(kv::the_module.configured_module_directory, "/music/mods/");
  EXPECT_STREQ(kv::the_module.module_directory, "/music/mods/");
  EXPECT_STREQ(kv::the_module.module_file_name, "noname.mod");
  EXPECT_EQ(kv::ui_help_viewer.path, sys.string() + "/korvelin.hlp");
  EXPECT_EQ(kv::command_settings.dos_shell_mixing_speed, 8000);
}

TEST_F(ConfigTest, MissingForeignOrBareFilesLeaveTheDefaults) {
  const Image defaults = defaults_image();
  // As long as a real file and filled with 5, so nothing but the signature can make the load
  // refuse it. Were its bytes taken, the image would differ from the defaults in many places.
  Image foreign(357, 0x05);
  std::memcpy(foreign.data(), "CNF1.1:", 7);
  struct Case {
    const char* name;
    bool file;
    Image bytes;
  };
  // The signature alone is accepted but holds no whole field, while six of its seven bytes are no
  // signature. Both ways must end in the same settings as no file at all.
  const Case cases[] = {
      {"no file", false, {}},
      {"empty file", true, {}},
      {"signature only", true, Image{'C', 'N', 'F', '1', '.', '0', ':'}},
      {"six bytes of the signature", true, Image{'C', 'N', 'F', '1', '.', '0'}},
      {"another signature", true, foreign},
  };
  // Even without a usable file the load fills in the system and libraries directories, so the
  // plain defaults would not match.
  const Image expected = as_started(defaults);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / kv::CONFIG_FILE_NAME);
    if (c.file) put_file(c.bytes);
    reset_all_settings();
    kv::load_config();
    EXPECT_EQ(current_image(), expected);
  }
}

// An empty libraries directory is the user's data folder's "libraries",
// named but not made; one the file sets holds, and libraries that an empty
// setting kept in the current directory before stay found there.
TEST_F(ConfigTest, LibrariesDefaultToTheDataFolderWhileASetOneHolds) {
  // Copied into a string because the setenv calls below replace the variable, after which the
  // pointer from getenv need not hold the old text. The last lines need that text to put the
  // variable back.
  const std::string data = std::getenv("XDG_DATA_HOME");
  const std::string default_folder = data + "/korvelin/libraries/";
  Image set_one = defaults_image();
  // Twelve characters without a closing zero; the rest of the field is zero in the defaults image
  // and ends the text.
  std::memcpy(set_one.data() + kv::config_directory_at(3), "/music/libs/", 12);
  struct Case {
    const char* name;
    bool file_sets_one;
    bool libraries_here;
    std::string xdg_data;
    std::string expected;
    std::string in_use;  // the folder the libraries are kept in; "" the current directory
  };
  // The 40 letters and the 20 of "/korvelin/libraries/" make 60 already, so with the temporary
  // folder in front the path is too long for the field, whatever that folder is called. The
  // setting then stays empty, yet config_directory_in_use still gives the full path.
  const std::string long_data = (dir / std::string(40, 'd')).string();
  const Case cases[] = {
      {"no setting", false, false, data, default_folder, default_folder},
      {"a folder set", true, false, data, "/music/libs/", "/music/libs/"},
      {"libraries in the current directory", false, true, data, "", ""},
      {"a folder set, libraries here", true, true, data, "/music/libs/", "/music/libs/"},
      {"a default too long for the field", false, false, long_data, "", long_data + "/korvelin/libraries/"},
      {"too long, libraries here", false, true, long_data, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("XDG_DATA_HOME", c.xdg_data.c_str(), 1);
    fs::remove(dir / kv::CONFIG_FILE_NAME);
    // Both files go before each case, or one written for an earlier case would decide this one:
    // kvllib.00 in the current directory is what keeps an empty setting empty.
    fs::remove(dir / "kvllib.00");
    if (c.file_sets_one) put_file(set_one);
    if (c.libraries_here) kvtest::write_bytes(dir / "kvllib.00", {'L', 'I', 'B', '1', '.', '0', ':'});
    reset_all_settings();
    kv::load_config();
    EXPECT_EQ(std::string(kv::config.libraries_directory), c.expected);
    EXPECT_EQ(std::string(kv::config_directory_in_use(kv::config.libraries_directory)), c.in_use);
    EXPECT_EQ(std::string(kv::config_places.default_libraries_directory), c.xdg_data + "/korvelin/libraries/");
  }
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  EXPECT_FALSE(fs::exists(data + "/korvelin")) << "made before a library needed it";
}

// A short file: every field it holds whole is taken, a field it cuts and
// everything after it keep their values.
TEST_F(ConfigTest, ShortFileTakesOnlyWholeFields) {
  set_everything();
  const Image full = current_image();
  const Image defaults = defaults_image();
  struct Case {
    size_t length;
    size_t whole_until;  // bytes taken from the file; the rest as defaults
  };
  // Length 100 cuts the second directory, which starts at 68, so only the first counts; 129 ends
  // right after it. The settings up to 346 are single bytes, so 320 cuts none. 350 holds one byte
  // of the word at 349, and 356 one byte of the word at 355, and neither half is taken.
  for (Case c : {Case{100, 68}, Case{129, 129}, Case{320, 320}, Case{350, 349}, Case{356, 355}}) {
    SCOPED_TRACE(c.length);
    put_file(Image(full.begin(), full.begin() + static_cast<long>(c.length)));
    reset_all_settings();
    kv::load_config();
    // The order matters: the start-up directories go in first and the file's whole fields over
    // them. A system directory in the file replaces the user's folder, and from length 251 on the
    // libraries directory is the file's as well.
    Image expected = as_started(defaults);
    std::copy(full.begin(), full.begin() + static_cast<long>(c.whole_until), expected.begin());
    // The device is only taken when present: stereo D/A on 2 ports is.
    EXPECT_EQ(current_image(), expected);
  }
}

TEST_F(ConfigTest, ValuesNoSettingHasAreNotTaken) {
  Image img = defaults_image();
  // Fills all 61 bytes of the first directory, 7 to 67. The load must end the text itself, so 60
  // letters remain and the last byte gives way to the zero.
  std::memset(img.data() + 7, 'a', 61);   // no terminating zero in the field
  img[312 + 21] = 0;                      // highlight every row
  // Each value the first one past what the setting holds.
  img[312 + 20] = 10;                     // skip more than a digit
  img[312 + 25] = 7;                      // no such device (0 .. 6)
  img[312 + 26] = 0;                      // no tempo
  img[312 + 27] = 16;                     // master volume beyond 15
  img[312 + 32] = 3;                      // no such quality (0 .. 2)
  img[312 + 33] = 3;                      // no such surround (0 .. 2)
  img[312 + 14] = 0x80;                   // a switch is on or off
  // 0x1387 is 4999, one below the lowest speed of 5000. Both speeds are raised to that limit and
  // not put back to their defaults.
  img[353] = 0x87, img[354] = 0x13;       // 4999 Hz
  img[355] = 0, img[356] = 0;             // 0 Hz
  // Values out of range do not make the image invalid: the call still succeeds and each field is
  // settled by itself.
  ASSERT_TRUE(kv::config_from_bytes(img.data(), img.size()));
  EXPECT_EQ(std::string(kv::config.system_directory), std::string(60, 'a'));
  EXPECT_EQ(kv::editor.highlight_step, 1);
  EXPECT_EQ(kv::editor.skip_lines, 1);
  EXPECT_EQ(kv::output_settings.device, kv::DEVICE_PC_SPEAKER);
  EXPECT_EQ(kv::output_settings.master_left, 15);
  EXPECT_EQ(kv::output_settings.quality, kv::QUALITY_NORMAL);
  EXPECT_EQ(kv::output_settings.surround, kv::SURROUND_1);
  EXPECT_EQ(kv::sound_state.tempo, 20);
  EXPECT_EQ(kv::config.confirm_delete_sample, 1);
  EXPECT_EQ(kv::output_settings.mixing_speed, 5000);
  EXPECT_EQ(kv::output_settings.dos_shell_mixing_speed, 5000);
}

TEST_F(ConfigTest, EmptySystemDirectorySavesIntoTheCurrentDirectory) {
  ASSERT_TRUE(kv::save_config());
  EXPECT_EQ(fs::file_size(dir / "korvelin.cfg"), 357u);
}

// The start-up: detection, then the file; the stored device, speed, tempo
// and mixer values reach the driver and the card.
TEST_F(ConfigTest, StartupHandsTheStoredSoundSettingsOn) {
  struct Case {
    const char* name;
    bool card;
    uint8_t stored_device, device_after;
  };
  for (Case c : {Case{"SB Pro present", true, kv::DEVICE_SB_PRO, kv::DEVICE_SB_PRO},
                 Case{"SB Pro absent", false, kv::DEVICE_SB_PRO, kv::DEVICE_PC_SPEAKER},
                 Case{"Sound Blaster absent", false, kv::DEVICE_SOUND_BLASTER, kv::DEVICE_PC_SPEAKER},
                 Case{"D/A on two ports with one listed", true, kv::DEVICE_STEREO_DA_2PORTS, kv::DEVICE_PC_SPEAKER}}) {
    SCOPED_TRACE(c.name);
    kv::player_uninstall();
    kv::reset_vectors();
    kv::bios_reset();
    // Clears the second entry of the BIOS list of parallel ports, so one port is left. It must
    // come after bios_reset, which sets the list up again.
    if (c.stored_device == kv::DEVICE_STEREO_DA_2PORTS) kv::set_bios_word(kv::BDA_LPT_PORTS + 2, 0);
    kv::sound_hardware_install({.sound_blaster = c.card});
    kv::reset_sound_blaster_detection();
    ASSERT_EQ(kv::player_install(), kv::MemoryResult::OK);

    reset_all_settings();
    set_everything();
    kv::output_settings.device = c.stored_device;
    kv::output_settings.filter = 0;
    kv::sound_state.sb_port = 0;  // "DET": the detected card
    put_file(current_image());
    // The settings just written to the file are wiped, so what the checks find afterwards came
    // through the file or the detection.
    reset_all_settings();

    kv::sound_startup();
    const kv::PlayerDriver& d = *kv::player_state.driver;
    EXPECT_EQ(kv::output_settings.device, c.device_after);
    EXPECT_EQ(d.selected_device, c.device_after);
    EXPECT_EQ(d.mixing_rate, 22050);
    // The rate is the tempo times 5 / 2 in whole numbers: 33 * 5 = 165, and half of that is 82.
    EXPECT_EQ(d.ticks_per_second, 33 * 5 / 2);
    if (c.card) {
      EXPECT_EQ(kv::sound_state.dsp_major, 3);
      EXPECT_EQ(kv::output_settings.irq, 5);
      // The mixer is read by writing a register number to base + 4 and reading base + 5. The left
      // volume is in the high half: master 14 and 9 give 0xE9, voice 7 and 2 give 0x72. This holds
      // for the last case too, where the card is present but the PC speaker is the device.
      kv::port_out(0x224, 0x22);
      EXPECT_EQ(kv::port_in(0x225), 0xE9) << "stored master volume";
      kv::port_out(0x224, 0x04);
      EXPECT_EQ(kv::port_in(0x225), 0x72) << "stored voice volume";
    } else {
      EXPECT_EQ(kv::sound_state.dsp_major, 0);
      EXPECT_EQ(kv::output_settings.irq, 7) << "the default stays without a card";
    }
    if (c.device_after == kv::DEVICE_SB_PRO) {
      EXPECT_EQ(d.sbpro.port, 0x220);
    }
  }
}

// The three places of the file, tried in order, and where Save writes:
// the next start from any other folder finds what was saved, unless the
// file read names a system directory of its own.
TEST_F(ConfigTest, PlacesAreTriedInOrderAndSaveWritesWhereTheNextStartReads) {
  const fs::path user = fs::path(std::getenv("XDG_CONFIG_HOME")) / "korvelin";
  const fs::path here = dir / "here", shipped = dir / "share", own = dir / "own", elsewhere = dir / "elsewhere";
  enum Place : uint8_t { NONE, HERE, USER, SHIPPED };
  // Each file gets its own tempo, which tells later which one was read. The call resets all
  // settings and leaves its own behind, so load_config must not run after it without another
  // reset.
  auto image = [&](uint8_t tempo, bool names_own) {
    reset_all_settings();
    kv::sound_state.tempo = tempo;
    if (names_own) std::snprintf(kv::config.system_directory, sizeof kv::config.system_directory, "%s/", own.c_str());
    return current_image();
  };
  Image damaged = image(41, false);
  // Spoils the signature. The load must stop at this file and keep the built-in tempo 20, not go
  // on to the user's file with 42.
  damaged[3] = 'X';
  struct Case {
    const char* name;
    bool here_file, user_file, shipped_file;
    bool here_damaged, names_own;  // the file read names own/ as its system directory
    Place read;
    uint8_t tempo;          // 41 here, 42 user, 43 shipped, 20 built in
    fs::path writes;        // the folder Save writes into
    uint8_t next_tempo;     // a start from another folder afterwards
  };
  // When the file read names own/, the save goes there and the user's file keeps 42, which the
  // next start then finds. In the other cases the save writes the user's file, so the next start
  // finds 50.
  const Case cases[] = {
      {"no file anywhere", false, false, false, false, false, NONE, 20, user, 50},
      {"only the shipped file", false, false, true, false, false, SHIPPED, 43, user, 50},
      {"user and shipped", false, true, true, false, false, USER, 42, user, 50},
      {"all three", true, true, true, false, false, HERE, 41, user, 50},
      {"a damaged one here is the one read", true, true, false, true, false, HERE, 20, user, 50},
      {"the file here names its own system directory", true, true, false, false, true, HERE, 41, own, 42},
      {"the user's file names another one", false, true, true, false, true, USER, 42, own, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case ended in elsewhere, which is about to be removed, so the test steps out of
    // it first.
    fs::current_path(dir.path());
    for (const fs::path& p : {here, shipped, own, elsewhere, user}) fs::remove_all(p);
    // The user's folder is left out here, so in the cases without a user file the save has to make
    // it.
    for (const fs::path& p : {here, shipped, own, elsewhere}) fs::create_directories(p);
    if (c.here_file) kvtest::write_bytes(here / kv::CONFIG_FILE_NAME, c.here_damaged ? damaged : image(41, c.names_own));
    if (c.user_file) {
      fs::create_directories(user);
      kvtest::write_bytes(user / kv::CONFIG_FILE_NAME, image(42, c.names_own));
    }
    if (c.shipped_file) kvtest::write_bytes(shipped / kv::SHIPPED_CONFIG_FILE_NAME, image(43, false));

    fs::current_path(here);
    reset_all_settings();
    std::snprintf(kv::config_places.shipped_directory, sizeof kv::config_places.shipped_directory, "%s/",
                  shipped.c_str());
    kv::load_config();
    // Indexed by Place, so the entries must stay in the order of that enum; the empty path stands
    // for no file read.
    const fs::path read_from[] = {"", here / kv::CONFIG_FILE_NAME, user / kv::CONFIG_FILE_NAME,
                                  shipped / kv::SHIPPED_CONFIG_FILE_NAME};
    EXPECT_EQ(fs::path(kv::config_places.loaded_from), read_from[c.read]);
    EXPECT_EQ(kv::sound_state.tempo, c.tempo);

    // No file prepared above holds 50, so finding it later proves that the saved file was read.
    kv::sound_state.tempo = 50;
    const Image saved = current_image();
    ASSERT_TRUE(kv::save_config());
    ASSERT_TRUE(fs::exists(c.writes / kv::CONFIG_FILE_NAME));
    EXPECT_EQ(kvtest::read_bytes(c.writes / kv::CONFIG_FILE_NAME), saved);
    if (c.writes != here && c.here_file) {
      EXPECT_NE(kvtest::read_bytes(here / kv::CONFIG_FILE_NAME), saved) << "the file here is left as it was";
    }

    fs::current_path(elsewhere);
    reset_all_settings();
    kv::load_config();
    EXPECT_EQ(kv::sound_state.tempo, c.next_tempo);
  }
}

// The settings the program ships: made at build time by the writer above,
// the built-in defaults but for the Sound Blaster Pro at 220h.
TEST_F(ConfigTest, ShippedFileIsTheWritersImageOfTheDefaultsWithTheSoundBlasterPro) {
  const Image file = kvtest::read_bytes(fs::path(KORVELIN_BINARY_DIR) / kv::SHIPPED_CONFIG_FILE_NAME);
  const Image defaults = defaults_image();
  // Changes the defaults that defaults_image has just put in memory, so it must come after that
  // call.
  kv::shipped_config_settings();
  EXPECT_EQ(file, current_image());
  // An assertion and not an expectation, because the loop below indexes both images up to the
  // length of the file.
  ASSERT_EQ(file.size(), defaults.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < file.size(); ++i)
    if (file[i] != defaults[i]) differ.push_back(i);
  // The device byte at 337 and both bytes of the card's port differ, and nothing else: 0x220 is
  // stored as 20 02.
  EXPECT_EQ(differ, (std::vector<size_t>{312 + 25, 351, 352}));
  EXPECT_EQ(file[312 + 25], kv::DEVICE_SB_PRO);
  EXPECT_EQ(file[351] | (file[352] << 8), 0x220);
}

// A first start with nothing but the shipped file sounds through the
// machine's Sound Blaster Pro; a machine without one falls back as for
// any file.
TEST_F(ConfigTest, FirstStartWithTheShippedFilePlaysThroughTheSoundBlasterPro) {
  for (bool card : {true, false}) {
    SCOPED_TRACE(card ? "card" : "no card");
    kv::player_uninstall();
    kv::reset_vectors();
    kv::bios_reset();
    kv::sound_hardware_install({.sound_blaster = card});
    kv::reset_sound_blaster_detection();
    ASSERT_EQ(kv::player_install(), kv::MemoryResult::OK);
    reset_all_settings();
    std::snprintf(kv::config_places.shipped_directory, sizeof kv::config_places.shipped_directory, "%s",
                  KORVELIN_BINARY_DIR);

    kv::sound_startup();
    // Compared as paths and not as texts, so a doubled slash between folder and name makes no
    // difference.
    EXPECT_EQ(fs::path(kv::config_places.loaded_from), fs::path(KORVELIN_BINARY_DIR) / kv::SHIPPED_CONFIG_FILE_NAME);
    const kv::PlayerDriver& d = *kv::player_state.driver;
    const uint8_t device = card ? kv::DEVICE_SB_PRO : kv::DEVICE_PC_SPEAKER;
    EXPECT_EQ(kv::output_settings.device, device);
    EXPECT_EQ(d.selected_device, device);
    if (card) {
      EXPECT_EQ(d.sbpro.port, 0x220);
      EXPECT_EQ(kv::output_settings.irq, 5);
      EXPECT_EQ(kv::output_settings.dma, 1);
    }
  }
}

}  // namespace
