/*
 * Turns a four-track module file into the_module and back, and judges from the header whether a
 * file is really of that kind. Reading goes header, sequence, patterns, samples, then an optional
 * creator stamp at the end; Reader fills what a cut-off file lacks with zeros and counts it, while
 * a failed read or allocation leaves a fresh module. Writing uses the 31-sample layout with the
 * stamp last, and the loading and saving functions differ in who opens, closes or replaces the
 * file around that. Details that do not fit a result code go into two shared note records, which
 * the text functions read afterwards, so a text must be fetched before the next read or write.
 */
#include "module/mod_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module/module.h"
#include "platform/program_state.h"

namespace kv {

// Started afresh by read_mod_file, which fills it as it goes; mod_foreign_text words its warning
// from it.
ModReadNotes mod_read_notes{};
const ProgramStateRecord mod_read_notes_record{"mod read notes", StateLayer::CORE,
                                               [] { reset_record(mod_read_notes); }};
// Started afresh inside write_mod_data. The range of patterns left out stays here until
// mod_result_text prints it.
ModWriteNotes mod_write_notes{};
const ProgramStateRecord mod_write_notes_record{"mod write notes", StateLayer::CORE,
                                                [] { reset_record(mod_write_notes); }};

namespace {

// Words in the file are high byte first, whatever the machine's own order: bytes 01 02 give
// 0x0102.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Reads a file front to back; whatever lies past its end reads as zero.
struct Reader {
  // Borrowed, not owned: whoever builds the Reader closes the handle.
  DosHandle h;
  int64_t length;
  int64_t pos = 0;
  // Bytes asked for that the file did not have; they were delivered as zeros.
  uint32_t missing = 0;
  // Once set it stays set: take then only fills with zeros and seek does nothing, so callers may
  // check it after a read instead of around each step.
  bool error = false;

  void take(void* buffer, uint32_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    while (!error && got < n) {
      // dos_read takes a 16-bit count, so larger requests go in pieces of at most 65535 bytes.
      uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(n - got, 65535));
      int32_t r = dos_read(h, p + got, piece);
      if (r < 0) error = true;
      if (r <= 0) break;
      got += static_cast<uint32_t>(r);
      // A short piece counts as the end of the file, not as an error.
      if (static_cast<uint32_t>(r) < piece) break;
    }
    // Runs on errors too, so the caller's buffer never holds uninitialised bytes.
    std::memset(p + got, 0, n - got);
    note_missing(n, got);
  }
  // Also called directly for sample data, which is read through the handle behind this Reader's
  // back; without it pos would fall behind the real file position.
  void note_missing(uint32_t wanted, uint32_t got) {
    missing += wanted - got;
    pos += got;
  }
  void seek(int64_t to) {
    if (error) return;
    // dos_seek takes a signed 32-bit offset, hence the cap.
    if (dos_seek(h, static_cast<int32_t>(std::min<int64_t>(to, 0x7FFFFFFF)), SeekFrom::START) < 0) {
      // Past a 2 GB file's reach nothing is ours to read anyway.
      pos = length;
      return;
    }
    pos = to;
  }
  int64_t available() const { return std::max<int64_t>(0, length - pos); }
};

// Ends a failed load with an empty module, so that no half-read song stays in memory. Written to
// be used as "return abandon(...)".
ModResult abandon(ModResult r) {
  new_module();
  return r;
}

// Takes out effect F with parameter 0. Only the low nibble of byte 2 is cleared, because the high
// nibble belongs to the sample number: 1F 00 becomes 10 00.
void clear_zero_speed(Pattern* p) {
  for (auto& row : p->cells)
    for (Cell& c : row)
      if ((c.bytes[2] & 0x0F) == 0x0F && c.bytes[3] == 0) c.bytes[2] &= 0xF0;
}

// 1 + the highest pattern that a played position names.
uint8_t played_pattern_count(const Module& m) {
  // The clamp keeps the loop inside the sequence and looks at one position at least. Positions 0,
  // 5, 2 give 6; the result is never below 1.
  unsigned length = std::clamp<unsigned>(m.song_length, 1, MAX_SONG_LENGTH);
  uint8_t highest = 0;
  for (unsigned i = 0; i < length; ++i)
    if (m.sequence[i] < MAX_PATTERNS) highest = std::max(highest, m.sequence[i]);
  return static_cast<uint8_t>(highest + 1);
}

// 1 + the highest pattern that any of the 128 sequence bytes names.
uint8_t named_pattern_count(const Module& m) {
  uint8_t highest = 0;
  for (unsigned i = 0; i < MAX_SONG_LENGTH; ++i)
    if (m.sequence[i] < MAX_PATTERNS) highest = std::max(highest, m.sequence[i]);
  return static_cast<uint8_t>(highest + 1);
}

// Needs each piece written in full; a short write, as on a full disk, is a failure. Zero bytes
// succeed without a call.
bool write_all(DosHandle h, const void* data, uint32_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(n, 65535));
    if (dos_write(h, p, piece) != piece) return false;
    p += piece;
    n -= piece;
  }
  return true;
}

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool tag_char(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || digit(c) || c == '.' || c == '!' || c == '&' ||
         c == '-';
}

// Signatures of modules with another number of tracks than four.
bool other_tracks(const uint8_t* s) {
  // "FLT8" is foreign here while "FLT4" is not; the same goes for "6CHN" and "4CHN" below.
  if (std::memcmp(s, "FLT", 3) == 0 || std::memcmp(s, "TDZ", 3) == 0) return digit(s[3]) && s[3] != '4';
  if (std::memcmp(s + 1, "CHN", 3) == 0) return digit(s[0]) && s[0] != '4';
  // Two digits, as in "16CH" or "12CN", are taken without looking at the number.
  if (digit(s[0]) && digit(s[1]) && s[2] == 'C' && (s[3] == 'H' || s[3] == 'N')) return true;
  return std::memcmp(s, "CD81", 4) == 0 || std::memcmp(s, "OKTA", 4) == 0 || std::memcmp(s, "OCTA", 4) == 0;
}

// What packers and archivers put at the start of their files.
struct PackerMark {
  const char* bytes;
  uint8_t length;
  const char* shown;
};
constexpr PackerMark PACKER_MARKS[] = {
    {"PP20", 4, "PP20"}, {"PX20", 4, "PX20"}, {"ICE!", 4, "ICE!"}, {"Ice!", 4, "Ice!"},
    {"ATN!", 4, "ATN!"}, {"CRM!", 4, "CRM!"}, {"CRM2", 4, "CRM2"}, {"Crm!", 4, "Crm!"},
    {"Crm2", 4, "Crm2"}, {"XPKF", 4, "XPKF"}, {"IMP!", 4, "IMP!"}, {"RNC\x01", 4, "RNC"},
    {"RNC\x02", 4, "RNC"}, {"\x1F\x8B", 2, "gzip"}, {"PK\x03\x04", 4, "zip"}, {"BZh", 3, "bzip2"},
    {"\xFD" "7zXZ", 5, "xz"}, {"Rar!", 4, "rar"}, {"7z\xBC\xAF", 4, "7z"},
};

// An old 15-sample header has no signature; it must at least read as one:
// a song length a player accepts, played positions naming patterns there
// can be, volumes in range.
bool plausible_fifteen(const uint8_t* header) {
  // The last 130 bytes of the old header are the song length, one byte not looked at, and 128
  // sequence bytes.
  const uint8_t* tail = header + MOD15_HEADER_BYTES - 130;
  const uint8_t length = tail[0];
  if (length == 0 || length > MAX_SONG_LENGTH) return false;
  for (int i = 0; i < length; ++i)
    if (tail[2 + i] >= MAX_PATTERNS) return false;
  for (int s = 0; s < 15; ++s)
    if (header[20 + 30 * s + 25] > MAX_SAMPLE_VOLUME) return false;
  return true;
}

}  // namespace

// Decides which of the two header layouts read_mod_file uses. Only the first and third letters
// count for "M?K?" and "F?T?", so "M!K!" gives 31 as well; any signature not matched here means
// the 15-sample layout.
uint8_t mod_sample_count(const uint8_t signature[4]) {
  const uint8_t* s = signature;
  const bool wide = (s[0] == 'M' && s[2] == 'K') || (s[0] == 'F' && s[2] == 'T') || std::memcmp(s, "4CHN", 4) == 0;
  return wide ? 31 : 15;
}

// Expects a full 31-sample header, padded with zeros if the file is shorter. The order of the
// tests matters: "FLT8" must meet other_tracks before the general "F?T?" test, and a plausible
// 15-sample header is accepted before the packer marks, since such a file begins with its song
// name, which could happen to start like one of them.
ModForeign mod_foreign_kind(const uint8_t* header, char (&tag)[5]) {
  tag[0] = 0;
  const uint8_t* sig = header + 1080;
  const bool printable_sig = tag_char(sig[0]) && tag_char(sig[1]) && tag_char(sig[2]) && tag_char(sig[3]);
  // An unprintable signature leaves the tag empty, and mod_foreign_text then picks the wording
  // without brackets.
  const auto tag_signature = [&] {
    if (printable_sig) {
      std::memcpy(tag, sig, 4);
      tag[4] = 0;
    }
  };
  if (sig[0] == 'M' && sig[2] == 'K') return ModForeign::NONE;
  if (std::memcmp(sig, "FLT4", 4) == 0 || std::memcmp(sig, "4CHN", 4) == 0) return ModForeign::NONE;
  if (other_tracks(sig)) {
    tag_signature();
    return ModForeign::TRACKS;
  }
  if (mod_sample_count(sig) == 31) {  // "F?T?" that is no FLT4
    tag_signature();
    return ModForeign::UNKNOWN;
  }
  if (plausible_fifteen(header)) return ModForeign::NONE;
  for (const PackerMark& p : PACKER_MARKS) {
    if (std::memcmp(header, p.bytes, p.length) == 0) {
      std::snprintf(tag, sizeof tag, "%s", p.shown);
      return ModForeign::PACKED;
    }
  }
  tag_signature();
  return ModForeign::UNKNOWN;
}

void mod_foreign_text(char* out, size_t size) {
  if (!out || size == 0) return;
  const ModReadNotes& n = mod_read_notes;
  const char* tag = n.foreign_tag;
  switch (n.foreign) {
    case ModForeign::NONE: out[0] = 0; break;
    case ModForeign::PACKED:
      std::snprintf(out, size, "A packed file (%s): it loads wrongly, unpack it first!", tag);
      break;
    case ModForeign::TRACKS:
    case ModForeign::UNKNOWN:
      if (tag[0])
        std::snprintf(out, size, "Not a four-track module (%s): it may load wrongly!", tag);
      else
        std::snprintf(out, size, "Not a four-track module: it may load wrongly!");
      break;
  }
}

// Answers true also when the file can't be opened, measured or read, so false means that a header
// was really examined. An empty file reads as zeros, fails the song length test and is foreign.
// The tag is a local one, so the notes of the loaded module stay untouched.
bool mod_file_is_foreign(const char* path) {
  const DosFile file(dos_open_read_only(path));
  if (!file.is_open()) return true;
  const int64_t length = dos_file_length(file.get());
  Reader in{file.get(), length};
  uint8_t header[MOD_HEADER_BYTES];
  in.take(header, MOD_HEADER_BYTES);
  char tag[5];
  return length < 0 || in.error || mod_foreign_kind(header, tag) != ModForeign::NONE;
}

// Takes over the handle and closes it on every way out. A file that ends early still loads, with
// the gap counted in missing_bytes; only read errors and lack of memory fail, and those go through
// abandon.
ModResult read_mod_file(DosHandle h) {
  const DosFile file(h);  // the reader's to close, however it ends
  Module& m = the_module;
  mod_read_notes = ModReadNotes{};
  int64_t length = dos_file_length(h);
  if (length < 0) return abandon(ModResult::READ_FAILED);
  Reader in{h, length};

  // Whatever an earlier song left must not survive into this one.
  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s) release_sample(s);
  // Pattern 0 is not released, but pattern_count is at least 1, so the pattern loop below always
  // reads over it.
  for (uint8_t p = 1; p < MAX_PATTERNS; ++p) release_pattern(p);

  uint8_t header[MOD_HEADER_BYTES];
  // Reads the longer layout first, because the signature that tells the layouts apart lies at its
  // end, at offset 1080.
  in.take(header, MOD_HEADER_BYTES);
  if (in.error) return abandon(ModResult::READ_FAILED);
  const uint8_t count = mod_sample_count(header + 1080);
  const bool wide = count == 31;
  mod_read_notes.foreign = mod_foreign_kind(header, mod_read_notes.foreign_tag);
  m.foreign_origin = mod_read_notes.foreign != ModForeign::NONE;
  const uint32_t header_bytes = wide ? MOD_HEADER_BYTES : MOD15_HEADER_BYTES;
  mod_read_notes.sample_count = count;
  // Only this layout's header counts as missing.
  in.missing = static_cast<uint32_t>(std::max<int64_t>(0, header_bytes - length));
  // With 15 samples the first read ran on into the pattern data, so the position has to go back to
  // where that layout's header ends.
  in.seek(header_bytes);

  std::memset(m.song_name, 0, sizeof m.song_name);
  std::memcpy(m.song_name, header, SONG_NAME_CHARS);

  for (uint8_t s = 0; s < count; ++s) {
    const uint8_t* r = header + 20 + 30 * s;
    SampleSlot& slot = m.samples[s];
    std::memset(slot.name, 0, sizeof slot.name);
    std::memcpy(slot.name, r, SAMPLE_NAME_CHARS);
    slot.length = be16(r + 22);
    // The nibble is all a file can mean; the bits above it would put the
    // fine tune outside -8 .. +7.
    uint8_t ft = r[24] & 0x0F;
    // Extends the sign of a four-bit number: 0x07 stays 7, 0x08 becomes 0xF8 or -8, 0x0F becomes
    // -1.
    slot.finetune = static_cast<int8_t>(ft & 0x08 ? ft | 0xF0 : ft);
    slot.volume = std::min<uint8_t>(r[25], MAX_SAMPLE_VOLUME);
    // Keeps the loop inside the sample. With length 1000, start 900 and loop length 200 the loop
    // is cut to 100; a start of 1200 becomes 1000 and leaves a loop length of 0.
    slot.loop_start = std::min(be16(r + 26), slot.length);
    slot.loop_length = be16(r + 28);
    if (uint32_t{slot.loop_start} + slot.loop_length > slot.length)
      slot.loop_length = static_cast<uint16_t>(slot.length - slot.loop_start);
  }

  // The sequence block follows the sample records: offset 950 with 31 samples, 470 with 15.
  const uint8_t* tail = header + 20 + 30 * count;
  uint8_t song_length = tail[0];
  mod_read_notes.stored_song_length = song_length;
  if (song_length == 0 || song_length > MAX_SONG_LENGTH) {
    // 0 becomes 1 and 200 becomes 128; the notes keep the value the file had.
    song_length = song_length == 0 ? 1 : MAX_SONG_LENGTH;
    mod_read_notes.song_length_repaired = 1;
  }
  m.song_length = song_length;
  std::memset(m.sequence, 0, sizeof m.sequence);
  // Cleans the bytes after the song length too, since named_pattern_count looks at all 128.
  for (int i = 0; i < MAX_SONG_LENGTH; ++i) {
    uint8_t e = tail[2 + i];
    if (e >= MAX_PATTERNS) {
      e = 0;
      mod_read_notes.sequence_repaired = 1;
    }
    m.sequence[i] = e;
  }
  m.pattern_count = played_pattern_count(m);
  // Patterns that only the bytes after the song length name are the file's
  // when it holds them ahead of all its sample data; otherwise those bytes
  // are another program's leftovers and the samples follow the played ones.
  const uint8_t named = named_pattern_count(m);
  if (named > m.pattern_count) {
    // If positions play up to pattern 9 but a later byte names 11, the file must have room for the
    // header, 12 patterns and all sample data before 12 is believed. Too high a count would read
    // sample data as patterns and shift every sample after it.
    uint64_t needed = header_bytes + uint64_t{PATTERN_BYTES} * named;
    for (uint8_t s = 0; s < count; ++s) needed += 2u * m.samples[s].length;
    if (static_cast<uint64_t>(length) >= needed) m.pattern_count = named;
  }

  for (uint8_t p = 0; p < m.pattern_count; ++p) {
    if (allocate_pattern(p) != MemoryResult::OK) return abandon(ModResult::NO_MEMORY);
    Pattern* data = pattern_data(p);
    // A pattern cut off by the end of the file keeps its first rows and is zero from there on.
    in.take(data, PATTERN_BYTES);
    if (in.error) return abandon(ModResult::READ_FAILED);
    clear_zero_speed(data);
  }

  for (uint8_t s = 0; s < count; ++s) {
    SampleSlot& slot = m.samples[s];
    if (allocate_sample_data(s, slot.length) != MemoryResult::OK) return abandon(ModResult::NO_MEMORY);
    if (slot.length == 0) continue;
    // Lengths are stored in 16-bit words, so the byte count is twice the field.
    uint32_t want = 2u * slot.length;
    // Worked out before the read, from the position, as read_sample_data does not report to the
    // Reader. If 2000 bytes are wanted and 1500 are left, 500 count as missing and the next sample
    // finds nothing available.
    uint32_t got = static_cast<uint32_t>(std::min<int64_t>(want, in.available()));
    // A failure without a DOS error is taken as the file ending early, which is allowed.
    if (read_sample_data(h, s) != FileResult::OK && dos_last_error() != DOS_ERR_NONE)
      return abandon(ModResult::READ_FAILED);
    in.note_missing(want, got);
  }

  // 0 stands for a file without a stamp; creator_name gives nullptr for it.
  m.creator_code = 0;
  // A shorter file would make the seek below go to a negative offset.
  if (length >= CREATOR_STAMP_BYTES) {
    in.seek(length - CREATOR_STAMP_BYTES);
    uint8_t stamp[CREATOR_STAMP_BYTES];
    uint32_t before = in.missing;
    in.take(stamp, CREATOR_STAMP_BYTES);
    // The stamp is no part of the song, so reading it must not change the count of missing bytes.
    in.missing = before;
    if (in.error) return abandon(ModResult::READ_FAILED);
    if (std::memcmp(stamp, CREATOR_MARK, sizeof CREATOR_MARK) == 0) {
      m.creator_code = stamp[6];
      m.creator_major = stamp[7];
      m.creator_minor = stamp[8];
    }
  }
  mod_read_notes.missing_bytes = in.missing;
  return ModResult::OK;
}

// Writes from the handle's current position and leaves it open; closing or replacing the file is
// the caller's part. The module itself is not changed: values out of range are corrected only in
// the header buffer.
ModResult write_mod_data(DosHandle h) {
  const Module& m = the_module;
  uint8_t header[MOD_HEADER_BYTES] = {};
  std::memcpy(header, m.song_name, SONG_NAME_CHARS);
  for (int s = 0; s < SAMPLE_COUNT; ++s) {
    const SampleSlot& slot = m.samples[s];
    uint8_t* r = header + 20 + 30 * s;
    std::memcpy(r, slot.name, SAMPLE_NAME_CHARS);
    put_be16(r + 22, slot.length);
    // The reverse of the loader's sign extension: -1 is 0xFF in memory and 0x0F in the file.
    r[24] = static_cast<uint8_t>(slot.finetune) & 0x0F;
    r[25] = slot.volume;
    // Players trust these: a loop reaching past the data would play memory
    // that is not the sample's.
    const uint16_t loop_start = std::min(slot.loop_start, slot.length);
    const uint16_t loop_length = std::min<uint16_t>(slot.loop_length, static_cast<uint16_t>(slot.length - loop_start));
    put_be16(r + 26, loop_start);
    put_be16(r + 28, loop_length);
  }
  const uint8_t length = std::clamp<uint8_t>(m.song_length, 1, MAX_SONG_LENGTH);
  header[950] = length;
  // The loader skips this byte.
  header[951] = 0;
  // A position naming no possible pattern is saved as pattern 0, as it loads.
  for (int i = 0; i < length; ++i) header[952 + i] = m.sequence[i] < MAX_PATTERNS ? m.sequence[i] : 0;
  std::memcpy(header + 1080, "M.K.", 4);

  // Every pattern the song has, also those no position plays yet.
  const uint8_t played = played_pattern_count(m);
  // The larger of the two counts, so a pattern that is played is written even when pattern_count
  // is too low.
  uint8_t patterns = std::max(played, std::clamp<uint8_t>(m.pattern_count, 1, MAX_PATTERNS));
  mod_write_notes = ModWriteNotes{};
  if (patterns > played) {
    if (length < MAX_SONG_LENGTH) {
      // Names the highest pattern in the first byte after the song, where named_pattern_count
      // finds it on loading. With 4 positions playing up to pattern 2 and 6 patterns in all, byte
      // 956 gets 5. Without it the loader would count 3 patterns and take the others for sample
      // data.
      header[952 + length] = static_cast<uint8_t>(patterns - 1);
    } else {
      // No byte is left to name them: the file can only hold the played ones.
      mod_write_notes.left_out = 1;
      // With 10 played patterns out of 12, the range left out is 10 to 11.
      mod_write_notes.first_left_out = played;
      mod_write_notes.last_left_out = static_cast<uint8_t>(patterns - 1);
      patterns = played;
    }
  }
  mod_write_notes.patterns_written = patterns;
  if (!write_all(h, header, sizeof header)) return ModResult::WRITE_FAILED;

  // Stands in for a pattern without memory. Skipping it would move every later pattern and the
  // samples forward in the file.
  static const Pattern empty{};
  for (uint8_t p = 0; p < patterns; ++p) {
    const Pattern* data = pattern_data(p);
    if (!write_all(h, data ? data : &empty, PATTERN_BYTES)) return ModResult::WRITE_FAILED;
  }
  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s)
    if (m.samples[s].length && write_sample_data(h, s) != FileResult::OK) return ModResult::WRITE_FAILED;

  // Must be the last thing written, because the loader looks for it at a fixed distance from the
  // end of the file.
  uint8_t stamp[CREATOR_STAMP_BYTES];
  std::memcpy(stamp, CREATOR_MARK, sizeof CREATOR_MARK);
  stamp[6] = CREATOR_KORVELIN;
  stamp[7] = KORVELIN_MAJOR;
  stamp[8] = KORVELIN_MINOR;
  if (!write_all(h, stamp, sizeof stamp)) return ModResult::WRITE_FAILED;
  return mod_write_notes.left_out ? ModResult::PATTERNS_LEFT_OUT : ModResult::OK;
}

ModResult write_mod_file(DosHandle h) {
  ModResult r = write_mod_data(h);
  // dos_close comes first in the condition so that the handle is closed even after a failed write.
  // A failing close turns success into WRITE_FAILED, but an earlier error is kept.
  if (!dos_close(h) && (r == ModResult::OK || r == ModResult::PATTERNS_LEFT_OUT)) r = ModResult::WRITE_FAILED;
  return r;
}

// The current module is cleared before the file is opened, so even OPEN_FAILED leaves an empty
// one. Callers must have dealt with unsaved work by then.
ModResult load_mod_file(const char* path) {
  new_module();
  DosHandle h = dos_open(path);
  if (h == DOS_NO_HANDLE) return ModResult::OPEN_FAILED;
  ModResult r = read_mod_file(h);
  if (r == ModResult::OK) the_module.work_saved = 1;
  return r;
}

ModResult save_mod_file(const char* path) {
  SafeSave save;
  if (!safe_save_begin(save, path)) return ModResult::CREATE_FAILED;
  const ModResult r = write_mod_data(save.handle);
  // A file without some patterns still holds everything else: it replaces
  // the old one, but the work does not count as saved.
  const bool written = r == ModResult::OK || r == ModResult::PATTERNS_LEFT_OUT;
  // Called after a failed write too, with written false, so that a save that was begun is also
  // ended.
  if (!safe_save_end(save, written)) return ModResult::WRITE_FAILED;
  if (r == ModResult::OK) the_module.work_saved = 1;
  return r;
}

// Writes the module elsewhere without marking the work as saved. The options must be in the
// SafeSave before safe_save_begin gets it.
ModResult save_mod_copy(const char* path, const char* permissions_of, bool owner_only) {
  SafeSave save;
  save.keep_existing = true;
  save.permissions_of = permissions_of;
  save.owner_only = owner_only;
  if (!safe_save_begin(save, path)) return ModResult::CREATE_FAILED;
  const ModResult r = write_mod_data(save.handle);
  const bool written = r == ModResult::OK || r == ModResult::PATTERNS_LEFT_OUT;
  if (!safe_save_end(save, written)) return ModResult::WRITE_FAILED;
  return r;
}

const char* mod_result_title(ModResult r) {
  switch (r) {
    case ModResult::OK: return "";
    case ModResult::NO_MEMORY: return "Sorry";
    case ModResult::PATTERNS_LEFT_OUT: return "Warning";
    default: return "Error";
  }
}

// Call it right after the operation: for PATTERNS_LEFT_OUT the numbers come from mod_write_notes,
// which the next write resets. A null name prints as empty.
void mod_result_text(ModResult r, const char* name, char* out, size_t size) {
  if (!out || size == 0) return;
  if (!name) name = "";
  switch (r) {
    case ModResult::OK: out[0] = 0; break;
    case ModResult::NO_MEMORY: std::snprintf(out, size, "There's not enough memory to load this module."); break;
    case ModResult::OPEN_FAILED: std::snprintf(out, size, "Can't open file %s !", name); break;
    case ModResult::READ_FAILED: std::snprintf(out, size, "Can't read file %s !", name); break;
    case ModResult::CREATE_FAILED: std::snprintf(out, size, "Can't creat file %s !", name); break;
    case ModResult::WRITE_FAILED: std::snprintf(out, size, "Can't write file %s !", name); break;
    case ModResult::PATTERNS_LEFT_OUT: {
      const ModWriteNotes& n = mod_write_notes;
      if (n.first_left_out == n.last_left_out)
        std::snprintf(out, size, "Pattern %d not saved: all 128 positions are used.", n.first_left_out);
      else
        std::snprintf(out, size, "Patterns %d-%d not saved: all 128 positions are used.", n.first_left_out,
                      n.last_left_out);
      break;
    }
  }
}

// Takes the code byte of the stamp. Callers must check for nullptr, which means no stamp was
// found; codes above 4 share one general name.
const char* creator_name(uint8_t code) {
  switch (code) {
    case 0: return nullptr;
    case 1: return "PELORIXAN";
    case 2: return "ZANTHOR";
    case 3: return "MERIVAL";
    case 4: return "KORVELIN";
    default: return "unknow editor";
  }
}

}  // namespace kv
