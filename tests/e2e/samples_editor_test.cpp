// The Edit Samples and Modify Sample windows: value rules, delete, the
// loop sliders and lists, through the real main loop.
#include "e2e/samples_fixture.h"
#include "editor/undo.h"
#include "platform/picture.h"

namespace {

using kv::KeyCode;

class SampleEditorTest : public kvtest::SamplesTest {};

TEST(SampleEditorRules, FieldValuesAreCorrectedNotRefused) {
  kv::SampleSlot& x = kv::the_module.samples[5];
  x = kv::SampleSlot{};
  x.length = 0x1000;
  struct Volume {
    uint16_t typed, stored;
  };
  for (Volume v : {Volume{50, 50}, Volume{65, 64}, Volume{300, 0x2C}, Volume{64, 64}})
    EXPECT_EQ(kv::set_sample_volume(5, v.typed), v.stored) << v.typed;

  x.loop_length = 0x800;
  kv::set_sample_loop_start(5, 0x900);
  EXPECT_EQ(x.loop_start, 0x900);
  EXPECT_EQ(x.loop_length, 0x700);
  kv::set_sample_loop_start(5, 0x1001);  // one past the end: the end, no loop left
  EXPECT_EQ(x.loop_start, 0x1000);
  EXPECT_EQ(x.loop_length, 0);
  kv::set_sample_loop_start(5, 0x100);
  kv::set_sample_loop_length(5, 0xF01);  // one word past the end
  EXPECT_EQ(x.loop_length, 0xF00);
  kv::set_sample_loop_length(5, 0x10);
  EXPECT_EQ(x.loop_length, 0x10);
  x = kv::SampleSlot{};

  struct Tune {
    const char* typed;
    int8_t value;
  };
  for (Tune t : {Tune{"-9", -8}, Tune{"8", 7}, Tune{"x", 0}, Tune{"-3", -3}, Tune{"-x", 0}, Tune{"5", 5},
                 Tune{"", 0}})
    EXPECT_EQ(kv::parse_fine_tune(t.typed), t.value) << t.typed;
}

TEST(SampleEditorRules, SliderPositionsStayOnTheBar) {
  // At length 7000 one position is 100 words, so point 3500 gives 35. At length 35 the point is
  // scaled instead: 10 * 70 / 35 = 20. Length 139 shows why the result needs a cap, since 139 / 70
  // rounds down to 1 and would give position 139.
  struct Case {
    uint16_t length;
    uint32_t point;
    uint8_t position;
  };
  // length / 70 per position; short samples scale instead of dividing by zero.
  for (Case c : {Case{0, 0, 0}, Case{7000, 3500, 35}, Case{7000, 7000, 70}, Case{139, 139, 70}, Case{35, 35, 70},
                 Case{35, 10, 20}, Case{65535, 65535, 70}})
    EXPECT_EQ(kv::loop_slider_position(c.length, c.point), c.position) << c.length << " " << c.point;
  // The way back from position to point uses the same scale, so position 70 is the sample's full
  // length, also for short samples and for length 0.
  EXPECT_EQ(kv::loop_point_of_position(7000, 35), 3500);
  EXPECT_EQ(kv::loop_point_of_position(35, 70), 35);
  EXPECT_EQ(kv::loop_point_of_position(0, 70), 0);
}

// The keys and the checks between them are queued first and play in that order once run() enters
// the main loop.
TEST_F(SampleEditorTest, TypedValuesFollowTheRulesAndReachThePlayer) {
  then([] {
    make_sample(0, 0x1000, "old");
    kv::the_module.samples[0].loop_length = 0x800;
  });
  keys({kv::KEY_F6});
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    EXPECT_EQ(window_text(35, 3, 12), "size: 1000h ");
    EXPECT_EQ(window_text(35, 8, 14), "max   :  1000h");
  });
  // The Tabs step through name, volume and loop start. The double Tab passes over loop length
  // without typing, so the length checked below can only come from the correction made by the new
  // start.
  keys({kv::KEY_TAB});
  type("bass");
  keys({kv::KEY_TAB});
  type("50h");
  keys({kv::KEY_TAB});
  type("900h");
  keys({kv::KEY_TAB, kv::KEY_TAB});
  type("-9");
  keys({kv::KEY_TAB});
  // The typed 50h is 80 and is stored as 64, shown as 40h. Start 900h leaves 1000h - 900h = 700h,
  // which is both the new loop length and its displayed maximum.
  then([] {
    const kv::SampleSlot& x = kv::the_module.samples[0];
    EXPECT_STREQ(x.name, "bass");
    EXPECT_EQ(window_text(3, 3, 8), "01: bass");
    EXPECT_EQ(x.volume, 64);
    EXPECT_EQ(window_text(44, 5, 3), "40h");
    EXPECT_EQ(x.loop_start, 0x900);
    EXPECT_EQ(x.loop_length, 0x700);
    EXPECT_EQ(window_text(44, 9, 4), "700h");
    EXPECT_EQ(window_text(35, 10, 13), "max   :  700h");
    EXPECT_EQ(x.finetune, -8);
    EXPECT_EQ(window_text(44, 11, 2), "-8");
    EXPECT_EQ(kv::the_module.work_saved, 0);
    // The player keeps its own table, so an edit has to reach that entry as well as the module's
    // slot.
    const kv::SampleEntry& e = kv::player_state.driver->sample_table[0];
    EXPECT_EQ(e.volume, 64);
    EXPECT_EQ(e.loop_start, 0x900);
    EXPECT_EQ(e.fine_tune, -8);
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleEditorTest, MovingThroughFieldsChangesNothing) {
  then([] { make_sample(1, 100, "hat"); });
  // Six Tabs visit the fields without typing. Leaving a field must not store a value or mark the
  // work as unsaved.
  keys({kv::KEY_F6, kv::KEY_DOWN, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB});
  then([] {
    EXPECT_EQ(window_text(44, 5, 3), "20h");
    EXPECT_EQ(kv::the_module.samples[1].volume, 32);
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleEditorTest, DeleteAsksOnlyWhenConfirmationIsOn) {
  then([] {
    make_sample(0, 100, "keep");
    *kv::sample_links.confirm_delete = 1;
  });
  keys({kv::KEY_F6, alt('D')});
  then([] { EXPECT_TRUE(titled("Warning")); });
  keys({kv::KEY_TAB, kv::KEY_ENTER});  // No
  then([] {
    EXPECT_EQ(kv::the_module.samples[0].length, 100);
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  keys({alt('D'), kv::KEY_ENTER});  // Yes
  then([] {
    EXPECT_EQ(kv::the_module.samples[0].length, 0);
    EXPECT_EQ(kv::the_module.samples[0].name[0], 0);
    EXPECT_EQ(kv::player_state.driver->sample_table[0].segment1, 0);
    make_sample(0, 100, "again");
    // The history takes it as part of the saved song.
    kv::undo_checkpoint();
    kv::the_module.work_saved = 1;
    *kv::sample_links.confirm_delete = 0;
  });
  keys({alt('D')});
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    EXPECT_EQ(kv::the_module.samples[0].allocated, 0);
    EXPECT_EQ(kv::the_module.work_saved, 0);
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleEditorTest, ModifySlidersMoveTheLoopAndCancelPutsItBack) {
  then([] {
    make_sample(0, 7000, "piano");
    kv::SampleSlot& x = kv::the_module.samples[0];
    x.loop_start = 1000;
    x.loop_length = 2000;
  });
  keys({kv::KEY_F6, alt('M')});
  then([] {
    EXPECT_TRUE(titled("Modify Sample #01: piano"));
    EXPECT_EQ(window_text(13, 1, 4), "1000");
    EXPECT_EQ(window_text(13, 5, 4), "3000");
    EXPECT_EQ(window_text(60, 5, 10), "size: 7000");
    EXPECT_EQ(window_text(30, 3, 11), std::string(11, '\0'));  // the waveform instead of the text
  });
  keys({kv::KEY_RIGHT});  // start slider 10 -> 11: loop start 1100, end stays
  then([] {
    const kv::SampleSlot& x = kv::the_module.samples[0];
    EXPECT_EQ(x.loop_start, 1100);
    EXPECT_EQ(x.loop_length, 1900);
    EXPECT_EQ(kv::player_state.driver->sample_table[0].loop_start, 1100);
  });
  keys({kv::KEY_END});  // past the end slider: nothing stored
  then([] { EXPECT_EQ(kv::the_module.samples[0].loop_start, 1100); });
  keys({kv::KEY_HOME, kv::KEY_TAB, kv::KEY_LEFT});  // end slider 30 -> 29
  then([] {
    const kv::SampleSlot& x = kv::the_module.samples[0];
    EXPECT_EQ(x.loop_start, 0);
    EXPECT_EQ(x.loop_length, 2900);
  });
  keys({alt('C')});  // Cancel
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    const kv::SampleSlot& x = kv::the_module.samples[0];
    EXPECT_EQ(x.loop_start, 1000);
    EXPECT_EQ(x.loop_length, 2000);
    EXPECT_EQ(kv::player_state.driver->sample_table[0].loop_start, 1000);
    EXPECT_EQ(window_text(44, 7, 4), "3e8h");
  });
  keys({kv::KEY_ESC});
  run();
}

// The colour of the dots of bar cell c of Modify Sample, -1 when the bar
// shows no picture there.
int bar_colour(int c) {
  const kv::Window& w = kv::top_window();
  kv::PictureCell cell;
  if (!kv::picture_cell(kv::video(), w.x + 2 + c, w.y + 4, &cell)) return -1;
  return cell.colour;
}

TEST_F(SampleEditorTest, ModifyShowsTheWaveformAndItsLoopAsTheSlidersMove) {
  then([] {
    // A square wave: high in the first half, low in the second.
    ASSERT_EQ(kv::allocate_sample_data(0, 7000), kv::MemoryResult::OK);
    kv::SampleSlot& x = kv::the_module.samples[0];
    std::snprintf(x.name, sizeof x.name, "square");
    x.length = 7000;
    x.volume = 64;
    for (uint32_t i = 0; i < 14000; ++i) x.block1[i] = i < 7000 ? 0x7F : 0x80;
    x.loop_start = 1000;
    x.loop_length = 2000;
    kv::player_set_sample(0);
  });
  keys({kv::KEY_F6, alt('M')});
  then([] {
    const kv::Window& w = kv::top_window();
    const int x0 = (w.x + 2) * 8, y0 = (w.y + 4) * 16;
    EXPECT_TRUE(kv::picture_dot_shown(x0, y0));
    EXPECT_FALSE(kv::picture_dot_shown(x0, y0 + 15));
    EXPECT_TRUE(kv::picture_dot_shown(x0 + 69 * 8, y0 + 15));
    EXPECT_FALSE(kv::picture_dot_shown(x0 + 69 * 8, y0));
    // Words 1000 .. 2999 of 7000: cells 10 .. 29 in the loop colour.
    const int wave = kv::ui_colours[kv::COLOUR_SLIDER] & 0x0F;
    EXPECT_EQ(bar_colour(9), wave);
    EXPECT_NE(bar_colour(10), wave);
    EXPECT_NE(bar_colour(29), wave);
    EXPECT_EQ(bar_colour(30), wave);
    EXPECT_EQ(bar_colour(70), -1);
  });
  keys({kv::KEY_TAB, kv::KEY_RIGHT, kv::KEY_RIGHT});  // end slider 30 -> 32
  then([] {
    const int wave = kv::ui_colours[kv::COLOUR_SLIDER] & 0x0F;
    EXPECT_NE(bar_colour(31), wave);
    EXPECT_EQ(bar_colour(32), wave);
  });
  // A window over the bar hides it, even where it is blank in the bar's
  // colours; closed, the bar shows again.
  then([] {
    const int bx = kv::top_window().x + 2, by = kv::top_window().y + 4;
    const uint8_t a = kv::ui_colours[kv::COLOUR_SLIDER];
    {
      kv::AbsoluteCoords absolute;
      kv::open_window(20, 6, 30, 8, "over", a, a, a, a, 0, nullptr);
    }
    EXPECT_NE(kv::screen_row(6).find("over"), std::string::npos);
    kv::PictureCell cell;
    EXPECT_FALSE(kv::picture_cell(kv::video(), bx + 25, by, &cell)) << kv::screen_row(by);
    kv::close_window();
    EXPECT_TRUE(kv::picture_cell(kv::video(), bx + 25, by, &cell));
  });
  keys({kv::KEY_ESC});
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    EXPECT_FALSE(kv::picture_any());
  });
  // An empty sample keeps the bar's text.
  keys({kv::KEY_DOWN, alt('M')});
  then([] {
    EXPECT_EQ(window_text(30, 3, 11), "S A M P L E");
    EXPECT_FALSE(kv::picture_any());
  });
  keys({kv::KEY_ESC, kv::KEY_ESC});
  run();
}

// With the plain character set, and where the front end shows no
// pictures, the bar keeps its text.
class ModifyWithoutPicturesTest : public kvtest::SamplesTest {
 protected:
  void configure() override { ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{"-NCHARS"})); }
};

TEST_F(ModifyWithoutPicturesTest, TheBarKeepsItsText) {
  then([] {
    make_sample(0, 7000, "piano");
    kv::undo_checkpoint();  // as a load of the sample would have made
  });
  keys({kv::KEY_F6, alt('M')});
  then([] {
    EXPECT_EQ(window_text(30, 3, 11), "S A M P L E");
    EXPECT_FALSE(kv::picture_any());
  });
  // The sample view says why it has no waveform; its keys still work.
  keys({alt('W')});
  then([] {
    EXPECT_NE(kv::screen_row(11).find("no waveform with -NCHARS"), std::string::npos) << kv::screen_row(11);
    EXPECT_FALSE(kv::picture_any());
  });
  keys({alt('H')});
  then([] { EXPECT_EQ(kv::the_module.samples[0].length, 3500); });
  keys({kv::KEY_UNDO, kv::KEY_ESC});
  then([] { EXPECT_EQ(kv::the_module.samples[0].length, 7000); });
  keys({kv::KEY_ESC, kv::KEY_ESC});
  then([] {
    kv::picture_set_available(false);  // a terminal without UTF-8
    kv::ui_screen.opt_normal_charset = false;
  });
  keys({kv::KEY_F6, alt('M')});
  then([] {
    EXPECT_EQ(window_text(30, 3, 11), "S A M P L E");
    EXPECT_FALSE(kv::picture_any());
    kv::picture_set_available(true);
  });
  keys({kv::KEY_ESC, kv::KEY_ESC});
  run();
}

TEST_F(SampleEditorTest, ModifyListsSetVolumeAndTuneAndCountAsChanges) {
  // An empty slot can be modified too: both sliders stand at 0 although there is no length to
  // scale by.
  then([] { make_sample(2, 0, ""); });
  keys({kv::KEY_F6, kv::KEY_DOWN, kv::KEY_DOWN, alt('M')});
  then([] {
    EXPECT_EQ(window_text(13, 1, 1), "0");
    EXPECT_EQ(window_text(13, 5, 1), "0");
    EXPECT_EQ(kv::screen_row(kv::top_window().y).find("Modify Sample #03: ") != std::string::npos, true);
  });
  // start slider, end slider, volume list: down one from 32 and choose.
  keys({kv::KEY_TAB, kv::KEY_TAB, kv::KEY_DOWN, kv::KEY_ENTER, kv::KEY_TAB, kv::KEY_HOME, kv::KEY_ENTER});
  // The volume list starts on the sample's 32, so one step down gives 33, and Home in the tune
  // list picks its lowest value, -8.
  then([] {
    const kv::SampleSlot& x = kv::the_module.samples[2];
    EXPECT_EQ(x.volume, 33);
    EXPECT_EQ(window_text(9, 7, 2), "33");
    EXPECT_EQ(x.finetune, -8);
    EXPECT_EQ(window_text(26, 7, 2), "-8");
  });
  keys({kv::KEY_ESC});  // leaves with the values in effect
  then([] {
    EXPECT_TRUE(titled("Edit Samples"));
    EXPECT_EQ(window_text(44, 5, 3), "21h");
    EXPECT_EQ(kv::the_module.work_saved, 0);
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(SampleEditorTest, EnterAndNoteKeysPlayTheSelectedSample) {
  then([] { make_sample(3, 500, "lead"); });
  keys({kv::KEY_F6, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_DOWN, kv::KEY_ENTER});
  then([] {
    // Playing a sample goes through a cell of the scratch pattern, at the current row masked to 0
    // through 63, so the cell tells what was played.
    const uint8_t row = kv::current_row() & 63;
    const kv::DecodedCell c = kv::decode_cell_value(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[row][0]);
    // Cells number samples from one, so slot 3 appears as 4. Enter plays note 0 of the base
    // octave.
    EXPECT_EQ(c.sample, 4);
    EXPECT_EQ(c.note, 0);
    EXPECT_EQ(c.octave, kv::editor.base_octave);
  });
  type("w");  // a piano key: C# of the base octave on a US keyboard
  then([] {
    const uint8_t row = kv::current_row() & 63;
    const kv::DecodedCell c = kv::decode_cell_value(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[row][0]);
    EXPECT_EQ(c.sample, 4);
    EXPECT_TRUE(c.has_note);
  });
  keys({kv::KEY_ESC});
  run();
}

}  // namespace
