#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/blocks.h"
#include "editor/desktop.h"
#include "editor/editor_state.h"
#include "editor/patterns_editor.h"
#include "editor/sequence_editor.h"
#include "library/library_dialogs.h"
#include "library/library_files.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/module_dialogs.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/interrupts.h"
#include "platform/program_dir.h"
#include "platform/program_state.h"
#include "platform/sound/sound.h"
#include "platform/terminal_text.h"
#include "platform/video.h"
#include "player/player_ops.h"
#include "samples/sample_dialogs.h"
#include "samples/sample_editor.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/main_loop.h"
#include "shell/menus.h"
#include "shell/player_glue.h"
#include "shell/setup_dialogs.h"
#include "sound/info_page.h"
#include "sound/tracks_dialogs.h"
#include "ui/dos_files.h"
#include "ui/help.h"
#include "ui/help_viewer.h"
#include "ui/keyboard.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

namespace {

constexpr uint16_t DESKTOP_HELP_TOPIC = 10;

// What the process took from the host: standard output while it is
// silenced, and the audio device.
struct ProcessState {
  DosHandle saved_stdout = DOS_NO_HANDLE;
  DosHandle nul_handle = DOS_NO_HANDLE;
  bool audio_running = false;
  // The file the command-line module came from, as a full path, and the
  // song it gave (the desktop names it "noname.mod" all the same).
  std::string command_line_file;
  uint64_t command_line_song = 0;
  // The emergency copy the command line named, as a full path; the
  // command-line file is then the file it was made of.
  std::string recovered_copy;
};
ProcessState process;

// The NUL handle is closed even when standard output could not be saved.
void give_stdout_back() {
  if (process.saved_stdout != DOS_NO_HANDLE) {
    dos_force_duplicate(process.saved_stdout, DOS_STDOUT);
    dos_close(process.saved_stdout);
    process.saved_stdout = DOS_NO_HANDLE;
  }
  if (process.nul_handle != DOS_NO_HANDLE) dos_close(process.nul_handle);
  process.nul_handle = DOS_NO_HANDLE;
}

// Everything taken is given back first; nothing happens when nothing was
// taken, so it may run any number of times.
void reset_process() {
  give_stdout_back();
  if (process.audio_running) audio_stop();
  reset_record(process);
}
const ProgramStateRecord process_record{"process", StateLayer::SHELL, reset_process};

// The end of the process for a fatal message: the host gets its audio,
// display and standard output back before the message is printed.
[[noreturn]] void exit_process(const char* message, int code) {
  if (process.audio_running) audio_stop();
  process.audio_running = false;
  platform_close_front_end();
  give_stdout_back();
  if (message && *message) std::printf("%s\n", message);
  std::fflush(stdout);
  std::exit(code);
}

void exit_hook(const char* message, int code) { exit_process(message, code); }

void break_handler() { block_break(); }

// Nothing on the screen moves by itself: no song or pattern plays and every
// volume bar is down (a note played while stopped still moves its bar).
bool nothing_moves() {
  if (player_state.playing_pattern != NOT_PLAYING || player_state.playing_position != NOT_PLAYING) return false;
  for (const uint8_t* bar : player_state.bar_level)
    if (bar && *bar) return false;
  return true;
}

void set_up_memory() {
  if (bios_byte(BDA_VIDEO_MODE) == 7) ui_screen.screen_segment = MONO_TEXT_SEGMENT;
  if (startup.opt_gray) {
    Registers r;
    r.ax = 0x1200;
    r.bx = 0x0033;
    int10(r);
  }
  ui_screen.opt_normal_charset = startup.opt_normal_charset;
  if (startup.opt_text_mouse) ui_mouse.text_mouse = true;
  if (startup.opt_eight_backgrounds) ui_colours_eight_backgrounds();
  ui_startup("There's no enough memory to run!");
  install_help_viewer();
  if (ui_screen.glyph_mode == GLYPHS_NONE) ui_colours_eight_backgrounds();
  if (startup.opt_no_mouse) disable_mouse();

  // Pattern 0 and the play buffer; the one module starts empty. Both
  // report failure as true.
  if (module_startup() != MemoryResult::OK) ui_shutdown("Sorry! There's not enough memory to run!");
  if (player_install() != MemoryResult::OK) ui_shutdown("Sorry! There's not enough memory to run!");
  // The Sound Blaster, then the configuration: mixing speed, tempo and the
  // output device (checked against the hardware) go to the driver.
  sound_startup();
}

// The path as the file system has it: a name typed in another case (as
// DOS allows) stands for an entry whose real name the user is told.
std::string real_path(const std::string& path) {
  char real[DOS_PATH_MAX];
  return dos_true_name(path.c_str(), real, sizeof real) ? std::string(real) : path;
}

void load_command_line_module() {
  // Without a terminal nobody would read the message: the desktop opens the
  // file instead and shows what went wrong.
  if (startup.handed_over) return;
  DosHandle h = DOS_NO_HANDLE;
  if (!open_existing_file(startup.command_line_module.c_str(), &h)) {
    startup.handed_over = startup.no_terminal;
    if (startup.handed_over) return;
    ui_shutdown("Can't open module file.");
  }
  ModResult r = read_mod_file(h);  // closes the file
  if (r == ModResult::NO_MEMORY) ui_shutdown("Not enough memory to load this module.");
  if (r != ModResult::OK) {
    startup.handed_over = startup.no_terminal;
    if (startup.handed_over) {
      new_module();
      return;
    }
    ui_shutdown("Can't open module file.");
  }
  // Read by the four-track rules all the same, as LOAD reads it, and the
  // user is told so as LOAD tells it.
  if (mod_read_notes.foreign != ModForeign::NONE) {
    char warning[80];
    mod_foreign_text(warning, sizeof warning);
    set_start_warning(warning);
  }
  decode_pattern(0);
  player_set_all_samples();
  std::string path = startup.command_line_module;
  char here[DOS_PATH_MAX];
  if (path.front() != '/' && dos_get_current_directory(here, sizeof here)) path = here + path;
  // A later copy goes beside the file on disk and is named after it.
  path = real_path(path);
  process.command_line_file = path;
  process.command_line_song = the_module.song_stamp;
  process.recovered_copy.clear();
  if (!emergency_copy_origin(path).empty()) process.recovered_copy = path;
}

// Where an emergency copy goes only because the song's own folder could not
// be written: the user's data folder, or a temporary folder of ours.
// Folders are compared as the file system has them: "//", links or another
// case on the way still lead to the same folder.
bool fallback_folder(const std::string& folder) {
  char data[DOS_PATH_MAX];
  if (dos_user_data_directory_name(data, sizeof data) && dos_same_entry(folder.c_str(), data)) return true;
  char real[DOS_PATH_MAX];
  const std::string resolved = dos_resolved_path(folder.c_str(), real, sizeof real) ? real : folder;
  for (std::string inner : {folder, resolved}) {
    while (!inner.empty() && inner.back() == '/') inner.pop_back();
    const std::string last = inner.substr(inner.rfind('/') + 1);
    if (last.size() == std::strlen("korvelin-XXXXXX") && last.rfind("korvelin-", 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::string adopt_recovered_copy(const std::string& copy, const std::string& origin) {
  // A later copy of this song goes beside the file it was made of.
  process.command_line_file = origin;
  process.command_line_song = the_module.song_stamp;
  const size_t cut = origin.rfind('/');
  const std::string folder = origin.substr(0, cut + 1);
  const std::string name = origin.substr(cut + 1);
  uint8_t attributes = 0;
  const bool there = dos_get_attributes(origin.c_str(), &attributes);
  const bool newer = there && dos_modified_after(origin.c_str(), copy.c_str());
  ui_windows.hard_error = false;
  const bool elsewhere = fallback_folder(folder);
  // A cut name may stand for another file than the one the work came from.
  const bool cut_name = emergency_copy_maybe_cut(copy.substr(copy.rfind('/') + 1));
  const bool named = name != NO_FILE_NAME && !newer && !elsewhere && !cut_name &&
                     !(there && (attributes & DOS_ATTR_DIRECTORY)) && name.size() < sizeof the_module.module_file_name;
  if (!elsewhere && folder.size() < sizeof the_module.module_directory)
    std::snprintf(the_module.module_directory, sizeof the_module.module_directory, "%s", folder.c_str());
  std::snprintf(the_module.module_file_name, sizeof the_module.module_file_name, "%s",
                named ? name.c_str() : NO_FILE_NAME);
  // The copy is a MOD of ours; the file it was made of may be of a kind F2
  // must not write over.
  the_module.foreign_origin = named && there && mod_file_is_foreign(origin.c_str());
  the_module.work_saved = 0;
  draw_change_marker();
  if (named) guard_recovered_file();
  // A Scream Tracker or foreign song is never written over its file: F2
  // offers a MOD.
  if (named && !save_writes_own_file()) return "Recovered work: F2 asks for a name (" + save_field_start() + ".mod).";
  if (named) return "Recovered work: F2 saves it as " + name + ".";
  if (newer) return "Recovered work: " + name + " is newer, so F2 asks for a name.";
  return "Recovered work: F2 asks for a name.";
}

namespace {

void silence_stdout() {
  if (startup.keep_stdout) return;
  process.nul_handle = dos_open_nul();
  process.saved_stdout = dos_duplicate(DOS_STDOUT);
  if (process.nul_handle != DOS_NO_HANDLE) dos_force_duplicate(process.nul_handle, DOS_STDOUT);
}

}  // namespace

void start_program() {
  set_up_memory();

  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s) release_sample(s);
  attach_module_to_player();
  player_set_all_samples();

  if (startup.module_named) load_command_line_module();

  install_program_commands();
  install_stm_reader();
  install_setup_commands();
  set_program_command(ProgramCommand::SEQUENCE_EDITOR, sequence_editor);
  set_program_command(ProgramCommand::SAMPLE_EDITOR, edit_samples);
  library_links = {config.libraries_directory, &config.confirm_delete_library, &config.confirm_delete_library_sample,
                   config_places.default_libraries_directory, config_places.long_libraries_directory};
  set_program_command(ProgramCommand::LIBRARIES, edit_libraries);
  connect_track_controls(editor.track_enabled, editor.track_volume, &editor.volume_bars, draw_track_header);
  set_program_command(ProgramCommand::TRACKS_VOLUMES, tracks_dialog);
  set_program_command(ProgramCommand::TEMPO, tempo_dialog);
  set_program_command(ProgramCommand::MIXER, mixer_dialog);
  set_program_command(ProgramCommand::INFO_PAGE, info_page);
  set_program_command(ProgramCommand::CONTROL_BOARD, control_board);
  sample_links = {config.sample_filters, config.samples_directory, DIRECTORY_MAX_CHARS, &config.confirm_delete_sample};
  set_program_command(ProgramCommand::ENTIRE_PATTERNS, entire_patterns_editor);
  install_main_menus();
  draw_desktop();
  // Read from an emergency copy: the work is in no song file yet.
  if (const std::string& copy = process.recovered_copy; !copy.empty())
    set_start_message(adopt_recovered_copy(copy, emergency_copy_origin(copy)).c_str());
  ui_help.help_topic = DESKTOP_HELP_TOPIC;
  silence_stdout();
  set_break_handler(break_handler);
  set_quiet_probe(nothing_moves);
  set_event_handler(on_event_stop);
  player_silence();
  player_start(editor.volume_bars);
}

void stop_program() {
  player_stop();
  if (startup.opt_gray) {
    Registers r;
    r.ax = 0x1201;
    r.bx = 0x0033;
    int10(r);
    r.ax = 0x0003;
    int10(r);
  }
  ui_restore_screen();
  give_stdout_back();
}

namespace {

// The first of the copy's names (emergency_copy_name) that is not there
// yet, written in folder; "" when none could be written there. The copy is
// never more open than the song's file; away from the song's folder, a
// song without one gets a copy only the user reads.
std::string write_copy_in(const std::string& folder, const std::string& name, const std::string& song,
                          bool fallback) {
  constexpr int MOST_NUMBERS = 9999;
  for (int n = 0; n <= MOST_NUMBERS; ++n) {
    const std::string path = folder + emergency_copy_name(name, n);
    // A song that uses all 128 positions keeps all it can: the copy counts.
    const ModResult r = save_mod_copy(path.c_str(), song.c_str(), fallback);
    // The folder may be named in another case: the copy is named as it is.
    if (r == ModResult::OK || r == ModResult::PATTERNS_LEFT_OUT) return real_path(path);
    // Anything else (a full disk, a path too long) is for the next folder.
    if (dos_last_error() != DOS_ERR_FILE_EXISTS) return "";
  }
  return "";
}

// A path as a shell takes it back as one word.
std::string shell_word(const std::string& s) {
  constexpr const char* PLAIN =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@%=";
  if (!s.empty() && s.find_first_not_of(PLAIN) == std::string::npos) return s;
  std::string quoted = "'";
  for (const char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

EmergencyCopy write_emergency_copy() {
  // Beside the file the song came from: the one it was loaded from or saved
  // to, else the command line's; a song that never had a file goes to the
  // module folder.
  std::string folder = the_module.module_directory;
  std::string name = the_module.module_file_name[0] ? the_module.module_file_name : NO_FILE_NAME;
  if (name == NO_FILE_NAME && !process.command_line_file.empty() &&
      process.command_line_song == the_module.song_stamp) {
    const size_t cut = process.command_line_file.rfind('/');
    folder = process.command_line_file.substr(0, cut + 1);
    name = process.command_line_file.substr(cut + 1);
  }
  // Named in full, so the line that names it works from any folder.
  char here[DOS_PATH_MAX];
  if ((folder.empty() || folder.front() != '/') && dos_get_current_directory(here, sizeof here))
    folder = here + folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string song = folder + name;
  EmergencyCopy copy;
  copy.path = write_copy_in(folder, name, song, false);
  if (!copy.path.empty()) return copy;
  char place[DOS_PATH_MAX];
  if (dos_user_data_directory(place, sizeof place)) copy.path = write_copy_in(place, name, song, true);
  if (!copy.path.empty()) return copy;
  // The last resort: a folder nobody else can have put anything in, not
  // left behind empty.
  if (!dos_make_private_temporary_directory(place, sizeof place)) return copy;
  copy.path = write_copy_in(place, name, song, true);
  if (copy.path.empty()) (void)dos_remove_directory(place);
  copy.temporary = !copy.path.empty();
  return copy;
}

std::string emergency_copy_note(const EmergencyCopy& copy) {
  if (copy.path.empty()) return "korvelin: unsaved work could not be written anywhere";
  std::string note = "korvelin: unsaved work written to " + copy.path;
  if (copy.temporary) note += " (a temporary folder, as no other could be written: move it somewhere safe)";
  note += "; open it with: korvelin " + shell_word(copy.path);
  return terminal_text(note);
}

ProgramEnd end_program() {
  ProgramEnd end;
  const int signal = platform_quit_signal();
  // Stopping the player first: nothing plays from the module while it is
  // written, and the host gets its timer back whatever follows.
  stop_program();
  if (signal == 0 && !editor.quit_unsaved) return end;
  if (signal != 0) end.exit_code = 128 + signal;
  if (!the_module.work_saved) end.note = emergency_copy_note(write_emergency_copy());
  return end;
}

int korvelin_main(int argc, char** argv) {
  // The same reset every test fixture starts from: the whole program as
  // before its start-up.
  reset_program_state();
  std::vector<std::string> args(argv + 1, argv + argc);
  startup.no_terminal = platform_started_without_terminal();
  switch (info_request(args)) {
    case InfoRequest::HELP:
      std::fputs(help_text().c_str(), stdout);
      return stdout_written("korvelin");
    case InfoRequest::VERSION:
      std::fputs(version_text(), stdout);
      return stdout_written("korvelin");
    case InfoRequest::NONE:
      break;
  }
  if (!parse_command_line(args)) {
    std::fputs(usage_text(), stdout);
    return 1;
  }

  std::string why;
  auto fe = make_front_end("", &why);
  if (!fe) {
    // Nowhere to hand the file over to: a script or launcher with a typo is
    // told as a terminal is, on standard error since nobody reads the output.
    if (startup.odd_argument) {
      std::fputs(usage_text(), stderr);
      return 1;
    }
    std::fprintf(stderr, "korvelin: no display: %s\n", terminal_text(why).c_str());
    return 1;
  }
  platform_set_front_end(std::move(fe));
  video_reset();
  sound_hardware_install();
  // The machine clock runs from power-on; the driver takes the timer later.
  process.audio_running = audio_start(&why);
  if (!process.audio_running) std::fprintf(stderr, "korvelin: no audio: %s\n", terminal_text(why).c_str());
  // Without a device the songs play silently: said once on the help line
  // and once at the end, where the terminal is the user's again. Silence
  // asked for (KORVELIN_AUDIO=null) is no news.
  std::string silent_note;
  const char* wanted = dos_get_environment("KORVELIN_AUDIO");
  const bool silence_asked = wanted && std::string(wanted) == "null";
  if (process.audio_running && audio_backend() != AudioBackend::SDL && !silence_asked) {
    silent_note = "korvelin: no audio device" + (why.empty() ? std::string() : " (" + why + ")") +
                  "; songs played silently";
    set_start_message("No audio device: songs play silently.");
  }
  set_exit_hook(exit_hook);

  start_program();
  main_loop();
  const ProgramEnd end = end_program();
  if (process.audio_running) audio_stop();
  process.audio_running = false;
  platform_close_front_end();
  if (!silent_note.empty()) std::fprintf(stderr, "%s\n", silent_note.c_str());
  if (!end.note.empty()) std::fprintf(stderr, "%s\n", end.note.c_str());
  exit_process(nullptr, end.exit_code);
}

}  // namespace kv
