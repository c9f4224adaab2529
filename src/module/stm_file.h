#pragma once
// Scream Tracker 2 files, read only: modules (".stm", sample data inside)
// and songs (".sts", the same layout without sample data; each instrument
// is a file of unsigned samples in stm_instruments_directory, found by the
// name in its record). Both are converted into the_module: cells into MOD
// cells, effects into MOD commands, instrument records into sample slots.
//
// Reading foreign and damaged files:
// - the signature, type and version bytes are not looked at;
// - what lies beyond the end of the file reads as nothing: header fields as
//   zero, order entries as the end mark, pattern cells as empty, sample
//   data as silence;
// - the order list ends at the first entry of 99 or above (99 is the end
//   mark; some writers fill with 255); at least one position;
// - at most 128 patterns are kept (later ones are skipped over); positions
//   naming a pattern the file lacks get an empty one;
// - a note beyond the period table is no note; volumes above 64 read as 64;
// - a loop that ends at or before its start is no loop (start 0, length 1),
//   and a loop never reaches past the end of its sample;
// - a module's sample starts where its record's paragraph field points when
//   that lies after the patterns inside the file, else right after the
//   previous sample;
// - an instrument name is a file name inside the instruments directory
//   only: names with "/" or ".." are never opened and count as missing.
#include <cstdint>

#include "module/mod_file.h"
#include "module/module.h"
#include "platform/dos.h"

namespace kv {

constexpr uint32_t STM_HEADER_BYTES = 1168;
constexpr uint32_t STM_RECORD_BYTES = 32;
constexpr uint32_t STM_ORDER_OFFSET = 1040;
constexpr int STM_ORDER_ENTRIES = 128;
constexpr uint8_t STM_ORDER_END = 99;
constexpr int STM_INSTRUMENT_NAME_CHARS = 12;

// MOD command of each Scream Tracker command (0 = none).
extern const uint8_t STM_COMMAND_TABLE[16];

// What the last read met: the instruments of a song that could not be
// loaded (slot numbers from 0, in slot order) and whether the file ended
// before everything it declares.
struct StmReadNotes {
  uint8_t missing_count;
  uint8_t missing[SAMPLE_COUNT];
  uint8_t stored_pattern_count;  // the file's pattern count byte
  uint8_t truncated;
};

struct StmReaderState {
  // Where the instruments of ".sts" songs are looked for; the configuration
  // sets it. Empty means the current directory.
  char instruments_directory[DOS_PATH_MAX] = {};
  StmReadNotes read_notes{};
};
extern StmReaderState stm_reader;
// The names the rest of the program knows them by.
extern char (&stm_instruments_directory)[DOS_PATH_MAX];
extern StmReadNotes& stm_read_notes;

// Fills the_module from an open file and closes it; song_only for ".sts".
// The caller has called new_module and set module_directory and
// module_file_name. Missing instruments of a song get length 0 and keep
// their names; stm_read_notes lists their slots (the LOAD window shows
// them). instrument_not_found, when given, runs each time an instrument
// cannot be opened: a disk error met while looking for it only means that
// it is missing. On NO_MEMORY or READ_FAILED the module is new again.
ModResult read_stm_data(DosHandle h, bool song_only, void (*instrument_not_found)() = nullptr);

// Positions of an order list: the entries before the first end mark.
uint8_t stm_song_length(const uint8_t (&order)[STM_ORDER_ENTRIES]);

// Whether an instrument name may be opened inside the instruments directory.
bool stm_instrument_name_allowed(const char* name);

}  // namespace kv
