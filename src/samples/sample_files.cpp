#include "samples/sample_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module/module.h"
#include "platform/program_state.h"
#include "samples/sample_sound_files.h"

namespace kv {

const SampleFormat SAMPLE_FORMATS[SAMPLE_FORMAT_COUNT] = {
    {"*.spl", ".spl", "module sample    - .spl ", "Amiga Module Sample (includes name and parameters)"},
    {"*.sam", ".sam", "signed raw       - .sam ",
     "Signed raw sample (used for export samples from Ansel Qorvy's Mod Player)"},
    {"*.smp", ".smp", "unsigned raw     - .smp ", "Unsigned raw sample"},
    {"*.voc", ".voc", "creat voice file - .voc ", "Creative Voice File"},
    {"*.iff", ".iff", "amiga iff        - .iff ", "Amiga sound iff format"},
    {"*.mac", ".mac", "mac format       - .mac ", "Mac format"},
};

namespace {

// Two paths of DOS_PATH_MAX are too big for the stack of a dialog callback;
// rewritten before every use.
struct SampleFileScratch {
  SafeSave save{};
};
SampleFileScratch sample_file_scratch;
const ProgramStateRecord sample_file_scratch_record{"sample file scratch", StateLayer::FEATURES,
                                                    [] { reset_record(sample_file_scratch); }};

constexpr char VOC_SIGNATURE[] = "Creative Voice File";  // 19 characters
constexpr uint32_t VOC_SIGNATURE_BYTES = 19;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void put_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put_be32(uint8_t* p, uint32_t v) {
  put_be16(p, v >> 16);
  put_be16(p + 2, v);
}

uint64_t file_length(DosHandle h) {
  const int64_t n = dos_file_length(h);
  return n > 0 ? static_cast<uint64_t>(n) : 0;
}

// Bytes at an offset; what the file does not hold reads as zero. Returns the
// count really read.
uint32_t read_at(DosHandle h, uint64_t offset, void* buffer, uint16_t count) {
  std::memset(buffer, 0, count);
  if (offset > 0x7FFFFFFF || dos_seek(h, static_cast<int32_t>(offset), SeekFrom::START) < 0) return 0;
  const int32_t got = dos_read(h, buffer, count);
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// Words of sample data that the file holds from an offset on.
uint16_t words_from(DosHandle h, uint64_t offset) {
  const uint64_t n = file_length(h);
  const uint64_t bytes = n > offset ? n - offset : 0;
  return static_cast<uint16_t>(std::min<uint64_t>(bytes, SAMPLE_DATA_MAX_BYTES) / 2);
}

void set_name(SampleSlot& slot, const void* bytes, size_t count) {
  std::memset(slot.name, 0, sizeof slot.name);
  const char* text = static_cast<const char*>(bytes);
  std::memcpy(slot.name, text, strnlen(text, std::min<size_t>(count, SAMPLE_NAME_CHARS)));
}

void take_defaults(SampleSlot& slot) {
  slot.volume = MAX_SAMPLE_VOLUME;
  slot.finetune = 0;
  slot.loop_start = 0;
  slot.loop_length = 1;
}

// Values a file may hold that nothing else in the program can: the loop
// always lies inside the sample, the volume and fine tune in their ranges.
void keep_in_range(SampleSlot& slot) {
  slot.volume = std::min<uint8_t>(slot.volume, MAX_SAMPLE_VOLUME);
  slot.finetune = static_cast<int8_t>(std::clamp<int>(slot.finetune, -8, 7));
  slot.loop_start = std::min(slot.loop_start, slot.length);
  if (uint32_t{slot.loop_start} + slot.loop_length > slot.length)
    slot.loop_length = static_cast<uint16_t>(slot.length - slot.loop_start);
}

// Allocates `words` (at least 1: a file without sound never gets here) for
// slot s and reads them from an offset of the file. False when memory ran
// out (the slot released).
bool read_data(DosHandle h, uint8_t s, uint64_t offset, uint16_t words, bool flip) {
  SampleSlot& slot = the_module.samples[s];
  slot.length = words;
  if (allocate_sample_data(s, words) != MemoryResult::OK) {
    release_sample(s);
    return false;
  }
  if (offset <= 0x7FFFFFFF && dos_seek(h, static_cast<int32_t>(offset), SeekFrom::START) >= 0)
    static_cast<void>(read_sample_data(h, s));  // the count came from the file's length; a short read leaves zeros
  if (flip) flip_sample_sign(s);
  return true;
}

// Where the sound data of an 8SVX file lie. Files are walked chunk by chunk;
// the layout this program once wrote (NAME and BODY without size fields),
// where the walk finds no BODY, is taken by its fixed offsets.
struct IffLayout {
  bool found;
  uint64_t name_offset;
  uint32_t name_bytes;
  uint64_t body_offset;
  uint64_t body_bytes;  // up to the file's end
  uint16_t rate;
};

IffLayout iff_layout(DosHandle h) {
  IffLayout lay{};
  uint8_t head[IFF_HEADER_BYTES];
  read_at(h, 0, head, sizeof head);
  if (std::memcmp(head + 8, "8SVX", 4) != 0) return lay;
  lay.found = true;
  const uint64_t n = file_length(h);
  // In the old layout a NAME "size" is four name characters: a non-empty
  // name makes it 16 MB or more, an empty one ends the walk at "BODY" read
  // as a size. Either way the walk runs past the file and finds no BODY.
  const bool old_layout = std::memcmp(head + 40, "NAME", 4) == 0 && std::memcmp(head + 60, "BODY", 4) == 0;
  const bool walkable = std::memcmp(head + 12, "VHDR", 4) == 0;
  bool body = false;
  // Chunks: 4-byte id, 32-bit big-endian size, data padded to an even count.
  uint64_t at = 12;
  for (int guard = 0; walkable && at + 8 <= n && guard < 4096; ++guard) {
    uint8_t c[8];
    read_at(h, at, c, sizeof c);
    const uint64_t size = be32(c + 4);
    const uint64_t data = at + 8;
    const uint64_t held = data < n ? std::min<uint64_t>(size, n - data) : 0;
    if (std::memcmp(c, "VHDR", 4) == 0) {
      uint8_t v[20];
      read_at(h, data, v, sizeof v);
      lay.rate = held >= 14 ? be16(v + 12) : 0;
    } else if (std::memcmp(c, "NAME", 4) == 0) {
      lay.name_offset = data;
      lay.name_bytes = static_cast<uint32_t>(std::min<uint64_t>(held, SAMPLE_NAME_CHARS));
    } else if (std::memcmp(c, "BODY", 4) == 0) {
      lay.body_offset = data;
      lay.body_bytes = held;
      body = true;
      break;
    }
    at = data + size + (size & 1);
  }
  if (!body && (old_layout || !walkable)) {
    lay.rate = be16(head + 32);
    lay.name_offset = 44;
    lay.name_bytes = 16;
    lay.body_offset = IFF_HEADER_BYTES;
    lay.body_bytes = n > IFF_HEADER_BYTES ? n - IFF_HEADER_BYTES : 0;
  } else if (!body) {
    lay.body_offset = n;
    lay.body_bytes = 0;
  }
  return lay;
}

// The first sound block of a VOC file. found: block type 1 (rate from its
// time constant, data after the two parameter bytes) or, for the rate only,
// type 8.
struct VocBlock {
  uint8_t type;  // 0 when none was found
  uint64_t data_offset;
  uint64_t data_bytes;
  uint32_t rate;
};

VocBlock first_sound_block(DosHandle h, bool rate_blocks) {
  VocBlock b{};
  uint8_t head[2];
  read_at(h, 20, head, sizeof head);
  const uint64_t n = file_length(h);
  // Every step moves on by at least four bytes, so the walk ends at the end of the file.
  for (uint64_t at = le16(head); at + 4 <= n;) {
    uint8_t c[6];
    read_at(h, at, c, sizeof c);
    if (c[0] == 0) break;
    const uint64_t size = c[1] | (uint32_t{c[2]} << 8) | (uint32_t{c[3]} << 16);
    if (c[0] == 1) {
      b.type = 1;
      b.rate = 1000000u / (256u - c[4]);
      b.data_offset = at + 6;
      const uint64_t bytes = size >= 2 ? size - 2 : 0;
      b.data_bytes = b.data_offset < n ? std::min(bytes, n - b.data_offset) : 0;
      return b;
    }
    if (c[0] == 8 && rate_blocks) {
      b.type = 8;
      b.rate = 256000000u / (65536u - le16(c + 4));
      return b;
    }
    at += 4 + size;
  }
  return b;
}

// Every loader first finds the sound and only then empties the slot: a
// file without any keeps the sample the slot had.
SampleLoad load_raw(DosHandle h, uint8_t s, bool defaults, bool flip) {
  const uint16_t words = words_from(h, 0);
  if (words == 0) return SampleLoad::NO_SOUND;
  release_sample(s);
  if (!read_data(h, s, 0, words, flip)) return SampleLoad::NO_MEMORY;
  if (defaults) take_defaults(the_module.samples[s]);
  return SampleLoad::LOADED;
}

SampleLoad load_spl(DosHandle h, uint8_t s) {
  uint8_t r[SPL_HEADER_BYTES];
  if (read_at(h, 0, r, sizeof r) < 7 || std::memcmp(r, SPL_SIGNATURE, 7) != 0) return load_raw(h, s, false, false);
  // A header that promises more than the file holds gets what is there.
  const uint16_t words = std::min(le16(r + 29), words_from(h, SPL_HEADER_BYTES));
  if (words == 0) return SampleLoad::NO_SOUND;
  release_sample(s);
  SampleSlot& slot = the_module.samples[s];
  set_name(slot, r + 7, SAMPLE_NAME_CHARS);
  if (!read_data(h, s, SPL_HEADER_BYTES, words, false)) return SampleLoad::NO_MEMORY;
  slot.volume = r[31];
  slot.loop_start = le16(r + 32);
  slot.loop_length = le16(r + 34);
  slot.finetune = static_cast<int8_t>(r[36]);
  keep_in_range(slot);
  return SampleLoad::LOADED;
}

SampleLoad load_voc(DosHandle h, uint8_t s) {
  uint8_t r[20];
  if (read_at(h, 0, r, sizeof r) < VOC_SIGNATURE_BYTES || std::memcmp(r, VOC_SIGNATURE, VOC_SIGNATURE_BYTES) != 0)
    return load_raw(h, s, false, false);
  const VocBlock b = first_sound_block(h, false);
  const uint16_t words =
      b.type == 1 ? static_cast<uint16_t>(std::min<uint64_t>(b.data_bytes, SAMPLE_DATA_MAX_BYTES) / 2) : 0;
  if (words == 0) return SampleLoad::NO_SOUND;
  release_sample(s);
  if (!read_data(h, s, b.data_offset, words, true)) return SampleLoad::NO_MEMORY;
  take_defaults(the_module.samples[s]);
  return SampleLoad::LOADED;
}

SampleLoad load_iff(DosHandle h, uint8_t s) {
  const IffLayout lay = iff_layout(h);
  const uint16_t words =
      lay.found ? static_cast<uint16_t>(std::min<uint64_t>(lay.body_bytes, SAMPLE_DATA_MAX_BYTES) / 2) : 0;
  if (words == 0) return SampleLoad::NO_SOUND;
  release_sample(s);
  SampleSlot& slot = the_module.samples[s];
  if (lay.name_bytes) {
    uint8_t name[SAMPLE_NAME_CHARS];
    read_at(h, lay.name_offset, name, static_cast<uint16_t>(lay.name_bytes));
    set_name(slot, name, lay.name_bytes);
  }
  if (!read_data(h, s, lay.body_offset, words, false)) return SampleLoad::NO_MEMORY;
  take_defaults(slot);
  return SampleLoad::LOADED;
}

bool mac_signature(const uint8_t* p) {
  return std::memcmp(p, "FSSDSFX!", 8) == 0 || std::memcmp(p, "FSSDJOSH", 8) == 0;
}

SampleLoad load_mac(DosHandle h, uint8_t s) {
  uint8_t r[MAC_HEADER_BYTES];
  read_at(h, 0, r, sizeof r);
  if (!mac_signature(r + 65)) return load_raw(h, s, false, false);
  const uint16_t words = words_from(h, MAC_HEADER_BYTES);
  if (words == 0) return SampleLoad::NO_SOUND;
  release_sample(s);
  SampleSlot& slot = the_module.samples[s];
  set_name(slot, r + 1, SAMPLE_NAME_CHARS);
  if (!read_data(h, s, MAC_HEADER_BYTES, words, false)) return SampleLoad::NO_MEMORY;
  take_defaults(slot);
  return SampleLoad::LOADED;
}

// The slot's data (zeros for a slot that holds none), each byte + 128 when
// flipped; memory itself is never touched, so a playing sample sounds on.
// False when a write failed.
bool write_data(DosHandle h, uint8_t s, bool flip) {
  const SampleSlot& slot = the_module.samples[s];
  const uint32_t parts[2] = {first_block_bytes(s), second_block_bytes(s)};
  const uint8_t* blocks[2] = {slot.allocated ? slot.block1 : nullptr, slot.allocated ? slot.block2 : nullptr};
  uint8_t buffer[4096];
  for (int b = 0; b < 2; ++b) {
    for (uint32_t done = 0; done < parts[b];) {
      const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(parts[b] - done, sizeof buffer));
      if (blocks[b]) {
        std::memcpy(buffer, blocks[b] + done, n);
        if (flip)
          for (uint16_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] ^ 0x80);
      } else {
        std::memset(buffer, flip ? 0x80 : 0, n);
      }
      if (dos_write(h, buffer, n) != n) return false;
      done += n;
    }
  }
  return true;
}

bool write_bytes(DosHandle h, const void* p, uint16_t n) { return dos_write(h, p, n) == n; }

FileResult result_of(bool ok) { return ok ? FileResult::OK : FileResult::FAILED; }

constexpr uint32_t IFF_VHDR_END = 40;  // FORM header and the VHDR chunk
constexpr size_t IFF_NAME_CHARS = 16;

}  // namespace

SampleRead read_sample_file(DosHandle h, uint8_t format, uint8_t s, const char* file_name) {
  if (s >= SAMPLE_SLOT_COUNT) return {SampleLoad::NOT_LOADED, 0};
  if (is_sound_file_format(format)) return load_sound_file(h, s, file_name);
  SampleLoad r = SampleLoad::NO_SOUND;
  switch (format) {
    case SAMPLE_FORMAT_SPL: r = load_spl(h, s); break;
    case SAMPLE_FORMAT_SAM: r = load_raw(h, s, true, false); break;
    case SAMPLE_FORMAT_SMP: r = load_raw(h, s, true, true); break;
    case SAMPLE_FORMAT_VOC: r = load_voc(h, s); break;
    case SAMPLE_FORMAT_IFF: r = load_iff(h, s); break;
    case SAMPLE_FORMAT_MAC: r = load_mac(h, s); break;
    default: break;
  }
  if (r == SampleLoad::NO_SOUND) return {r, 0};
  SampleSlot& slot = the_module.samples[s];
  if (slot.name[0] == 0 && file_name) set_name(slot, file_name, std::strlen(file_name));
  return {r, 0};
}

const char* sample_read_title(const SampleRead& r) {
  if (r.result == SampleLoad::NO_MEMORY) return "Sorry";
  if (r.result == SampleLoad::LOADED && r.seconds_cut > 0) return "Info";
  return nullptr;
}

void sample_read_text(const SampleRead& r, char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  if (r.result == SampleLoad::NO_MEMORY) {
    std::snprintf(out, size, "There's not enough memory to load this sample.");
  } else if (r.result == SampleLoad::LOADED && r.seconds_cut > 0) {
    const char* loop = r.loop_cut == LoopCut::SHORTENED ? ", its loop shortened"
                       : r.loop_cut == LoopCut::LOST    ? ", its loop with them"
                                                        : "";
    std::snprintf(out, size, "Sample too long: its last %.2f s were cut%s.", r.seconds_cut, loop);
  }
}

FileResult write_sample_file(DosHandle h, uint8_t format, uint8_t s) {
  if (s >= SAMPLE_SLOT_COUNT) return FileResult::FAILED;
  if (is_sound_file_format(format)) return write_sound_file(h, format, s);
  const SampleSlot& slot = the_module.samples[s];
  const uint32_t data_bytes = 2u * slot.length;
  char name[SAMPLE_NAME_CHARS] = {};
  std::memcpy(name, slot.name, strnlen(slot.name, SAMPLE_NAME_CHARS));
  switch (format) {
    case SAMPLE_FORMAT_SPL: {
      uint8_t r[SPL_HEADER_BYTES] = {};
      std::memcpy(r, SPL_SIGNATURE, 7);
      std::memcpy(r + 7, name, SAMPLE_NAME_CHARS);
      put_le16(r + 29, slot.length);
      r[31] = slot.volume;
      put_le16(r + 32, slot.loop_start);
      put_le16(r + 34, slot.loop_length);
      r[36] = static_cast<uint8_t>(slot.finetune);
      return result_of(write_bytes(h, r, sizeof r) && write_data(h, s, false));
    }
    case SAMPLE_FORMAT_SAM: return result_of(write_data(h, s, false));
    case SAMPLE_FORMAT_SMP: return result_of(write_data(h, s, true));
    case SAMPLE_FORMAT_VOC: {
      uint8_t r[VOC_HEADER_BYTES] = {};
      std::memcpy(r, VOC_SIGNATURE, VOC_SIGNATURE_BYTES);
      r[19] = 0x1A;
      put_le16(r + 20, 26);
      put_le16(r + 22, 0x010A);
      put_le16(r + 24, 0x1129);
      r[26] = 1;
      const uint32_t block = data_bytes + 2;
      r[27] = static_cast<uint8_t>(block);
      r[28] = static_cast<uint8_t>(block >> 8);
      r[29] = static_cast<uint8_t>(block >> 16);
      r[30] = 194;
      r[31] = 0;
      const uint8_t end = 0;
      return result_of(write_bytes(h, r, sizeof r) && write_data(h, s, true) && write_bytes(h, &end, 1));
    }
    case SAMPLE_FORMAT_IFF: {
      // FORM 8SVX with VHDR, NAME (the first 16 characters of the name) and
      // BODY, each chunk with its size and padded to an even length.
      const uint32_t name_bytes = static_cast<uint32_t>(strnlen(name, IFF_NAME_CHARS));
      const uint32_t name_padded = name_bytes + (name_bytes & 1);
      uint8_t r[IFF_VHDR_END + 8 + IFF_NAME_CHARS + 8] = {};
      std::memcpy(r, "FORM____8SVXVHDR", 16);
      put_be32(r + 16, 20);
      put_be32(r + 20, data_bytes);  // one-shot part: the whole sample; nothing repeats
      put_be16(r + 32, 16000);
      r[34] = 1;   // octaves
      r[35] = 0;   // no compression
      r[37] = 1;   // volume 1.0, 16.16 fixed point
      uint8_t* p = r + IFF_VHDR_END;
      std::memcpy(p, "NAME", 4);
      put_be32(p + 4, name_bytes);
      std::memcpy(p + 8, name, name_bytes);
      p += 8 + name_padded;
      std::memcpy(p, "BODY", 4);
      put_be32(p + 4, data_bytes);  // always even: no pad byte follows
      p += 8;
      const uint32_t head = static_cast<uint32_t>(p - r);
      put_be32(r + 4, head - 8 + data_bytes);
      return result_of(write_bytes(h, r, static_cast<uint16_t>(head)) && write_data(h, s, false));
    }
    case SAMPLE_FORMAT_MAC: {
      uint8_t r[MAC_HEADER_BYTES] = {};
      std::memcpy(r + 1, name, SAMPLE_NAME_CHARS);
      std::memcpy(r + 65, "FSSDSFX!", 8);
      return result_of(write_bytes(h, r, sizeof r) && write_data(h, s, false));
    }
    default: return FileResult::FAILED;
  }
}

FileResult save_sample_file(const char* path, uint8_t format, uint8_t s) {
  SafeSave& save = sample_file_scratch.save;
  save = SafeSave{};
  if (!safe_save_begin(save, path)) return FileResult::FAILED;
  const bool written = write_sample_file(save.handle, format, s) == FileResult::OK;
  return result_of(safe_save_end(save, written));
}

void probe_sample_file(DosHandle h, uint8_t format, char (&name)[23], uint16_t* rate) {
  std::strcpy(name, "???");
  *rate = 0;
  auto take_name = [&name](const uint8_t* p, size_t n) {
    std::memset(name, 0, sizeof name);
    std::memcpy(name, p, strnlen(reinterpret_cast<const char*>(p), std::min<size_t>(n, SAMPLE_NAME_CHARS)));
  };
  switch (format) {
    case SAMPLE_FORMAT_SPL: {
      uint8_t r[29];
      if (read_at(h, 0, r, sizeof r) >= 7 && std::memcmp(r, SPL_SIGNATURE, 7) == 0) {
        take_name(r + 7, SAMPLE_NAME_CHARS);
        *rate = 16000;
      }
      break;
    }
    case SAMPLE_FORMAT_VOC: {
      uint8_t r[VOC_SIGNATURE_BYTES];
      if (read_at(h, 0, r, sizeof r) == VOC_SIGNATURE_BYTES && std::memcmp(r, VOC_SIGNATURE, sizeof r) == 0) {
        const VocBlock b = first_sound_block(h, true);
        if (b.type) *rate = static_cast<uint16_t>(std::min<uint32_t>(b.rate, 65535));
      }
      break;
    }
    case SAMPLE_FORMAT_IFF: {
      const IffLayout lay = iff_layout(h);
      if (lay.found) {
        *rate = lay.rate;
        if (lay.name_bytes) {
          uint8_t n[SAMPLE_NAME_CHARS] = {};
          read_at(h, lay.name_offset, n, static_cast<uint16_t>(lay.name_bytes));
          take_name(n, lay.name_bytes);
        }
      }
      break;
    }
    case SAMPLE_FORMAT_MAC: {
      uint8_t r[MAC_HEADER_BYTES];
      read_at(h, 0, r, sizeof r);
      if (mac_signature(r + 65)) take_name(r + 1, SAMPLE_NAME_CHARS);
      break;
    }
    default: break;
  }
}

}  // namespace kv
