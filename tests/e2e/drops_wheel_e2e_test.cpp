// Sound files in the sample windows, files dropped on the window and the
// mouse wheel, through the real main loop.
#include <SDL.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "e2e/samples_fixture.h"
#include "editor/sequence_editor.h"
#include "module/mod_builder.h"
#include "module/mod_file.h"
#include "editor/undo.h"
#include "platform/drops.h"
#include "platform/sdl/sdl_frontend.h"
#include "samples/sample_sound_files.h"

namespace {

using kv::KeyCode;

// loop_end 0: no loop points.
void write_sine(const std::filesystem::path& p, int rate, int frames, uint32_t loop_start = 0,
                uint32_t loop_end = 0) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // The ASSERT below leaves only this helper when the file can't be opened. The calling test goes
  // on and queues its remaining steps without a usable file.
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  // The loop points go in before any frames are written and count frames of this file, not bytes
  // or words of the loaded sample.
  if (loop_end) {
    SF_INSTRUMENT inst{};
    inst.loop_count = 1;
    inst.loops[0].mode = SF_LOOP_FORWARD;
    inst.loops[0].start = loop_start;
    inst.loops[0].end = loop_end;
    sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
  }
  // Two interleaved values per frame. Dividing the index by 2 gives both channels the same value,
  // so values 6 and 7 are both frame 3 of the sine.
  std::vector<short> d(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<short>(9000 * std::sin(0.05 * static_cast<double>(i / 2)));
  sf_writef_short(f, d.data(), frames);
  sf_close(f);
}

class SoundWindowsTest : public kvtest::SamplesTest {
 protected:
  // Row y + 2 is the second row inside the frame, where the message boxes carry their text. It
  // returns the whole screen row, so callers search it with find.
  std::string box_line() const { return kv::screen_row(kv::top_window().y + 2); }
};

// The checks passed to then() are queued between the keys and carried out inside run(), each
// seeing the screen as the keys before it left it.
TEST_F(SoundWindowsTest, AWavIsListedBesideTheSixFormatsWithItsOwnRateAndLoads) {
  kvtest::write_bytes(dir / "a.sam", {1, 2, 3, 4});
  write_sine(dir / "tone.wav", 44100, 4410);
  kv::module_settings.song_info = 1;
  keys({kv::KEY_F6, alt('L')});
  then([] {
    EXPECT_EQ(window_text(3, 3, 8), "a.sam   ");
    EXPECT_EQ(window_text(3, 4, 8), "tone.wav");
  });
  keys({kv::KEY_DOWN});
  then([] { EXPECT_EQ(window_text(0, 15, 53), "sample name:tone                   speed rate:44100Hz"); });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    const kv::SampleSlot& x = kv::the_module.samples[0];
    EXPECT_STREQ(x.name, "tone");
    // Stored lengths count words of two bytes, one byte per frame. At a C-3 rate of 16727 Hz, 4410
    // frames from 44100 Hz become about 1672 bytes, so about 836 words; the tolerance of 2 allows
    // for rounding.
    EXPECT_NEAR(x.length, 4410 * kv::c3_playing_rate() / 44100 / 2, 2);
    EXPECT_EQ(x.volume, 64);
    EXPECT_EQ(kv::the_module.work_saved, 0);
  });
  keys({kv::KEY_ESC});
  run();
}

// Ten seconds at the C-3 rate (no resampling) in a slot that holds 131070
// bytes: the message says how much was cut and what became of the loop.
struct TooLongCase {
  const char* name;
  uint32_t loop_start, loop_end;  // frames; end 0 = no loop
  const char* after;              // the message after the seconds
};
// The cut falls at frame 131070 of 167270. A loop ending at 50000 lies before it, one from 100000
// to 160000 straddles it and loses its tail, and one starting at 140000 lies wholly in the part
// cut off.
const TooLongCase TOO_LONG[] = {
    {"NoLoop", 0, 0, "."},
    {"LoopKept", 1000, 50000, "."},
    {"LoopShortened", 100000, 160000, ", its loop shortened."},
    {"LoopLost", 140000, 160000, ", its loop with them."},
};

class SoundTooLong : public SoundWindowsTest, public ::testing::WithParamInterface<TooLongCase> {};

TEST_P(SoundTooLong, IsCutAndTheMessageSaysHowMuch) {
  const TooLongCase& c = GetParam();
  write_sine(dir / "long.wav", 16727, 16727 * 10, c.loop_start, c.loop_end);
  keys({kv::KEY_F6, alt('L'), kv::KEY_ENTER});
  then([this, &c] {
    EXPECT_TRUE(titled("Info"));
    // Without resampling each frame takes one byte, so the slot holds 131070 / 16727 = 7.84
    // seconds. The message must then report 2.16 seconds cut.
    const double cut = 10 - 131070 / 16727.0;
    char want[96];
    std::snprintf(want, sizeof want, "Sample too long: its last %.2f s were cut%s", cut, c.after);
    EXPECT_NE(box_line().find(want), std::string::npos) << box_line();
  });
  keys({kv::KEY_ENTER});
  then([&c] {
    EXPECT_TRUE(titled("Edit Samples"));
    const kv::SampleSlot& x = kv::the_module.samples[0];
    // 65535 words are the 131070 bytes a slot can hold.
    EXPECT_EQ(x.length, 65535);
    // Works out the expected loop in words. For LoopShortened the end is min(160000, 131070) / 2 =
    // 65535 and the start 50000, which leaves a length of 15535. LoopKept runs from 500 to 25000.
    // LoopLost would start at 70000, past the end, so it takes the other branch, as does NoLoop
    // with its end of 0; there a length of 1 stands for no loop.
    const uint32_t kept_end = std::min<uint32_t>(c.loop_end, 131070) / 2;
    if (c.loop_end && c.loop_start / 2 + 2 <= kept_end) {
      EXPECT_EQ(x.loop_start, c.loop_start / 2);
      EXPECT_EQ(x.loop_start + x.loop_length, kept_end);
    } else {
      EXPECT_EQ(x.loop_length, 1);
    }
  });
  keys({kv::KEY_ESC});
  run();
}

INSTANTIATE_TEST_SUITE_P(Loops, SoundTooLong, ::testing::ValuesIn(TOO_LONG),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundWindowsTest, ADamagedWavSaysSoAndKeepsTheSample) {
  write_sine(dir / "bad.wav", 44100, 10000);
  std::vector<uint8_t> bytes = kvtest::read_bytes(dir / "bad.wav");
  // A third of the file is still more than 13000 bytes, so the header survives intact and
  // announces about 40000 bytes of sound that are no longer there.
  bytes.resize(bytes.size() / 3);
  kvtest::write_bytes(dir / "bad.wav", bytes);
  // Gives the slot something to lose: a failed load must leave both this name and this length
  // alone.
  then([] { make_sample(0, 10, "keep"); });
  keys({kv::KEY_F6, alt('L'), kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(titled("Error"));
    EXPECT_NE(box_line().find("File bad.wav holds no sound !"), std::string::npos);
  });
  keys({kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("LOAD SAMPLE"));
    EXPECT_STREQ(kv::the_module.samples[0].name, "keep");
    EXPECT_EQ(kv::the_module.samples[0].length, 10);
  });
  // Enter closed only the error box, so one Esc is for LOAD SAMPLE and the other for Edit Samples
  // beneath it.
  keys({kv::KEY_ESC, kv::KEY_ESC});
  run();
}

TEST_F(SoundWindowsTest, WavIsTheSeventhFormatAndTheSixKeepTheirPlaces) {
  then([] { make_sample(0, 500, "beep"); });
  keys({kv::KEY_F6, alt('S'), kv::KEY_TAB, kv::KEY_TAB});
  type("beep");
  keys({kv::KEY_TAB, kv::KEY_ENTER});
  then([] {
    EXPECT_TRUE(titled("Sample Format"));
    for (int i = 0; i < kv::SAMPLE_FORMAT_COUNT; ++i)
      EXPECT_NE(window_text(1, 2 + i, 29).find(kv::SAMPLE_FORMATS[i].choice), std::string::npos) << i;
    // Formats are listed from inner row 2 on, so the seventh, with index 6, stands on row 8.
    EXPECT_NE(window_text(1, 8, 29).find("wave file        - .wav "), std::string::npos) << window_text(1, 8, 29);
    EXPECT_NE(window_text(12, 10, 8).find("OK"), std::string::npos);
  });
  // One Down for each format before the wave entry. This relies on the list opening with its first
  // format current.
  for (int i = 0; i < kv::SAMPLE_FORMAT_WAV; ++i) keys({kv::KEY_DOWN});
  keys({kv::KEY_ENTER, kv::KEY_TAB, kv::KEY_ENTER});
  then([] { EXPECT_EQ(kv::sample_save_format, kv::SAMPLE_FORMAT_WAV); });
  keys({kv::KEY_TAB, kv::KEY_ENTER});
  then([this] {
    EXPECT_TRUE(titled("Edit Samples"));
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "beep.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // The 500 words of the sample are 1000 bytes, and each byte becomes one frame in the file.
    EXPECT_EQ(info.frames, 1000);
    EXPECT_EQ(info.samplerate, 16727);
    sf_close(f);
  });
  keys({kv::KEY_ESC});
  run();
}

class DropsTest : public kvtest::SamplesTest {
 protected:
  // The answers the senders of the drops got, in order.
  static std::vector<std::pair<uint32_t, bool>> answers() {
    // Reading takes the answers off the queue, so each call returns only those given since the
    // call before. The tests below rely on this when they compare the whole list.
    std::vector<std::pair<uint32_t, bool>> all;
    uint32_t ticket = 0;
    bool taken = false;
    while (kv::platform_take_drop_answer(&ticket, &taken)) all.emplace_back(ticket, taken);
    return all;
  }
  // Drops and their answers are kept by the platform layer, not by the fixture, so they are
  // cleared here lest they reach the next test.
  void TearDown() override {
    kv::platform_forget_drops();
    SamplesTest::TearDown();
  }
  // A module on disk named "dropped song".
  void write_module(const std::string& file) {
    // The step runs after this function has returned, so the file name is captured by value. The
    // unsaved flag is set last, where neither the save nor new_module can change it any more.
    then([this, file] {
      kv::new_module();
      std::snprintf(kv::the_module.song_name, sizeof kv::the_module.song_name, "%s", "dropped song");
      ASSERT_EQ(kv::save_mod_file((dir / file).c_str()), kv::ModResult::OK);
      kv::new_module();
      std::snprintf(kv::the_module.song_name, sizeof kv::the_module.song_name, "%s", "my work");
      kv::the_module.work_saved = 0;
    });
  }
};

TEST_F(DropsTest, AModuleDroppedOnTheWindowAsksAboutUnsavedWorkFirst) {
  // The drop comes as the window gives it: an SDL_DROPFILE through the SDL
  // front end's own event handling.
  struct OffscreenWindow {
    // The variables must be set before the front end opens SDL. Because this object is declared
    // before the window, it is also destroyed after it, even when an ASSERT ends the test early.
    OffscreenWindow() {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      // SDL's own software renderer: the GL drivers keep memory past exit,
      // which the leak checker of the sanitizer build would report.
      setenv("SDL_RENDER_DRIVER", "software", 1);
      setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
    ~OffscreenWindow() {
      unsetenv("SDL_VIDEODRIVER");
      unsetenv("SDL_RENDER_DRIVER");
      unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    }
  } environment;
  std::string error;
  std::unique_ptr<kv::SdlFrontEnd> window = kv::SdlFrontEnd::open(&error);
  ASSERT_TRUE(window) << error;
  const std::string path = (dir / "Song.MOD").string();
  // Each call queues one more drop of the same file. Capturing by reference is fine here because
  // run() carries out the steps while path and window still exist.
  auto drop_on_window = [&] {
    then([&] {
      SDL_Event e{};
      e.type = SDL_DROPFILE;
      // The receiver of an SDL_DROPFILE event frees its file name with SDL_free, so the string has
      // to come from SDL's allocator. SDL_PushEvent copies the event itself, which may therefore
      // live on the stack.
      e.drop.file = SDL_strdup(path.c_str());
      SDL_PushEvent(&e);
      window->pump(0);
    });
  };
  write_module("Song.MOD");
  drop_on_window();
  then([] {
    EXPECT_TRUE(titled("Warning"));
    EXPECT_NE(kv::screen_row(kv::top_window().y + 2).find("You work is NOT saved! Continue?"), std::string::npos);
  });
  keys({kv::KEY_TAB, kv::KEY_ENTER});  // No
  then([] {
    EXPECT_STREQ(kv::the_module.song_name, "my work");
    EXPECT_EQ(kv::the_module.work_saved, 0);
  });
  drop_on_window();
  keys({kv::KEY_ENTER});  // Yes
  then([this] {
    EXPECT_STREQ(kv::the_module.song_name, "dropped song");
    EXPECT_STREQ(kv::the_module.module_file_name, "Song.MOD");
    EXPECT_EQ(std::string(kv::the_module.module_directory), dir.path().string() + "/");
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  run();
  window->close();
}

// A drop whose load asks or tells something first is answered once the
// user has answered: taken when the file is in fact loaded, refused when
// the user declines. Another drop meanwhile is refused at once.
enum class Asked { UNSAVED_YES, UNSAVED_NO, FOREIGN_MODULE, SAMPLE_TOO_LONG };
// One question or message that a drop can raise: the expected window title, a part of its text,
// the keys that answer it, and whether the sender should then hear that the file was taken.
struct AskedDropCase {
  const char* name;
  Asked asked;
  const char* title;
  const char* text;
  std::vector<KeyCode> answer;
  bool taken;
};
// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const AskedDropCase& c, std::ostream* os) { *os << c.name; }

const AskedDropCase ASKED_DROPS[] = {
    {"UnsavedWorkYes", Asked::UNSAVED_YES, "Warning", "You work is NOT saved! Continue?", {kv::KEY_ENTER}, true},
    {"UnsavedWorkNo", Asked::UNSAVED_NO, "Warning", "You work is NOT saved! Continue?", {kv::KEY_TAB, kv::KEY_ENTER},
     false},
    {"ForeignModule", Asked::FOREIGN_MODULE, "Warning", "Not a four-track module (FLT8): it may load wrongly!",
     {kv::KEY_ENTER}, true},
    {"SampleTooLong", Asked::SAMPLE_TOO_LONG, "Info", "Sample too long: its last", {kv::KEY_ENTER}, true},
};

class AskedDropTest : public DropsTest, public ::testing::WithParamInterface<AskedDropCase> {};

TEST_P(AskedDropTest, TheSenderHearsWhatBecameOfTheFile) {
  const AskedDropCase& c = GetParam();
  std::string file = "Song.MOD";
  // Prepares the file and state so that just the question under test appears. The two unsaved
  // cases get their unsaved work from write_module; the others mark the work as saved, which keeps
  // the unsaved-work warning out of the way.
  switch (c.asked) {
    case Asked::UNSAVED_YES:
    case Asked::UNSAVED_NO: write_module(file); break;
    case Asked::FOREIGN_MODULE: {
      kvtest::ModLayout m;
      m.signature = "FLT8";
      m.name = "dropped song";
      kvtest::write_bytes(dir / file, kvtest::build_mod(m));
      then([] { kv::the_module.work_saved = 1; });
      break;
    }
    case Asked::SAMPLE_TOO_LONG:
      file = "long.wav";
      write_sine(dir / file, 16727, 16727 * 10);
      then([] {
        // active_sample counts from 1, so this is samples[0], the slot checked at the end.
        kv::editor.active_sample = 1;
        kv::the_module.work_saved = 1;
      });
      break;
  }
  const std::string path = (dir / file).string();
  fe->drop(path, 1);
  then([&c] {
    EXPECT_TRUE(titled(c.title));
    EXPECT_NE(kv::screen_row(kv::top_window().y + 2).find(c.text), std::string::npos)
        << kv::screen_row(kv::top_window().y + 2);
    EXPECT_EQ(answers(), (std::vector<std::pair<uint32_t, bool>>{})) << "no answer before the user's";
  });
  // Ticket 2 arrives while the box for ticket 1 is still open. Its refusal must come alone, with
  // the box unchanged and ticket 1 still waiting.
  fe->drop(path, 2);
  then([&c] {
    EXPECT_TRUE(titled(c.title));
    EXPECT_EQ(answers(), (std::vector<std::pair<uint32_t, bool>>{{2, false}}));
  });
  for (const KeyCode k : c.answer) keys({k});
  then([&c] {
    EXPECT_EQ(kv::ui_windows.window_depth, 1) << "back at the desktop";
    // The answer to ticket 2 was already read above, so only that to ticket 1 may be left.
    EXPECT_EQ(answers(), (std::vector<std::pair<uint32_t, bool>>{{1, c.taken}}));
    if (c.asked == Asked::SAMPLE_TOO_LONG) {
      EXPECT_EQ(kv::the_module.samples[0].length, 65535);
    } else {
      EXPECT_STREQ(kv::the_module.song_name, c.taken ? "dropped song" : "my work");
    }
  });
  run();
}

INSTANTIATE_TEST_SUITE_P(Questions, AskedDropTest, ::testing::ValuesIn(ASKED_DROPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropsTest, ASampleFileLoadsIntoTheActiveSlot) {
  write_sine(dir / "kick.wav", 22050, 3000);
  then([] {
    kv::editor.active_sample = 3;
    // Starting from saved work lets the check below show that the load marks it as changed.
    kv::the_module.work_saved = 1;
  });
  fe->drop((dir / "kick.wav").string(), 7);
  then([] {
    EXPECT_EQ(answers(), (std::vector<std::pair<uint32_t, bool>>{{7, true}}));
    const kv::SampleSlot& x = kv::the_module.samples[2];
    EXPECT_STREQ(x.name, "kick");
    // 3000 frames at 22050 Hz come to about 2275 bytes at the C-3 rate, or some 1137 words.
    EXPECT_GT(x.length, 1000);
    // The first slot stays empty, which shows that the drop followed the active slot.
    EXPECT_EQ(kv::the_module.samples[0].length, 0);
    EXPECT_EQ(kv::the_module.work_saved, 0);
    EXPECT_EQ(kv::player_state.driver->timer_suspended, 0);
    EXPECT_EQ(kv::top_window().y, 0);  // no message
    // The drop is one step for undo, as a load through LOAD SAMPLE is.
    EXPECT_EQ(kv::undo_steps_available(), 1u);
    EXPECT_TRUE(kv::undo_last().done());
    EXPECT_EQ(kv::the_module.samples[2].length, 0);
  });
  run();
}

TEST_F(DropsTest, OtherDropsDoNothingAndSayNothing) {
  // A folder with a sound file's suffix: the name alone must not be enough for a drop to be taken.
  std::filesystem::create_directory(dir / "folder.wav");
  kvtest::write_bytes(dir / "notes.txt", {'h', 'i'});
  // This file is one that could be loaded, so its refusal further down can only be due to the open
  // window.
  write_sine(dir / "late.wav", 22050, 3000);
  then([] { kv::the_module.work_saved = 1; });
  fe->drop((dir / "folder.wav").string(), 1);
  fe->drop((dir / "notes.txt").string(), 2);
  fe->drop((dir / "missing.mod").string(), 3);
  fe->drop("", 4);
  then([] {
    EXPECT_EQ(kv::top_window().y, 0);
    EXPECT_EQ(kv::the_module.work_saved, 1);
    // Each sender hears it was refused, not done.
    EXPECT_EQ(answers(), (std::vector<std::pair<uint32_t, bool>>{{1, false}, {2, false}, {3, false}, {4, false}}));
  });
  // While a window is open a drop does nothing, then or later.
  keys({kv::KEY_F6});
  fe->drop((dir / "late.wav").string(), 5);
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    EXPECT_EQ(answers(), (std::vector<std::pair<uint32_t, bool>>{{5, false}}));
  });
  keys({kv::KEY_ESC});
  // Looks again after the window has closed, to show that the refused drop was not kept for later.
  then([] {
    EXPECT_EQ(kv::the_module.samples[0].length, 0);
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  run();
}

class WheelTest : public kvtest::SamplesTest {
 protected:
  // The pointer onto a cell of the top window's inner area.
  void point_in_window(int col, int row) {
    // The position is worked out when the step runs, since the window need not be open while the
    // script is being built. The added 1 skips the frame. The last two arguments are the distance
    // in pixels from the present pointer, with cells 8 pixels wide: cell 14 is at pixel 112, so a
    // pointer at 100 moves by 12.
    fe->call([col, row] {
      const kv::Window& w = kv::top_window();
      const int c = w.x + 1 + col, r = w.y + 1 + row, h = kv::ui_screen.char_height;
      kv::mouse_host_motion(c, r, c * 8 - kv::ui_mouse.pointer_x, r * h - kv::ui_mouse.pointer_y);
    });
  }
};

// Positive steps move the cursor down and negative ones up, a row each: 0 + 3 = 3, then 3 - 1 = 2.
// The pointer's own row does not matter as long as it is in the view.
TEST_F(WheelTest, ThePatternViewMovesARowAStepOnlyUnderThePointer) {
  move_to(20, kv::VIEW_TOP + 4);
  fe->wheel(3);
  then([] { EXPECT_EQ(kv::editor.cursor_row, 3); });
  fe->wheel(-1);
  then([] { EXPECT_EQ(kv::editor.cursor_row, 2); });
  move_to(20, 2);  // the status panels
  fe->wheel(5);
  then([] { EXPECT_EQ(kv::editor.cursor_row, 2); });
  run();
}

TEST_F(WheelTest, AListUnderThePointerScrollsAndNothingElseMoves) {
  // Names run from f10 to f21, all with two digits, so their alphabetical order is also their
  // numeric order.
  for (int i = 0; i < 12; ++i) kvtest::write_bytes(dir / ("f" + std::to_string(10 + i) + ".sam"), {1, 2});
  keys({kv::KEY_F6, alt('L')});
  point_in_window(3, 4);  // on the file list
  fe->wheel(2);
  // Each wheel step moves the list by three files: two steps go from f10 to f16, and one step back
  // gives f13. The name of the current file is read from inner row 16, after one blank.
  then([] { EXPECT_EQ(window_text(0, 16, 14).find("f16.sam"), 1u) << window_text(0, 16, 14); });
  fe->wheel(-1);
  then([] { EXPECT_EQ(window_text(0, 16, 14).find("f13.sam"), 1u) << window_text(0, 16, 14); });
  // Over the Cancel button the wheel does nothing.
  point_in_window(44, 13);
  fe->wheel(3);
  then([] {
    EXPECT_TRUE(titled("LOAD SAMPLE"));
    EXPECT_EQ(window_text(0, 16, 14).find("f13.sam"), 1u) << window_text(0, 16, 14);
  });
  keys({kv::KEY_ESC, kv::KEY_ESC});
  run();
}

}  // namespace
