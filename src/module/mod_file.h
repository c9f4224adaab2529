#pragma once
// MOD module files: the 15- and 31-sample layouts read into the_module, and
// the 31-sample "M.K." layout written with this editor's creator stamp.
//
// Patterns no position plays yet: players count the patterns of a file from
// all 128 sequence bytes, so the writer names the highest pattern in the
// first byte after the song length and saves every pattern up to it; the
// reader takes them back when the file is long enough to hold them. A song
// of 128 positions has no byte left to name them with: they are left out
// and the save says so (PATTERNS_LEFT_OUT).
//
// Reading foreign and damaged files:
// - whatever lies beyond the end of the file (header, patterns, sample data)
//   reads as zero and the load goes on; mod_read_notes tells how much was
//   missing;
// - a song length of 0 reads as 1, one above 128 as 128;
// - sequence entries of 128 and above (no such pattern) read as pattern 0;
// - fine tune keeps only its low nibble, sign-extended (-8 .. +7);
// - a failing read (a disk error, not an end of file) ends the load.
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace kv {

constexpr uint8_t CREATOR_MARK[6] = {0x00, 0x11, 0x55, 0x33, 0x22, 0x11};
constexpr uint8_t CREATOR_KORVELIN = 4;
constexpr uint8_t KORVELIN_MAJOR = 1;
constexpr uint8_t KORVELIN_MINOR = 0;
constexpr uint32_t CREATOR_STAMP_BYTES = 9;
constexpr uint32_t MOD_HEADER_BYTES = 1084;       // 31-sample layout
constexpr uint32_t MOD15_HEADER_BYTES = 600;      // 15-sample layout

enum class [[nodiscard]] ModResult : uint8_t {
  OK = 0,
  NO_MEMORY,    // the load was abandoned and new_module called
  OPEN_FAILED,  // the file could not be opened (load_mod_file only)
  READ_FAILED,  // a disk error while reading; new_module called
  CREATE_FAILED,
  WRITE_FAILED,  // a write, the flush or the close failed
  // The file is written but lacks the patterns mod_write_notes names; the
  // work is not counted as saved.
  PATTERNS_LEFT_OUT,
};

// What a MOD file's first bytes say about the reader's result: the reader
// reads four-track modules; the others it reads all the same, by its rules,
// as noise.
enum class ModForeign : uint8_t {
  NONE = 0,  // a four-track module (or nothing that says otherwise)
  TRACKS,    // the signature names another number of tracks: FLT8, 6CHN, 12CH ...
  PACKED,    // a packer's or archiver's data (PP20, Ice! ...)
  UNKNOWN,   // no four-track signature, and no old 15-sample header either
};

// What the last read_mod_file met and repaired.
struct ModReadNotes {
  uint8_t sample_count;          // 15 or 31
  ModForeign foreign;
  char foreign_tag[5];           // the signature or packer shown in the warning; "" for none
  uint32_t missing_bytes;        // beyond the end of the file, read as zero
  uint8_t song_length_repaired;  // the file's length byte was 0 or above 128
  uint8_t stored_song_length;    // the byte as the file had it
  uint8_t sequence_repaired;     // entries of 128 and above were set to 0
};
extern ModReadNotes mod_read_notes;

// What the last write_mod_data wrote and could not keep.
struct ModWriteNotes {
  uint8_t patterns_written;
  uint8_t first_left_out;  // patterns first_left_out .. last_left_out are
  uint8_t last_left_out;   // not in the file, when left_out is 1
  uint8_t left_out;
};
extern ModWriteNotes mod_write_notes;

// The layout of the signature at 1080: 31 samples for "M?K?", "F?T?" and
// "4CHN", 15 for anything else.
uint8_t mod_sample_count(const uint8_t signature[4]);
// What the first MOD_HEADER_BYTES of a file (zeros past its end) say; tag
// gets what names the kind ("" when nothing printable does).
ModForeign mod_foreign_kind(const uint8_t* header, char (&tag)[5]);
// The warning after a load of a file that mod_read_notes.foreign says is no
// four-track module (title "Warning"); "" for NONE.
void mod_foreign_text(char* out, size_t size);
// Whether the file at path holds what a save would not write back as it
// was: what a load would warn about (mod_foreign_kind), or what cannot be
// read.
[[nodiscard]] bool mod_file_is_foreign(const char* path);

// Fills the_module from an open file and closes it. The caller has called
// new_module and set module_directory and module_file_name; foreign_origin
// tells whether the file is of a foreign kind. On NO_MEMORY or
// READ_FAILED the module is new again.
ModResult read_mod_file(DosHandle h);

// Writes the whole module and closes the file. WRITE_FAILED when any write
// or the close failed; PATTERNS_LEFT_OUT when all went well but patterns
// could not be named (see above). A loop is never written reaching past its
// sample, whatever the slot holds.
ModResult write_mod_file(DosHandle h);
// The same without closing.
ModResult write_mod_data(DosHandle h);

// new_module, open, read_mod_file; work_saved set on success. Leaves the
// directory and file-name fields as new_module sets them.
ModResult load_mod_file(const char* path);
// Safe save to path: the old file is replaced only when everything was
// written; work_saved set on OK (not on PATTERNS_LEFT_OUT, whose file is
// in place all the same).
ModResult save_mod_file(const char* path);
// The same as a new file that never replaces one: when path is there
// already (or appears meanwhile) nothing is written and the result is
// CREATE_FAILED or WRITE_FAILED with dos_last_error() DOS_ERR_FILE_EXISTS.
// work_saved is left as it was. The copy is never more open than the file
// permissions_of names (the song's own) when that is there; without it,
// owner_only makes it the user's alone.
ModResult save_mod_copy(const char* path, const char* permissions_of = nullptr, bool owner_only = false);

// The message box of a result: title and text ("" / "" for OK). name is the
// file's name for the texts that name it; PATTERNS_LEFT_OUT names the
// patterns of mod_write_notes.
const char* mod_result_title(ModResult r);
void mod_result_text(ModResult r, const char* name, char* out, size_t size);

// Editor name of a creator code: nullptr for 0.
const char* creator_name(uint8_t code);

}  // namespace kv
