/*
 * Holds the one module in memory and the only direct handling of its pattern and sample blocks
 * here. Blocks come from the far heap with 16 spare bytes, are aligned, and are kept in the slots
 * together with the raw pointer needed to free them. Startup must run first: it allocates the
 * scratch pattern, which new_module leaves alone, and then builds an empty song. Edits go through
 * the decoded view: decode_pattern fills it and remembers the pattern, and encode_cell packs one
 * view cell back into that pattern. Changes to bytes that may be playing are made under an
 * InterruptLock, and sample contents get a fresh stamp whenever they change.
 */
#include "module/module.h"

#include <algorithm>
#include <cstring>

#include "platform/interrupts.h"
#include "platform/program_state.h"

namespace kv {

// Twelve semitones a row, strictly falling. note_index_of_period stops at the first smaller entry,
// so the order matters, and each index must mean the same note in NOTE_CODE_TABLE.
const uint16_t PERIOD_TABLE[NOTE_INDEX_COUNT] = {
    1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 1018, 961, 952,
    856,  808,  763,  720,  679,  641,  605,  571,  539,  509,  480, 453,
    428,  406,  381,  360,  340,  321,  303,  286,  270,  254,  240, 227,
    214,  202,  191,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57,
    53,   50,   48,   45,   42,   40,   38,   36,   34,   32,   30,  28,
    27,   25,   24,   22,   21,   20,   19,   18,   17,   16,   15,  14,
    13,   12,   11,   10,   9,    8,    7,    6,    5,    4,    3,   2,
};

// Periods 13 down to 2 are too short for a chromatic octave: the last row
// holds the nearest notes.
const uint8_t NOTE_CODE_TABLE[NOTE_INDEX_COUNT] = {
#define KV_ROW(o) o + 0, o + 1, o + 2, o + 3, o + 4, o + 5, o + 6, o + 7, o + 8, o + 9, o + 10, o + 11
    KV_ROW(0x00), KV_ROW(0x10), KV_ROW(0x20), KV_ROW(0x30), KV_ROW(0x40), KV_ROW(0x50), KV_ROW(0x60),
#undef KV_ROW
    0x70, 0x72, 0x73, 0x75, 0x77, 0x79, 0x7B, 0x82, 0x85, 0x89, 0x92, 0x99,
};

const char NOTE_NAMES[12][3] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

Module the_module{};
// Every block goes back to the far heap before the record is rebuilt.
const ProgramStateRecord module_record{"module", StateLayer::CORE, [] {
  module_shutdown();
  reset_record(the_module);
}};

PatternViewState pattern_view_state{};
PatternView& pattern_view = pattern_view_state.cells;
uint8_t& view_pattern = pattern_view_state.pattern;
const ProgramStateRecord pattern_view_record{"pattern view", StateLayer::CORE,
                                             [] { reset_record(pattern_view_state); }};

namespace {

// Rounds up to the next multiple of 16, moving at most 15 bytes; the 16 extra bytes in every
// allocation cover that. The result cannot be given to far_free, so callers keep the raw pointer
// too.
uint8_t* align16(void* raw) {
  auto a = reinterpret_cast<uintptr_t>(raw);
  return reinterpret_cast<uint8_t*>((a + 15) & ~uintptr_t{15});
}

// Stamps only name contents, so they never go back to an earlier value
// (a reset of the records must not make old stamps look current).
uint64_t fresh_stamp() {
  // Counting starts at 1, which leaves 0 free to mean that a slot holds no blocks.
  static uint64_t last = 0;
  return ++last;
}

// Cuts src to size - 1 characters and zeroes the rest, so dst is always terminated. As dst is
// cleared first, src must not lie inside it.
void copy_name(char* dst, size_t size, const char* src) {
  std::memset(dst, 0, size);
  size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
}

}  // namespace

MemoryResult module_startup() {
  Module& m = the_module;
  if (!m.configured_module_directory[0] &&
      !dos_get_current_directory(m.configured_module_directory, sizeof m.configured_module_directory))
    copy_name(m.configured_module_directory, sizeof m.configured_module_directory, "./");
  // A second startup keeps the scratch pattern it finds, contents included.
  if (!m.patterns[SCRATCH_PATTERN].allocated && allocate_pattern(SCRATCH_PATTERN) != MemoryResult::OK)
    return MemoryResult::NO_MEMORY;
  m.pattern_count = std::max<uint8_t>(m.pattern_count, 1);
  // Runs after the configured directory is settled, because new_module copies it into
  // module_directory.
  const MemoryResult result = new_module();
  m.work_saved = 1;
  return result;
}

// Goes over all slots, including the scratch pattern and scratch sample that new_module spares.
// Empty slots are skipped or simply reset, which is what makes repeated calls harmless.
void module_shutdown() {
  for (int p = 0; p < PATTERN_SLOT_COUNT; ++p) release_pattern(static_cast<uint8_t>(p));
  for (int s = 0; s < SAMPLE_SLOT_COUNT; ++s) release_sample(static_cast<uint8_t>(s));
  the_module.pattern_count = 0;
  the_module.song_length = 0;
  // Nothing is left to show: the view starts again on pattern 0.
  reset_record(pattern_view_state);
}

MemoryResult allocate_pattern(uint8_t p) {
  if (p >= PATTERN_SLOT_COUNT) return MemoryResult::NO_MEMORY;
  PatternSlot& slot = the_module.patterns[p];
  if (slot.allocated) {
    // Reallocating would lose the block the player may be reading.
    clear_pattern(p);
    return MemoryResult::OK;
  }
  void* raw = far_alloc(PATTERN_BLOCK_BYTES);
  if (!raw) return MemoryResult::NO_MEMORY;
  uint8_t* data = align16(raw);
  // The block is zeroed before the slot points to it, so pattern_data never hands out
  // uninitialised cells.
  std::memset(data, 0, PATTERN_BYTES);
  slot.raw = raw;
  slot.data = reinterpret_cast<Pattern*>(data);
  slot.allocated = 1;
  return MemoryResult::OK;
}

void release_pattern(uint8_t p) {
  if (p >= PATTERN_SLOT_COUNT) return;
  PatternSlot& slot = the_module.patterns[p];
  if (!slot.allocated) return;
  void* raw = slot.raw;
  // The slot is emptied before the block is freed, so at no moment does it point to freed memory.
  slot = PatternSlot{};
  far_free(raw);
}

void clear_pattern(uint8_t p) {
  Pattern* d = pattern_data(p);
  if (!d) return;
  InterruptLock lock;
  std::memset(d, 0, PATTERN_BYTES);
}

Pattern* pattern_data(uint8_t p) {
  if (p >= PATTERN_SLOT_COUNT) return nullptr;
  const PatternSlot& slot = the_module.patterns[p];
  return slot.allocated ? slot.data : nullptr;
}

// A block holds at most 65536 bytes, or 32768 words. A length of 40000 words gives 65536 bytes
// here and 2 x (40000 - 32768) = 14464 in the second block, 80000 in all.
uint32_t first_block_bytes_for(uint16_t length_words) {
  return length_words <= 32767 ? 2u * length_words : 65536u;
}

uint32_t second_block_bytes_for(uint16_t length_words) {
  return length_words <= 32768 ? 0u : 2u * (length_words - 32768u);
}

uint32_t first_block_bytes(uint8_t s) {
  return s < SAMPLE_SLOT_COUNT ? first_block_bytes_for(the_module.samples[s].length) : 0;
}

uint32_t second_block_bytes(uint8_t s) {
  return s < SAMPLE_SLOT_COUNT ? second_block_bytes_for(the_module.samples[s].length) : 0;
}

// Takes both blocks or neither. Even a length of 0 gets a first block of 16 bytes, so raw1 is
// non-null after every success.
MemoryResult allocate_sample_blocks(uint16_t length_words, SampleBlocks& out) {
  out = SampleBlocks{};
  void* r1 = far_alloc(first_block_bytes_for(length_words) + 16);
  if (!r1) return MemoryResult::NO_MEMORY;
  void* r2 = nullptr;
  if (length_words > 32768) {
    r2 = far_alloc(second_block_bytes_for(length_words) + 16);
    if (!r2) {
      far_free(r1);
      return MemoryResult::NO_MEMORY;
    }
  }
  out.raw1 = r1;
  out.raw2 = r2;
  return MemoryResult::OK;
}

void free_sample_blocks(SampleBlocks& blocks) {
  far_free(blocks.raw2);
  far_free(blocks.raw1);
  blocks = SampleBlocks{};
}

// Ownership of the blocks passes in every case: with a bad slot number they are freed. The caller
// must make the slot's length match the new blocks before reading, writing or flipping them, since
// those calls take their byte counts from it.
void take_sample_blocks(uint8_t s, SampleBlocks& blocks) {
  if (s >= SAMPLE_SLOT_COUNT) {
    free_sample_blocks(blocks);
    return;
  }
  SampleSlot& slot = the_module.samples[s];
  SampleBlocks old;
  if (slot.allocated) old = {slot.block1_raw, slot.block2_raw};
  slot.block1_raw = blocks.raw1;
  slot.block1 = blocks.raw1 ? align16(blocks.raw1) : nullptr;
  slot.block2_raw = blocks.raw2;
  slot.block2 = blocks.raw2 ? align16(blocks.raw2) : nullptr;
  slot.allocated = 1;
  slot.data_stamp = fresh_stamp();
  blocks = SampleBlocks{};
  // Freed last, when the slot already points to the new blocks.
  free_sample_blocks(old);
}

// Unlike allocate_sample_blocks followed by take_sample_blocks, this frees the old data before
// asking for the new. That needs less memory at once, but on failure the old sample is gone. The
// slot's length is not touched either way.
MemoryResult allocate_sample_data(uint8_t s, uint16_t length_words) {
  if (s >= SAMPLE_SLOT_COUNT) return MemoryResult::NO_MEMORY;
  SampleSlot& slot = the_module.samples[s];
  if (slot.allocated) {
    // Blocks still held would be lost; let them go the proper way first.
    SampleBlocks old{slot.block1_raw, slot.block2_raw};
    slot.block1 = slot.block2 = nullptr;
    slot.block1_raw = slot.block2_raw = nullptr;
    slot.allocated = 0;
    slot.data_stamp = 0;
    free_sample_blocks(old);
  }
  SampleBlocks fresh;
  if (allocate_sample_blocks(length_words, fresh) != MemoryResult::OK) return MemoryResult::NO_MEMORY;
  take_sample_blocks(s, fresh);
  return MemoryResult::OK;
}

void release_sample(uint8_t s) {
  if (s >= SAMPLE_SLOT_COUNT) return;
  SampleSlot& slot = the_module.samples[s];
  void* r1 = slot.allocated ? slot.block1_raw : nullptr;
  void* r2 = slot.allocated ? slot.block2_raw : nullptr;
  slot = SampleSlot{};
  far_free(r2);
  far_free(r1);
}

namespace {

// Moves n bytes (n may be 65536) in system-sized pieces; returns bytes moved.
uint32_t transfer(DosHandle h, uint8_t* p, uint32_t n, bool writing) {
  uint32_t done = 0;
  while (done < n) {
    // One request carries at most 65535 bytes, so a full 65536-byte block takes two: 65535 and
    // then 1.
    uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(n - done, 65535));
    int32_t moved = writing ? dos_write(h, p + done, piece) : dos_read(h, p + done, piece);
    if (moved <= 0) break;
    done += static_cast<uint32_t>(moved);
    // A short count means the end of the file or a full disk, so no further piece is tried.
    if (static_cast<uint32_t>(moved) < piece) break;
  }
  return done;
}

FileResult transfer_sample(DosHandle h, uint8_t s, bool writing) {
  if (s >= SAMPLE_SLOT_COUNT) return FileResult::FAILED;
  SampleSlot& slot = the_module.samples[s];
  uint32_t b1 = first_block_bytes(s), b2 = second_block_bytes(s);
  // The slot promises bytes through its length but lacks the blocks for them. Reading then fails,
  // while writing sends zeros so that the samples after this one stay at their right offsets.
  if (!slot.allocated || !slot.block1 || (b2 && !slot.block2)) {
    if (b1 + b2 == 0) return FileResult::OK;
    if (!writing) return FileResult::FAILED;
    // Nothing held: the file still gets the bytes the header promised.
    static const uint8_t zeros[4096] = {};
    uint32_t left = b1 + b2;
    while (left) {
      uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(left, sizeof zeros));
      if (dos_write(h, zeros, n) != n) return FileResult::FAILED;
      left -= n;
    }
    return FileResult::OK;
  }
  uint32_t got1 = transfer(h, slot.block1, b1, writing);
  // The second block follows the first in the file, so it is only tried when the first went
  // through completely.
  uint32_t got2 = (got1 == b1 && b2) ? transfer(h, slot.block2, b2, writing) : 0;
  if (!writing) {
    // Clears whatever the read did not fill, so no old bytes remain behind a truncated sample.
    if (got1 < b1) std::memset(slot.block1 + got1, 0, b1 - got1);
    if (got2 < b2) std::memset(slot.block2 + got2, 0, b2 - got2);
  }
  return got1 != b1 || got2 != b2 ? FileResult::FAILED : FileResult::OK;
}

}  // namespace

FileResult read_sample_data(DosHandle h, uint8_t s) {
  // Stamped before the read, so even a failed one, which still alters the bytes, counts as new
  // contents. Slots without blocks keep their stamp of 0.
  if (s < SAMPLE_SLOT_COUNT && the_module.samples[s].allocated) the_module.samples[s].data_stamp = fresh_stamp();
  return transfer_sample(h, s, false);
}
FileResult write_sample_data(DosHandle h, uint8_t s) { return transfer_sample(h, s, true); }

// Subtracting 128 modulo 256 flips the top bit, converting between signed and unsigned samples:
// 0x00 becomes 0x80 and 0x80 becomes 0x00. A second call restores the original bytes.
void flip_sample_sign(uint8_t s) {
  if (s >= SAMPLE_SLOT_COUNT) return;
  SampleSlot& slot = the_module.samples[s];
  if (!slot.allocated) return;
  slot.data_stamp = fresh_stamp();
  InterruptLock lock;
  uint32_t b1 = first_block_bytes(s), b2 = second_block_bytes(s);
  for (uint32_t i = 0; i < b1; ++i) slot.block1[i] = static_cast<uint8_t>(slot.block1[i] - 128);
  if (slot.block2)
    for (uint32_t i = 0; i < b2; ++i) slot.block2[i] = static_cast<uint8_t>(slot.block2[i] - 128);
}

Segment sample_segment1(uint8_t s) {
  if (s >= SAMPLE_SLOT_COUNT || !the_module.samples[s].allocated) return 0;
  return segment_of(the_module.samples[s].block1);
}

Segment sample_segment2(uint8_t s) {
  if (s >= SAMPLE_SLOT_COUNT || !the_module.samples[s].allocated || !the_module.samples[s].block2) return 0;
  return segment_of(the_module.samples[s].block2);
}

// Counts the entries not below the period and takes the last of them, so a period between two
// notes gives the lower note. For 430 the entries down to 453 count, 24 of them, giving index 23;
// 428 itself gives 24. Period 0 would give the last index, so decode_cell_value tests for it
// first.
uint8_t note_index_of_period(uint16_t period) {
  int count = 0;
  while (count < NOTE_INDEX_COUNT && PERIOD_TABLE[count] >= period) ++count;
  // No entry is as long as a period above 1712: show the lowest note.
  return static_cast<uint8_t>(count == 0 ? 0 : count - 1);
}

int note_index_of_code(uint8_t code) {
  for (int i = 0; i < NOTE_INDEX_COUNT; ++i)
    if (NOTE_CODE_TABLE[i] == code) return i;
  return -1;
}

// The sample number is split over the high nibbles of bytes 0 and 2, and the period takes the 12
// bits between them. Bytes 11 AC 2C 10 (hex) give period 0x1AC = 428, hence octave 2, semitone 0,
// sample 0x12 = 18, command 0xC and parameter 0x10.
DecodedCell decode_cell_value(const Cell& c) {
  DecodedCell d{};
  uint16_t period = static_cast<uint16_t>((c.bytes[0] & 0x0F) << 8 | c.bytes[1]);
  if (period) {
    uint8_t code = NOTE_CODE_TABLE[note_index_of_period(period)];
    d.note = code & 0x0F;
    d.octave = code >> 4;
    d.has_note = 1;
  }
  d.sample = static_cast<uint8_t>((c.bytes[0] & 0xF0) | (c.bytes[2] >> 4));
  d.command = c.bytes[2] & 0x0F;
  d.parameter = c.bytes[3];
  return d;
}

// Periods come from the table only: a cell read with 430 decodes to the note of 453 and is written
// back as 453. A code missing from the table, such as 0x71, leaves the period at 0.
Cell encode_cell_value(const DecodedCell& d) {
  uint16_t period = 0;
  if (d.has_note) {
    int i = note_index_of_code(static_cast<uint8_t>(d.octave * 16 + d.note));
    if (i >= 0) period = PERIOD_TABLE[i];
  }
  Cell c;
  c.bytes[0] = static_cast<uint8_t>((d.sample & 0xF0) | (period >> 8));
  c.bytes[1] = static_cast<uint8_t>(period & 0xFF);
  c.bytes[2] = static_cast<uint8_t>(((d.sample << 4) & 0xF0) | (d.command & 0x0F));
  c.bytes[3] = d.parameter;
  return c;
}

// Fills the view cell without changing view_pattern, so encode_cell still writes to the pattern
// that decode_pattern last chose.
void decode_cell(uint8_t pattern, uint8_t row, uint8_t track) {
  if (row >= ROWS_PER_PATTERN || track >= TRACKS_PER_PATTERN) return;
  const Pattern* p = pattern_data(pattern);
  pattern_view[row][track] = p ? decode_cell_value(p->cells[row][track]) : DecodedCell{};
}

void decode_pattern(uint8_t pattern) {
  view_pattern = pattern;
  for (uint8_t r = 0; r < ROWS_PER_PATTERN; ++r)
    for (uint8_t t = 0; t < TRACKS_PER_PATTERN; ++t) decode_cell(pattern, r, t);
}

void encode_cell(uint8_t row, uint8_t track) {
  if (row >= ROWS_PER_PATTERN || track >= TRACKS_PER_PATTERN) return;
  Pattern* p = pattern_data(view_pattern);
  if (!p) return;
  Cell c = encode_cell_value(pattern_view[row][track]);
  InterruptLock lock;  // the pattern may be playing
  p->cells[row][track] = c;
}

// Leaves work_saved, the creator fields and the sequence beyond position 0 as they were. Count and
// length become 1 even when pattern 0 could not be allocated.
MemoryResult new_module() {
  Module& m = the_module;
  // Every song pattern, not only those below the count: none may be left over.
  for (int p = 0; p < MAX_PATTERNS; ++p) release_pattern(static_cast<uint8_t>(p));
  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s) release_sample(s);
  copy_name(m.module_directory, sizeof m.module_directory, m.configured_module_directory);
  copy_name(m.module_file_name, sizeof m.module_file_name, NO_FILE_NAME);
  m.foreign_origin = 0;
  copy_name(m.song_name, sizeof m.song_name, "noname");
  m.song_stamp = fresh_stamp();
  const MemoryResult result = allocate_pattern(0);
  m.pattern_count = 1;
  m.song_length = 1;
  m.sequence[0] = 0;
  return result;
}

uint16_t playing_time() {
  const Module& m = the_module;
  uint32_t ticks_per_row = 6;  // speed 6 at 50 ticks a second
  uint64_t ticks = 0;
  bool visited[MAX_SONG_LENGTH] = {};
  const unsigned length = std::min<unsigned>(m.song_length, MAX_SONG_LENGTH);
  unsigned position = 0;
  while (position < length) {
    // Coming back to any position already played counts as an endless song.
    if (visited[position]) return LOOPING_TIME;
    visited[position] = true;
    // Entries of 128 and above are timed as pattern 0. A pattern that is not allocated counts as
    // 64 empty rows.
    const Pattern* p = pattern_data(m.sequence[position] < MAX_PATTERNS ? m.sequence[position] : 0);
    for (int row = 0;; ++row) {
      // Added before the row's commands are looked at, so a new speed counts from the next row.
      // One plain pattern at speed 6 is 64 x 6 = 384 ticks, or 7 whole seconds.
      ticks += ticks_per_row;
      bool ended = false;
      if (p) {
        for (int t = 0; t < TRACKS_PER_PATTERN; ++t) {
          const Cell& c = p->cells[row][t];
          uint8_t command = c.bytes[2] & 0x0F, parameter = c.bytes[3];
          if (command == 0x0B) {
            // Tracks are handled in order, so a later jump overrides an earlier one, and a break
            // after a jump moves one position past its target. A target at or beyond the song
            // length ends the count.
            position = parameter;
            ended = true;
          } else if (command == 0x0D) {
            // The parameter is not used: the next pattern is timed from its first row.
            ++position;
            ended = true;
          } else if (command == 0x0F) {
            ticks_per_row = parameter & 0x0F;
          }
        }
      }
      if (ended) break;
      if (row == ROWS_PER_PATTERN - 1) {
        ++position;
        break;
      }
    }
  }
  // At most 128 x 64 rows of 15 ticks: far below LOOPING_TIME.
  return static_cast<uint16_t>(ticks / 50);
}

uint32_t module_file_size() {
  const Module& m = the_module;
  // The 31-sample header plus 1024 bytes for each counted pattern: a new module gives 1084 + 1024
  // = 2108.
  uint32_t size = 1084 + 1024u * m.pattern_count;
  for (int s = 0; s < SAMPLE_COUNT; ++s) size += 2u * m.samples[s].length;
  return size;
}

}  // namespace kv
