/*
 * Gives the fuzz entries a scratch folder, a transcript of results, checks of what a load left in
 * memory, and the table that maps a name to an entry. An entry typically writes its input into the
 * folder, runs a reader with a UiWorld alive, then calls the checks and say(). A failed check ends
 * in fault(), which aborts, so code after a check may rely on it. The folder and the transcript
 * are shared by the whole process and last until a caller clears them.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "module/module.h"
#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "platform/interrupts.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "ui/keyboard.h"
#include "ui/ui.h"

namespace kvfuzz {

namespace fs = std::filesystem;

// abort() runs no atexit handlers, so remove_work_dir is skipped and the files of the failing
// input stay on disk.
void fault(const char* what) {
  std::fprintf(stderr, "kvfuzz: fault: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

namespace {

std::string made_dir;

void remove_work_dir() {
  std::error_code ec;
  if (!made_dir.empty()) fs::remove_all(made_dir, ec);
}

}  // namespace

const std::string& work_dir() {
  if (made_dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, hence the writable, zero-ended copy in buf. An empty
    // TMPDIR counts as unset: process 1234 then gets /tmp/kvfuzz-1234- and six more characters.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvfuzz-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) fault("cannot make the work folder");
    made_dir = std::string(buf.data()) + "/";
    // Registered after made_dir was constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(remove_work_dir);
    // The program's user folders too: nothing a run saves reaches the
    // settings of whoever fuzzes.
    setenv("XDG_CONFIG_HOME", (made_dir + "user-config").c_str(), 1);
    setenv("XDG_DATA_HOME", (made_dir + "user-data").c_str(), 1);
  }
  return made_dir;
}

void clear_work_dir() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(work_dir(), ec)) fs::remove_all(e.path(), ec);
}

std::string write_work_file(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = work_dir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fault("cannot write an input file");
  // An empty input skips fwrite, as its data pointer may be null, and still makes an empty file.
  if (size && std::fwrite(data, 1, size, f) != size) fault("cannot write an input file");
  if (std::fclose(f) != 0) fault("cannot write an input file");
  return path;
}

std::string& said() {
  static std::string words;
  return words;
}

void say(const std::string& line) { said() += line + "\n"; }

std::string sample_load_words(int result, uint8_t s) {
  // Callers pass a SampleLoad cast to int, so the order here must follow that enum; 0 is the one
  // that adds the slot's details.
  static const char* const RESULTS[] = {"loaded", "not loaded", "no sound"};
  std::string out = std::string("load: ") + (result >= 0 && result <= 2 ? RESULTS[result] : "?");
  const kv::SampleSlot& x = kv::the_module.samples[s];
  if (result == 0) {
    char more[96];
    std::snprintf(more, sizeof more, ", %u words, loop %u+%u, volume %u, fine tune %d", x.length, x.loop_start,
                  x.loop_length, x.volume, x.finetune);
    out += more;
    // The first bytes as the slot holds them (signed 8-bit).
    const std::vector<uint8_t> bytes = sample_bytes(s);
    out += ", data";
    for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
      std::snprintf(more, sizeof more, " %d", static_cast<int8_t>(bytes[i]));
      out += more;
    }
  }
  return out;
}

void say_read_message(const kv::SampleRead& r) {
  const char* title = kv::sample_read_title(r);
  if (!title) return;
  char text[96];
  kv::sample_read_text(r, text, sizeof text);
  say(std::string("message: ") + title + ": " + text);
}

std::string module_words() {
  const kv::Module& m = kv::the_module;
  int sounding = 0;
  for (const kv::SampleSlot& x : m.samples) sounding += x.length > 0;
  char out[96];
  std::snprintf(out, sizeof out, "module: %u patterns, %u positions, %d samples with sound", m.pattern_count,
                m.song_length, sounding);
  return out;
}

namespace {

// The text of the top window, its rows joined by " / ", without the frame.
std::string top_window_words() {
  const kv::Window& w = kv::top_window();
  std::string out;
  for (int r = 0; r < w.rows; ++r) {
    std::string row;
    for (char c : kv::screen_text(w.x, w.y + r, w.cols)) {
      // Frame characters and spaces both count as gaps, and a run of gaps becomes one space, or
      // none at the start of a row. The test rejects bytes from 0x80 up whether char is signed or
      // not.
      const bool plain = c >= 0x20 && c < 0x7F;
      if (!plain || c == ' ') {
        if (!row.empty() && row.back() != ' ') row += ' ';
      } else {
        row += c;
      }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (row.empty()) continue;
    if (!out.empty()) out += " / ";
    out += row;
  }
  return out;
}

void exit_is_a_fault(const char* message, int code) {
  std::fprintf(stderr, "kvfuzz: the program ended (%d): %s\n", code, message ? message : "");
  fault("fatal exit");
}

}  // namespace

UiWorld::UiWorld() {
  kv::ui_reset();
  kv::platform_close_front_end();
  kv::bios_reset();
  kv::mouse() = kv::MouseState{};
  kv::reset_vectors();
  auto f = std::make_unique<kv::HeadlessFrontEnd>(kv::Adapter::VGA, true);
  // The platform takes ownership below; this raw pointer is good until the destructor closes the
  // front end.
  fe_ = f.get();
  kv::platform_set_front_end(std::move(f));
  kv::video_reset();
  // Set before ui_startup, so that an exit during startup is reported too.
  kv::set_exit_hook(exit_is_a_fault);
  kv::ui_startup("There's no enough memory to run!");
  // One count for the life of this UiWorld, not per window: 100 waits are answered with Esc and
  // the next is a fault. The window's text is said before Esc, which may close it.
  auto waits = std::make_shared<int>(0);
  fe_->on_starved = [this, waits] {
    if (++*waits > 100) fault("a window kept waiting for input");
    if (kv::ui_windows.window_depth > 1) say("message: " + top_window_words());
    fe_->key_code(kv::KEY_ESC);
  };
}

UiWorld::~UiWorld() {
  kv::ui_reset();
  kv::platform_close_front_end();
  kv::reset_vectors();
}

void check_sample_slot(uint8_t s, const char* reader) {
  const kv::SampleSlot& x = kv::the_module.samples[s];
  char what[128];
  auto broken = [&](const char* promise) {
    std::snprintf(what, sizeof what, "%s: sample %u: %s", reader, s + 1u, promise);
    fault(what);
  };
  if (x.length > 0 && (!x.allocated || !x.block1)) broken("a length without data");
  // Length is in words of two bytes: 32768 words fill 65536 bytes, the most accepted without a
  // second block, while 33000 words need 66000.
  if (x.length > 32768 && !x.block2) broken("a long sample without its second block");
  if (x.length > 0 && uint32_t{x.loop_start} + x.loop_length > x.length) broken("the loop reaches past the end");
  if (x.volume > kv::MAX_SAMPLE_VOLUME) broken("volume above 64");
  if (x.finetune < -8 || x.finetune > 7) broken("fine tune outside -8 .. +7");
  if (strnlen(x.name, sizeof x.name) == sizeof x.name) broken("the name has no end");
}

void check_module(const char* reader) {
  const kv::Module& m = kv::the_module;
  char what[128];
  auto broken = [&](const char* promise) {
    std::snprintf(what, sizeof what, "%s: %s", reader, promise);
    fault(what);
  };
  // The counts are checked first because the loops below use them as limits for the sequence and
  // the patterns; fault() does not return, so a bad count stops here.
  if (m.song_length < 1 || m.song_length > kv::MAX_SONG_LENGTH) broken("song length outside 1 .. 128");
  if (m.pattern_count < 1 || m.pattern_count > kv::MAX_PATTERNS) broken("pattern count outside 1 .. 128");
  for (int i = 0; i < m.song_length; ++i) {
    if (m.sequence[i] >= m.pattern_count) broken("a position names a pattern beyond the count");
    if (!kv::pattern_data(m.sequence[i])) broken("a position names a pattern without memory");
  }
  for (uint8_t p = 0; p < m.pattern_count; ++p)
    if (!kv::pattern_data(p)) broken("a counted pattern without memory");
  if (strnlen(m.song_name, sizeof m.song_name) == sizeof m.song_name) broken("the song name has no end");
  for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) check_sample_slot(s, reader);
}

// Unsigned arithmetic wraps at 32 bits, so the same bytes give the same value on each run. The
// size is mixed in last; an empty input gives 2166136261.
uint32_t input_hash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h ^ static_cast<uint32_t>(size);
}

const Target TARGETS[] = {
    {"mod", run_mod},         {"stm", run_stm},   {"sts", run_sts},
    {"spl", run_spl},         {"sam", run_sam},   {"smp", run_smp},
    {"voc", run_voc},         {"iff", run_iff},   {"mac", run_mac},
    {"sound", run_sound},
    {"library", run_library}, {"library_sample", run_library_sample},
    {"help", run_help},       {"config", run_config}, {"player", run_player},
};
const size_t TARGET_COUNT = sizeof TARGETS / sizeof TARGETS[0];

const Target* find_target(const char* name) {
  for (size_t i = 0; i < TARGET_COUNT; ++i)
    if (std::strcmp(TARGETS[i].name, name) == 0) return &TARGETS[i];
  return nullptr;
}

// Returns a copy, so a caller can compare it with the slot after more work. block1 is read without
// a null test; after a read, check_sample_slot comes first and faults on a length without it.
std::vector<uint8_t> sample_bytes(uint8_t s) {
  const kv::SampleSlot& x = kv::the_module.samples[s];
  std::vector<uint8_t> out;
  if (!x.allocated || x.length == 0) return out;
  const uint32_t b1 = kv::first_block_bytes(s), b2 = kv::second_block_bytes(s);
  out.assign(x.block1, x.block1 + b1);
  if (x.block2 && b2) out.insert(out.end(), x.block2, x.block2 + b2);
  return out;
}

}  // namespace kvfuzz
