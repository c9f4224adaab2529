#pragma once
// What the fuzz entries share: the table of entries, a work folder of this
// process that every input is written into (the readers only read files
// through the DOS layer), faults that are not sanitizer reports, and the
// toolkit on a headless front end for the readers that may show a window.
//
// Each entry sets up what it uses and takes it down again, so inputs run in
// any order and the regression test can replay them all in one process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "samples/sample_files.h"

namespace kv {
class HeadlessFrontEnd;
}

namespace kvfuzz {

using Entry = void (*)(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  Entry run;
};

// Every target; tests/fuzz/CMakeLists.txt builds one fuzzer per name.
extern const Target TARGETS[];
extern const size_t TARGET_COUNT;
const Target* find_target(const char* name);

// The entries, one a reader (or the player) of outside data.
void run_mod(const uint8_t* data, size_t size);
void run_stm(const uint8_t* data, size_t size);
void run_sts(const uint8_t* data, size_t size);
void run_spl(const uint8_t* data, size_t size);
void run_sam(const uint8_t* data, size_t size);
void run_smp(const uint8_t* data, size_t size);
void run_voc(const uint8_t* data, size_t size);
void run_iff(const uint8_t* data, size_t size);
void run_mac(const uint8_t* data, size_t size);
void run_sound(const uint8_t* data, size_t size);
void run_library(const uint8_t* data, size_t size);
void run_library_sample(const uint8_t* data, size_t size);
void run_help(const uint8_t* data, size_t size);
void run_config(const uint8_t* data, size_t size);
void run_player(const uint8_t* data, size_t size);

// A fault the sanitizers cannot see (a broken promise of a reader, a program
// that waits for ever): printed, then abort(), which the fuzzer reports.
[[noreturn]] void fault(const char* what);

// This process's work folder, "/"-terminated; made on first use, emptied by
// clear_work_dir and removed when the process ends.
const std::string& work_dir();
void clear_work_dir();
// work_dir() + name, written with the bytes.
std::string write_work_file(const std::string& name, const uint8_t* data, size_t size);

// The toolkit started on a headless front end. A window that waits for
// input gets Esc (a reader's message box); one that keeps waiting is a fault.
class UiWorld {
 public:
  UiWorld();
  ~UiWorld();
  UiWorld(const UiWorld&) = delete;
  UiWorld& operator=(const UiWorld&) = delete;
  kv::HeadlessFrontEnd& front_end() { return *fe_; }

 private:
  kv::HeadlessFrontEnd* fe_ = nullptr;
};

// The promises the module readers make about what they leave in memory.
void check_module(const char* reader);
// The promises about one sample slot (the loop inside the sample, volume
// and fine tune in range, data held exactly when there is a length).
void check_sample_slot(uint8_t s, const char* reader);

// What the readers said about the latest input, in plain words, one line
// each: their results and the text of every message box shown. The
// regression test compares it with what each input should give.
std::string& said();
void say(const std::string& line);
// What a sample load gave for slot s, for say().
std::string sample_load_words(int result, uint8_t s);
// Says the message a load window shows for a read, if any.
void say_read_message(const kv::SampleRead& r);
// The module's shape after a load, for say().
std::string module_words();

// A small hash of an input, for the choices an entry makes from it.
uint32_t input_hash(const uint8_t* data, size_t size);

// The bytes sample slot s holds (both blocks), empty for an empty slot.
std::vector<uint8_t> sample_bytes(uint8_t s);

}  // namespace kvfuzz
