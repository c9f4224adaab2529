// Fuzz entries that need the program around a reader: the help viewer on a
// help file, and the whole program started on a configuration file, which
// then plays and shows the dialogs that display what the file set.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/patterns_editor.h"
#include "fuzz_support.h"
#include "module/module.h"
#include "module/module_settings.h"
#include "module/stm_file.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "platform/interrupts.h"
#include "platform/mouse.h"
#include "platform/program_state.h"
#include "platform/sound/sound.h"
#include "platform/video.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/main_loop.h"
#include "shell/menus.h"
#include "shell/setup_dialogs.h"
#include "shell/startup.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"
#include "ui/help.h"
#include "ui/help_viewer.h"
#include "ui/keyboard.h"
#include "ui/ui.h"

namespace kvfuzz {

namespace {

// Keys that walk a help file: links followed, back, the index, help on
// help, then out.
constexpr kv::KeyCode HELP_KEYS[] = {
    kv::KEY_ENTER, kv::KEY_DOWN,     kv::KEY_ENTER, kv::KEY_END,    kv::KEY_ENTER,  kv::KEY_ALT_F1, kv::KEY_UP,
    kv::KEY_ENTER, kv::KEY_SHIFT_F1, kv::KEY_RIGHT, kv::KEY_ENTER,  kv::KEY_LEFT,   kv::KEY_ENTER,  kv::KEY_F1,
    kv::KEY_ALT_F1, kv::KEY_ALT_F1,  kv::KEY_HOME,  kv::KEY_PGDN,   kv::KEY_ENTER,  kv::KEY_ALT_F1, kv::KEY_ESC,
};

// A short song the program loads from its command line: four notes of
// one looped sample, so that the configured device has something to play.
std::vector<uint8_t> small_song() {
  std::vector<uint8_t> b(kv::MOD_HEADER_BYTES + kv::PATTERN_BYTES + 1000, 0);
  std::memcpy(b.data(), "fuzz", 4);
  uint8_t* r = b.data() + 20;  // sample 1
  std::memcpy(r, "square", 6);
  r[22] = 500 >> 8;
  r[23] = 500 & 0xFF;
  r[25] = 64;
  r[29] = 250;  // loop over the second half
  r[27] = 250;
  b[950] = 1;
  std::memcpy(b.data() + 1080, "M.K.", 4);
  uint8_t* cells = b.data() + kv::MOD_HEADER_BYTES;
  static const uint16_t periods[] = {428, 381, 339, 320};
  for (int row = 0; row < 64; row += 4) {
    uint8_t* c = cells + 16 * row + 4 * ((row / 4) % 4);
    const uint16_t p = periods[(row / 4) % 4];
    c[0] = static_cast<uint8_t>(p >> 8);
    c[1] = static_cast<uint8_t>(p);
    c[2] = 0x10;
  }
  for (int i = 0; i < 1000; ++i) b[kv::MOD_HEADER_BYTES + kv::PATTERN_BYTES + i] = (i / 25) % 2 ? 0x50 : 0xB0;
  return b;
}

// The whole program as before its start-up: no front end, every record of
// program state reset.
void fresh_program() {
  kv::platform_close_front_end();
  kv::reset_program_state();
}

void exit_is_a_fault(const char* message, int code) {
  std::fprintf(stderr, "kvfuzz: the program ended (%d): %s\n", code, message ? message : "");
  fault("fatal exit");
}

// Keys given at the program's waits, by wait number; every wait also runs
// one tick of the player.
struct Step {
  int wait;
  kv::KeyCode key;
};
std::vector<Step> program_steps() {
  const kv::KeyCode alt_o = kv::ALT_LETTER_CODES['o' - 'a'], alt_s = kv::ALT_LETTER_CODES['s' - 'a'],
                    alt_i = kv::ALT_LETTER_CODES['i' - 'a'];
  return {
      {1, kv::KEY_F5},                                    // play
      {12, alt_o},  {13, kv::KEY_ESC},                    // the output dialog shows the device settings
      {14, alt_s},  {15, 'd'}, {16, kv::KEY_ESC}, {17, kv::KEY_ESC},  // the directories
      {18, alt_s},  {19, 'e'}, {20, kv::KEY_ESC}, {21, kv::KEY_ESC},  // the editor settings
      {22, alt_i},  {23, kv::KEY_ESC},                    // the info page
      {30, kv::KEY_F8},
  };
}
constexpr int QUIT_WAIT = 32;
constexpr int WAIT_LIMIT = 400;

}  // namespace

void run_help(const uint8_t* data, size_t size) {
  clear_work_dir();
  kv::dos_reset();
  UiWorld world;
  write_work_file(kv::HELP_FILE_NAME, data, size);
  kv::reset_help_viewer();
  kv::ui_help_viewer.search_fallbacks = false;
  kv::set_help_directory(work_dir().c_str());
  kv::install_help_viewer();
  for (kv::KeyCode k : HELP_KEYS) world.front_end().key_code(k);
  static const uint16_t first_topics[] = {kv::HELP_ON_HELP, kv::HELP_INDEX, kv::HELP_DESKTOP, kv::HELP_DIALOGS};
  kv::ui_help.help_topic = first_topics[input_hash(data, size) % 4];
  kv::show_help();
  if (kv::ui_help.help_open) fault("help: the viewer stayed open");
  kv::reset_help_viewer();
  kv::dos_reset();
}

namespace {

// The fuzzed settings name folders anywhere on this machine, and the
// directories dialog the steps open makes every one it cannot see: keep
// them inside the work folder (no root, no "..").
void keep_in_work_folder(char* dir, size_t bytes) {
  std::string kept;
  const std::string given(dir, strnlen(dir, bytes));
  size_t i = 0;
  while (i <= given.size()) {
    size_t j = given.find('/', i);
    if (j == std::string::npos) j = given.size();
    const std::string part = given.substr(i, j - i);
    if (!part.empty() && part != "." && part != "..") kept += part + '/';
    i = j + 1;
  }
  std::snprintf(dir, bytes, "%s", kept.c_str());
}

}  // namespace

void run_config(const uint8_t* data, size_t size) {
  clear_work_dir();
  kv::dos_reset();
  write_work_file(kv::CONFIG_FILE_NAME, data, size);
  const std::vector<uint8_t> song = small_song();
  const std::string song_path = write_work_file("song.mod", song.data(), song.size());
  char saved_cwd[kv::DOS_PATH_MAX];
  if (!getcwd(saved_cwd, sizeof saved_cwd)) fault("no current directory");
  if (chdir(work_dir().c_str()) != 0) fault("cannot change to the work folder");

  fresh_program();
  kv::sound_hardware_install();  // the machine's card, ports and AdLib
  auto f = std::make_unique<kv::HeadlessFrontEnd>(kv::Adapter::VGA, true);
  kv::HeadlessFrontEnd* fe = f.get();
  kv::platform_set_front_end(std::move(f));
  kv::video_reset();
  kv::set_exit_hook(exit_is_a_fault);
  kv::startup.keep_stdout = true;
  kv::startup.module_named = true;
  kv::startup.command_line_module = song_path;

  kv::start_program();  // reads korvelin.cfg of the current directory
  for (char* d : {kv::config.system_directory, kv::config.modules_directory, kv::config.samples_directory,
                  kv::config.libraries_directory, kv::config.stm_instruments_directory})
    keep_in_work_folder(d, sizeof kv::config.system_directory);
  kv::set_program_command(kv::ProgramCommand::QUIT, [] { kv::editor.quit_requested = 1; });
  kv::the_module.work_saved = 1;
  int waits = 0;
  const std::vector<Step> steps = program_steps();
  fe->on_starved = [fe, &waits, &steps] {
    ++waits;
    for (const Step& s : steps)
      if (s.wait == waits) fe->key_code(s.key);
    if (waits >= QUIT_WAIT) {
      // Out of whatever window is open, then quit.
      fe->key_code(kv::KEY_ESC);
      fe->key_code(kv::KEY_ALT_X);
    }
    if (waits > WAIT_LIMIT) fault("config: the program did not quit");
    kv::PlayerDriver& d = *kv::player_state.driver;
    kv::InterruptLock lock;
    kv::driver_run_interrupts(d, kv::driver_interrupts_to_tick(d));
  };
  kv::main_loop();

  fresh_program();
  if (chdir(saved_cwd) != 0) fault("cannot change back");
}

}  // namespace kvfuzz
