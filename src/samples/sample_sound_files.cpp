#include "samples/sample_sound_files.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "module/module.h"
#include "player/driver.h"

namespace kv {

const SoundFileFormat SOUND_FILE_FORMATS[SOUND_FILE_FORMAT_COUNT] = {
    {"*.wav", ".wav"}, {"*.aif", ".aif"}, {"*.aiff", ".aiff"}, {"*.aifc", ".aifc"}, {"*.flac", ".flac"},
    {"*.ogg", ".ogg"}, {"*.opus", ".opus"}, {"*.mp3", ".mp3"},  {"*.caf", ".caf"},   {"*.au", ".au"},
};
const char* const WAV_FORMAT_CHOICE = "wave file        - .wav ";
const char* const WAV_FORMAT_HELP = "Wave file (8-bit, plays at its pitch on C-3, with loop points)";

namespace {

// What each kind of file is written as: 8-bit where the kind has it.
const int SOUND_FILE_WRITE_FORMATS[SOUND_FILE_FORMAT_COUNT] = {
    SF_FORMAT_WAV | SF_FORMAT_PCM_U8,  SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,
    SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
    SF_FORMAT_OGG | SF_FORMAT_OPUS,    SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
    SF_FORMAT_CAF | SF_FORMAT_PCM_S8,  SF_FORMAT_AU | SF_FORMAT_PCM_S8,
};

constexpr int C3_NOTE_INDEX = 3 * 12;  // octave 3, semitone 0
constexpr uint32_t READ_FRAMES = 4096;
// Above every real recording's rate. The frames a slot's worth of sound
// needs grow with the rate, and all of them are held in memory at once:
// a higher one is a damaged header, not a sound.
constexpr int MAX_FILE_RATE = 1 << 20;

// libsndfile reads and writes through the program's own file handles.
struct VirtualFile {
  DosHandle h;
  bool write_failed;
};

sf_count_t vf_length(void* user) {
  const int64_t n = dos_file_length(static_cast<VirtualFile*>(user)->h);
  return n > 0 ? n : 0;
}

sf_count_t vf_seek(sf_count_t offset, int whence, void* user) {
  const DosHandle h = static_cast<VirtualFile*>(user)->h;
  int64_t base = 0;
  if (whence == SEEK_CUR) base = dos_seek(h, 0, SeekFrom::CURRENT);
  if (whence == SEEK_END) base = dos_file_length(h);
  if (base < 0) return -1;
  const int64_t target = base + offset;
  if (target < 0 || target > 0x7FFFFFFF) return -1;
  return dos_seek(h, static_cast<int32_t>(target), SeekFrom::START);
}

sf_count_t vf_read(void* buffer, sf_count_t count, void* user) {
  const DosHandle h = static_cast<VirtualFile*>(user)->h;
  sf_count_t done = 0;
  while (done < count) {
    const uint16_t n = static_cast<uint16_t>(std::min<sf_count_t>(count - done, 0x8000));
    const int32_t got = dos_read(h, static_cast<uint8_t*>(buffer) + done, n);
    if (got <= 0) break;
    done += got;
    if (got < n) break;
  }
  return done;
}

sf_count_t vf_write(const void* buffer, sf_count_t count, void* user) {
  VirtualFile* f = static_cast<VirtualFile*>(user);
  sf_count_t done = 0;
  while (done < count) {
    const uint16_t n = static_cast<uint16_t>(std::min<sf_count_t>(count - done, 0x8000));
    const int32_t put = dos_write(f->h, static_cast<const uint8_t*>(buffer) + done, n);
    if (put != n) {
      f->write_failed = true;
      if (put > 0) done += put;
      break;
    }
    done += n;
  }
  return done;
}

sf_count_t vf_tell(void* user) { return dos_seek(static_cast<VirtualFile*>(user)->h, 0, SeekFrom::CURRENT); }

SF_VIRTUAL_IO virtual_io = {vf_length, vf_seek, vf_read, vf_write, vf_tell};

class SoundFile {
 public:
  SoundFile(DosHandle h, int mode, SF_INFO* info) : file_{h, false} {
    dos_seek(h, 0, SeekFrom::START);
    f_ = sf_open_virtual(&virtual_io, mode, info, &file_);
  }
  ~SoundFile() {
    if (f_) sf_close(f_);
  }
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  SNDFILE* get() const { return f_; }
  // Closes; true when the file was written whole.
  bool close_written() {
    const int r = f_ ? sf_close(f_) : 1;
    f_ = nullptr;
    return r == 0 && !file_.write_failed;
  }
  bool write_failed() const { return file_.write_failed; }

 private:
  VirtualFile file_;
  SNDFILE* f_ = nullptr;
};

// A header that promised more sound than the file holds: libsndfile reads
// what is there and notes "data : N (should be M)" in its log.
bool header_promised_more(SNDFILE* f) {
  std::vector<char> log(16384, 0);
  sf_command(f, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  log.back() = 0;
  for (const char* line = log.data(); *line;) {
    const char* end = std::strchr(line, '\n');
    const size_t len = end ? static_cast<size_t>(end - line) : std::strlen(line);
    char text[160] = {};
    std::memcpy(text, line, std::min(len, sizeof text - 1));
    const char* t = text + std::strspn(text, " ");
    unsigned long long claimed = 0, real = 0;
    if ((std::strncmp(t, "data", 4) == 0 || std::strncmp(t, "SSND", 4) == 0) &&
        std::sscanf(t + 4, " : %llu (should be %llu)", &claimed, &real) == 2) {
      // Streaming writers leave the size open (0 or all ones): not damage.
      if (claimed > real && claimed != 0xFFFFFFFFull && claimed != 0x7FFFFFFFull) return true;
    }
    line += len + (end ? 1 : 0);
  }
  return false;
}

// Kinds whose frame count is an estimate: the sound may end a little
// before it.
bool count_is_estimate(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  return major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
}

// The file name without its folder and extension, at most 22 characters.
void name_from_file(const char* file_name, char (&out)[SAMPLE_NAME_CHARS + 1]) {
  std::memset(out, 0, sizeof out);
  if (!file_name) return;
  const char* base = std::strrchr(file_name, '/');
  base = base ? base + 1 : file_name;
  const char* dot = std::strrchr(base, '.');
  size_t n = dot && dot != base ? static_cast<size_t>(dot - base) : std::strlen(base);
  std::memcpy(out, base, std::min<size_t>(n, SAMPLE_NAME_CHARS));
}

// Float to 8-bit signed with triangular dither of one step. A value that
// already is a step (8-bit sources, silence) is kept as it is, so an 8-bit
// file at the C-3 rate loads bit for bit. Seeded the same for every load:
// one file always loads the same.
struct Dither {
  uint32_t state = 0x9E3779B9u;
  float uniform() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  }
  int8_t operator()(float x) {
    const float v = x * 128.0f;
    float q = std::nearbyint(v);
    if (q != v) q = std::nearbyint(v + uniform() + uniform());
    return static_cast<int8_t>(std::clamp(q, -128.0f, 127.0f));
  }
};

}  // namespace

bool is_sound_file_format(uint8_t format) {
  return format >= SAMPLE_FORMAT_WAV && format < SAMPLE_FORMAT_WAV + SOUND_FILE_FORMAT_COUNT;
}

int sample_format_of_name(const char* name) {
  if (!name) return -1;
  const char* dot = std::strrchr(name, '.');
  if (!dot || std::strchr(dot, '/')) return -1;
  for (int i = 0; i < SAMPLE_FORMAT_COUNT; ++i)
    if (strcasecmp(dot, SAMPLE_FORMATS[i].extension) == 0) return i;
  for (int i = 0; i < SOUND_FILE_FORMAT_COUNT; ++i)
    if (strcasecmp(dot, SOUND_FILE_FORMATS[i].extension) == 0) return SAMPLE_FORMAT_WAV + i;
  return -1;
}

const char* sample_format_extension(uint8_t format) {
  if (format < SAMPLE_FORMAT_COUNT) return SAMPLE_FORMATS[format].extension;
  if (is_sound_file_format(format)) return SOUND_FILE_FORMATS[format - SAMPLE_FORMAT_WAV].extension;
  return "";
}

double c3_playing_rate() { return period_playing_rate(PERIOD_TABLE[C3_NOTE_INDEX]); }
uint32_t c3_file_rate() { return static_cast<uint32_t>(std::lround(c3_playing_rate())); }

SoundFileLoad load_sound_file(DosHandle h, uint8_t s, const char* file_name) {
  SoundFileLoad out{SampleLoad::NO_SOUND, 0};
  if (s >= SAMPLE_SLOT_COUNT) return {SampleLoad::NOT_LOADED, 0};
  SF_INFO info{};
  SoundFile file(h, SFM_READ, &info);
  SNDFILE* f = file.get();
  if (!f || info.channels < 1 || info.samplerate < 1 || info.samplerate > MAX_FILE_RATE || info.frames <= 0)
    return out;
  if (header_promised_more(f)) return out;

  const double out_rate = c3_playing_rate();
  const double in_rate = info.samplerate;
  const bool resample = std::fabs(in_rate - out_rate) > 0.01 * out_rate;
  const double ratio = resample ? out_rate / in_rate : 1.0;
  // Frames of the file the slot can hold; nothing after them is read.
  const uint64_t max_in = static_cast<uint64_t>(std::ceil(SAMPLE_DATA_MAX_BYTES / ratio));
  const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(info.frames), max_in);

  std::vector<float> mono;
  mono.reserve(wanted);
  std::vector<float> buffer(static_cast<size_t>(READ_FRAMES) * static_cast<size_t>(info.channels));
  const float scale = 1.0f / static_cast<float>(info.channels);
  while (mono.size() < max_in) {
    const sf_count_t ask = static_cast<sf_count_t>(std::min<uint64_t>(READ_FRAMES, max_in - mono.size()));
    const sf_count_t got = sf_readf_float(f, buffer.data(), ask);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      float sum = 0;
      for (int c = 0; c < info.channels; ++c) sum += buffer[static_cast<size_t>(i * info.channels + c)];
      // Float files can hold what no sound is: NaN as silence, the rest
      // held to full scale, before the resampler spreads them or the 8-bit
      // conversion meets them.
      const float v = sum * scale;
      mono.push_back(std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f));
    }
    if (got < ask) break;
  }
  // A sound that ends before its header said it would is damaged.
  if (sf_error(f) != SF_ERR_NO_ERROR || mono.empty()) return out;
  if (mono.size() < wanted && !count_is_estimate(info.format)) return out;
  const uint64_t used = mono.size();

  std::vector<float> sound;
  if (resample) {
    sound.resize(static_cast<size_t>(std::ceil(static_cast<double>(used) * ratio)) + 16);
    size_t in_done = 0, out_done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    if (soxr_oneshot(in_rate, out_rate, 1, mono.data(), used, &in_done, sound.data(), sound.size(), &out_done, &io,
                     &quality, nullptr))
      return out;
    sound.resize(out_done);
  } else {
    sound.swap(mono);
  }
  if (sound.size() > SAMPLE_DATA_MAX_BYTES) sound.resize(SAMPLE_DATA_MAX_BYTES);
  const uint16_t words = static_cast<uint16_t>(sound.size() / 2);
  if (words == 0) return out;

  // The loop, mapped through the resampling and onto whole words.
  uint16_t loop_start = 0, loop_length = 1;
  LoopCut loop_cut = LoopCut::NONE;
  SF_INSTRUMENT inst{};
  if (sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE && inst.loop_count > 0 &&
      inst.loops[0].mode != SF_LOOP_NONE && inst.loops[0].end > inst.loops[0].start) {
    const auto word_at = [&](double frame) {
      return std::min<double>(words, std::floor((frame * ratio + 1.0) / 2.0));
    };
    const double first = word_at(inst.loops[0].start), last = word_at(inst.loops[0].end);
    if (last - first >= 2) {
      loop_start = static_cast<uint16_t>(first);
      loop_length = static_cast<uint16_t>(last - first);
    }
    // The user hears another loop than the file's: the message says so.
    if (static_cast<uint64_t>(info.frames) > used && inst.loops[0].end > used)
      loop_cut = loop_length > 1 ? LoopCut::SHORTENED : LoopCut::LOST;
  }

  // Everything is read: only now does the slot change.
  release_sample(s);
  SampleSlot& slot = the_module.samples[s];
  slot.length = words;
  if (allocate_sample_data(s, words) != MemoryResult::OK) {
    release_sample(s);
    return {SampleLoad::NO_MEMORY, 0};
  }
  Dither dither;
  const uint32_t first = first_block_bytes(s), second = second_block_bytes(s);
  for (uint32_t i = 0; i < first; ++i) slot.block1[i] = static_cast<uint8_t>(dither(sound[i]));
  for (uint32_t i = 0; i < second; ++i) slot.block2[i] = static_cast<uint8_t>(dither(sound[first + i]));
  name_from_file(file_name, slot.name);
  slot.volume = MAX_SAMPLE_VOLUME;
  slot.finetune = 0;
  slot.loop_start = loop_start;
  slot.loop_length = loop_length;

  out.result = SampleLoad::LOADED;
  if (static_cast<uint64_t>(info.frames) > used) out.seconds_cut = static_cast<double>(info.frames - used) / in_rate;
  out.loop_cut = loop_cut;
  return out;
}

FileResult write_sound_file(DosHandle h, uint8_t format, uint8_t s) {
  if (!is_sound_file_format(format) || s >= SAMPLE_SLOT_COUNT) return FileResult::FAILED;
  SF_INFO info{};
  info.samplerate = static_cast<int>(c3_file_rate());
  info.channels = 1;
  info.format = SOUND_FILE_WRITE_FORMATS[format - SAMPLE_FORMAT_WAV];
  if (!sf_format_check(&info)) return FileResult::FAILED;
  SoundFile file(h, SFM_WRITE, &info);
  SNDFILE* f = file.get();
  if (!f) return FileResult::FAILED;
  const SampleSlot& slot = the_module.samples[s];
  if (slot.loop_length > 1 && slot.length > 0) {
    SF_INSTRUMENT inst{};
    inst.gain = 1;
    inst.basenote = 60;
    inst.key_hi = 127;
    inst.velocity_lo = 1;
    inst.velocity_hi = 127;
    inst.loop_count = 1;
    inst.loops[0].mode = SF_LOOP_FORWARD;
    inst.loops[0].start = 2u * slot.loop_start;
    inst.loops[0].end = 2u * std::min<uint32_t>(uint32_t{slot.loop_start} + slot.loop_length, slot.length);
    sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
  }
  // 8-bit values as the top byte of 16-bit ones: libsndfile takes them
  // back to 8 bits exactly.
  const uint32_t parts[2] = {first_block_bytes(s), second_block_bytes(s)};
  const uint8_t* blocks[2] = {slot.allocated ? slot.block1 : nullptr, slot.allocated ? slot.block2 : nullptr};
  std::vector<short> buffer(READ_FRAMES);
  for (int b = 0; b < 2; ++b) {
    for (uint32_t done = 0; done < parts[b];) {
      const uint32_t n = std::min<uint32_t>(parts[b] - done, READ_FRAMES);
      for (uint32_t i = 0; i < n; ++i)
        buffer[i] = static_cast<short>(blocks[b] ? static_cast<int8_t>(blocks[b][done + i]) * 256 : 0);
      if (sf_writef_short(f, buffer.data(), n) != static_cast<sf_count_t>(n)) return FileResult::FAILED;
      done += n;
    }
  }
  return file.close_written() ? FileResult::OK : FileResult::FAILED;
}

bool probe_sound_file(DosHandle h, const char* file_name, char (&name)[23], uint32_t* rate) {
  std::strcpy(name, "???");
  *rate = 0;
  SF_INFO info{};
  SoundFile file(h, SFM_READ, &info);
  if (!file.get() || info.samplerate < 1) return false;
  name_from_file(file_name, name);
  *rate = static_cast<uint32_t>(info.samplerate);
  return true;
}

}  // namespace kv
