// Fuzz entries of the sample files and the sample libraries. A loaded slot
// must keep the slot's promises, the browser's quick look must cope with the
// same file, every writer must leave memory as it was, and a sample saved in
// its own format must load back the same.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "library/library_files.h"
#include "module/module.h"
#include "platform/dos.h"
#include "samples/sample_files.h"

namespace kvfuzz {

namespace {

using kv::the_module;

// The UiWorld member is built before the constructor's body and destroyed after the destructor's,
// so module startup and shutdown both happen with the toolkit up.
struct SampleWorld {
  UiWorld ui;  // a library's failure shows its message box
  SampleWorld() {
    clear_work_dir();
    kv::dos_reset();
    if (kv::module_startup() != kv::MemoryResult::OK) fault("no memory for the module");
  }
  ~SampleWorld() {
    kv::module_shutdown();
    kv::dos_reset();
  }
};

// Looks at the file as the browser does, loads it into slot 0, writes that slot in every format,
// then saves it in its own format and reads it back into slot 1 to compare. A refused file ends
// the run after the slot check.
void run_sample(uint8_t format, const uint8_t* data, size_t size) {
  SampleWorld world;
  const char* ext = kv::SAMPLE_FORMATS[format].extension;
  const std::string file = std::string("input") + ext;
  const std::string path = write_work_file(file, data, size);
  const char* reader = kv::SAMPLE_FORMATS[format].mask;

  // One handle serves both the look and the load, with no seek between them here, so the load
  // starts from wherever the look leaves the file.
  kv::DosHandle h = kv::dos_open_read_only(path.c_str());
  if (h == kv::DOS_NO_HANDLE) fault("cannot open the input");
  char name[23];
  uint16_t rate = 0;
  kv::probe_sample_file(h, format, name, &rate);
  // strnlen gives the full 23 when it finds no zero byte, so a good name has at most 22
  // characters. The test comes before say(), which reads the name up to its zero.
  if (strnlen(name, sizeof name) == sizeof name) fault("the browser's sample name has no end");
  say("look: " + std::string(name) + ", " + std::to_string(rate) + " Hz");
  const kv::SampleRead read = kv::read_sample_file(h, format, 0, file.c_str());
  const kv::SampleLoad r = read.result;
  kv::dos_close(h);
  // Checked whatever the result was, and before sample_load_words and sample_bytes, which read the
  // slot's blocks.
  check_sample_slot(0, reader);
  say_read_message(read);
  say(sample_load_words(static_cast<int>(r), 0));
  if (r != kv::SampleLoad::LOADED) return;

  const std::vector<uint8_t> loaded = sample_bytes(0);
  // Every format is tried, not just the one loaded. NUL takes the output; what counts is the
  // comparison with the copy in loaded, so a writer that converts the bytes in place and does not
  // convert them back fails here.
  for (uint8_t f = 0; f < kv::SAMPLE_FORMAT_COUNT; ++f) {
    const kv::DosHandle nul = kv::dos_open_nul();
    if (kv::write_sample_file(nul, f, 0) != kv::FileResult::OK) fault("a sample could not be written to NUL");
    kv::dos_close(nul);
    if (sample_bytes(0) != loaded) fault("writing a sample changed it in memory");
  }

  const kv::SampleSlot before = the_module.samples[0];
  const std::string saved = work_dir() + "saved" + ext;
  if (kv::save_sample_file(saved.c_str(), format, 0) != kv::FileResult::OK) fault("a loaded sample could not be saved");
  h = kv::dos_open_read_only(saved.c_str());
  if (h == kv::DOS_NO_HANDLE) fault("cannot open the saved sample");
  if (kv::read_sample_file(h, format, 1, nullptr).result != kv::SampleLoad::LOADED)
    fault("a saved sample did not load");
  kv::dos_close(h);
  check_sample_slot(1, reader);
  const kv::SampleSlot& after = the_module.samples[1];
  bool same = after.length == before.length && sample_bytes(1) == loaded;
  // Length and bytes must survive in each format, but name, volume, fine tune and loop are
  // compared for SPL alone.
  if (format == kv::SAMPLE_FORMAT_SPL)
    same = same && std::memcmp(after.name, before.name, sizeof after.name) == 0 && after.volume == before.volume &&
           after.finetune == before.finetune && after.loop_start == before.loop_start &&
           after.loop_length == before.loop_length;
  if (!same) {
    std::fprintf(stderr, "kvfuzz: %s: the sample saved in its own format reads back different\n", reader);
    fault("round trip of a sample file");
  }
}

// The libraries folder of one input: the links point here while it runs.
struct LibraryWorld {
  SampleWorld samples;
  char directory[kv::DOS_PATH_MAX];
  LibraryWorld() {
    std::snprintf(directory, sizeof directory, "%s", work_dir().c_str());
    kv::reset_library_state();
    kv::library_links.directory = directory;
  }
  ~LibraryWorld() {
    // Reset while directory still exists, as the links were pointed at this object's buffer.
    kv::reset_library_links();
    kv::reset_library_state();
  }
};

// A well-formed library sample as the program stores one.
std::vector<uint8_t> stored_sample(uint16_t words) {
  std::vector<uint8_t> b(kv::LIBRARY_SAMPLE_HEADER_BYTES + 2u * words, 0);
  std::memcpy(b.data(), kv::LIBRARY_SAMPLE_SIGNATURE, kv::LIBRARY_SIGNATURE_BYTES);
  std::memcpy(b.data() + 7, "seed sample", 11);
  // The length in words, low byte first: 40 is stored as 40, 0 and 300 would be 44, 1.
  b[29] = static_cast<uint8_t>(words);
  b[30] = static_cast<uint8_t>(words >> 8);
  b[31] = 48;
  b[35] = 1;  // loop length 1: no loop
  for (size_t i = kv::LIBRARY_SAMPLE_HEADER_BYTES; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

// Says what a library operation gave: "ok" or its message.
void say_library(const std::string& what, kv::LibraryResult r) {
  say(what + ": " + (r == kv::LibraryResult::OK ? "ok" : kv::library_result_text(r)));
}

// Loads what one library lists into slot 2, which leaves slots 0 and 1 alone. The count and names
// can come from fuzzed header bytes, so a sample that cannot be read is just reported, while a
// count that disagrees with kv::libraries or a name without an end is a fault.
void load_every_listed_sample(uint8_t library) {
  const uint8_t count = kv::read_library_samples(library);
  if (count > kv::MAX_LIBRARY_SAMPLES || kv::libraries.sample_count != count) fault("library: a bad sample count");
  say("library " + std::to_string(library) + ": " + std::to_string(count) + " samples");
  for (uint8_t k = 0; k < count; ++k) {
    if (strnlen(kv::libraries.sample_names[k], sizeof kv::libraries.sample_names[k]) ==
        sizeof kv::libraries.sample_names[k])
      fault("library: a sample name has no end");
    kv::LibrarySampleInfo info;
    say_library("sample " + std::to_string(k) + " info", kv::read_library_sample_info(library, k, info));
    const bool loaded = kv::load_library_sample(library, k, 2) == kv::LibraryResult::OK;
    if (loaded) check_sample_slot(2, "library sample");
    // Result 0 stands for loaded; substr(6) drops the leading "load: ", so a 40-word sample gives
    // "loaded, 40 words" and the rest.
    say("sample " + std::to_string(k) + (loaded ? ": " + sample_load_words(0, 2).substr(6) : ": not loaded"));
  }
}

}  // namespace

void run_spl(const uint8_t* data, size_t size) { run_sample(kv::SAMPLE_FORMAT_SPL, data, size); }
void run_sam(const uint8_t* data, size_t size) { run_sample(kv::SAMPLE_FORMAT_SAM, data, size); }
void run_smp(const uint8_t* data, size_t size) { run_sample(kv::SAMPLE_FORMAT_SMP, data, size); }
void run_voc(const uint8_t* data, size_t size) { run_sample(kv::SAMPLE_FORMAT_VOC, data, size); }
void run_iff(const uint8_t* data, size_t size) { run_sample(kv::SAMPLE_FORMAT_IFF, data, size); }
void run_mac(const uint8_t* data, size_t size) { run_sample(kv::SAMPLE_FORMAT_MAC, data, size); }

// The input is a library header (library 0, beside a second, empty one);
// its first two samples exist as well-formed files. Then the changes that
// rewrite a header read from the input: add, rename, move, delete.
void run_library(const uint8_t* data, size_t size) {
  LibraryWorld world;
  write_work_file("kvllib.00", data, size);
  static const uint8_t second[] = {'L', 'I', 'B', '1', '.', '0', ':', 'o', 't', 'h', 'e', 'r'};
  write_work_file("kvllib.01", second, sizeof second);
  const std::vector<uint8_t> sample = stored_sample(40);
  write_work_file("kvlspl00.00", sample.data(), sample.size());
  // Thirty bytes end at index 29, so the low byte of the length is there and the high byte is
  // missing.
  write_work_file("kvlspl01.00", sample.data(), 30);  // cut inside its header

  kv::scan_libraries();
  if (kv::libraries.library_count > kv::MAX_LIBRARIES) fault("library: a bad library count");
  for (uint8_t l = 0; l < kv::libraries.library_count; ++l)
    if (strnlen(kv::libraries.library_names[l], sizeof kv::libraries.library_names[l]) ==
        sizeof kv::libraries.library_names[l])
      fault("library: a library name has no end");
  load_every_listed_sample(0);

  // Slot 0 holds a small sample to add.
  if (kv::allocate_sample_data(0, 16) != kv::MemoryResult::OK) fault("no memory for a sample");
  the_module.samples[0].length = 16;
  the_module.samples[0].loop_length = 1;
  std::memcpy(the_module.samples[0].name, "added", 6);
  // The order matters: each change works on the files as the one before it left them, so delete
  // comes after add, rename and move. Any of them may refuse because of the input, so their
  // results are said and not checked.
  say_library("add", kv::store_library_sample(0, 0));
  say_library("rename", kv::write_library_name(0, "renamed"));
  say_library("move", kv::move_sample_between_libraries(0, 0, 1));
  say_library("delete", kv::remove_library_sample(0, 0));
  load_every_listed_sample(0);
  load_every_listed_sample(1);
}

// The input is the first sample of a library whose header lists two.
void run_library_sample(const uint8_t* data, size_t size) {
  LibraryWorld world;
  std::vector<uint8_t> header(kv::LIBRARY_NAMES_OFFSET + 2 * kv::LIBRARY_SAMPLE_NAME_BYTES, 0);
  std::memcpy(header.data(), kv::LIBRARY_SIGNATURE, kv::LIBRARY_SIGNATURE_BYTES);
  std::memcpy(header.data() + 7, "fuzz", 4);
  header[kv::LIBRARY_COUNT_OFFSET] = 2;
  std::memcpy(header.data() + kv::LIBRARY_NAMES_OFFSET, "input", 5);
  std::memcpy(header.data() + kv::LIBRARY_NAMES_OFFSET + kv::LIBRARY_SAMPLE_NAME_BYTES, "seed", 4);
  write_work_file("kvllib.00", header.data(), header.size());
  write_work_file("kvlspl00.00", data, size);
  // A well-formed sample behind the fuzzed one, so that deleting sample 0 leaves the header an
  // entry to keep.
  const std::vector<uint8_t> sample = stored_sample(8);
  write_work_file("kvlspl01.00", sample.data(), sample.size());

  kv::scan_libraries();
  load_every_listed_sample(0);
  kv::LibrarySampleInfo info;
  // The values just read go back unchanged, so a loop that does not fit must have been put right
  // by the time the info is read again.
  if (kv::read_library_sample_info(0, 0, info) == kv::LibraryResult::OK) {
    // The edit window writes back what it showed.
    say_library("edit",
                kv::write_library_sample_info(0, 0, info.name, info.volume_word, info.loop_start, info.loop_length));
    // Read again even when the edit was refused: the info must still be readable and the length
    // the same.
    kv::LibrarySampleInfo again;
    if (kv::read_library_sample_info(0, 0, again) != kv::LibraryResult::OK || again.length != info.length)
      fault("library: an edited sample lost its length");
    // With length 100, a loop at 90 of 10 words ends at 100 and passes, and one of 11 words fails.
    // A loop length of 0 passes with whatever start.
    if (uint32_t{again.loop_start} + again.loop_length > again.length && again.loop_length > 0)
      fault("library: an edited sample's loop reaches past its end");
  }
  load_every_listed_sample(0);
  say_library("delete", kv::remove_library_sample(0, 0));
  load_every_listed_sample(0);
}

}  // namespace kvfuzz
