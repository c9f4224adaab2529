#pragma once
// The whole program with Edit Libraries on F7 and the libraries directory
// (and the sample windows' directory) in a temporary folder, plus helpers
// that write and read library files byte by byte.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "library/library_dialogs.h"
#include "library/library_files.h"
#include "module/file_browser.h"
#include "module/module_settings.h"
#include "samples/sample_dialogs.h"
#include "support/test_support.h"

namespace kvtest {

class LibraryTest : public ProgramTest {
 protected:
  TempDir dir;
  std::string directory;

  void SetUp() override {
    ProgramTest::SetUp();
    // Start-up links the libraries and the sample windows to the
    // configuration; the tests give them storage of their own.
    kv::reset_library_links();
    kv::reset_library_state();
    directory = dir.path().string() + "/";
    std::snprintf(kv::library_links.directory, 80, "%s", directory.c_str());
    kv::reset_sample_links();
    kv::reset_sample_dialogs();
    std::snprintf(kv::sample_links.directory, kv::sample_links.directory_max + 1u, "%s", directory.c_str());
    kv::set_program_command(kv::ProgramCommand::LIBRARIES, kv::edit_libraries);
    // The pointer out of the windows' text, now: the storage tests run
    // no script.
    const int h = kv::ui_screen.char_height;
    kv::mouse_host_motion(78, 23, 78 * 8 - kv::ui_mouse.pointer_x, 23 * h - kv::ui_mouse.pointer_y);
  }

  static kv::KeyCode alt(char letter) { return kv::ALT_LETTER_CODES[letter - 'A']; }

  std::filesystem::path header_file(int l) const {
    char n[16];
    std::snprintf(n, sizeof n, "kvllib.%02d", l);
    return dir / n;
  }
  std::filesystem::path sample_file(int l, int s) const {
    char n[24];
    std::snprintf(n, sizeof n, "kvlspl%02d.%02d", s, l);
    return dir / n;
  }

  static std::vector<uint8_t> header_bytes(const std::string& name, const std::vector<std::string>& names) {
    std::vector<uint8_t> b(28 + 22 * names.size(), 0);
    std::memcpy(b.data(), "LIB1.0:", 7);
    std::memcpy(b.data() + 7, name.data(), std::min<size_t>(name.size(), 20));
    b[27] = static_cast<uint8_t>(names.size());
    for (size_t k = 0; k < names.size(); ++k)
      std::memcpy(b.data() + 28 + 22 * k, names[k].data(), std::min<size_t>(names[k].size(), 22));
    return b;
  }
  static std::vector<uint8_t> sample_bytes(const std::string& name, const std::vector<uint8_t>& data,
                                           uint8_t volume = 40, int8_t tune = 0, uint16_t loop_start = 0,
                                           uint16_t loop_length = 0) {
    std::vector<uint8_t> b(37, 0);
    std::memcpy(b.data(), "SPL1.0:", 7);
    std::memcpy(b.data() + 7, name.data(), std::min<size_t>(name.size(), 22));
    const uint16_t words = static_cast<uint16_t>(data.size() / 2);
    b[29] = static_cast<uint8_t>(words);
    b[30] = static_cast<uint8_t>(words >> 8);
    b[31] = volume;
    b[32] = static_cast<uint8_t>(tune);
    b[33] = static_cast<uint8_t>(loop_start);
    b[34] = static_cast<uint8_t>(loop_start >> 8);
    b[35] = static_cast<uint8_t>(loop_length);
    b[36] = static_cast<uint8_t>(loop_length >> 8);
    b.resize(37 + data.size());
    if (!data.empty()) std::memcpy(b.data() + 37, data.data(), data.size());
    return b;
  }

  // Library l holding samples named by `names`, each a file of 4 bytes
  // whose first byte is its position (its identity through renumbering).
  void make_library(int l, const std::string& name, const std::vector<std::string>& names) {
    write_bytes(header_file(l), header_bytes(name, names));
    for (size_t k = 0; k < names.size(); ++k)
      write_bytes(sample_file(l, static_cast<int>(k)),
                  sample_bytes(names[k], {static_cast<uint8_t>(k), static_cast<uint8_t>(l), 7, 9}));
  }

  // The names of a header file on disk, in order ("!" when unreadable).
  std::vector<std::string> names_on_disk(int l) const {
    const std::vector<uint8_t> b = read_bytes(header_file(l));
    if (b.size() < 28) return {"!"};
    std::vector<std::string> out;
    for (int k = 0; k < b[27] && 28 + 22 * (k + 1) <= static_cast<int>(b.size()); ++k)
      out.emplace_back(reinterpret_cast<const char*>(b.data() + 28 + 22 * k), strnlen(reinterpret_cast<const char*>(b.data() + 28 + 22 * k), 22));
    return out;
  }
  // First data byte of a sample file (its position when made), -1 if none.
  int identity(int l, int s) const {
    if (!std::filesystem::exists(sample_file(l, s))) return -1;
    const std::vector<uint8_t> b = read_bytes(sample_file(l, s));
    return b.size() > 37 ? b[37] : -1;
  }

  // Slot s holding `words` words of a ramp.
  static void make_slot(uint8_t s, uint16_t words, const char* name) {
    ASSERT_EQ(kv::allocate_sample_data(s, words), kv::MemoryResult::OK);
    kv::SampleSlot& x = kv::the_module.samples[s];
    std::snprintf(x.name, sizeof x.name, "%s", name);
    x.length = words;
    x.volume = 33;
    x.finetune = -3;
    x.loop_start = words / 4;
    x.loop_length = words / 2;
    for (uint32_t i = 0; i < 2u * words; ++i) {
      uint8_t* p = i < 65536 ? x.block1 + i : x.block2 + (i - 65536);
      *p = static_cast<uint8_t>(i * 7 + 3);
    }
    kv::player_set_sample(s);
  }

  static std::string window_text(int col, int row, int width) {
    const kv::Window& w = kv::top_window();
    return text(w.x + 1 + col, w.y + 1 + row, width);
  }
  static bool titled(const char* t) { return kv::screen_row(kv::top_window().y).find(t) != std::string::npos; }
  static bool row_has(int row, const char* t) { return kv::screen_row(kv::top_window().y + 1 + row).find(t) != std::string::npos; }
};

}  // namespace kvtest
