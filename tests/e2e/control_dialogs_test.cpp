// Tracks & Volumes, Tempo and Mixer in the running program: every key that
// changes a value reaches the driver (or the card's mixer) at once.
#include <filesystem>
#include <string>
#include <vector>

#include "editor/patterns_editor.h"
#include "e2e/program_fixture.h"
#include "module/mod_builder.h"
#include "platform/ports.h"
#include "platform/sound/sound.h"
#include "shell/config.h"
#include "shell/setup_dialogs.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"
#include "sound/tracks_dialogs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The index is counted from 'a', so c has to be a lowercase letter; a capital would index in front
// of the table.
kv::KeyCode alt(char c) { return kv::ALT_LETTER_CODES[c - 'a']; }

// One pattern whose first row sounds a note at volume 64 on every track.
std::vector<uint8_t> four_notes_song() {
  // Record lengths count two-byte words, so length 200 goes with 400 bytes of data. The loop spans
  // the whole sample, which keeps the note sounding after its first pass.
  kvtest::ModLayout m;
  m.records.push_back({"tone", 200, 0, 64, 0, 200});
  m.data.push_back(kvtest::noise(400, 7));
  for (int t = 0; t < 4; ++t) kvtest::put_cell(m.patterns[0], 0, t, 1, 428, 0, 0);
  return kvtest::build_mod(m);
}

// The fixture's steps are queued first: keys adds key presses and then adds a check between them,
// and nothing happens until run or main_loop works through the queue. The dialogs change global
// program state, so TearDown has to undo what SetUp connects.
class ControlDialogsTest : public kvtest::ProgramTest {
 protected:
  kvtest::TempDir dir;
  fs::path saved_cwd;
  // Read by SetUp and TearDown, so a derived fixture has to set it in its constructor, which runs
  // before SetUp.
  bool with_card = false;

  void configure() override {
    const fs::path song = dir / "tones.mod";
    kvtest::write_bytes(song, four_notes_song());
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{song.string()}));
  }
  void SetUp() override {
    saved_cwd = fs::current_path();
    fs::current_path(dir.path());
    // The emulated hardware is put on the bus, or taken off it, before the base SetUp. The sound
    // start-up that finds the card follows after that SetUp.
    if (with_card)
      kv::sound_hardware_install();
    else
      kv::sound_hardware_remove();  // whatever an earlier test left on the bus
    kvtest::ProgramTest::SetUp();
    if (with_card) kv::sound_startup();
    // The dialogs get pointers to the editor's own switches and volumes, so a change made in a
    // dialog is at once the editor's value, and the header function lets it redraw the desktop's
    // track titles.
    kv::connect_track_controls(kv::editor.track_enabled, kv::editor.track_volume, &kv::editor.volume_bars,
                               kv::draw_track_header);
    kv::set_program_command(kv::ProgramCommand::TRACKS_VOLUMES, kv::tracks_dialog);
    kv::set_program_command(kv::ProgramCommand::TEMPO, kv::tempo_dialog);
    kv::set_program_command(kv::ProgramCommand::MIXER, kv::mixer_dialog);
  }
  void TearDown() override {
    // The command slots and track controls are global, so they are emptied before the base fixture
    // tears the program down; otherwise the next test would start with this one's dialogs still
    // connected.
    for (auto c : {kv::ProgramCommand::TRACKS_VOLUMES, kv::ProgramCommand::TEMPO, kv::ProgramCommand::MIXER})
      kv::set_program_command(c, nullptr);
    kv::reset_track_controls();
    kvtest::ProgramTest::TearDown();
    // The directory has to be left here, since dir is a member and is removed after TearDown.
    fs::current_path(saved_cwd);
    if (with_card) {
      kv::sound_hardware_remove();
      kv::reset_sound_blaster_detection();
    }
    kv::reset_output_settings();
    kv::reset_config();
    kv::reset_patterns_editor();
  }

  // The scale the driver really uses, read through its pointer. A track that is on gets 16 times
  // its volume, so 15 gives 240 and 10 gives 160; a track that is off gets 0.
  static uint8_t scale(int t) { return *kv::player_state.track_scale[t]; }
  static std::vector<int> scales() { return {scale(0), scale(1), scale(2), scale(3)}; }
  // The frame row of the top window, where its title is.
  static std::string title_row() { return kv::screen_row(kv::ui_screen.origin_y - 1); }
  // Interior cell of the top window.
  static std::string inner_text(int x, int y, int w) {
    // Coordinates are relative to whichever window is on top when the call runs, so a check must
    // run while its own window is still open.
    return text(kv::ui_screen.origin_x + x, kv::ui_screen.origin_y + y, w);
  }
};

class MixerWithCardTest : public ControlDialogsTest {
 protected:
  MixerWithCardTest() { with_card = true; }
  // The card's mixer is read in two steps: the register number goes to the index port, then the
  // data port returns that register. Without the first write the value would come from whichever
  // register was selected last.
  static uint8_t mixer_register(uint8_t reg) {
    kv::port_out(0x224, reg);
    return kv::port_in(0x225);
  }
};

TEST_F(ControlDialogsTest, TrackSwitchesAndVolumesSetTheScaleAtOnce) {
  keys({175});  // Alt-V
  then([] {
    EXPECT_NE(title_row().find("Toggle track & set volumes"), std::string::npos) << title_row();
    EXPECT_EQ(scales(), (std::vector<int>{255, 255, 255, 255})) << "untouched: the driver's start-up scale";
  });
  keys({'2'});  // hot letter of "track 2"
  // Switching track 2 off rewrites that track's scale alone. The others stay at the driver's 255
  // until they are touched themselves.
  then([] {
    EXPECT_EQ(kv::editor.track_enabled[1], 0);
    EXPECT_EQ(scales(), (std::vector<int>{255, 0, 255, 255}));
  });
  // vol2 moved while muted: only the volume changes.
  keys({kv::KEY_TAB, kv::KEY_TAB, kv::KEY_LEFT, kv::KEY_LEFT, kv::KEY_LEFT, kv::KEY_LEFT, kv::KEY_LEFT});
  // Five steps left take the volume from 15 to 10, but the scale has to stay 0 because the track
  // is still off.
  then([] {
    EXPECT_EQ(kv::editor.track_volume[1], 10);
    EXPECT_EQ(scale(1), 0);
  });
  // Back to the check list, on track 2 where it was left; on again.
  keys({kv::KEY_SHIFT_TAB, kv::KEY_SHIFT_TAB, kv::KEY_SPACE});
  then([] {
    EXPECT_EQ(kv::editor.track_enabled[1], 1);
    EXPECT_EQ(scale(1), 160);
  });
  // Switching off and on doesn't bring back the start-up 255: the scale is now worked out from the
  // volume, 15 x 16 = 240.
  keys({'1', '1'});  // off and on at volume 15
  then([] { EXPECT_EQ(scale(0), 240); });
  // vol3: Home and End.
  keys({kv::KEY_TAB, kv::KEY_TAB, kv::KEY_TAB, kv::KEY_HOME});
  then([] { EXPECT_EQ(scales(), (std::vector<int>{240, 160, 0, 255})); });
  keys({kv::KEY_END});
  then([] { EXPECT_EQ(scale(2), 240); });
  keys({'4', kv::KEY_ESC});  // Esc keeps what was changed
  then([] {
    EXPECT_EQ(kv::editor.track_enabled[3], 0);
    EXPECT_EQ(scale(3), 0);
    EXPECT_EQ(text(8 + kv::TRACK_STRIDE * 3, kv::HEADER_ROW, 7), "track 4");
    EXPECT_NE(attr(8 + kv::TRACK_STRIDE * 3, kv::HEADER_ROW), attr(8, kv::HEADER_ROW))
        << "the desktop's toggle shows track 4 off";
  });
  // The notes of row 0 mix with the new scales.
  keys({kv::KEY_F5});
  bool checked = false;
  at_wait = [&](int) {
    // A row takes 16 bytes (four tracks of four bytes), so an offset of 16 or more means row 0 has
    // been played and its notes have reached the mixer.
    if (checked || *kv::player_state.row_offset < 16) return;
    checked = true;
    const kv::PlayerDriver& d = *kv::player_state.driver;
    EXPECT_EQ(d.mixer[0].mix_volume, 60) << "64 x 240 / 256, not the 63 of the start-up scale";
    EXPECT_EQ(d.mixer[1].mix_volume, 40);
    EXPECT_EQ(d.mixer[3].mix_volume, 0);
    fe->key_code(kv::KEY_ALT_X);
  };
  kv::main_loop();
  // Guards against a run that ends without ever reaching row 1, in which case none of the mixer
  // checks would have been made.
  EXPECT_TRUE(checked);
}

TEST_F(ControlDialogsTest, TempoSliderSetsTheTickRate) {
  move_to(79, 24);  // the pointer off the scale
  keys({alt('s'), 'p'});
  then([] {
    // The scale's middle mark is the 20th of its 40 characters, so it stands right below the last
    // filled cell of the bar at the default tempo.
    const std::string scale_line = std::string("\xC0\xC4 slowest") + std::string(9, ' ') + "\xB3" +
                                   std::string(10, ' ') + "fastest \xC4\xD9";
    EXPECT_EQ(inner_text(1, 3, 40), scale_line);
    EXPECT_EQ(inner_text(18, 4, 6), "normal");
    EXPECT_EQ(inner_text(1, 2, 21), std::string(20, '\xFE') + " ") << "the bar at the default 20";
  });
  // The steps build on one another, each key moving on from the tempo before. Ticks per second are
  // 2.5 times the tempo, truncated: 39 gives 97.5, which becomes 97.
  struct Step {
    kv::KeyCode key;
    int tempo;
    int ticks_per_second;
  };
  // 0 plays as 1 (2 per second); 3 gives 7.5 truncated.
  const Step steps[] = {{kv::KEY_HOME, 0, 2},  {kv::KEY_RIGHT, 1, 2}, {kv::KEY_RIGHT, 2, 5},
                        {kv::KEY_RIGHT, 3, 7}, {kv::KEY_END, 40, 100}, {kv::KEY_LEFT, 39, 97}};
  for (const Step& s : steps) {
    keys({s.key});
    // The step is captured by value because the check runs inside run(), when the loop variable is
    // long gone.
    then([s] {
      const kv::PlayerDriver& d = *kv::player_state.driver;
      EXPECT_EQ(kv::sound_state.tempo, s.tempo);
      EXPECT_EQ(d.ticks_per_second, s.ticks_per_second) << "tempo " << s.tempo;
      EXPECT_EQ(d.samples_per_tick, d.mixing_rate / s.ticks_per_second);
    });
  }
  keys({kv::KEY_ENTER});
  run();
  EXPECT_EQ(kv::sound_state.tempo, 39);
}

TEST_F(ControlDialogsTest, TempoFromTheFileAboveTheBarStaysUntilMoved) {
  keys({alt('s'), 'p'});
  then([] { EXPECT_EQ(kv::sound_state.tempo, 20); });
  keys({kv::KEY_ESC});
  // The stored tempo and the driver's are set separately, so both must be given the value for the
  // dialog to open on a consistent state.
  then([] {
    kv::sound_state.tempo = 200;  // what a hand-made configuration may hold
    kv::player_set_tempo(200);
  });
  keys({alt('s'), 'p'});
  then([] {
    EXPECT_EQ(inner_text(1, 2, 41), std::string(40, '\xFE') + " ") << "the bar ends at its last cell";
    EXPECT_EQ(kv::sound_state.tempo, 200) << "opening changes nothing";
  });
  keys({kv::KEY_LEFT});
  then([] {
    // The step counts from the bar's end at 40, not from the stored 200, so one press left gives
    // 39 instead of 199.
    EXPECT_EQ(kv::sound_state.tempo, 39);
    EXPECT_EQ(kv::player_state.driver->ticks_per_second, 97);
  });
  keys({kv::KEY_ESC});
  run();
}

TEST_F(ControlDialogsTest, MixerWithoutSoundBlasterProIsRefused) {
  // The refusal depends on the DSP's major version, 3 being the Sound Blaster Pro. Were it 3 here,
  // the mixer would open instead.
  ASSERT_NE(kv::sound_state.dsp_major, 3);
  keys({alt('s'), 'm'});
  then([] {
    bool found = false;
    for (int row = 0; row < 25; ++row)
      found = found || kv::screen_row(row).find("Sorry. Mixer is available only on Sound Blaster Pro card.") !=
                           std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_NE(title_row().find("Warning"), std::string::npos) << title_row();
  });
  keys({kv::KEY_ENTER});
  run();
}

TEST_F(MixerWithCardTest, SlidersAndFilterWriteTheMixerRegisters) {
  ASSERT_EQ(kv::sound_state.dsp_major, 3);
  keys({alt('s'), 'm'});
  then([] {
    EXPECT_EQ(inner_text(1, 1, 14), "master volume:");
    EXPECT_EQ(inner_text(1, 5, 13), "voice volume:");
  });
  keys({'r', kv::KEY_HOME});  // master right to 0
  // Each register holds left in the high four bits and right in the low four, so left 15 with
  // right 0 reads 0xF0. Two steps left on the other slider then give 0xD0.
  then([] { EXPECT_EQ(mixer_register(kv::SBPRO_MASTER_VOLUME), 0xF0); });
  keys({'l', kv::KEY_LEFT, kv::KEY_LEFT});
  then([] {
    EXPECT_EQ(kv::output_settings.master_left, 13);
    EXPECT_EQ(mixer_register(kv::SBPRO_MASTER_VOLUME), 0xD0);
  });
  keys({'i', kv::KEY_LEFT, 'e', kv::KEY_HOME});
  then([] {
    EXPECT_EQ(kv::output_settings.voice_right, 14);
    EXPECT_EQ(kv::output_settings.voice_left, 0);
    EXPECT_EQ(mixer_register(kv::SBPRO_VOICE_VOLUME), 0x0E);
  });
  uint8_t filter_before = 0;
  // Read in a queued step, because the setting must be taken while the program runs. The local is
  // captured by reference and stays alive until run() returns.
  then([&] { filter_before = kv::output_settings.filter; });
  for (int round = 0; round < 2; ++round) {
    keys({'f'});
    then([&, round] {
      // Starts at a value that is neither on nor off, so a read that stores nothing fails the
      // comparison. The first round expects the setting flipped, the second expects it back.
      uint8_t on = 0xFF;
      kv::sbpro_read_filter(&on);
      const uint8_t expected = round == 0 ? !filter_before : filter_before;
      EXPECT_EQ(kv::output_settings.filter, expected);
      EXPECT_EQ(on, expected) << "the card follows the check box";
    });
  }
  keys({kv::KEY_ESC});
  run();
}

}  // namespace
