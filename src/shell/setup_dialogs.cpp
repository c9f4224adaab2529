/*
 * Runs the Setup menu's windows for editor options, directories and confirmations, and fills the
 * menu slots that open them. The controls live in one lasting record, and the constant dialogs
 * refer to them by address. Check boxes point straight at the settings they change and directory
 * fields edit the config buffers themselves, while the two number fields work on text that is
 * converted after the window closes. There is no cancel path: whatever was changed stands when the
 * window goes. The start-up sound detection, followed by loading the configuration, is also here.
 */
#include "editor/patterns_editor.h"
#include "shell/setup_dialogs.h"

#include <cstdio>
#include <cstring>

#include "editor/desktop.h"
#include "editor/editor_state.h"
#include "module/stm_file.h"
#include "module/module.h"
#include "module/module_settings.h"
#include "platform/dos.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/menus.h"
#include "sound/output_dialog.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"
#include "ui/help_viewer.h"
#include "ui/ui.h"

namespace kv {

namespace {

constexpr uint16_t T = HELP_DIALOGS;

// WindowScope closes the window on every way out. When a quit request unwinds through here as an
// exception, the code that follows this call in the callers does not run, so their conversions and
// copies are skipped.
void run_centred(const Dialog& d, int width, int height, const char* title) {
  WindowScope window(width, height, title);
  draw_dialog(d);
  run_dialog(d, 0);
}

// The one digit of a count field; anything else reads as 0.
uint8_t digit_of(const char* text) {
  // An empty field has the terminator as its first character and so gives 0; "7" gives 7.
  return (text[0] >= '0' && text[0] <= '9') ? static_cast<uint8_t>(text[0] - '0') : 0;
}

// ----------------------------------------------------------- Set Editor

void volume_bars_toggled() { player_set_bar_decay(editor.volume_bars); }

// Volume bars alone has a callback, because the player must be told of the new setting; the other
// two options only change their byte.
const CheckItem EDITOR_OPTIONS[] = {
    {"Play note", 0, &editor.play_note_on_entry, nullptr, "Will be note player after insert?", T},
    {"Stereo edit", 0, &editor.stereo_edit, nullptr, "Do you want to edit in \"stereo\" mode?", T},
    {"Volume bars", 0, &editor.volume_bars, volume_bars_toggled, "Do you want to have volume bars in desktop?", T},
};

// --------------------------------------------------------- Set Directories

constexpr InputLine directory_line(uint8_t y, const char* label, uint8_t hot, char* buffer, const char* help) {
  // The label stands on row y and its field on the row below, so the inputs are spaced three rows
  // apart. The cast is needed because y + 1 is an int, which braces would refuse to narrow.
  return InputLine{.x = 2, .y = y, .label = label, .hot = hot, .field_x = 2, .field_y = static_cast<uint8_t>(y + 1),
                   .buffer = buffer, .max_length = static_cast<uint8_t>(DIRECTORY_MAX_CHARS), .help_line = help,
                   .help_topic = T};
}

// ------------------------------------------------------- Set Confirmation

const CheckItem CONFIRM_ITEMS[] = {
    {"delete sample", 7, &config.confirm_delete_sample, nullptr, "Confirm when deleting sample ?", T},
    {"delete library", 7, &config.confirm_delete_library, nullptr, "Confirm when deleting whole library ?", T},
    {"delete sample in library", 14, &config.confirm_delete_library_sample, nullptr,
     "Confirm when deleting sample in library ?", T},
    {"saveing changed module", 2, &module_settings.confirm_saving_changed, nullptr,
     "Ask when quiting, loading new mod or clearing if your module is unsaved ?", T},
    {"overwrite existing file", 4, &module_settings.confirm_overwrite, nullptr,
     "Confirm when overwriting existing file ?", T},
    {"delete or clear pattern", 10, &patterns_editor_settings.confirm_pattern_delete, nullptr,
     "Confirm when deleting or clear of pattern ?", T},
};

// The controls of the three windows; a check list keeps its focused entry.
struct SetupWindows {
  // Set Editor.
  char highlight_text[4] = {}, skip_text[4] = {};
  CheckList editor_options = {.x = 2, .y = 1, .width = 20, .title = "Options", .items = EDITOR_OPTIONS};
  InputLine highlight_input = {.x = 2, .y = 6, .label = "highlight how many lines:", .hot = 0, .field_x = 28,
                               .field_y = 6, .buffer = highlight_text, .max_length = 1,
                               .help_line = "Enter how many lines will be highlighted in desktop", .help_topic = T};
  // Index 1, the k of "skip", is the hot letter, since Stereo edit in the same window already uses
  // S.
  InputLine skip_input = {.x = 2, .y = 8, .label = "skip how many lines:", .hot = 1, .field_x = 28, .field_y = 8,
                          .buffer = skip_text, .max_length = 1,
                          .help_line = "Enter how many lines will be skipped by editing", .help_topic = T};
  // The index counts the leading blanks, so 3 is the O of OK.
  Button editor_ok = {.x = 12, .y = 10, .text = "   OK   ", .hot = 3, .help_line = "Continue in work",
                      .help_topic = T};

  // Set Directories.
  InputLine directory_inputs[5] = {
      directory_line(1, "system directory:", 0, config.system_directory, "The directory of main part of Korvelin"),
      directory_line(4, "modules directory:", 0, config.modules_directory,
                     "The default directory where modules are located"),
      directory_line(7, "samples directory:", 1, config.samples_directory,
                     "The default directory where samples are located"),
      directory_line(10, "libraries and instruments directory:", 0, config.libraries_directory,
                     "The directory where library headers and library samples are located"),
      directory_line(13, "stm's instruments directory:", 1, config.stm_instruments_directory,
                     "The directory where stm's instruments are located (used to load .sts files)"),
  };
  Button directories_ok = {.x = 28, .y = 16, .text = "   OK   ", .hot = 3, .help_line = "Continue in work",
                           .help_topic = T};

  // Set Confirmation.
  CheckList confirm_list = {.x = 2, .y = 1, .width = 30, .title = "ask confirmation for", .items = CONFIRM_ITEMS};
  Button confirm_ok = {.x = 12, .y = 9, .text = "   OK   ", .hot = 3,
                       .help_line = "Accept settings and close dialog window", .help_topic = T};
};
// Lasts as long as the program, which lets the check lists remember their focus between openings
// and lets the constant item arrays below hold addresses of its members.
SetupWindows setup_windows;
const ProgramStateRecord setup_windows_record{"setup dialogs", StateLayer::SHELL, reset_setup_dialogs};

// A new control needs a member in SetupWindows and an entry here.
constexpr DialogItem EDITOR_ITEMS[] = {&setup_windows.editor_options, &setup_windows.highlight_input,
                                       &setup_windows.skip_input, &setup_windows.editor_ok};
const Dialog EDITOR_DIALOG{EDITOR_ITEMS};

constexpr DialogItem DIRECTORY_ITEMS[] = {&setup_windows.directory_inputs[0], &setup_windows.directory_inputs[1],
                                          &setup_windows.directory_inputs[2], &setup_windows.directory_inputs[3],
                                          &setup_windows.directory_inputs[4], &setup_windows.directories_ok};
const Dialog DIRECTORY_DIALOG{DIRECTORY_ITEMS};

constexpr DialogItem CONFIRM_DIALOG_ITEMS[] = {&setup_windows.confirm_list, &setup_windows.confirm_ok};
const Dialog CONFIRM_DIALOG{CONFIRM_DIALOG_ITEMS};

// Made when it cannot be seen; creation errors stay unreported.
void ensure_directory(const char* dir) {
  // The hard error flag counts as not seen, even when the call reports success. It is cleared
  // before the attempt so that the old error does not linger, and again afterwards to drop any
  // error from making the directory.
  uint8_t attributes = 0;
  const bool seen = dos_get_attributes(dir, &attributes);
  if (!seen || ui_windows.hard_error) {
    ui_windows.hard_error = false;
    make_directory_path(dir);
    ui_windows.hard_error = false;
  }
}

// The Output window, and the DOS shell's speed where the shell reads it.
void output_command() {
  // The dialog must come first: the copy below passes on the speed as the user left it.
  output_dialog();
  command_settings.dos_shell_mixing_speed = output_settings.dos_shell_mixing_speed;
}

void save_config_command() { save_config(); }

}  // namespace

void set_editor() {
  char* const highlight_text = setup_windows.highlight_text;
  char* const skip_text = setup_windows.skip_text;
  // Taken from the member array, because sizeof on the local highlight_text would give the size of
  // a pointer.
  constexpr size_t TEXT_BYTES = sizeof setup_windows.highlight_text;
  static_assert(sizeof setup_windows.skip_text == TEXT_BYTES);
  std::snprintf(highlight_text, TEXT_BYTES, "%d", editor.highlight_step);
  std::snprintf(skip_text, TEXT_BYTES, "%d", editor.skip_lines);
  char highlight_shown[TEXT_BYTES], skip_shown[TEXT_BYTES];
  // Keeps the text as it was before editing. With a step of 16 the field's text is "16"; left
  // alone it still compares equal and 16 stays, whereas converting it anyway would give 1.
  std::memcpy(highlight_shown, highlight_text, TEXT_BYTES);
  std::memcpy(skip_shown, skip_text, TEXT_BYTES);

  run_centred(EDITOR_DIALOG, 33, 12, "Set Editor");

  // A count the field could not show whole is changed only when retyped.
  if (std::strcmp(highlight_text, highlight_shown) != 0) {
    // An emptied field or a typed 0 becomes 1, so the step set here is from 1 to 9. Skip lines,
    // below, may be 0.
    uint8_t step = digit_of(highlight_text);
    if (step == 0) step = 1;
    if (step != editor.highlight_step) {
      editor.highlight_step = step;
      draw_track_area();
      show_cursor();
    }
  }
  if (std::strcmp(skip_text, skip_shown) != 0) editor.skip_lines = digit_of(skip_text);
}

// Ends a typed directory with a slash so that file names can be appended: "songs" becomes
// "songs/". An empty text stays empty, since callers read that as no directory set. Text over
// DIRECTORY_MAX_CHARS is cut, and one that fills the limit gets no slash, as there is no room for
// it.
void finish_directory(char* dir) {
  size_t n = strnlen(dir, DIRECTORY_BUFFER_BYTES - 1);
  if (n > DIRECTORY_MAX_CHARS) n = DIRECTORY_MAX_CHARS;
  dir[n] = 0;
  if (n > 0 && n < DIRECTORY_MAX_CHARS && dir[n - 1] != '/') {
    dir[n] = '/';
    dir[n + 1] = 0;
  }
}

// The texts are finished first, because the help, the instrument loader's copy and the module's
// copy are all taken from them afterwards.
void set_directories() {
  run_centred(DIRECTORY_DIALOG, 66, 18, "Set Directories");
  for (char* d : {config.system_directory, config.modules_directory, config.samples_directory,
                  config.libraries_directory, config.stm_instruments_directory})
    finish_directory(d);
  // Host paths keep the case they were typed in: another case names
  // another directory.
  set_help_directory(config_directory_in_use(config.system_directory));
  // This is a separate buffer from the one in config, so it has to be refreshed after each edit.
  std::snprintf(stm_instruments_directory, sizeof stm_instruments_directory, "%s", config.stm_instruments_directory);
  // No modules directory: songs are in the folder the program runs in, as
  // at start-up.
  if (config.modules_directory[0])
    std::snprintf(the_module.configured_module_directory, sizeof the_module.configured_module_directory, "%s",
                  config.modules_directory);
  else if (!dos_get_current_directory(the_module.configured_module_directory,
                                      sizeof the_module.configured_module_directory))
    std::snprintf(the_module.configured_module_directory, sizeof the_module.configured_module_directory, "./");
  // The default libraries folder is made by the first library.
  const char* const in_order[] = {config.modules_directory, config.samples_directory,
                                  config_directory_in_use(config.system_directory), config.libraries_directory,
                                  config.stm_instruments_directory};
  // Empty entries are skipped; an empty libraries directory is therefore not created here.
  for (const char* d : in_order)
    if (d[0]) ensure_directory(d);
}

// Makes each parent in turn, cutting the path at every slash: "/a/b/" makes "/a" and then "/a/b".
// The last name is made only if a slash follows it. Starting at 1 passes over a leading slash,
// which would give an empty name. Results are ignored, so a level that cannot be made does not
// stop the rest.
void make_directory_path(const char* path) {
  char part[DOS_PATH_MAX];
  const size_t n = strnlen(path, sizeof part - 1);
  for (size_t i = 1; i < n; ++i) {
    if (path[i] != '/') continue;
    std::memcpy(part, path, i);
    part[i] = 0;
    dos_make_directory(part);
  }
}

// Nothing is copied back, as the check boxes change the settings directly; writing them to disk is
// left to the Save entry.
void set_confirmation() { run_centred(CONFIRM_DIALOG, 34, 11, "Set Confirmation"); }

void reset_setup_dialogs() { reset_record(setup_windows); }

void install_setup_commands() {
  set_program_command(ProgramCommand::OUTPUT_DEVICE, output_command);
  set_program_command(ProgramCommand::EDITOR_SETTINGS, set_editor);
  set_program_command(ProgramCommand::DIRECTORIES, set_directories);
  set_program_command(ProgramCommand::CONFIRMATIONS, set_confirmation);
  set_program_command(ProgramCommand::SAVE_CONFIG, save_config_command);
}

// Detection supplies the port, IRQ, DMA and DSP version, and the mixer is read only for DSP major
// version 3, the Sound Blaster Pro. load_config comes last, so any of these settings it also sets
// end up with its values.
void sound_startup() {
  detect_sound_blaster(&sound_state.sb_port, &output_settings.irq, &output_settings.dma, &sound_state.dsp_major,
                       &sound_state.dsp_minor);
  if (sound_state.dsp_major == 3) read_mixer_settings();
  load_config();
}

}  // namespace kv
