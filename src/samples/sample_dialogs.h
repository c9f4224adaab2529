#pragma once
// The sample file windows: LOAD SAMPLE and SAVE SAMPLE for one slot, their
// SETTINGS window and the "Sample Format" choice. They run on the module
// windows' file browser with the six sample masks and a sample-information
// line in place of the song information.
#include <cstddef>
#include <cstdint>

#include "module/file_browser.h"

namespace kv {

// What the browser shows of a sample file (parallel to browser_files).
struct SampleFileInfo {
  char name[23];  // "???" when the file names none
  uint32_t rate;  // Hz, 0 = none (a sound file's own rate may pass 65535)
};
extern SampleFileInfo (&sample_infos)[FILE_ENTRY_COUNT];

// The settings these windows share with the configuration file, which the
// shell owns: the six filter flags, the configured sample directory (the
// browser starts there and writes its path back when a window closes; a
// path longer than directory_max characters is not written back) and the
// switch that makes Delete ask first. Until the shell links its own, they
// point at storage of this library.
struct SampleLinks {
  uint8_t* filters;  // SAMPLE_FORMAT_COUNT flags
  char* directory;   // directory_max + 1 bytes
  uint16_t directory_max;
  uint8_t* confirm_delete;
};
extern SampleLinks sample_links;
void reset_sample_links();

// The save format (index of SAMPLE_FORMATS) and the SAVE SAMPLE window's
// file-name field; both keep their values for the next opening.
extern uint8_t& sample_save_format;
extern char (&typed_sample_name)[9];
// Both back to their start (".spl", "sample").
void reset_sample_dialogs();

// True when the window was left through a load.
bool load_sample_window(const char* title, uint8_t slot);
void save_sample_window(const char* title, uint8_t slot);

// A sample file named by its host path (a file dropped on the window) into
// a slot, as the LOAD SAMPLE window loads it, by the format its extension
// names: its messages on failure, the slot handed to the player. True when
// the sample was loaded.
[[nodiscard]] bool load_sample_path(const char* path, uint8_t slot);

// The windows' actions on a file entry (TYPED_ENTRY: the typed name); true
// when the sample was loaded / written, false when the window stays.
[[nodiscard]] bool load_sample_entry(uint16_t index);
[[nodiscard]] bool save_sample_entry(uint16_t index);

void sample_settings_window();
void sample_format_window();

// The information of every listed file (the browser's read_infos).
void read_sample_infos();
// Row 15 of the windows: "sample name:... speed rate:...Hz".
void format_sample_info_line(const SampleFileInfo& s, char* out, size_t size);

}  // namespace kv
