// Fuzz entry of the sound files (WAV, AIFF, FLAC and whatever libsndfile
// reads). libsndfile tells the kind of file by its contents, not by its
// name, so one entry covers them all. The browser's look and the load must
// cope with any file; a file that is refused leaves the slot exactly as it
// was; a loaded sample keeps the slot's promises and, saved as WAV, loads
// back bit for bit with its loop.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "module/module.h"
#include "platform/dos.h"
#include "samples/sample_files.h"
#include "samples/sample_sound_files.h"

namespace kvfuzz {

namespace {

using kv::the_module;

struct SoundWorld {
  UiWorld ui;  // a reader shows nothing: a box it showed would be said
  SoundWorld() {
    clear_work_dir();
    kv::dos_reset();
    if (kv::module_startup() != kv::MemoryResult::OK) fault("no memory for the module");
  }
  ~SoundWorld() {
    kv::module_shutdown();
    kv::dos_reset();
  }
};

// Slot s holds a short looped sample that a refused file must not touch.
void put_old_sample(uint8_t s) {
  if (kv::allocate_sample_data(s, 24) != kv::MemoryResult::OK) fault("no memory for a sample");
  kv::SampleSlot& x = the_module.samples[s];
  std::snprintf(x.name, sizeof x.name, "%s", "already here");
  x.length = 24;
  x.volume = 33;
  x.finetune = 5;
  x.loop_start = 4;
  x.loop_length = 10;
  for (uint32_t i = 0; i < kv::first_block_bytes(s); ++i) x.block1[i] = static_cast<uint8_t>(i * 11);
}

bool same_slot(const kv::SampleSlot& a, const std::vector<uint8_t>& a_bytes, uint8_t s) {
  const kv::SampleSlot& b = the_module.samples[s];
  return a.length == b.length && a.volume == b.volume && a.finetune == b.finetune && a.loop_start == b.loop_start &&
         a.loop_length == b.loop_length && std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
         a.block1 == b.block1 && a_bytes == sample_bytes(s);
}

}  // namespace

void run_sound(const uint8_t* data, size_t size) {
  SoundWorld world;
  const char* reader = "sound file";
  const std::string path = write_work_file("input.wav", data, size);

  kv::DosHandle h = kv::dos_open_read_only(path.c_str());
  if (h == kv::DOS_NO_HANDLE) fault("cannot open the input");
  char name[23];
  uint32_t rate = 0;
  const bool readable = kv::probe_sound_file(h, "input.wav", name, &rate);
  if (strnlen(name, sizeof name) == sizeof name) fault("the browser's sample name has no end");
  if (readable && rate == 0) fault("the browser's look gave a readable file no rate");
  say(readable ? "look: " + std::string(name) + ", " + std::to_string(rate) + " Hz" : "look: not a sound file");

  put_old_sample(0);
  const kv::SampleSlot old = the_module.samples[0];
  const std::vector<uint8_t> old_bytes = sample_bytes(0);
  const kv::SampleRead read = kv::read_sample_file(h, kv::SAMPLE_FORMAT_WAV, 0, "input.wav");
  const kv::SampleLoad r = read.result;
  kv::dos_close(h);
  check_sample_slot(0, reader);
  say_read_message(read);
  say(sample_load_words(static_cast<int>(r), 0));
  if (r == kv::SampleLoad::NO_SOUND && !same_slot(old, old_bytes, 0)) fault("a refused sound file changed the slot");
  if (r != kv::SampleLoad::LOADED) return;
  if (!readable) fault("a file the browser's look refused was loaded");
  const kv::SampleSlot& got = the_module.samples[0];
  if (got.length == 0) fault("a loaded sound file left an empty slot");
  if (std::strcmp(got.name, "input") != 0) fault("a loaded sound file is not named after the file");

  const kv::SampleSlot before = got;
  const std::vector<uint8_t> loaded = sample_bytes(0);
  const std::string saved = work_dir() + "saved.wav";
  if (kv::save_sample_file(saved.c_str(), kv::SAMPLE_FORMAT_WAV, 0) != kv::FileResult::OK)
    fault("a loaded sample could not be saved");
  if (sample_bytes(0) != loaded) fault("saving a sample changed it in memory");
  h = kv::dos_open_read_only(saved.c_str());
  if (h == kv::DOS_NO_HANDLE) fault("cannot open the saved sample");
  if (kv::read_sample_file(h, kv::SAMPLE_FORMAT_WAV, 1, "saved.wav").result != kv::SampleLoad::LOADED)
    fault("a saved sample did not load");
  kv::dos_close(h);
  check_sample_slot(1, reader);
  const kv::SampleSlot& after = the_module.samples[1];
  if (after.length != before.length || sample_bytes(1) != loaded || after.loop_start != before.loop_start ||
      after.loop_length != before.loop_length) {
    std::fprintf(stderr, "kvfuzz: %s: %u words loop %u+%u saved as WAV read back as %u words loop %u+%u\n", reader,
                 before.length, before.loop_start, before.loop_length, after.length, after.loop_start,
                 after.loop_length);
    fault("round trip of a sound file");
  }
}

}  // namespace kvfuzz
