#pragma once
// The one module in memory: song name, sequence, patterns and sample slots,
// their memory on the far heap, the note tables and the cell codecs.
//
// Operations that can fail answer MemoryResult or FileResult, and their
// answer must be looked at.
#include <cstdint>

#include "platform/dos.h"
#include "platform/far_heap.h"

namespace kv {

constexpr uint8_t MAX_PATTERNS = 128;       // song patterns 0 .. 127
constexpr uint8_t SCRATCH_PATTERN = 128;    // the player's play buffer
constexpr int PATTERN_SLOT_COUNT = 129;
constexpr int ROWS_PER_PATTERN = 64;
constexpr int TRACKS_PER_PATTERN = 4;
constexpr uint32_t PATTERN_BYTES = 1024;
constexpr uint32_t PATTERN_BLOCK_BYTES = PATTERN_BYTES + 16;

constexpr uint8_t SAMPLE_COUNT = 31;        // song samples 0 .. 30 (shown 01 .. 31)
constexpr uint8_t SCRATCH_SAMPLE_SLOT = 31;
constexpr int SAMPLE_SLOT_COUNT = 32;
constexpr uint16_t MAX_SAMPLE_VOLUME = 64;

constexpr uint8_t MAX_SONG_LENGTH = 128;
constexpr int SEQUENCE_AREA = 256;

constexpr int SONG_NAME_CHARS = 20;
constexpr int SAMPLE_NAME_CHARS = 22;

constexpr uint16_t LOOPING_TIME = 55555;

constexpr int NOTE_INDEX_COUNT = 96;
extern const uint16_t PERIOD_TABLE[NOTE_INDEX_COUNT];
// Octave * 16 + semitone of each note index.
extern const uint8_t NOTE_CODE_TABLE[NOTE_INDEX_COUNT];
extern const char NOTE_NAMES[12][3];

// Four bytes exactly as in a MOD file.
struct Cell {
  uint8_t bytes[4];
};

// 64 rows of 4 tracks; the cell of row r, track t at byte 16 r + 4 t.
struct Pattern {
  Cell cells[ROWS_PER_PATTERN][TRACKS_PER_PATTERN];
};
static_assert(sizeof(Pattern) == PATTERN_BYTES);

// A cell as the editor shows it.
struct DecodedCell {
  uint8_t note;       // semitone 0 .. 11
  uint8_t octave;     // 0 .. 9
  uint8_t sample;     // 0 = none
  uint8_t command;    // 0 .. 15
  uint8_t parameter;
  uint8_t has_note;   // 0 / 1
};
static_assert(sizeof(DecodedCell) == 6);

using PatternView = DecodedCell[ROWS_PER_PATTERN][TRACKS_PER_PATTERN];

struct SampleSlot {
  char name[SAMPLE_NAME_CHARS + 1];
  uint16_t length;       // words; 0 = empty
  uint8_t volume;        // 0 .. 64
  int8_t finetune;       // -8 .. +7
  uint16_t loop_start;   // words
  uint16_t loop_length;  // words
  uint8_t* block1;       // first min(2 length, 65536) bytes, 16-byte aligned
  uint8_t* block2;       // the rest when length > 32768 words, else nullptr
  uint8_t allocated;     // 1 while the blocks are held
  void* block1_raw;      // what far_alloc returned, for far_free
  void* block2_raw;
  // Names the blocks' contents: new with every allocation, so a slot whose
  // stamp is unchanged still holds the same bytes (0 = no blocks).
  uint64_t data_stamp;
};

struct PatternSlot {
  Pattern* data;  // 16-byte aligned
  void* raw;      // what far_alloc returned
  uint8_t allocated;
};

struct Module {
  char song_name[SONG_NAME_CHARS + 1];
  uint8_t sequence[SEQUENCE_AREA];  // pattern of each position; 0 .. 127 used
  uint8_t song_length;              // 1 .. 128
  uint8_t pattern_count;            // 1 .. 128
  PatternSlot patterns[PATTERN_SLOT_COUNT];
  SampleSlot samples[SAMPLE_SLOT_COUNT];
  char module_directory[DOS_PATH_MAX];  // ends with "/"
  char module_file_name[DOS_NAME_MAX];  // "noname.mod" = no name yet
  uint8_t work_saved;                   // 1 = nothing changed since New, Load, Save
  // 1 = module_file_name is a file Save cannot write back as it was (other
  // track counts, packed, unknown kinds): Save asks for a name instead of
  // replacing it. Cleared by New and by a save to a file.
  uint8_t foreign_origin;
  uint8_t creator_code;                 // 0 = no creator stamp
  uint8_t creator_major;
  uint8_t creator_minor;
  // Where new modules live; the configuration sets it. Empty at start-up
  // means the current directory.
  char configured_module_directory[DOS_PATH_MAX];
  // New with every new_module: a song that was replaced (New, a load) has
  // another stamp than the one before it.
  uint64_t song_stamp;
};

extern Module the_module;

// The decoded copy of one pattern that the editor shows, and which pattern
// it was decoded from (encode_cell writes back there).
struct PatternViewState {
  PatternView cells{};
  uint8_t pattern = 0;
};
extern PatternViewState pattern_view_state;
// The names the editor knows them by.
extern PatternView& pattern_view;
extern uint8_t& view_pattern;

constexpr const char* NO_FILE_NAME = "noname.mod";

// Start-up: the scratch pattern, then new_module. Shut-down releases every
// block and puts the pattern view back on pattern 0; it may run with nothing
// held and any number of times (the reset of the program state runs it, and
// tests between cases).
[[nodiscard]] MemoryResult module_startup();
void module_shutdown();

[[nodiscard]] MemoryResult allocate_pattern(uint8_t p);
void release_pattern(uint8_t p);
void clear_pattern(uint8_t p);
// The pattern's cells, or nullptr when the slot is not allocated.
Pattern* pattern_data(uint8_t p);

uint32_t first_block_bytes(uint8_t s);
uint32_t second_block_bytes(uint8_t s);
uint32_t first_block_bytes_for(uint16_t length_words);
uint32_t second_block_bytes_for(uint16_t length_words);
[[nodiscard]] MemoryResult allocate_sample_data(uint8_t s, uint16_t length_words);
void release_sample(uint8_t s);

// Sample blocks not yet in a slot, so that a slot's data can be replaced
// only once the new blocks are there.
struct SampleBlocks {
  void* raw1 = nullptr;
  void* raw2 = nullptr;
};
// Blocks for a sample of length_words; nothing is kept when memory ran out.
[[nodiscard]] MemoryResult allocate_sample_blocks(uint16_t length_words, SampleBlocks& out);
void free_sample_blocks(SampleBlocks& blocks);
// Slot s gives its old blocks back (whatever plays from them is silenced
// first) and takes these; the allocated flag is set, the length and the
// other fields are the caller's. `blocks` is empty afterwards.
void take_sample_blocks(uint8_t s, SampleBlocks& blocks);
// Exactly 2 x length bytes between an open file and the slot's blocks, in
// pieces of at most 65,535 bytes. Reading: what the file does not hold any
// more reads as zero, and the call reports failure.
[[nodiscard]] FileResult read_sample_data(DosHandle h, uint8_t s);
[[nodiscard]] FileResult write_sample_data(DosHandle h, uint8_t s);
void flip_sample_sign(uint8_t s);
// Segments of the blocks for the player driver (0 when absent).
Segment sample_segment1(uint8_t s);
Segment sample_segment2(uint8_t s);

inline uint16_t swap_word_bytes(uint16_t w) { return static_cast<uint16_t>((w >> 8) | (w << 8)); }

// Note tables. A period above 1712 decodes as C-0.
uint8_t note_index_of_period(uint16_t period);
// Note index of a note code, or -1 when the code is not a playable note.
int note_index_of_code(uint8_t code);
DecodedCell decode_cell_value(const Cell& c);
// A note that cannot be played is stored without a note.
Cell encode_cell_value(const DecodedCell& d);

void decode_cell(uint8_t pattern, uint8_t row, uint8_t track);
void decode_pattern(uint8_t pattern);
void encode_cell(uint8_t row, uint8_t track);

// NO_MEMORY when memory ran out for pattern 0 (the song is then without one).
MemoryResult new_module();

// Whole seconds, or LOOPING_TIME.
uint16_t playing_time();

// Bytes of the module's MOD file without the creator stamp.
uint32_t module_file_size();

}  // namespace kv
