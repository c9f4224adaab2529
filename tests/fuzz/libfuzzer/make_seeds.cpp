// kv_fuzz_seeds OUT: seed inputs made by the program's own writers, one
// folder per target under OUT (the configuration as Setup "Save" writes it,
// samples in every format, a library with one sample) plus small Scream
// Tracker files and short sound files (through libsndfile) built here, so
// that the fuzzers have a start without the corpus. scripts/fuzz.sh adds the corpus, the demo song and the help file.
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "library/library_files.h"
#include "module/module.h"
#include "module/stm_file.h"
#include "platform/dos.h"
#include "samples/sample_files.h"
#include "samples/sample_sound_files.h"
#include "shell/config.h"
#include "sound/output_settings.h"

namespace fs = std::filesystem;

namespace {

std::string out_dir;

void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path dir = fs::path(out_dir) / target;
  fs::create_directories(dir);
  std::FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (!f || (bytes.size() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || std::fclose(f) != 0) {
    std::fprintf(stderr, "kv_fuzz_seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

void config_seeds() {
  std::vector<uint8_t> image(kv::CONFIG_FILE_BYTES);
  kv::reset_config();
  kv::reset_output_settings();
  kv::config_to_bytes(image.data());
  put("config", "defaults.cfg", image);
  std::strcpy(kv::config.system_directory, "/opt/korvelin/");
  std::strcpy(kv::config.modules_directory, "mods/");
  std::strcpy(kv::config.stm_instruments_directory, "instruments");
  kv::output_settings.device = kv::DEVICE_SB_PRO;
  kv::output_settings.quality = kv::QUALITY_2BITS;
  kv::output_settings.surround = kv::SURROUND_2;
  kv::output_settings.mixing_speed = 22050;
  kv::config_to_bytes(image.data());
  put("config", "sbpro.cfg", image);
  image.resize(200);
  put("config", "short.cfg", image);
  kv::reset_config();
  kv::reset_output_settings();
}

// Slot 0 holds a looped tone of `words`.
void make_tone(uint16_t words, const char* name) {
  if (kv::allocate_sample_data(0, words) != kv::MemoryResult::OK) std::exit(1);
  kv::SampleSlot& x = kv::the_module.samples[0];
  std::snprintf(x.name, sizeof x.name, "%s", name);
  x.length = words;
  x.volume = 50;
  x.finetune = -3;
  x.loop_start = static_cast<uint16_t>(words / 4);
  x.loop_length = static_cast<uint16_t>(words / 2);
  for (uint32_t i = 0; i < 2u * words; ++i) {
    const auto v = static_cast<int8_t>(std::lround(100 * std::sin(i * 0.07)));
    uint8_t* p = i < kv::first_block_bytes(0) ? x.block1 + i : x.block2 + (i - kv::first_block_bytes(0));
    *p = static_cast<uint8_t>(v);
  }
}

void sample_seeds() {
  static const char* const TARGETS[kv::SAMPLE_FORMAT_COUNT] = {"spl", "sam", "smp", "voc", "iff", "mac"};
  const std::string scratch = kvfuzz::work_dir() + "sample";
  for (uint16_t words : {uint16_t{300}, uint16_t{33000}}) {
    make_tone(words, "seed tone");
    for (uint8_t f = 0; f < kv::SAMPLE_FORMAT_COUNT; ++f) {
      if (kv::save_sample_file(scratch.c_str(), f, 0) != kv::FileResult::OK) std::exit(1);
      put(TARGETS[f], "tone" + std::to_string(words) + kv::SAMPLE_FORMATS[f].extension, read_all(scratch));
    }
  }
}

void put_be(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// libsndfile keeps no loop in the AIFF files it writes: MARK and INST (a
// forward sustain loop between two markers) added by hand.
void add_aiff_loop(std::vector<uint8_t>& b, int start, int end) {
  b.insert(b.end(), {'M', 'A', 'R', 'K'});
  put_be(b, 2 + 2 * 8, 4);
  put_be(b, 2, 2);
  for (int m = 0; m < 2; ++m) {
    put_be(b, static_cast<uint32_t>(m + 1), 2);
    put_be(b, static_cast<uint32_t>(m ? end : start), 4);
    b.insert(b.end(), {1, static_cast<uint8_t>(m ? 'e' : 's')});  // a name of one character, even in all
  }
  b.insert(b.end(), {'I', 'N', 'S', 'T'});
  put_be(b, 20, 4);
  b.insert(b.end(), {60, 0, 0, 127, 1, 127});
  put_be(b, 0, 2);  // gain
  put_be(b, 1, 2);  // sustain loop: forward, markers 1 to 2
  put_be(b, 1, 2);
  put_be(b, 2, 2);
  b.insert(b.end(), 6, 0);  // no release loop
  const uint32_t form = static_cast<uint32_t>(b.size() - 8);
  for (int k = 0; k < 4; ++k) b[4 + static_cast<size_t>(k)] = static_cast<uint8_t>(form >> (24 - 8 * k));
}

// A short sound file as other programs write one: a tone, in every channel,
// with a forward loop (smpl in WAV, MARK and INST in AIFF) when asked.
void sound_seed(const char* name, int format, int channels, int rate, int frames, bool loop) {
  const std::string path = kvfuzz::work_dir() + name;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "kv_fuzz_seeds: cannot write %s: %s\n", name, sf_strerror(nullptr));
    std::exit(1);
  }
  if (loop) {
    SF_INSTRUMENT inst{};
    inst.gain = 1;
    inst.basenote = 60;
    inst.key_hi = 127;
    inst.velocity_lo = 1;
    inst.velocity_hi = 127;
    inst.loop_count = 1;
    inst.loops[0].mode = SF_LOOP_FORWARD;
    inst.loops[0].start = static_cast<unsigned>(frames / 3);
    inst.loops[0].end = static_cast<unsigned>(frames - 10);
    sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
  }
  std::vector<short> sound(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      sound[static_cast<size_t>(i * channels + c)] = static_cast<short>(std::lround(20000 * std::sin(i * (0.05 + 0.03 * c))));
  if (sf_writef_short(f, sound.data(), frames) != frames || sf_close(f) != 0) {
    std::fprintf(stderr, "kv_fuzz_seeds: cannot write %s\n", name);
    std::exit(1);
  }
  std::vector<uint8_t> bytes = read_all(path);
  if (loop && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) add_aiff_loop(bytes, frames / 3, frames - 10);
  put("sound", name, bytes);
}

void sound_seeds() {
  sound_seed("mono8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8363, 1500, false);
  sound_seed("stereo16loop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, 1200, true);
  sound_seed("mono16loop.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 16000, 1000, true);
  sound_seed("stereo8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, 11025, 900, false);
  sound_seed("short.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 800, false);
  sound_seed("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 16574, 300, false);
  sound_seed("adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050, 1000, false);
  sound_seed("short.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, 2000, false);
  // The program's own: 8-bit at the C-3 rate, loaded without resampling.
  make_tone(300, "seed tone");
  const std::string scratch = kvfuzz::work_dir() + "own.wav";
  if (kv::save_sample_file(scratch.c_str(), kv::SAMPLE_FORMAT_WAV, 0) != kv::FileResult::OK) std::exit(1);
  put("sound", "own.wav", read_all(scratch));
}

void library_seeds() {
  kvfuzz::clear_work_dir();
  static char directory[kv::DOS_PATH_MAX];
  std::snprintf(directory, sizeof directory, "%s", kvfuzz::work_dir().c_str());
  kv::library_links.directory = directory;
  kv::reset_library_state();
  make_tone(200, "library tone");
  if (kv::make_library("seed library") != kv::LibraryResult::OK ||
      kv::store_library_sample(0, 0) != kv::LibraryResult::OK ||
      kv::store_library_sample(0, 0) != kv::LibraryResult::OK) {
    std::fprintf(stderr, "kv_fuzz_seeds: cannot make a library\n");
    std::exit(1);
  }
  put("library", "kvllib.00", read_all(kvfuzz::work_dir() + "kvllib.00"));
  put("library_sample", "kvlspl00.00", read_all(kvfuzz::work_dir() + "kvlspl00.00"));
  kv::reset_library_links();
  kv::reset_library_state();
}

// A Scream Tracker 2 file of one pattern and one instrument; with sample
// data (a module) or without (a song naming its instrument file).
std::vector<uint8_t> stm(bool song) {
  std::vector<uint8_t> b(kv::STM_HEADER_BYTES, 0);
  std::memcpy(b.data(), "fuzz seed", 9);
  std::memcpy(b.data() + 20, "!Scream!", 8);
  b[28] = 0x1A;
  b[29] = 2;
  b[30] = 2;
  b[31] = 21;
  b[32] = 0x60;
  b[33] = 1;   // patterns
  b[34] = 64;  // global volume
  for (int s = 0; s < 31; ++s) {
    uint8_t* r = b.data() + 48 + 32 * s;
    r[20] = r[21] = 0xFF;  // no loop
  }
  uint8_t* r = b.data() + 48;
  std::memcpy(r, song ? "TONE.SMP" : "tone", song ? 8 : 4);
  const uint16_t bytes = 800;
  r[14] = static_cast<uint8_t>((kv::STM_HEADER_BYTES + 1024) / 16);
  r[16] = bytes & 0xFF;
  r[17] = bytes >> 8;
  r[18] = 0;
  r[20] = bytes & 0xFF;  // loop to the end
  r[21] = bytes >> 8;
  r[22] = 64;
  r[24] = 0x2A;  // C2 rate 8448
  r[25] = 0x21;
  std::memset(b.data() + 1040, 99, 128);
  b[1040] = 0;
  std::vector<uint8_t> pattern(1024);
  for (int k = 0; k < 256; ++k) {
    uint8_t* c = pattern.data() + 4 * k;
    const bool note = k % 16 == 0;
    c[0] = note ? static_cast<uint8_t>(0x20 + (k / 16) % 12) : 0xFF;
    c[1] = note ? static_cast<uint8_t>(1 << 3) : 0x01;
    c[2] = note ? 0x40 : 0x80;
    c[3] = 0;
  }
  pattern[4 * 17 + 2] |= 0x01;  // A: speed
  pattern[4 * 17 + 3] = 0x40;
  pattern[4 * 33 + 2] |= 0x04;  // D: volume slide
  pattern[4 * 33 + 3] = 0x02;
  b.insert(b.end(), pattern.begin(), pattern.end());
  if (!song)
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(std::lround(90 * std::sin(i * 0.1))));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv_fuzz_seeds OUT_DIR\n");
    return 2;
  }
  out_dir = argv[1];
  kvfuzz::clear_work_dir();
  if (kv::module_startup() != kv::MemoryResult::OK) return 1;
  config_seeds();
  sample_seeds();
  sound_seeds();
  library_seeds();
  put("stm", "seed.stm", stm(false));
  put("sts", "seed.sts", stm(true));
  kv::module_shutdown();
  kv::dos_reset();
  return 0;
}
