// Fuzz entries of the module readers: MOD, Scream Tracker modules and songs
// with their instrument files. What a reader took must keep the module's
// promises, survive what the editor does with a loaded song (the playing
// time, the decoded patterns) and read back unchanged once saved as MOD.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "module/file_browser.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/stm_file.h"
#include "platform/dos.h"

namespace kvfuzz {

namespace {

using kv::the_module;

// The module's pieces that a MOD file carries.
struct Snapshot {
  char song_name[kv::SONG_NAME_CHARS + 1];
  uint8_t song_length;
  std::vector<uint8_t> sequence;
  std::vector<uint8_t> patterns;  // the played ones, in sequence order
  struct Sample {
    std::string name;
    uint16_t length, loop_start, loop_length;
    uint8_t volume;
    int8_t finetune;
    std::vector<uint8_t> data;
  } samples[kv::SAMPLE_COUNT];
};

Snapshot snapshot() {
  const kv::Module& m = the_module;
  Snapshot s{};
  std::memcpy(s.song_name, m.song_name, sizeof s.song_name);
  s.song_length = m.song_length;
  s.sequence.assign(m.sequence, m.sequence + m.song_length);
  for (uint8_t p : s.sequence) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(kv::pattern_data(p));
    s.patterns.insert(s.patterns.end(), bytes, bytes + kv::PATTERN_BYTES);
  }
  for (uint8_t i = 0; i < kv::SAMPLE_COUNT; ++i) {
    const kv::SampleSlot& x = m.samples[i];
    s.samples[i] = {std::string(x.name, kv::SAMPLE_NAME_CHARS), x.length, x.loop_start, x.loop_length,
                    x.volume, x.finetune, sample_bytes(i)};
  }
  return s;
}

// What differs, or nullptr.
const char* difference(const Snapshot& a, const Snapshot& b) {
  if (std::memcmp(a.song_name, b.song_name, sizeof a.song_name) != 0) return "the song name";
  if (a.song_length != b.song_length || a.sequence != b.sequence) return "the sequence";
  if (a.patterns != b.patterns) return "a pattern";
  for (int i = 0; i < kv::SAMPLE_COUNT; ++i) {
    const Snapshot::Sample &x = a.samples[i], &y = b.samples[i];
    if (x.name != y.name) return "a sample name";
    if (x.length != y.length) return "a sample length";
    // An empty sample's loop means nothing (each reader leaves its own).
    if (x.length && (x.loop_start != y.loop_start || x.loop_length != y.loop_length)) return "a sample loop";
    if (x.volume != y.volume || x.finetune != y.finetune) return "a sample volume or fine tune";
    if (x.data != y.data) return "sample data";
  }
  return nullptr;
}

// What the program does with a song it has just loaded, then the same song
// saved as MOD and loaded again.
void use_loaded_module(const char* reader) {
  check_module(reader);
  say(module_words());
  kv::playing_time();
  kv::module_file_size();
  for (uint8_t p = 0; p < the_module.pattern_count; ++p) kv::decode_pattern(p);

  const Snapshot before = snapshot();
  const std::string saved = work_dir() + "saved.mod";
  // A song of all 128 positions cannot keep the patterns no position plays
  // (the program says so); the played ones, all that is compared, are there.
  const kv::ModResult r = kv::save_mod_file(saved.c_str());
  if (r != kv::ModResult::OK && r != kv::ModResult::PATTERNS_LEFT_OUT) fault("a loaded module could not be saved");
  say(r == kv::ModResult::OK ? "save: MOD" : "save: MOD without the patterns no position plays");
  if (kv::load_mod_file(saved.c_str()) != kv::ModResult::OK) fault("a saved module could not be loaded");
  check_module("MOD written by the program");
  if (const char* what = difference(before, snapshot())) {
    std::fprintf(stderr, "kvfuzz: %s: the module saved as MOD reads back with another %s\n", reader, what);
    fault("round trip through MOD");
  }
}

// The LOAD window's song information line of the file.
void browse(const std::string& path, uint8_t type) {
  kv::SongInfo info;
  if (!kv::read_song_info(path.c_str(), type, &info)) fault("the browser could not read a file");
  if (strnlen(info.name, sizeof info.name) == sizeof info.name) fault("the browser's song name has no end");
  char line[80];
  kv::format_song_info_line(info, line, sizeof line);
  say(std::string("look: ") + line);
}

// The module record as start-up leaves it, and everything released after.
struct ModuleWorld {
  ModuleWorld() {
    clear_work_dir();
    kv::dos_reset();
    if (kv::module_startup() != kv::MemoryResult::OK) fault("no memory for the module");
  }
  ~ModuleWorld() {
    kv::module_shutdown();
    kv::dos_reset();
  }
};

}  // namespace

void run_mod(const uint8_t* data, size_t size) {
  ModuleWorld world;
  const std::string path = write_work_file("input.mod", data, size);
  browse(path, kv::TYPE_MOD);
  const kv::ModResult r = kv::load_mod_file(path.c_str());
  if (r != kv::ModResult::OK) fault("a readable MOD file did not load");  // only memory or the disk can fail
  use_loaded_module("MOD");
}

namespace {

void read_stm(const std::string& path, bool song_only, const char* reader) {
  browse(path, song_only ? kv::TYPE_STS : kv::TYPE_STM);
  kv::new_module();
  const kv::DosHandle h = kv::dos_open_read_only(path.c_str());
  if (h == kv::DOS_NO_HANDLE) fault("cannot open the input");
  if (kv::read_stm_data(h, song_only) != kv::ModResult::OK) fault("a readable Scream Tracker file did not load");
  use_loaded_module(reader);
}

}  // namespace

void run_stm(const uint8_t* data, size_t size) {
  ModuleWorld world;
  read_stm(write_work_file("input.stm", data, size), false, "STM");
}

// A song's instruments are files named in its records. Each name the song
// gives is made a file in the instruments folder, holding a piece of the
// input of a length that differs from slot to slot (shorter and longer than
// the record says).
void run_sts(const uint8_t* data, size_t size) {
  ModuleWorld world;
  const std::string dir = work_dir() + "instruments/";
  mkdir(dir.c_str(), 0700);
  std::snprintf(kv::stm_instruments_directory, sizeof kv::stm_instruments_directory, "%s", dir.c_str());
  for (int s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const size_t at = 48 + kv::STM_RECORD_BYTES * s;
    if (at >= size) break;
    char name[kv::STM_INSTRUMENT_NAME_CHARS + 1] = {};
    std::memcpy(name, data + at, std::min<size_t>(kv::STM_INSTRUMENT_NAME_CHARS, size - at));
    if (!kv::stm_instrument_name_allowed(name) || !std::strcmp(name, ".")) continue;
    const size_t from = (static_cast<size_t>(s) * 977) % (size + 1);
    const size_t bytes = (size - from) >> (s % 3);
    std::FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f) continue;  // a name the host cannot have stays missing
    if (bytes) std::fwrite(data + from, 1, bytes, f);
    std::fclose(f);
  }
  read_stm(write_work_file("input.sts", data, size), true, "STS");
  kv::stm_instruments_directory[0] = 0;
}

}  // namespace kvfuzz
