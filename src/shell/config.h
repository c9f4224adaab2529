#pragma once
// The configuration file "korvelin.cfg": a 357-byte snapshot of settings
// that live in their owners' records (browser and module confirmations in
// module_settings, editor switches in the editor state, the entire-patterns
// switches in patterns_editor_settings, the output in output_settings and
// sound_state) plus the ones kept here: the five directories, the sample
// filters and the other confirmations. Read once at start-up from the first
// place that has one (the current directory, the user's settings folder, the
// file shipped with the program), written by Setup "Save" into the system
// directory, which is the user's settings folder unless set otherwise.
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace kv {

constexpr const char* CONFIG_FILE_NAME = "korvelin.cfg";
// The settings that ship with the program, in the installed data folder
// or beside the executable: not a name a user's own file has.
constexpr const char* SHIPPED_CONFIG_FILE_NAME = "korvelin-default.cfg";
constexpr const char* CONFIG_SIGNATURE = "CNF1.0:";
constexpr size_t CONFIG_SIGNATURE_BYTES = 7;
constexpr size_t CONFIG_FILE_BYTES = 357;
constexpr size_t DIRECTORY_FIELD_BYTES = 61;
constexpr size_t DIRECTORY_MAX_CHARS = 60;
constexpr size_t DIRECTORY_BUFFER_BYTES = 80;
constexpr int SAMPLE_MASK_COUNT = 6;  // "*.spl", "*.sam", "*.smp", "*.voc", "*.iff", "*.mac"
constexpr size_t CONFIG_SETTING_BYTES = 35;
constexpr size_t CONFIG_WORDS = 5;
// Where the fields stand in the file: the signature, five directory fields
// (system, modules, samples, libraries, stm's instruments), the setting
// bytes, the words. The one layout the program and korvelin-cli read by.
constexpr size_t CONFIG_DIRECTORY_FIELDS = 5;
constexpr int CONFIG_STM_INSTRUMENTS_FIELD = 4;
constexpr size_t CONFIG_DIRECTORIES_AT = CONFIG_SIGNATURE_BYTES;
constexpr size_t config_directory_at(size_t field) { return CONFIG_DIRECTORIES_AT + field * DIRECTORY_FIELD_BYTES; }
constexpr size_t CONFIG_SETTINGS_AT = config_directory_at(CONFIG_DIRECTORY_FIELDS);  // 312
constexpr size_t CONFIG_WORDS_AT = CONFIG_SETTINGS_AT + CONFIG_SETTING_BYTES;         // 347
static_assert(CONFIG_WORDS_AT + 2 * CONFIG_WORDS == CONFIG_FILE_BYTES);

struct ConfigSettings {
  char system_directory[DIRECTORY_BUFFER_BYTES] = {};
  // As configured; the module record's configured directory follows it
  // whenever it is not empty.
  char modules_directory[DIRECTORY_BUFFER_BYTES] = {};
  char samples_directory[DIRECTORY_BUFFER_BYTES] = {};
  char libraries_directory[DIRECTORY_BUFFER_BYTES] = {};
  char stm_instruments_directory[DIRECTORY_BUFFER_BYTES] = {};
  uint8_t sample_filters[SAMPLE_MASK_COUNT] = {1, 1, 1, 1, 1, 1};
  uint8_t confirm_delete_sample = 0;
  uint8_t confirm_delete_library = 1;
  uint8_t confirm_delete_library_sample = 1;
};
extern ConfigSettings config;

// Where the last load found its file, and where the shipped file is looked
// for.
struct ConfigPlaces {
  // The file read at start-up; empty when none of the places had one.
  char loaded_from[DOS_PATH_MAX] = {};
  // Not empty: the shipped file is looked for only here (tests). Empty: in
  // the installed data folder, then beside the executable.
  char shipped_directory[DOS_PATH_MAX] = {};
  // The libraries directory of an empty setting: "libraries/" in the user's
  // data folder (made by the first library); empty when there is none.
  char default_libraries_directory[DOS_PATH_MAX] = {};
  // The user's settings folder and the default libraries folder when their
  // paths are longer than the file's 60-character field: an empty system or
  // libraries directory stands for them then (and is saved empty). Empty
  // when the default fits the field (it is put there) or there is none.
  char long_system_directory[DOS_PATH_MAX] = {};
  char long_libraries_directory[DOS_PATH_MAX] = {};
};
extern ConfigPlaces config_places;

// What an empty directory buffer of `config` stands for: the long default
// of the system or libraries directory, else "" (the current directory).
const char* config_long_default(const char* directory);
// The folder a directory buffer of `config` names: itself, or when empty
// the long default it stands for.
const char* config_directory_in_use(const char* directory);

// This record back to its defaults.
void reset_config();

// The file image of every setting, as save_config writes it.
void config_to_bytes(uint8_t out[CONFIG_FILE_BYTES]);
// Takes the settings from a file image. Without the signature nothing is
// taken (false). Of a short image every field it holds whole is taken and
// the rest keep their values: a cut directory is not half taken. Values no
// setting can have keep the old value too (a mixing speed below 5000 Hz
// becomes 5000); text fields always end inside their 60 characters.
[[nodiscard]] bool config_from_bytes(const uint8_t* bytes, size_t count);

// The settings of the shipped file: the defaults, with the output through
// the Sound Blaster Pro the emulated machine always has (220h; its IRQ and
// DMA come from the detection), set into the owners' records.
void shipped_config_settings();

// Start-up: reads "korvelin.cfg" of the current directory when there is
// one, else the one of the user's settings folder, else the shipped file;
// the first that opens is the one read, a damaged one giving the built-in
// defaults. An empty system directory then becomes the user's settings
// folder, and an empty libraries directory the default libraries folder
// (libraries already in the current directory keep it theirs); a default
// too long for the field is kept in config_places and the setting stays
// empty. File or not, the help path, mixing speed, tempo and output device
// reach their users. A stored device that is not there becomes the PC
// speaker. Never fails visibly.
void load_config();
// Setup "Save": writes the file into the system directory in use (an empty
// one without a long default is the current directory; the user's settings
// folder is made when missing), with the player suspended. True when
// written; otherwise the error box was shown and the old file is as it was.
bool save_config();

// "dir" + "/" where needed + name (an empty dir gives the name alone);
// false, and out empty, when that does not fit.
bool config_path(char* out, size_t size, const char* dir, const char* name);

}  // namespace kv
