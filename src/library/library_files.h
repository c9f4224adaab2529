#pragma once
// Sample libraries on disk: up to 100 libraries in the libraries directory,
// each a header file "kvllib.LL" (signature, name, sample names) and one
// file "kvlsplSS.LL" per sample. Every change goes to disk at once; header
// and sample files are rewritten through a safe save, so a failed write
// leaves the old file. File names are made only from the two numbers: no
// name read from a library file ever becomes a path.
//
// The operations come twice: the quiet ones return a LibraryResult and
// draw nothing; the ones named as the windows use them show the result's
// message box (and ask the confirmations) and return true when done.
#include <cstddef>
#include <cstdint>

namespace kv {

constexpr int MAX_LIBRARIES = 100;
constexpr int MAX_LIBRARY_SAMPLES = 100;
constexpr int LIBRARY_NAME_CHARS = 20;
constexpr const char* LIBRARY_SIGNATURE = "LIB1.0:";
constexpr const char* LIBRARY_SAMPLE_SIGNATURE = "SPL1.0:";
constexpr size_t LIBRARY_SIGNATURE_BYTES = 7;
constexpr size_t LIBRARY_COUNT_OFFSET = 27;
constexpr size_t LIBRARY_NAMES_OFFSET = 28;
constexpr size_t LIBRARY_SAMPLE_NAME_BYTES = 22;
constexpr size_t LIBRARY_HEADER_MAX_BYTES = LIBRARY_NAMES_OFFSET + LIBRARY_SAMPLE_NAME_BYTES * MAX_LIBRARY_SAMPLES;
constexpr size_t LIBRARY_SAMPLE_HEADER_BYTES = 37;
constexpr uint8_t NO_LIBRARY_SAMPLE = 255;

// What the windows see of the libraries while Edit Libraries is open.
struct LibraryState {
  char library_names[MAX_LIBRARIES][LIBRARY_NAME_CHARS + 1];
  uint8_t library_count;
  char sample_names[MAX_LIBRARY_SAMPLES][LIBRARY_SAMPLE_NAME_BYTES + 1];
  uint8_t sample_count;
  uint8_t selected_library;
  uint8_t selected_sample;
  // The library sample the scratch slot holds (NO_LIBRARY_SAMPLE = none).
  uint8_t scratch_library = NO_LIBRARY_SAMPLE;
  uint8_t scratch_sample = NO_LIBRARY_SAMPLE;
};
extern LibraryState libraries;
void reset_library_state();

// The settings of the configuration the libraries use, which the shell
// owns: the libraries directory (empty = the current directory; a missing
// final "/" is supplied) and the two delete confirmations. Until the shell
// links its own they point at storage of this library. made_when_needed
// names the program's own default folder, which New Library makes when it
// is not there yet; a folder the user set is never made behind their back
// (it may be a drive not mounted). when_empty, when not empty, is the
// folder an empty directory stands for instead (a default too long for the
// settings' field).
struct LibraryLinks {
  char* directory;
  uint8_t* confirm_delete_library;
  uint8_t* confirm_delete_sample;
  const char* made_when_needed = nullptr;
  const char* when_empty = nullptr;
};
extern LibraryLinks library_links;
void reset_library_links();

// "<directory>kvllib.LL" and "<directory>kvlsplSS.LL"; false when the path
// does not fit.
[[nodiscard]] bool library_header_path(uint8_t library, char* out, size_t size);
[[nodiscard]] bool library_sample_path(uint8_t library, uint8_t sample, char* out, size_t size);

enum class LibraryResult : uint8_t {
  OK = 0,
  CANT_READ_SAMPLE,
  SAMPLE_CORRUPTED,
  NO_MEMORY,
  CANT_READ_HEADER,
  CANT_WRITE_SAMPLE,
  FULL,
  TOO_MANY,
  CANT_CREATE,
  SAME_LIBRARY,
  CANT_MOVE,
  CANT_DELETE_SAMPLE,
  CANT_DELETE,
  CANT_EDIT_SAMPLE,
  EDIT_CORRUPTED,
  CANT_WRITE_HEADER,
};
// Title and text of a result's message box (nullptr for OK).
const char* library_result_title(LibraryResult r);
const char* library_result_text(LibraryResult r);

// A header file as read: name, and the names the file really holds (a
// count above 100 or past the file's end is cut to what is there).
struct LibraryHeader {
  char name[LIBRARY_NAME_CHARS + 1];
  uint8_t count;
  char names[MAX_LIBRARY_SAMPLES][LIBRARY_SAMPLE_NAME_BYTES + 1];
};
// CANT_READ_HEADER when missing, unreadable or without signature.
[[nodiscard]] LibraryResult read_library_header(uint8_t library, LibraryHeader& out);

// The stored parameters of one library sample, as the edit window shows
// them: volume word = volume low byte, fine tune high byte.
struct LibrarySampleInfo {
  char name[LIBRARY_SAMPLE_NAME_BYTES + 1];
  uint16_t length;
  uint16_t volume_word;
  uint16_t loop_start;
  uint16_t loop_length;
};

// Quiet operations. The tables of `libraries` follow every change.
void scan_libraries();
uint8_t read_library_samples(uint8_t library);
[[nodiscard]] LibraryResult load_library_sample(uint8_t library, uint8_t sample, uint8_t slot);
[[nodiscard]] LibraryResult store_library_sample(uint8_t library, uint8_t slot);
[[nodiscard]] LibraryResult read_library_sample_info(uint8_t library, uint8_t sample, LibrarySampleInfo& out);
// Values are kept to what a slot can hold: volume 0 .. 64, fine tune
// -8 .. +7, the loop inside the sample.
[[nodiscard]] LibraryResult write_library_sample_info(uint8_t library, uint8_t sample, const char* name,
                                                      uint16_t volume_word, uint16_t loop_start, uint16_t loop_length);
[[nodiscard]] LibraryResult move_sample_between_libraries(uint8_t library, uint8_t sample, uint8_t target);
[[nodiscard]] LibraryResult remove_library_sample(uint8_t library, uint8_t sample);
[[nodiscard]] LibraryResult make_library(const char* name);
[[nodiscard]] LibraryResult write_library_name(uint8_t library, const char* name);
[[nodiscard]] LibraryResult remove_library(uint8_t library);

// The same with their message boxes; true when done (false also for a
// delete not confirmed). read_library_sample shows nothing when quiet.
// Deletes ask first when their confirmation switch is on.
bool read_library_sample(uint8_t library, uint8_t sample, uint8_t slot, bool quiet);
bool add_sample_to_library(uint8_t library, uint8_t slot);
bool update_library_sample(uint8_t library, uint8_t sample, const char* name, uint16_t volume_word,
                           uint16_t loop_start, uint16_t loop_length);
bool move_library_sample(uint8_t library, uint8_t sample, uint8_t target);
bool delete_library_sample(uint8_t library, uint8_t sample);
bool create_library(const char* name);
bool rename_library(uint8_t library, const char* name);
bool delete_library(uint8_t library);

}  // namespace kv
