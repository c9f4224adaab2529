// The sample view: every operation's bytes, length and loop, each one undo
// step that undo and redo take back and put again byte for byte; and the
// whole program: the view on a loaded song, a selection made with the keys,
// cut, saved and read back.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"
#include "editor/undo.h"
#include "module/mod_builder.h"
#include "module/file_browser.h"
#include "module/mod_file.h"
#include "module/module_settings.h"
#include "platform/bios.h"
#include "platform/picture.h"
#include "samples/sample_view.h"
#include "samples/waveform.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<int8_t>;

// 20 words: the values 1 .. 40.
Bytes ramp() {
  Bytes b(40);
  for (int i = 0; i < 40; ++i) b[i] = static_cast<int8_t>(i + 1);
  return b;
}
Bytes part(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class SampleOpsTest : public kvtest::ProgramTest {
 protected:
  static void set_sample(const Bytes& bytes, uint16_t loop_start, uint16_t loop_length) {
    const uint16_t words = static_cast<uint16_t>(bytes.size() / 2);
    ASSERT_EQ(kv::allocate_sample_data(0, words), kv::MemoryResult::OK);
    kv::SampleSlot& x = kv::the_module.samples[0];
    std::snprintf(x.name, sizeof x.name, "ramp");
    x.length = words;
    x.volume = 64;
    x.loop_start = loop_start;
    x.loop_length = loop_length;
    for (size_t i = 0; i < bytes.size(); ++i) (i < 65536 ? x.block1[i] : x.block2[i - 65536]) = static_cast<uint8_t>(bytes[i]);
    kv::player_set_sample(0);
    kv::undo_checkpoint();
  }
  static Bytes slot_bytes() {
    const kv::SampleBytes b = kv::sample_bytes(kv::the_module.samples[0]);
    Bytes out(b.count);
    for (uint32_t i = 0; i < b.count; ++i) out[i] = b.at(i);
    return out;
  }
  static std::pair<int, int> slot_loop() {
    return {kv::the_module.samples[0].loop_start, kv::the_module.samples[0].loop_length};
  }
};

TEST_F(SampleOpsTest, EveryOperationKeepsTheSampleValidAndIsOneUndoStep) {
  const Bytes r = ramp();
  auto each = [&](std::function<int8_t(int, int8_t)> f, size_t from, size_t to) {
    Bytes b = r;
    for (size_t i = from; i < to; ++i) b[i] = f(static_cast<int>(i - from), b[i]);
    return b;
  };
  const Bytes clip = {100, 101, 102, 103};
  struct Case {
    const char* name;
    kv::SampleOp op;
    uint32_t from, to;  // words
    uint16_t loop_start, loop_length;
    int percent;
    Bytes bytes;
    int want_start, want_length;
  } cases[] = {
      {"cut at the start", kv::SampleOp::CUT, 0, 2, 4, 8, 0, part(r, 4, 40), 2, 8},
      {"cut at the end", kv::SampleOp::CUT, 16, 20, 4, 8, 0, part(r, 0, 32), 4, 8},
      {"cut across the loop end", kv::SampleOp::CUT, 6, 10, 4, 8, 0, join({part(r, 0, 12), part(r, 20, 40)}), 4, 4},
      {"cut of the whole loop", kv::SampleOp::CUT, 2, 18, 4, 8, 0, join({part(r, 0, 4), part(r, 36, 40)}), 0, 0},
      {"cut without a loop", kv::SampleOp::CUT, 0, 2, 0, 0, 0, part(r, 4, 40), 0, 0},
      {"crop to the loop", kv::SampleOp::CROP, 4, 12, 4, 8, 0, part(r, 8, 24), 0, 8},
      {"crop into the loop", kv::SampleOp::CROP, 0, 6, 4, 8, 0, part(r, 0, 12), 4, 2},
      {"paste before the loop", kv::SampleOp::PASTE, 2, 2, 4, 8, 0, join({part(r, 0, 4), clip, part(r, 4, 40)}), 6, 8},
      {"paste at the loop end", kv::SampleOp::PASTE, 12, 12, 4, 8, 0, join({part(r, 0, 24), clip, part(r, 24, 40)}), 4,
       8},
      {"silence at the start", kv::SampleOp::SILENCE, 0, 2, 4, 8, 0, each([](int, int8_t) { return 0; }, 0, 4), 4, 8},
      {"reverse at the end", kv::SampleOp::REVERSE, 18, 20, 4, 8, 0, join({part(r, 0, 36), {40, 39, 38, 37}}), 4, 8},
      {"invert", kv::SampleOp::INVERT, 0, 20, 0, 0, 0, each([](int, int8_t v) { return int8_t(-v); }, 0, 40), 0, 0},
      {"volume 50 %", kv::SampleOp::VOLUME, 0, 2, 4, 8, 50, join({{1, 1, 2, 2}, part(r, 4, 40)}), 4, 8},
      {"volume 400 % clips", kv::SampleOp::VOLUME, 18, 20, 4, 8, 400, join({part(r, 0, 36), {127, 127, 127, 127}}), 4,
       8},
      {"normalise", kv::SampleOp::NORMALISE, 0, 20, 4, 8, 0,
       each([](int, int8_t v) { return int8_t(std::lround(v * 127.0 / 40)); }, 0, 40), 4, 8},
      {"fade in", kv::SampleOp::FADE_IN, 0, 2, 4, 8, 0, join({{0, 1, 2, 4}, part(r, 4, 40)}), 4, 8},
      {"fade out", kv::SampleOp::FADE_OUT, 0, 2, 4, 8, 0, join({{1, 1, 1, 0}, part(r, 4, 40)}), 4, 8},
      {"half rate", kv::SampleOp::HALF_RATE, 0, 20, 4, 8, 0,
       [] {
         Bytes b(20);
         for (int i = 0; i < 20; ++i) b[i] = static_cast<int8_t>(2 * i + 1);  // (2i+1 + 2i+2) / 2
         return b;
       }(),
       2, 4},
      {"double rate", kv::SampleOp::DOUBLE_RATE, 0, 20, 4, 8, 0,
       [&] {
         Bytes b(80);
         for (int i = 0; i < 40; ++i) {
           b[2 * i] = r[i];
           b[2 * i + 1] = static_cast<int8_t>((r[i] + (i < 39 ? r[i + 1] : r[i])) >> 1);
         }
         return b;
       }(),
       8, 16},
      {"double rate of a part across the loop", kv::SampleOp::DOUBLE_RATE, 10, 14, 4, 8, 0,
       [&] {
         Bytes b = part(r, 0, 20);
         for (int i = 20; i < 28; ++i) {
           b.push_back(r[i]);
           b.push_back(static_cast<int8_t>((r[i] + (i < 27 ? r[i + 1] : r[i])) >> 1));
         }
         const Bytes rest = part(r, 28, 40);
         b.insert(b.end(), rest.begin(), rest.end());
         return b;
       }(),
       4, 10},  // the loop end, half way into the part, moves with it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_sample(r, c.loop_start, c.loop_length);
    kv::sample_clipboard() = clip;
    const size_t steps = kv::undo_steps_available();
    std::string why;
    ASSERT_TRUE(kv::sample_view_apply(0, c.op, c.from, c.to, c.percent, &why)) << why;
    EXPECT_EQ(slot_bytes(), c.bytes);
    EXPECT_EQ(kv::the_module.samples[0].length, c.bytes.size() / 2);
    EXPECT_EQ(slot_loop(), std::make_pair(c.want_start, c.want_length));
    // The player has the new sample.
    EXPECT_EQ(kv::player_state.driver->sample_table[0].end, c.bytes.size() / 2);
    EXPECT_EQ(kv::undo_steps_available(), steps + 1) << "one step";
    ASSERT_TRUE(kv::undo_last(kv::UndoView::KEEP).done());
    EXPECT_EQ(slot_bytes(), r);
    EXPECT_EQ(slot_loop(), std::make_pair(int(c.loop_start), int(c.loop_length)));
    ASSERT_TRUE(kv::redo_next(kv::UndoView::KEEP).done());
    EXPECT_EQ(slot_bytes(), c.bytes);
    EXPECT_EQ(slot_loop(), std::make_pair(c.want_start, c.want_length));
  }
}

TEST_F(SampleOpsTest, CutAndCopyFillTheClipboardAndTheSlotLimitIsKept) {
  const Bytes r = ramp();
  set_sample(r, 0, 0);
  std::string why;
  ASSERT_TRUE(kv::sample_view_apply(0, kv::SampleOp::COPY, 1, 3, 0, &why));
  EXPECT_EQ(kv::sample_clipboard(), part(r, 2, 6));
  EXPECT_EQ(slot_bytes(), r) << "copy changes nothing";
  ASSERT_TRUE(kv::sample_view_apply(0, kv::SampleOp::CUT, 0, 1, 0, &why));
  EXPECT_EQ(kv::sample_clipboard(), part(r, 0, 2));

  // 40,000 words doubled would be more than a slot holds: refused, said,
  // nothing changed.
  Bytes big(80000, 5);
  set_sample(big, 0, 0);
  const size_t steps = kv::undo_steps_available();
  EXPECT_FALSE(kv::sample_view_apply(0, kv::SampleOp::DOUBLE_RATE, 0, 40000, 0, &why));
  EXPECT_NE(why.find("65535"), std::string::npos) << why;
  EXPECT_EQ(kv::the_module.samples[0].length, 40000);
  kv::sample_clipboard() = Bytes(52000, 1);
  why.clear();
  EXPECT_FALSE(kv::sample_view_apply(0, kv::SampleOp::PASTE, 10, 10, 0, &why));
  EXPECT_NE(why.find("65535"), std::string::npos) << why;
  EXPECT_EQ(kv::undo_steps_available(), steps);
  // Cutting all of it leaves the slot empty, its name kept.
  ASSERT_TRUE(kv::sample_view_apply(0, kv::SampleOp::CUT, 0, 40000, 0, &why));
  EXPECT_EQ(kv::the_module.samples[0].length, 0);
  EXPECT_STREQ(kv::the_module.samples[0].name, "ramp");
  ASSERT_TRUE(kv::undo_last(kv::UndoView::KEEP).done());
  EXPECT_EQ(kv::the_module.samples[0].length, 40000);
}

// The whole program on a song file.
class SampleViewTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;
  void configure() override {
    std::snprintf(kv::the_module.configured_module_directory, sizeof kv::the_module.configured_module_directory,
                  "%s/", dir.path().c_str());
    kv::reset_module_settings();
    kv::reset_browser();
    kvtest::ModLayout m;
    m.records.push_back({"wave", 200, 0, 64, 50, 100});
    std::vector<uint8_t> data(400);
    for (int i = 0; i < 400; ++i) data[i] = static_cast<uint8_t>(i * 7);
    m.data.push_back(data);
    kvtest::put_cell(m.patterns[0], 0, 0, 1, 428, 0, 0);
    kvtest::write_bytes(dir / "wave.mod", kvtest::build_mod(m));
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{(dir / "wave.mod").string()}));
  }
  static void shift(bool down) { kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, down ? 0x02 : 0x00); }
};

TEST_F(SampleViewTest, SelectWithTheKeysCutSaveAndReadBack) {
  const kv::KeyCode ALT_W = kv::ALT_LETTER_CODES['W' - 'A'], ALT_X = kv::ALT_LETTER_CODES['X' - 'A'];
  keys({ALT_W});
  then([] {
    EXPECT_NE(kv::screen_row(1).find("Sample view"), std::string::npos);
    EXPECT_NE(kv::screen_row(2).find("wave"), std::string::npos);
    EXPECT_NE(kv::screen_row(2).find("length 200 words (C8h)"), std::string::npos);
    EXPECT_NE(kv::screen_row(3).find("loop 50-150"), std::string::npos);
    EXPECT_TRUE(kv::picture_any());
    // The whole sample across the view.
    EXPECT_EQ(kv::sample_view_spot().span, 624u);
  });
  // Zoomed in to one dot a value, the cursor moves a word a key.
  keys({'+'});
  then([] { shift(true); });
  keys({kv::KEY_HOME, kv::KEY_RIGHT, kv::KEY_RIGHT, kv::KEY_RIGHT, kv::KEY_RIGHT});
  then([] {
    shift(false);
    const kv::SampleViewSpot s = kv::sample_view_spot();
    EXPECT_EQ(s.sel_from, 0u);
    EXPECT_EQ(s.sel_to, 4u);
    EXPECT_NE(kv::screen_row(3).find("sel 0-4 (0h-4h) len 4 (4h)"), std::string::npos) << kv::screen_row(3);
  });
  keys({ALT_X});
  then([] {
    EXPECT_EQ(kv::the_module.samples[0].length, 196);
    EXPECT_EQ(kv::the_module.samples[0].loop_start, 46);
    EXPECT_EQ(kv::the_module.samples[0].loop_length, 100);
    EXPECT_NE(kv::screen_row(2).find("length 196 words"), std::string::npos);
  });
  // Undo and redo work inside the view.
  keys({kv::KEY_UNDO});
  then([] { EXPECT_EQ(kv::the_module.samples[0].length, 200); });
  keys({kv::KEY_REDO});
  then([] { EXPECT_EQ(kv::the_module.samples[0].length, 196); });
  keys({kv::KEY_ESC});
  then([] { EXPECT_FALSE(kv::picture_any()); });
  // File > Save as, under a new name.
  keys({kv::ALT_LETTER_CODES['F' - 'A'], 'a', kv::KEY_TAB, kv::KEY_TAB});
  type("cut");
  keys({kv::KEY_ENTER});
  run();
  ASSERT_EQ(kv::load_mod_file((dir / "cut.mod").c_str()), kv::ModResult::OK);
  const kv::SampleSlot& x = kv::the_module.samples[0];
  ASSERT_EQ(x.length, 196);
  EXPECT_EQ(x.loop_start, 46);
  EXPECT_EQ(x.loop_length, 100);
  for (int i = 0; i < 392; ++i) ASSERT_EQ(x.block1[i], static_cast<uint8_t>((i + 8) * 7)) << i;
}

TEST_F(SampleViewTest, ThePlayingPositionMovesOverTheWaveform) {
  keys({kv::ALT_LETTER_CODES['W' - 'A']});
  then([] { EXPECT_EQ(kv::sample_view_spot().playing, 0xFFFFFFFFu) << "silent"; });
  keys({kv::KEY_SPACE});
  uint32_t first = 0;
  int stage = 0;
  at_wait = [&](int wait) {
    if (stage == 0 && kv::sample_view_spot().playing != 0xFFFFFFFFu) {
      // The note sounds from the row the driver plays next.
      first = kv::sample_view_spot().playing;
      stage = 1;
    } else if (stage == 1 && kv::sample_view_spot().playing != first) {
      const uint32_t now = kv::sample_view_spot().playing;
      EXPECT_NE(now, 0xFFFFFFFFu);
      EXPECT_LT(now, 200u);
      stage = 2;
      keys({kv::KEY_ESC, kv::KEY_ALT_X});
    }
    if (wait > 200 && stage < 2) {
      ADD_FAILURE() << "stage " << stage << " after " << wait << " waits";
      stage = 3;
      keys({kv::KEY_ESC, kv::KEY_ALT_X});
    }
  };
  kv::main_loop();
  EXPECT_EQ(stage, 2);
}

TEST_F(SampleViewTest, AnUndoInTheViewOfAPatternChangeShowsOnTheDesktop) {
  // A note typed on the second row, then taken back from inside the view.
  keys({kv::KEY_DOWN});
  type("q");
  then([] { EXPECT_EQ(text(5, 6, 3), "C-3") << kv::screen_row(6); });
  keys({kv::ALT_LETTER_CODES['W' - 'A'], kv::KEY_UNDO, kv::KEY_ESC});
  then([] {
    EXPECT_FALSE(kv::pattern_view[1][0].has_note);
    EXPECT_EQ(text(5, 6, 3), "...") << kv::screen_row(6);
  });
  // From Edit Samples: the desktop is drawn once the window is closed.
  keys({kv::KEY_F6, kv::ALT_LETTER_CODES['W' - 'A'], kv::KEY_REDO, kv::KEY_ESC, kv::KEY_ESC});
  then([] {
    EXPECT_TRUE(kv::pattern_view[1][0].has_note);
    EXPECT_EQ(text(5, 6, 3), "C-3") << kv::screen_row(6);
  });
  run();
}

TEST_F(SampleViewTest, AltWOpensTheViewFromEditSamplesAndModifySample) {
  const kv::KeyCode ALT_W = kv::ALT_LETTER_CODES['W' - 'A'], ALT_M = kv::ALT_LETTER_CODES['M' - 'A'];
  keys({kv::KEY_F6, ALT_W});
  then([] { EXPECT_NE(kv::screen_row(1).find("Sample view"), std::string::npos); });
  keys({kv::KEY_ESC});
  then([] { EXPECT_NE(kv::screen_row(kv::top_window().y).find("Edit Samples"), std::string::npos); });
  keys({ALT_M, ALT_W});
  then([] { EXPECT_NE(kv::screen_row(1).find("Sample view"), std::string::npos); });
  // A crop in the view: Modify Sample shows the new size.
  then([] { kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, 0x02); });
  keys({kv::KEY_HOME, kv::KEY_RIGHT});
  then([] { kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, 0); });
  keys({kv::ALT_LETTER_CODES['K' - 'A'], kv::KEY_ESC});
  then([] {
    const kv::Window& w = kv::top_window();
    EXPECT_NE(kv::screen_row(w.y).find("Modify Sample"), std::string::npos);
    const uint16_t len = kv::the_module.samples[0].length;
    EXPECT_GT(len, 0);
    EXPECT_LT(len, 200);
    EXPECT_NE(kv::screen_row(w.y + 6).find("size: " + std::to_string(len)), std::string::npos);
  });
  keys({kv::KEY_ESC, kv::KEY_ESC});
  run();
}

}  // namespace

namespace {

// The mouse in the view, dot by dot: the pointer moved to a dot of the
// waveform (the view's interior starts at column 1, its waveform at row 4).
class SampleViewMouseTest : public SampleViewTest {
 protected:
  void point_at(int x, int y) {
    fe->call([x, y] {
      const int px = 8 + x, py = 4 * 16 + y;
      kv::mouse_host_motion(px / 8, py / 16, px - kv::ui_mouse.pointer_x, py - kv::ui_mouse.pointer_y);
    });
  }
  void drag(int x0, int y0, int x1, int y1) {
    point_at(x0, y0);
    fe->button(true);
    point_at((x0 + x1) / 2, (y0 + y1) / 2);
    point_at(x1, y1);
    fe->button(false);
  }
};

TEST_F(SampleViewMouseTest, DragToSelectMoveTheLoopCopyToAnotherSampleAndDraw) {
  const auto alt = [](char c) { return kv::ALT_LETTER_CODES[c - 'A']; };
  keys({alt('W')});
  // The whole sample of 400 values fits: one dot a value, a word two dots.
  drag(80, 100, 160, 100);
  then([] {
    const kv::SampleViewSpot s = kv::sample_view_spot();
    EXPECT_EQ(s.span, 624u);
    EXPECT_EQ(s.sel_from, 40u);
    EXPECT_EQ(s.sel_to, 80u);
  });
  // Copied, then pasted into the empty second slot: the clipboard stays
  // while another sample is shown.
  keys({alt('C'), 246 /* Ctrl-PgDn */});
  then([] { EXPECT_EQ(kv::sample_view_spot().slot, 1); });
  keys({alt('P')});
  then([] {
    const kv::SampleSlot& two = kv::the_module.samples[1];
    ASSERT_EQ(two.length, 40);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(two.block1[i], static_cast<uint8_t>((80 + i) * 7)) << i;
  });
  keys({260 /* Ctrl-PgUp */});
  // The loop start line (word 50, dot 100) dragged to dot 60: the end stays.
  drag(100, 50, 60, 50);
  then([] {
    EXPECT_EQ(kv::the_module.samples[0].loop_start, 30);
    EXPECT_EQ(kv::the_module.samples[0].loop_length, 120);
    EXPECT_EQ(kv::player_state.driver->sample_table[0].loop_start, 30);
  });
  // The loop from a selection.
  drag(200, 100, 240, 100);
  keys({alt('L')});
  then([] {
    EXPECT_EQ(kv::the_module.samples[0].loop_start, 100);
    EXPECT_EQ(kv::the_module.samples[0].loop_length, 20);
  });
  // Drawing: the top of the view is the largest value.
  static size_t steps = 0;
  then([] { steps = kv::undo_steps_available(); });
  keys({alt('E')});
  drag(10, 0, 12, 0);
  then([] {
    const kv::SampleSlot& x = kv::the_module.samples[0];
    EXPECT_EQ(static_cast<int8_t>(x.block1[10]), 127);
    EXPECT_EQ(static_cast<int8_t>(x.block1[12]), 127);
    EXPECT_EQ(x.block1[20], static_cast<uint8_t>(20 * 7)) << "untouched";
    EXPECT_EQ(kv::undo_steps_available(), steps + 1) << "one stroke, one step";
  });
  keys({kv::KEY_UNDO});
  then([] { EXPECT_EQ(kv::the_module.samples[0].block1[10], static_cast<uint8_t>(70)); });
  keys({kv::KEY_ESC});
  run();
}

}  // namespace

namespace {

// The texts of a row of the view's interior, split where two spaces or
// more part them.
std::vector<std::string> texts_of_row(int row) {
  const std::string r = kv::screen_text(1, row, kv::VIEW_COLS);
  std::vector<std::string> out;
  size_t at = r.find_first_not_of(' ');
  while (at != std::string::npos) {
    size_t end = r.find("  ", at);
    out.push_back(r.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = r.find_first_not_of(' ', end);
  }
  while (!out.empty() && out.back().find_last_not_of(' ') != out.back().size() - 1)
    out.back().erase(out.back().find_last_not_of(' ') + 1);
  return out;
}
using Texts = std::vector<std::string>;
constexpr int RANGES_ROW = 3, CURSOR_ROW = 20;

// The loop and the selection share a row, the cursor row holds the scale,
// draw mode and a hint: long numbers make the texts shorter, never one over
// another or past the window.
TEST_F(SampleViewMouseTest, LongRangesAndTheCursorRowFitTheirRows) {
  const auto alt = [](char c) { return kv::ALT_LETTER_CODES[c - 'A']; };
  then([] {
    ASSERT_EQ(kv::allocate_sample_data(0, 3250), kv::MemoryResult::OK);
    kv::SampleSlot& x = kv::the_module.samples[0];
    x.length = 3250;
    x.loop_start = x.loop_length = 0;
    kv::player_set_sample(0);
  });
  keys({alt('W')});
  drag(92, 100, 292, 100);  // the whole sample across the view: words 479 .. 1520
  then([] { EXPECT_EQ(texts_of_row(RANGES_ROW), (Texts{"no loop", "sel 479-1520 (1DFh-5F0h) len 1041 (411h)"})); });
  keys({alt('L')});
  then([] {
    EXPECT_EQ(texts_of_row(RANGES_ROW), (Texts{"loop 479-1520 (1DFh-5F0h) len 1041 (411h)", "sel 479-1520 len 1041"}));
  });
  // Everything selected in the largest sample there is.
  then([] {
    ASSERT_EQ(kv::allocate_sample_data(0, 65535), kv::MemoryResult::OK);
    kv::SampleSlot& x = kv::the_module.samples[0];
    x.length = 65535;
    x.loop_start = 10000;
    x.loop_length = 55535;
    kv::player_set_sample(0);
  });
  keys({1 /* Ctrl-A */});
  then([] {
    EXPECT_EQ(texts_of_row(RANGES_ROW),
              (Texts{"loop 10000-65535 (2710h-FFFFh) len 55535 (D8EFh)", "sel 0-65535 len 65535"}));
    ASSERT_EQ(kv::allocate_sample_data(0, 3250), kv::MemoryResult::OK);
    kv::the_module.samples[0].length = 3250;
    kv::the_module.samples[0].loop_start = kv::the_module.samples[0].loop_length = 0;
    kv::player_set_sample(0);
  });
  // Draw mode away from one dot a value says how to get there, in full.
  keys({kv::KEY_END, alt('E')});
  then([] {
    EXPECT_EQ(texts_of_row(CURSOR_ROW),
              (Texts{"cursor 3250 (CB2h)", "10.4 values a dot", "DRAW", "zoom in (+) to draw"}));
  });
  keys({'+', '+', '+'});
  then([] {
    EXPECT_EQ(texts_of_row(CURSOR_ROW),
              (Texts{"cursor 3250 (CB2h)", "1.3 values a dot", "DRAW", "zoom in (+) to draw"}));
  });
  keys({'+'});
  then([] {
    EXPECT_EQ(texts_of_row(CURSOR_ROW), (Texts{"cursor 3250 (CB2h)", "1.0 values a dot", "DRAW"}));
    // 650 values across the 624 dots: not one a dot, whatever rounding says.
    ASSERT_EQ(kv::allocate_sample_data(1, 325), kv::MemoryResult::OK);
    kv::the_module.samples[1].length = 325;
    kv::player_set_sample(1);
  });
  keys({246 /* Ctrl-PgDn */});
  then([] {
    EXPECT_EQ(kv::sample_view_spot().span, 650u);
    EXPECT_EQ(texts_of_row(CURSOR_ROW), (Texts{"cursor 0 (0h)", "1.1 values a dot", "DRAW", "zoom in (+) to draw"}));
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleViewMouseTest, TheWheelZoomsAndTheRulerScrolls) {
  then([] {
    // 4,000 values: more than the view's 624 dots.
    ASSERT_EQ(kv::allocate_sample_data(0, 2000), kv::MemoryResult::OK);
    kv::SampleSlot& x = kv::the_module.samples[0];
    x.length = 2000;
    x.loop_start = x.loop_length = 0;
    for (int i = 0; i < 4000; ++i) x.block1[i] = static_cast<uint8_t>(i);
    kv::player_set_sample(0);
  });
  keys({kv::ALT_LETTER_CODES['W' - 'A']});
  then([] { EXPECT_EQ(kv::sample_view_spot().span, 4000u); });
  fe->wheel(-1);  // away from the user: in
  then([] { EXPECT_EQ(kv::sample_view_spot().span, 2000u); });
  fe->wheel(-1);
  fe->wheel(-1);
  then([] { EXPECT_EQ(kv::sample_view_spot().span, 624u) << "no closer than one dot a value"; });
  keys({kv::KEY_END});
  then([] {
    const kv::SampleViewSpot s = kv::sample_view_spot();
    EXPECT_EQ(s.cursor, 2000u);
    EXPECT_EQ(s.first, 4000u - 624u) << "the view follows the cursor to the end";
  });
  // The ruler (row 19) dragged 100 dots to the right shows 100 values
  // further left.
  point_at(300, 15 * 16 + 8);
  fe->button(true);
  point_at(400, 15 * 16 + 8);
  fe->button(false);
  then([] { EXPECT_EQ(kv::sample_view_spot().first, 4000u - 624u - 100u); });
  fe->wheel(1);
  then([] { EXPECT_EQ(kv::sample_view_spot().span, 1248u); });
  keys({kv::KEY_ESC});
  run();
}

}  // namespace

namespace {

// The sample as the volume operation at that percentage makes it from
// original, over the whole sample.
void expect_volume_applied(const kv::SampleEdit& original, int percent) {
  kv::SampleEdit want = original;
  std::vector<int8_t> clip;
  ASSERT_TRUE(kv::apply_sample_op(want, kv::SampleOp::VOLUME, 0, want.words(), percent, clip, nullptr));
  EXPECT_EQ(kv::sample_edit_of(0).bytes, want.bytes) << percent << " %";
}

// Each operation's key does that operation, on the selection or on the
// whole sample without one.
TEST_F(SampleViewTest, EachKeyDoesItsOperation) {
  const auto alt = [](char c) { return kv::ALT_LETTER_CODES[c - 'A']; };
  struct Case {
    kv::KeyCode key;
    kv::SampleOp op;
    bool selected;  // words 10 .. 30 selected first
  } cases[] = {
      {alt('X'), kv::SampleOp::CUT, true},          {24, kv::SampleOp::CUT, true},
      {alt('K'), kv::SampleOp::CROP, true},         {alt('S'), kv::SampleOp::SILENCE, true},
      {kv::KEY_DEL, kv::SampleOp::SILENCE, false},  {alt('R'), kv::SampleOp::REVERSE, false},
      {alt('I'), kv::SampleOp::INVERT, true},       {alt('N'), kv::SampleOp::NORMALISE, false},
      {alt('F'), kv::SampleOp::FADE_IN, true},      {alt('O'), kv::SampleOp::FADE_OUT, false},
      {alt('H'), kv::SampleOp::HALF_RATE, false},   {alt('D'), kv::SampleOp::DOUBLE_RATE, true},
  };
  static kv::SampleEdit original;
  then([] { original = kv::sample_edit_of(0); });
  keys({alt('W')});
  for (const Case& c : cases) {
    if (c.selected) {
      then([] { kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, 0); });
      keys({kv::KEY_HOME, '+', '+', '+', '+'});  // one dot a value: a word a key
      for (int i = 0; i < 10; ++i) keys({kv::KEY_RIGHT});
      then([] { kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, 0x02); });
      for (int i = 0; i < 20; ++i) keys({kv::KEY_RIGHT});
      then([] { kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, 0); });
    } else {
      keys({kv::KEY_HOME});  // no selection
    }
    then([c] {
      const kv::SampleViewSpot s = kv::sample_view_spot();
      ASSERT_EQ(s.sel_to - s.sel_from, c.selected ? 20u : 0u) << static_cast<int>(c.op);
    });
    keys({c.key});
    then([c] {
      kv::SampleEdit want = original;
      std::vector<int8_t> clip;
      ASSERT_TRUE(kv::apply_sample_op(want, c.op, c.selected ? 10 : 0, c.selected ? 30 : want.words(), 100, clip,
                                      nullptr));
      const kv::SampleEdit got = kv::sample_edit_of(0);
      EXPECT_EQ(got.bytes, want.bytes) << "key " << c.key;
      EXPECT_EQ(got.loop_start, want.loop_start) << "key " << c.key;
      EXPECT_EQ(got.loop_length, want.loop_length) << "key " << c.key;
    });
    keys({kv::KEY_UNDO});
    then([] { EXPECT_EQ(kv::sample_edit_of(0).bytes, original.bytes); });
  }
  // Volume asks for the percentage.
  keys({kv::KEY_HOME, alt('V')});
  then([] { EXPECT_NE(kv::screen_row(kv::top_window().y).find("Volume"), std::string::npos); });
  keys({kv::KEY_BACKSPACE, kv::KEY_BACKSPACE, kv::KEY_BACKSPACE});
  type("50");
  keys({kv::KEY_ENTER});
  then([] { expect_volume_applied(original, 50); });
  keys({kv::KEY_ESC});
  run();
}

}  // namespace

namespace {

// The volume question takes a plain percentage, 0 to 1000; anything else is
// refused with a message, never read as 0 % (which silences), and the
// question comes again with what was typed.
TEST_F(SampleViewTest, TheVolumeQuestionRefusesWhatIsNoPercentage) {
  const auto alt = [](char c) { return kv::ALT_LETTER_CODES[c - 'A']; };
  static kv::SampleEdit original;
  static size_t steps;
  const auto asked = [this, alt](const std::string& typed) {
    keys({alt('V'), kv::KEY_BACKSPACE, kv::KEY_BACKSPACE, kv::KEY_BACKSPACE, kv::KEY_BACKSPACE});
    type(typed);
    keys({kv::KEY_ENTER});
  };
  keys({alt('W')});
  then([] {
    original = kv::sample_edit_of(0);
    steps = kv::undo_steps_available();
  });
  for (const char* refused : {"-50", "abc", "", "1001", "9999", "5x", "+5", "2 5"}) {
    const std::string typed = refused;
    asked(typed);
    then([typed] {
      EXPECT_NE(kv::screen_row(kv::top_window().y).find("Sample view"), std::string::npos) << typed;
      EXPECT_NE(kv::screen_row(kv::top_window().y + 2).find("The volume is a percentage from 0 to 1000"),
                std::string::npos)
          << typed << ": " << kv::screen_row(kv::top_window().y + 2);
      EXPECT_EQ(kv::sample_edit_of(0).bytes, original.bytes) << typed;
    });
    // OK: the question again, with what was typed (Enter refuses it again).
    keys({kv::KEY_ENTER});
    then([typed] {
      EXPECT_NE(kv::screen_row(kv::top_window().y).find("Volume"), std::string::npos) << typed << ": asked again";
    });
    keys({kv::KEY_ENTER});
    then([typed] {
      EXPECT_NE(kv::screen_row(kv::top_window().y + 2).find("The volume is a percentage from 0 to 1000"),
                std::string::npos)
          << typed;
    });
    keys({kv::KEY_ENTER});
    keys({kv::KEY_ESC});
    then([typed] {
      EXPECT_EQ(kv::sample_edit_of(0).bytes, original.bytes) << typed;
      EXPECT_EQ(kv::undo_steps_available(), steps) << typed << ": no step";
    });
  }
  // A refusal, then a percentage: taken; the bounds are percentages.
  for (const char* taken : {"0", "1000", " 250 ", "50"}) {
    const std::string typed = taken;
    if (typed == "50") {
      asked("-5");
      keys({kv::KEY_ENTER, kv::KEY_BACKSPACE, kv::KEY_BACKSPACE});
      type(typed);
      keys({kv::KEY_ENTER});
    } else {
      asked(typed);
    }
    then([typed] {
      EXPECT_EQ(kv::ui_windows.window_depth, 2) << typed << ": back in the view";
      expect_volume_applied(original, std::stoi(typed));
    });
    keys({kv::KEY_UNDO});
    then([] { EXPECT_EQ(kv::sample_edit_of(0).bytes, original.bytes); });
  }
  // Cancelled after a refusal: the next question offers the last percentage
  // taken (50 %).
  asked("abc");
  keys({kv::KEY_ENTER, kv::KEY_ESC, alt('V'), kv::KEY_ENTER});
  then([] { expect_volume_applied(original, 50); });
  keys({kv::KEY_ESC});
  run();
}

// The playing position is drawn only while the view's own window is on
// top: never over the volume question.
TEST_F(SampleViewTest, APlayingSampleDoesNotDrawOverAWindowOnTheView) {
  keys({kv::ALT_LETTER_CODES['W' - 'A'], kv::KEY_SPACE, kv::ALT_LETTER_CODES['V' - 'A']});
  bool done = false;
  at_wait = [&](int wait) {
    if (done || wait < 40) return;
    done = true;
    const kv::Window& w = kv::top_window();
    EXPECT_NE(kv::screen_row(w.y).find("Volume"), std::string::npos);
    EXPECT_NE(kv::screen_row(w.y + 2).find("percent:"), std::string::npos) << kv::screen_row(w.y + 2);
    // Nothing of the view's waveform drawn into the question's window (its
    // shadow, two columns and a row, shows what lies under it).
    int drawn_over = 0;
    for (int r = w.y; r < w.y + w.rows - 1; ++r)
      for (int c = w.x; c < w.x + w.cols - 2; ++c) drawn_over += kv::screen_text(c, r, 1)[0] == 0;
    EXPECT_EQ(drawn_over, 0);
    keys({kv::KEY_ESC, kv::KEY_ESC, kv::KEY_ALT_X});
  };
  kv::main_loop();
  EXPECT_TRUE(done);
}

}  // namespace
