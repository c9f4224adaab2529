#pragma once
// The whole program with the sample editor on F6 and the sample windows
// browsing a temporary directory.
#include <cstring>
#include <string>

#include "e2e/program_fixture.h"
#include "module/file_browser.h"
#include "module/module_settings.h"
#include "samples/sample_dialogs.h"
#include "samples/sample_editor.h"
#include "samples/sample_files.h"
#include "support/test_support.h"

namespace kvtest {

class SamplesTest : public ProgramTest {
 protected:
  TempDir dir;

  void SetUp() override {
    ProgramTest::SetUp();
    // Start-up links the sample windows to the configuration; the tests
    // give them storage of their own in a temporary folder.
    kv::reset_sample_links();
    kv::reset_sample_dialogs();
    std::snprintf(kv::sample_links.directory, kv::sample_links.directory_max + 1u, "%s/", dir.path().c_str());
    kv::set_program_command(kv::ProgramCommand::SAMPLE_EDITOR, kv::edit_samples);
    move_to(78, 23);  // the pointer out of the windows' text
  }

  static kv::KeyCode alt(char letter) { return kv::ALT_LETTER_CODES[letter - 'A']; }

  // Slot s holding `words` words of a ramp.
  static void make_sample(uint8_t s, uint16_t words, const char* name) {
    ASSERT_EQ(kv::allocate_sample_data(s, words), kv::MemoryResult::OK);
    kv::SampleSlot& x = kv::the_module.samples[s];
    std::snprintf(x.name, sizeof x.name, "%s", name);
    x.length = words;
    x.volume = 32;
    for (uint32_t i = 0; i < 2u * words && i < 65536; ++i) x.block1[i] = static_cast<uint8_t>(i);
    kv::player_set_sample(s);
  }

  static std::string window_text(int col, int row, int width) {
    const kv::Window& w = kv::top_window();
    return text(w.x + 1 + col, w.y + 1 + row, width);
  }
  static bool titled(const char* t) { return kv::screen_row(kv::top_window().y).find(t) != std::string::npos; }
};

}  // namespace kvtest
