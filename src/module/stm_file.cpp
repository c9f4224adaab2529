#include "module/stm_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/interrupts.h"
#include "platform/program_state.h"

namespace kv {

// A speed, B jump, C break, D volume slide, E slide down, F slide up, G tone
// portamento, H vibrato, I tremor (tremolo is the nearest MOD has); J
// arpeggio stays command 0 with its parameter, which is MOD's arpeggio.
const uint8_t STM_COMMAND_TABLE[16] = {0, 0xF, 0xB, 0xD, 0xA, 0x2, 0x1, 0x3, 0x4, 0x7, 0, 0, 0, 0, 0, 0};

StmReaderState stm_reader{};
char (&stm_instruments_directory)[DOS_PATH_MAX] = stm_reader.instruments_directory;
StmReadNotes& stm_read_notes = stm_reader.read_notes;
const ProgramStateRecord stm_reader_record{"stm reader", StateLayer::CORE, [] { reset_record(stm_reader); }};

namespace {

constexpr uint8_t NO_VOLUME = 65;
constexpr uint32_t MAX_PATTERN_BYTES = 256 * 4;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// DOS names know no case.
bool same_name(const char* a, const char* b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (; *a && *b; ++a, ++b)
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Bytes read at offset into buffer (what the file lacks stays as it was);
// -1 on a disk error.
int32_t read_at(DosHandle h, int64_t offset, uint8_t* buffer, uint32_t n) {
  if (offset > 0x7FFFFFFF) return 0;
  if (dos_seek(h, static_cast<int32_t>(offset), SeekFrom::START) < 0) return -1;
  uint32_t got = 0;
  while (got < n) {
    uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(n - got, 65535));
    int32_t r = dos_read(h, buffer + got, piece);
    if (r < 0) return -1;
    got += static_cast<uint32_t>(r);
    if (static_cast<uint32_t>(r) < piece) break;
  }
  return static_cast<int32_t>(got);
}

ModResult abandon(ModResult r) {
  new_module();
  return r;
}

Cell convert_cell(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  Cell c{};
  if (b0 != 0xFE && b0 != 0xFF) {
    const int index = (b0 >> 4) * 12 + (b0 & 0x0F);
    // Octaves 8 and up lie beyond the table: such a note is no note.
    if (index < NOTE_INDEX_COUNT) {
      const uint16_t period = PERIOD_TABLE[index];
      const uint8_t sample = b1 >> 3;
      c.bytes[0] = static_cast<uint8_t>((sample & 0xF0) | (period >> 8));
      c.bytes[1] = static_cast<uint8_t>(period);
      c.bytes[2] = static_cast<uint8_t>(sample << 4);
    }
  }
  // Only the high nibble of b2 holds volume bits; the low one is the command.
  const uint8_t volume = static_cast<uint8_t>((b1 & 7) + ((b2 & 0xF0) >> 1));
  uint8_t command = STM_COMMAND_TABLE[b2 & 0x0F];
  uint8_t parameter = b3;
  if (command == 0xF) {
    parameter = b3 >> 4;
    // A zero speed is no speed change (F00 would be speed 1 here); the
    // cell's volume may take the free command.
    if (parameter == 0) command = 0;
  }
  if (command == 0) {
    if (parameter == 0 && volume != 0 && volume != NO_VOLUME) {
      command = 0xC;
      parameter = volume;
    }
  }
  c.bytes[2] = static_cast<uint8_t>(c.bytes[2] | command);
  c.bytes[3] = parameter;
  return c;
}

// Converts one pattern from the file at offset into out (nullptr: skipped).
// Returns the bytes it took; sets *ended when the file ran out inside it.
int32_t convert_pattern(DosHandle h, int64_t offset, Pattern* out, bool* ended) {
  uint8_t bytes[MAX_PATTERN_BYTES];
  const int32_t got = read_at(h, offset, bytes, sizeof bytes);
  if (got < 0) return -1;
  uint32_t pos = 0;
  for (int k = 0; k < 256; ++k) {
    if (pos >= static_cast<uint32_t>(got)) {
      *ended = true;
      break;
    }
    const uint8_t b0 = bytes[pos];
    if (b0 == 0xFB || b0 == 0xFC || b0 == 0xFD) {
      ++pos;
      continue;
    }
    if (pos + 4 > static_cast<uint32_t>(got)) {
      *ended = true;
      pos = static_cast<uint32_t>(got);
      break;
    }
    if (out) out->cells[k / 4][k % 4] = convert_cell(b0, bytes[pos + 1], bytes[pos + 2], bytes[pos + 3]);
    pos += 4;
  }
  return static_cast<int32_t>(pos);
}

void fill_slot(SampleSlot& slot, const uint8_t* r) {
  std::memset(slot.name, 0, sizeof slot.name);
  for (int i = 0; i < STM_INSTRUMENT_NAME_CHARS && r[i]; ++i) slot.name[i] = static_cast<char>(r[i]);
  slot.length = le16(r + 16) / 2;
  const uint16_t loop_start = le16(r + 18) / 2;
  const uint16_t raw_end = le16(r + 20);
  uint16_t loop_end = (raw_end == 0xFFFF ? 2 : raw_end) / 2;
  loop_end = std::min(loop_end, slot.length);
  if (loop_end <= loop_start) {
    slot.loop_start = 0;
    slot.loop_length = 1;
  } else {
    slot.loop_start = loop_start;
    slot.loop_length = static_cast<uint16_t>(loop_end - loop_start);
  }
  slot.volume = std::min<uint8_t>(r[22], MAX_SAMPLE_VOLUME);
  slot.finetune = 0;
}

// Zeroes the slot's data from byte `from` on (what a file did not hold).
void clear_sample_tail(uint8_t s, uint32_t from) {
  SampleSlot& slot = the_module.samples[s];
  if (!slot.allocated) return;
  const uint32_t b1 = first_block_bytes(s), b2 = second_block_bytes(s);
  InterruptLock lock;
  if (from < b1) std::memset(slot.block1 + from, 0, b1 - from);
  if (slot.block2 && b2) {
    const uint32_t start = from > b1 ? from - b1 : 0;
    if (start < b2) std::memset(slot.block2 + start, 0, b2 - start);
  }
}

// Path of an instrument file inside the instruments directory: the name as
// it is, else the first file whose name matches it regardless of case.
bool instrument_path(const char* name, char* out, size_t size) {
  if (!stm_instrument_name_allowed(name)) return false;
  const char* dir = stm_instruments_directory;
  const size_t len = std::strlen(dir);
  const char* sep = (len > 0 && dir[len - 1] != '/') ? "/" : "";
  char pattern[DOS_PATH_MAX];
  if (std::snprintf(pattern, sizeof pattern, "%s%s*.*", dir, sep) >= static_cast<int>(sizeof pattern)) return false;
  DosFindData f;
  const char* found = nullptr;
  char match[DOS_NAME_MAX] = {};
  for (bool more = dos_find_first(pattern, DOS_ATTR_HIDDEN, &f); more; more = dos_find_next(&f)) {
    if (f.attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM | DOS_ATTR_VOLUME)) continue;
    if (std::strcmp(f.name, name) == 0) {
      found = name;
      break;
    }
    if (!match[0] && same_name(f.name, name)) std::snprintf(match, sizeof match, "%s", f.name);
  }
  if (!found && match[0]) found = match;
  if (!found) return false;
  return std::snprintf(out, size, "%s%s%s", dir, sep, found) < static_cast<int>(size);
}

void note_missing(uint8_t s) {
  StmReadNotes& n = stm_read_notes;
  if (n.missing_count < SAMPLE_COUNT) n.missing[n.missing_count++] = s;
}

}  // namespace

uint8_t stm_song_length(const uint8_t (&order)[STM_ORDER_ENTRIES]) {
  int n = 0;
  while (n < STM_ORDER_ENTRIES && order[n] < STM_ORDER_END) ++n;
  return static_cast<uint8_t>(n);
}

bool stm_instrument_name_allowed(const char* name) {
  return name && name[0] && !std::strchr(name, '/') && !std::strstr(name, "..");
}

ModResult read_stm_data(DosHandle h, bool song_only, void (*instrument_not_found)()) {
  const DosFile file(h);  // the reader's to close, however it ends
  Module& m = the_module;
  stm_read_notes = StmReadNotes{};
  const int64_t file_length = dos_file_length(h);
  if (file_length < 0) return abandon(ModResult::READ_FAILED);

  // Whatever an earlier song left must not survive into this one.
  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s) release_sample(s);
  for (uint8_t p = 1; p < MAX_PATTERNS; ++p) release_pattern(p);

  uint8_t header[STM_HEADER_BYTES] = {};
  std::memset(header + STM_ORDER_OFFSET, STM_ORDER_END, STM_ORDER_ENTRIES);
  uint8_t file_header[STM_HEADER_BYTES];
  const int32_t got = read_at(h, 0, file_header, STM_HEADER_BYTES);
  if (got < 0) return abandon(ModResult::READ_FAILED);
  std::memcpy(header, file_header, static_cast<size_t>(got));
  if (static_cast<uint32_t>(got) < STM_HEADER_BYTES) stm_read_notes.truncated = 1;

  std::memset(m.song_name, 0, sizeof m.song_name);
  std::memcpy(m.song_name, header, SONG_NAME_CHARS);
  const uint8_t stored_count = header[33];
  stm_read_notes.stored_pattern_count = stored_count;

  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s) fill_slot(m.samples[s], header + 48 + STM_RECORD_BYTES * s);

  uint8_t order[STM_ORDER_ENTRIES];
  std::memcpy(order, header + STM_ORDER_OFFSET, sizeof order);
  const uint8_t length = stm_song_length(order);
  std::memset(m.sequence, 0, sizeof m.sequence);
  uint8_t highest = 0;
  for (int i = 0; i < length; ++i) {
    m.sequence[i] = order[i];
    highest = std::max(highest, order[i]);
  }
  m.song_length = std::max<uint8_t>(length, 1);
  const uint8_t kept = std::min<uint8_t>(stored_count, MAX_PATTERNS);
  m.pattern_count = std::max<uint8_t>({kept, static_cast<uint8_t>(highest + 1), 1});

  int64_t pos = STM_HEADER_BYTES;
  bool ended = false;
  for (unsigned p = 0; p < stored_count && !ended; ++p) {
    Pattern* out = nullptr;
    if (p < MAX_PATTERNS) {
      if (allocate_pattern(static_cast<uint8_t>(p)) != MemoryResult::OK) return abandon(ModResult::NO_MEMORY);
      out = pattern_data(static_cast<uint8_t>(p));
    }
    const int32_t used = convert_pattern(h, pos, out, &ended);
    if (used < 0) return abandon(ModResult::READ_FAILED);
    pos += used;
  }
  if (ended) stm_read_notes.truncated = 1;
  // Patterns the file lacks but the song plays, and any the file ended before.
  for (uint8_t p = 0; p < m.pattern_count; ++p)
    if (!pattern_data(p) && allocate_pattern(p) != MemoryResult::OK) return abandon(ModResult::NO_MEMORY);

  const int64_t patterns_end = pos;
  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s) {
    SampleSlot& slot = m.samples[s];
    if (slot.length == 0) continue;
    const uint32_t bytes = 2u * slot.length;
    if (!song_only) {
      const int64_t pointed = int64_t{le16(header + 48 + STM_RECORD_BYTES * s + 14)} * 16;
      // Writers pad each sample to a paragraph and say where it starts.
      if (pointed >= patterns_end && pointed < file_length) pos = pointed;
      if (allocate_sample_data(s, slot.length) != MemoryResult::OK) return abandon(ModResult::NO_MEMORY);
      const int64_t there = pos > 0x7FFFFFFF ? 0 : std::clamp<int64_t>(file_length - pos, 0, bytes);
      if (there == 0) {
        clear_sample_tail(s, 0);
      } else if (dos_seek(h, static_cast<int32_t>(pos), SeekFrom::START) < 0 ||
                 (read_sample_data(h, s) != FileResult::OK && dos_last_error() != DOS_ERR_NONE)) {
        return abandon(ModResult::READ_FAILED);
      }
      if (there < bytes) stm_read_notes.truncated = 1;
      pos += bytes;
      continue;
    }
    char path[DOS_PATH_MAX];
    const DosFile instrument(instrument_path(slot.name, path, sizeof path) ? dos_open_read_only(path) : DOS_NO_HANDLE);
    const DosHandle in = instrument.get();
    if (!instrument.is_open()) {
      if (instrument_not_found) instrument_not_found();
      note_missing(s);
      continue;
    }
    if (allocate_sample_data(s, slot.length) != MemoryResult::OK) return abandon(ModResult::NO_MEMORY);
    const int64_t in_length = dos_file_length(in);
    if (in_length < 0 || (read_sample_data(in, s) != FileResult::OK && dos_last_error() != DOS_ERR_NONE)) {
      // An instrument that cannot be read is as good as missing.
      release_sample(s);
      fill_slot(slot, header + 48 + STM_RECORD_BYTES * s);
      note_missing(s);
      continue;
    }
    flip_sample_sign(s);
    // What the instrument file lacks is silence, not the flipped zero.
    if (in_length < bytes) clear_sample_tail(s, static_cast<uint32_t>(in_length));
  }
  // A missing instrument leaves an empty slot: the record's loop would lie
  // past a sample of length 0.
  for (uint8_t k = 0; k < stm_read_notes.missing_count; ++k) {
    SampleSlot& slot = m.samples[stm_read_notes.missing[k]];
    slot.length = 0;
    slot.loop_start = 0;
    slot.loop_length = 0;
  }

  m.creator_code = 0;
  return ModResult::OK;
}

}  // namespace kv
