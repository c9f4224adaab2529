/*
 * Moves the settings between the configuration file and the records that own them. Tables of
 * pointers, in file order, tie each directory, byte and word of the 357-byte image to its
 * variable, so reading and writing walk the same lists. load_config opens the first file found,
 * takes its image, fills empty directories with defaults and then hands the results to the help
 * viewer, player and output. save_config builds the image again and writes it through a safe save.
 * The long defaults in config_places stand in for directories too long for the file, so both paths
 * ask config_directory_in_use for the real folder.
 */
#include "editor/patterns_editor.h"
#include "shell/config.h"

#include <cstdio>
#include <cstring>

#include "editor/editor_state.h"
#include "module/stm_file.h"
#include "module/module.h"
#include "module/module_settings.h"
#include "platform/dos.h"
#include "platform/program_dir.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "shell/commands.h"
#include "sound/output_settings.h"
#include "ui/dos_files.h"
#include "ui/help_viewer.h"
#include "ui/window.h"

namespace kv {

ConfigSettings config{};
ConfigPlaces config_places{};
const ProgramStateRecord config_record{"configuration", StateLayer::SHELL, reset_config};

// Contents are replaced but the objects stay where they are, which the pointer tables below depend
// on.
void reset_config() {
  config = ConfigSettings{};
  reset_record(config_places);
}

namespace {

constexpr size_t SETTINGS_AT = CONFIG_SETTINGS_AT;
constexpr size_t WORDS_AT = CONFIG_WORDS_AT;

// The index is the field number in the file: entry 0 is written at byte 7, entry 1 at byte 68, and
// so on in steps of 61.
char* const DIRECTORIES[CONFIG_DIRECTORY_FIELDS] = {config.system_directory, config.modules_directory, config.samples_directory,
                              config.libraries_directory, config.stm_instruments_directory};

// How a stored byte is taken.
enum class Kind : uint8_t { FLAG, RANGE };
// One byte of the file and the variable it belongs to. FLAG entries do not use low and high.
struct ByteSetting {
  uint8_t* place;
  Kind kind;
  uint8_t low, high;  // RANGE: accepted values
};

// The position in this table is the position in the file: skip_lines is entry 20 and so stands at
// byte 312 + 20 = 332. Moving or inserting an entry would make existing files load into the wrong
// settings.
const ByteSetting BYTE_SETTINGS[CONFIG_SETTING_BYTES] = {
    {&module_settings.song_info, Kind::FLAG, 0, 1},
    {&module_settings.sort_by, Kind::RANGE, 0, 1},
    {&module_settings.mix_songs, Kind::FLAG, 0, 1},
    {&module_settings.module_filters[0], Kind::FLAG, 0, 1},
    {&module_settings.module_filters[1], Kind::FLAG, 0, 1},
    {&module_settings.module_filters[2], Kind::FLAG, 0, 1},
    {&module_settings.module_filters[3], Kind::FLAG, 0, 1},
    {&module_settings.module_filters[4], Kind::FLAG, 0, 1},
    {&config.sample_filters[0], Kind::FLAG, 0, 1},
    {&config.sample_filters[1], Kind::FLAG, 0, 1},
    {&config.sample_filters[2], Kind::FLAG, 0, 1},
    {&config.sample_filters[3], Kind::FLAG, 0, 1},
    {&config.sample_filters[4], Kind::FLAG, 0, 1},
    {&config.sample_filters[5], Kind::FLAG, 0, 1},
    {&config.confirm_delete_sample, Kind::FLAG, 0, 1},
    {&config.confirm_delete_library, Kind::FLAG, 0, 1},
    {&config.confirm_delete_library_sample, Kind::FLAG, 0, 1},
    {&module_settings.confirm_saving_changed, Kind::FLAG, 0, 1},
    {&module_settings.confirm_overwrite, Kind::FLAG, 0, 1},
    {&patterns_editor_settings.confirm_pattern_delete, Kind::FLAG, 0, 1},
    {&editor.skip_lines, Kind::RANGE, 0, 9},
    {&editor.highlight_step, Kind::RANGE, 1, 255},
    {&editor.stereo_edit, Kind::FLAG, 0, 1},
    {&editor.play_note_on_entry, Kind::FLAG, 0, 1},
    {&patterns_editor_settings.update_sequence, Kind::FLAG, 0, 1},
    {&output_settings.device, Kind::RANGE, 0, DEVICE_COUNT - 1},
    {&sound_state.tempo, Kind::RANGE, 1, 255},
    {&output_settings.master_left, Kind::RANGE, 0, 15},
    {&output_settings.master_right, Kind::RANGE, 0, 15},
    {&output_settings.voice_left, Kind::RANGE, 0, 15},
    {&output_settings.voice_right, Kind::RANGE, 0, 15},
    {&output_settings.filter, Kind::FLAG, 0, 1},
    {&output_settings.quality, Kind::RANGE, 0, QUALITY_2BITS},
    {&output_settings.surround, Kind::RANGE, 0, SURROUND_2},
    {&editor.volume_bars, Kind::FLAG, 0, 1},
};

// Two bytes each from byte 347 on: the ports at 347, 349 and 351, the two speeds at 353 and 355.
uint16_t* const WORD_SETTINGS[CONFIG_WORDS] = {&output_settings.port1, &output_settings.port2, &sound_state.sb_port,
                                               &output_settings.mixing_speed,
                                               &output_settings.dos_shell_mixing_speed};

// Any nonzero flag becomes 1. A range value outside its limits leaves the setting alone: a stored
// 12 for skip_lines, which ends at 9, keeps the old value.
void take_byte(const ByteSetting& s, uint8_t v) {
  if (s.kind == Kind::FLAG)
    *s.place = v ? 1 : 0;
  else if (v >= s.low && v <= s.high)
    *s.place = v;
  else if (s.place == &editor.highlight_step && v == 0)
    *s.place = 1;  // as the editor dialog takes it: a highlight on every row
}

// Clearing the whole buffer first guarantees the final zero and leaves no remains of a longer
// text. For the same reason src must not lie inside dst, and size must be at least 1.
void copy_text(char* dst, size_t size, const char* src) {
  std::memset(dst, 0, size);
  std::memcpy(dst, src, strnlen(src, size - 1));
}

// Where a loaded configuration sends the modules directory.
void apply_modules_directory() {
  // An empty directory leaves both of the module's directories as they are, while the file name
  // below is reset either way.
  if (config.modules_directory[0]) {
    copy_text(the_module.configured_module_directory, sizeof the_module.configured_module_directory,
              config.modules_directory);
    copy_text(the_module.module_directory, sizeof the_module.module_directory, config.modules_directory);
  }
  copy_text(the_module.module_file_name, sizeof the_module.module_file_name, NO_FILE_NAME);
}

}  // namespace

bool config_path(char* out, size_t size, const char* dir, const char* name) {
  const size_t n = std::strlen(dir);
  const char* sep = (n > 0 && dir[n - 1] != '/') ? "/" : "";
  // snprintf returns the length it wanted, without the final zero. "cfg" and "korvelin.cfg" make 3
  // + 1 + 12 = 16 characters and need a buffer of 17; a result equal to size is already cut off.
  if (std::snprintf(out, size, "%s%s%s", dir, sep, name) < static_cast<int>(size)) return true;
  out[0] = 0;
  return false;
}

const char* config_long_default(const char* directory) {
  // The address is compared, not the text: callers must pass the buffer inside config itself, as a
  // copy of it would get "".
  if (directory == config.system_directory) return config_places.long_system_directory;
  if (directory == config.libraries_directory) return config_places.long_libraries_directory;
  return "";
}

const char* config_directory_in_use(const char* directory) {
  return directory[0] ? directory : config_long_default(directory);
}

void config_to_bytes(uint8_t out[CONFIG_FILE_BYTES]) {
  // Unused tails of the directory fields stay zero, and so does the 61st byte of each, since at
  // most 60 characters are copied.
  std::memset(out, 0, CONFIG_FILE_BYTES);
  std::memcpy(out, CONFIG_SIGNATURE, CONFIG_SIGNATURE_BYTES);
  for (size_t d = 0; d < CONFIG_DIRECTORY_FIELDS; ++d)
    std::memcpy(out + config_directory_at(d), DIRECTORIES[d],
                strnlen(DIRECTORIES[d], DIRECTORY_MAX_CHARS));
  for (size_t i = 0; i < CONFIG_SETTING_BYTES; ++i) out[SETTINGS_AT + i] = *BYTE_SETTINGS[i].place;
  for (size_t w = 0; w < CONFIG_WORDS; ++w) {
    // Low byte first on any machine: 0x220 is stored as 0x20, 0x02.
    out[WORDS_AT + 2 * w] = static_cast<uint8_t>(*WORD_SETTINGS[w]);
    out[WORDS_AT + 2 * w + 1] = static_cast<uint8_t>(*WORD_SETTINGS[w] >> 8);
  }
}

bool config_from_bytes(const uint8_t* bytes, size_t count) {
  if (count < CONFIG_SIGNATURE_BYTES || std::memcmp(bytes, CONFIG_SIGNATURE, CONFIG_SIGNATURE_BYTES) != 0)
    return false;
  for (size_t d = 0; d < CONFIG_DIRECTORY_FIELDS; ++d) {
    const size_t at = config_directory_at(d);
    // With 100 bytes, field 0 ends at 68 and is taken, but field 1 would end at 129 and stops the
    // loop. The loops below make the same check for their own fields.
    if (at + DIRECTORY_FIELD_BYTES > count) break;
    std::memset(DIRECTORIES[d], 0, DIRECTORY_BUFFER_BYTES);
    std::memcpy(DIRECTORIES[d], bytes + at, DIRECTORY_MAX_CHARS);  // the 61st byte is the end
  }
  for (size_t i = 0; i < CONFIG_SETTING_BYTES && SETTINGS_AT + i < count; ++i)
    take_byte(BYTE_SETTINGS[i], bytes[SETTINGS_AT + i]);
  for (size_t w = 0; w < CONFIG_WORDS && WORDS_AT + 2 * w + 2 <= count; ++w)
    *WORD_SETTINGS[w] = static_cast<uint16_t>(bytes[WORDS_AT + 2 * w] | (bytes[WORDS_AT + 2 * w + 1] << 8));
  // Runs even when the image was too short to hold the speeds, so neither is below the minimum
  // after a successful call.
  for (uint16_t* speed : {&output_settings.mixing_speed, &output_settings.dos_shell_mixing_speed})
    if (*speed < MIXING_SPEED_MIN) *speed = MIXING_SPEED_MIN;
  return true;
}

// Only the device and port are set; the other settings must already hold their defaults.
void shipped_config_settings() {
  output_settings.device = DEVICE_SB_PRO;
  sound_state.sb_port = 0x220;
}

namespace {

bool opens(const char* dir, const char* name, char* path, DosHandle* h) {
  if (!dir[0]) return false;  // an unknown place, not the current directory
  if (!config_path(path, DOS_PATH_MAX, dir, name)) return false;
  if (open_existing_file(path, h)) return true;
  // A missing file is an ordinary answer while searching, so the error it raised must not linger.
  ui_windows.hard_error = false;
  return false;
}

// The first place that has a file, opened; false when none has.
bool open_first_config(char* path, DosHandle* h) {
  char dir[DOS_PATH_MAX];
  if (dos_get_current_directory(dir, sizeof dir) && opens(dir, CONFIG_FILE_NAME, path, h)) return true;
  if (dos_user_config_directory(dir, sizeof dir) && opens(dir, CONFIG_FILE_NAME, path, h)) return true;
  // A set shipped directory ends the search, found or not, and the installed folder and the
  // program's own are not tried.
  if (config_places.shipped_directory[0]) return opens(config_places.shipped_directory, SHIPPED_CONFIG_FILE_NAME, path, h);
  if (dos_installed_data_directory(dir, sizeof dir) && opens(dir, SHIPPED_CONFIG_FILE_NAME, path, h)) return true;
  return dos_program_directory(dir, sizeof dir) && opens(dir, SHIPPED_CONFIG_FILE_NAME, path, h);
}

// A default folder goes into an empty setting when it fits the file's
// field; a longer one is kept apart, for the empty setting to stand for.
void take_default(char* setting, char* long_default, const char* folder) {
  // A folder of 60 characters goes into the setting, one of 61 into long_default. A setting that
  // is already filled is kept, and config_directory_in_use prefers it to the long default.
  long_default[0] = 0;
  if (std::strlen(folder) > DIRECTORY_MAX_CHARS)
    copy_text(long_default, DOS_PATH_MAX, folder);
  else if (!setting[0])
    copy_text(setting, DIRECTORY_BUFFER_BYTES, folder);
}

// The libraries folder of an empty setting, named but not made.
void default_libraries_directory(char* out, size_t size) {
  char data[DOS_PATH_MAX];
  if (!dos_user_data_directory_name(data, sizeof data) ||
      std::snprintf(out, size, "%slibraries/", data) >= static_cast<int>(size))
    out[0] = 0;
}

// Libraries made where an empty setting kept them before it had a default.
bool libraries_here() {
  uint8_t a = 0;
  // The name is relative, so it is looked for in the current directory; a folder of that name does
  // not count.
  const bool there = dos_get_attributes("kvllib.00", &a) && !(a & DOS_ATTR_DIRECTORY);
  ui_windows.hard_error = false;
  return there;
}

}  // namespace

void load_config() {
  char path[DOS_PATH_MAX];
  DosHandle h = DOS_NO_HANDLE;
  config_places.loaded_from[0] = 0;
  if (open_first_config(path, &h)) {
    copy_text(config_places.loaded_from, sizeof config_places.loaded_from, path);
    uint8_t image[CONFIG_FILE_BYTES];
    size_t have = 0;
    {
      const DosFile file(h);
      // A read may deliver less than asked for, so reading goes on until the image is full, the
      // file ends or an error comes. Whatever arrived is judged by config_from_bytes.
      while (have < CONFIG_FILE_BYTES) {
        const int32_t got = dos_read(h, image + have, static_cast<uint16_t>(CONFIG_FILE_BYTES - have));
        if (got <= 0) break;
        have += static_cast<size_t>(got);
      }
    }
    ui_windows.hard_error = false;
    if (config_from_bytes(image, have)) {
      apply_modules_directory();
      if (sound_state.dsp_major == 3) {
        apply_master_volume();
        apply_voice_volume();
        apply_filter();
      }
    }
  }
  // Saved where the next start reads, whatever folder that starts in.
  char user[DOS_PATH_MAX];
  if (!dos_user_config_directory(user, sizeof user)) user[0] = 0;
  take_default(config.system_directory, config_places.long_system_directory, user);
  default_libraries_directory(config_places.default_libraries_directory,
                              sizeof config_places.default_libraries_directory);
  // Cleared here because take_default, which would do it, is skipped when libraries are found in
  // the current directory.
  config_places.long_libraries_directory[0] = 0;
  if (config.libraries_directory[0] || !libraries_here())
    take_default(config.libraries_directory, config_places.long_libraries_directory,
                 config_places.default_libraries_directory);

  // From here on the settings reach their users, which has to wait until the defaults above are
  // filled in.
  set_help_directory(config_directory_in_use(config.system_directory));
  copy_text(stm_instruments_directory, sizeof stm_instruments_directory, config.stm_instruments_directory);
  command_settings.dos_shell_mixing_speed = output_settings.dos_shell_mixing_speed;
  player_set_mixing_rate(output_settings.mixing_speed);
  player_set_tempo(sound_state.tempo);
  count_parallel_ports();
  // Replaced before the output is applied. The change is made in the setting itself, so a later
  // save stores the PC speaker.
  if (!device_usable(output_settings.device)) output_settings.device = DEVICE_PC_SPEAKER;
  apply_current_output();
}

bool save_config() {
  PlayerSuspendScope suspended;
  // Taken through the long default, so a folder too long for the file's field is still the one
  // written to.
  const char* system = config_directory_in_use(config.system_directory);
  char path[DOS_PATH_MAX];
  bool ok = config_path(path, sizeof path, system, CONFIG_FILE_NAME);
  uint8_t image[CONFIG_FILE_BYTES];
  config_to_bytes(image);
  // The user's settings folder is made at its first use; a failure there is
  // the failure to write the file.
  char user[DOS_PATH_MAX];
  if (!dos_user_config_directory(user, sizeof user)) user[0] = 0;
  // Only the user's own settings folder is created; any other system directory has to exist
  // already. Each step runs only while ok holds, so one failure skips the rest and leads to the
  // message below.
  ok = ok && (!user[0] || std::strcmp(user, system) != 0 || dos_make_user_directory(user));
  SafeSave save;
  ok = ok && safe_save_begin(save, path);
  if (ok) {
    safe_save_write(save, image, CONFIG_FILE_BYTES);
    // The end is called even after a failed write, and is told of the failure through its second
    // argument.
    ok = safe_save_end(save, !save.failed);
  }
  ui_windows.hard_error = false;
  if (!ok) message_box("Error", "I can not write config file in system directory.");
  return ok;
}

}  // namespace kv
