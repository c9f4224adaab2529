// The program side: the playing modes and their event handlers, on the
// module in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "module/module.h"
#include "shell/player_glue.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "player/player_ops.h"
#include "player_fixture.h"

namespace {

using kv::NOT_PLAYING;
using kv::player_state;
using kvtest::cell;
using kvtest::fx;

// Module store and player run together here, but time moves by hand: the tests run the driver's
// interrupts themselves, mostly through rows(), so no result depends on a clock.
class PlayerOps : public ::testing::Test {
 protected:
  // If a start-up assertion here fails, d stays null; gtest then skips the test body but still
  // runs TearDown.
  void SetUp() override {
    kv::reset_vectors();
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
    ASSERT_EQ(kv::player_install(), kv::MemoryResult::OK);
    kv::attach_module_to_player();
    kv::player_set_mixing_rate(16000);
    kv::player_set_tempo(20);
    kv::player_set_all_samples();
    kv::set_event_handler(&kv::on_event_stop);
    kv::player_silence();
    kv::player_start(1);
    d = player_state.driver;
    // Sample 1: a long non-looping sample.
    add_sample(0, 20000, 40, 0, 0);
  }
  // Takes SetUp apart from its end: the player goes before the module, because the driver plays
  // from the module's memory.
  void TearDown() override {
    kv::player_stop();
    kv::player_uninstall();
    kv::module_shutdown();
    kv::reset_vectors();
  }

  // s is the slot index from 0, while a cell names samples from 1, so slot 0 is sample 1. Lengths
  // and loop points are in words. The hand-over to the driver comes last; a slot field changed
  // after this call needs another player_set_sample.
  void add_sample(uint8_t s, uint16_t words, uint8_t volume, uint16_t loop_start, uint16_t loop_length) {
    ASSERT_EQ(kv::allocate_sample_data(s, words), kv::MemoryResult::OK);
    kv::SampleSlot& slot = kv::the_module.samples[s];
    slot.length = words;
    slot.volume = volume;
    slot.loop_start = loop_start;
    slot.loop_length = loop_length;
    std::memset(slot.block1, 60, kv::first_block_bytes(s));
    // Bytes from 65,536 on lie in a second block, which is null for shorter samples: 40,000 words
    // are 80,000 bytes, 14,464 of them in block2.
    if (slot.block2) std::memset(slot.block2, 60, kv::second_block_bytes(s));
    kv::player_set_sample(s);
  }
  // The song: the sequence and as many patterns as it names.
  void song(std::initializer_list<uint8_t> sequence, uint8_t patterns) {
    for (uint8_t p = 0; p < patterns; ++p) ASSERT_EQ(kv::allocate_pattern(p), kv::MemoryResult::OK);
    kv::the_module.pattern_count = patterns;
    kv::the_module.song_length = static_cast<uint8_t>(sequence.size());
    uint8_t i = 0;
    for (uint8_t p : sequence) kv::the_module.sequence[i++] = p;
  }
  // Writes to the module's pattern, not to the buffer the driver reads, so an edit to the playing
  // pattern is heard only once that pattern is loaded again.
  void put(uint8_t p, int row, int track, const kvtest::CellBytes& c) {
    std::memcpy(kv::pattern_data(p)->cells[row][track].bytes, c.data(), 4);
  }
  // The bound reads d->speed again on every pass, so a speed change during the run alters the
  // number of ticks still to go. At speed 6, 64 rows are 384 ticks.
  void rows(int n) {
    for (int i = 0; i < n * d->speed; ++i) kv::driver_run_interrupts(*d, kv::driver_interrupts_to_tick(*d));
  }
  const uint8_t* play_buffer() { return reinterpret_cast<const uint8_t*>(kv::pattern_data(kv::SCRATCH_PATTERN)); }
  // 1024 bytes are 64 rows of 4 tracks with 4 bytes a cell.
  bool buffer_holds(uint8_t p) { return std::memcmp(play_buffer(), kv::pattern_data(p), 1024) == 0; }
  bool buffer_empty() {
    static const uint8_t zeros[1024] = {};
    return std::memcmp(play_buffer(), zeros, 1024) == 0;
  }
  // A zero segment means the track has no sample at all; one that plays at volume 0 does not count
  // as silent here.
  bool all_silent() {
    for (const kv::TrackMixer& m : d->mixer) {
      if (m.segment1 != 0) return false;
    }
    return true;
  }
  kv::InterruptFn handler() { return kv::get_vector(kv::EVENT_INT).fn; }

  kv::PlayerDriver* d = nullptr;
};

TEST_F(PlayerOps, PlayModuleWalksTheSequenceAndEndsTheSong) {
  song({0, 1, 0}, 2);
  put(0, 0, 0, cell(428, 1));
  // The volume command makes pattern 1 differ from pattern 0; with equal patterns buffer_holds
  // could not tell which one is loaded.
  put(1, 0, 0, cell(428, 1, 0xC, 0x20));
  d->speed = 3;
  kv::play_module();
  EXPECT_EQ(d->speed, 6);
  EXPECT_EQ(handler(), &kv::on_event_next_position);
  EXPECT_EQ(player_state.playing_position, 0);
  EXPECT_EQ(player_state.playing_pattern, 0);
  EXPECT_TRUE(buffer_holds(0));
  rows(64);
  EXPECT_EQ(player_state.playing_position, 1);
  EXPECT_EQ(player_state.playing_pattern, 1);
  EXPECT_TRUE(buffer_holds(1));
  // The change came with the tick that read row 63, number 379 of the 384, so the new pattern
  // waits at row 0 with none of it read yet.
  EXPECT_EQ(kv::current_row(), 0);
  rows(64);
  EXPECT_EQ(player_state.playing_position, 2);
  EXPECT_EQ(player_state.playing_pattern, 0);
  rows(64);
  // song_position has moved one past the last index, 2, and equals the song length, while
  // playing_position shows that nothing plays.
  EXPECT_EQ(player_state.song_position, 3);
  EXPECT_EQ(player_state.playing_position, NOT_PLAYING);
  EXPECT_EQ(player_state.playing_pattern, NOT_PLAYING);
  EXPECT_EQ(handler(), &kv::on_event_stop);
  EXPECT_TRUE(buffer_empty());
  EXPECT_TRUE(all_silent());
}

TEST_F(PlayerOps, AOnePositionSongEndsAfterItsPattern) {
  song({0}, 1);
  put(0, 0, 0, cell(428, 1));
  kv::play_module();
  // 63 rows at speed 6 are 378 ticks, and row 63 is read at tick 379, so the end of the song is
  // one tick away.
  rows(63);
  EXPECT_EQ(player_state.playing_position, 0);
  EXPECT_FALSE(all_silent());
  rows(1);
  EXPECT_EQ(player_state.song_position, 1);
  EXPECT_EQ(player_state.playing_position, NOT_PLAYING);
  EXPECT_TRUE(all_silent());
}

TEST_F(PlayerOps, JumpsAndBreaks) {
  struct Case {
    const char* name;
    int row;
    kvtest::CellBytes command;
    uint16_t position_after;  // after the command's row
  };
  // Positions count from 0, so in this song of length 2 the targets 5 and 2 both lie beyond the
  // last position, 1. The break's parameter 0x20 does not choose a row: play goes on from row 0.
  const Case cases[] = {
      {"JumpBeyondTheEndEndsTheSong", 10, fx(0xB, 0x05), NOT_PLAYING},
      {"JumpToTheSongLengthEndsTheSong", 10, fx(0xB, 0x02), NOT_PLAYING},
      {"JumpBack", 10, fx(0xB, 0x00), 0},
      {"BreakGoesOnFromRowZeroOfTheNext", 5, fx(0xD, 0x20), 1},
  };
  for (const Case& c : cases) {
    kv::stop_playing();
    song({0, 1}, 2);
    // Leaves the case's own command as the one filled cell of pattern 0, whatever the case before
    // put there.
    kv::clear_pattern(0);
    put(0, static_cast<uint8_t>(c.row), 2, c.command);
    kv::play_module();
    // A command in row 10 is read at tick 61 of these 66, which leaves five ticks: too few for row
    // 0 of the new position to be read and move current_row on.
    rows(c.row + 1);
    EXPECT_EQ(player_state.playing_position, c.position_after) << c.name;
    EXPECT_EQ(kv::current_row(), 0) << c.name;
  }
}

TEST_F(PlayerOps, AJumpToItselfRepeatsWithoutEnd) {
  song({0, 1}, 2);
  put(1, 3, 0, fx(0xB, 0x01));
  kv::play_module();
  rows(64);
  ASSERT_EQ(player_state.playing_position, 1);
  for (int i = 0; i < 20; ++i) {
    // Rows 0 to 3 are one pass of 24 ticks that closes with the jump. A target equal to the
    // current position has to count as a fresh start, not as the end of the song.
    rows(4);
    EXPECT_EQ(player_state.playing_position, 1);
    EXPECT_EQ(kv::current_row(), 0);
  }
}

TEST_F(PlayerOps, PlayPatternOnceFromRow63PlaysOneRow) {
  song({0}, 3);
  put(2, 63, 1, cell(428, 1));
  // Pattern 2 is not in the sequence, and playing a single pattern does not need it to be; hence
  // no playing position.
  kv::play_pattern_once(2, 63);
  EXPECT_EQ(player_state.playing_pattern, 2);
  EXPECT_EQ(player_state.playing_position, NOT_PLAYING);
  // One interrupt is enough: the start row is read at the first one, and as it is row 63 the
  // pattern end comes with it.
  kv::driver_run_interrupts(*d, 1);
  EXPECT_EQ(player_state.playing_pattern, NOT_PLAYING) << "back to idle after the one row";
  EXPECT_TRUE(buffer_empty());
  EXPECT_NE(d->mixer[1].segment1, 0) << "the note sounds out";
}

TEST_F(PlayerOps, LoopPatternReloadsThePatternEveryTime) {
  song({0}, 2);
  put(1, 0, 0, cell(428, 1));
  kv::loop_pattern(1);
  EXPECT_EQ(handler(), &kv::on_event_loop);
  rows(10);
  put(1, 5, 3, fx(0xC, 0x11));  // an edit while the loop plays
  // The driver still plays the copy loaded when the loop began.
  EXPECT_FALSE(buffer_holds(1));
  rows(54);
  EXPECT_TRUE(buffer_holds(1));
  EXPECT_EQ(player_state.playing_pattern, 1);
  // Six rows reach row 5 of the second pass, where the edited cell sets the volume of track 3.
  rows(6);
  EXPECT_EQ(d->volume[3].channel_volume, 0x11);
}

TEST_F(PlayerOps, StopPlayingSilencesAndEmpties) {
  song({0}, 1);
  put(0, 0, 0, cell(428, 1));
  kv::loop_pattern(0);
  rows(2);
  EXPECT_FALSE(all_silent());
  kv::stop_playing();
  EXPECT_TRUE(all_silent());
  EXPECT_TRUE(buffer_empty());
  EXPECT_EQ(handler(), &kv::on_event_stop);
  EXPECT_EQ(player_state.playing_pattern, NOT_PLAYING);

  // While idle: nothing to hear before or after.
  kv::PlayerOutput out{kv::DEVICE_DA_MONO, 0, 0, 0x378, 0x278, 0, 0, 0, 0};
  kv::apply_output_settings(out);
  std::vector<uint8_t> before(500), after(500);
  kv::driver_render(*d, before.data(), 500);
  kv::stop_playing();
  kv::driver_render(*d, after.data(), 500);
  // 128 is the middle of unsigned 8-bit output and so stands for silence. A stop while idle must
  // not move the level, or it would be heard as a click.
  EXPECT_EQ(before, std::vector<uint8_t>(500, 128));
  EXPECT_EQ(after, before);
}

TEST_F(PlayerOps, OutputSettingsReachTheDriver) {
  struct Case {
    kv::PlayerOutput in;
    uint16_t cx, dx;
    uint8_t idle_armed, filter_after;
  };
  // The Sound Blaster cases pack two settings into dx: 3 in the high byte and 7 in the low byte
  // give 0x0307. The filter goes in as 1 and comes back as 0 in the SB Pro case alone.
  const Case cases[] = {
      {{kv::DEVICE_PC_SPEAKER, 0, 0, 0x378, 0x278, 0x220, 5, 1, 1}, 0, 0, 1, 1},
      {{kv::DEVICE_DA_MONO, 1, 0, 0x3BC, 0x278, 0x220, 5, 1, 1}, 0x3BC, 0, 0, 1},
      {{kv::DEVICE_STEREO_DA_2PORTS, 2, 2, 0x378, 0x278, 0x220, 5, 1, 1}, 0x378, 0x278, 0, 1},
      {{kv::DEVICE_SOUND_BLASTER, 0, 0, 0x378, 0x278, 0x240, 7, 3, 1}, 0x240, 0x0307, 0, 1},
      {{kv::DEVICE_SB_PRO, 0, 1, 0x378, 0x278, 0x240, 5, 1, 1}, 0x240, 0x0105, 0, 0},
  };
  // Taken by value because apply_output_settings may change the settings it is given, as
  // filter_after checks, and the table is const.
  for (Case c : cases) {
    kv::apply_output_settings(c.in);
    EXPECT_EQ(d->selected_device, c.in.device);
    EXPECT_EQ(d->selected_quality, c.in.quality);
    EXPECT_EQ(d->selected_surround, c.in.surround);
    EXPECT_EQ(d->current_output, d->selected_output) << "device " << int{c.in.device};
    EXPECT_EQ(d->param_cx, c.cx);
    EXPECT_EQ(d->param_dx, c.dx);
    EXPECT_EQ(d->idle_armed, c.idle_armed);
    EXPECT_EQ(c.in.filter, c.filter_after);
  }
}

TEST_F(PlayerOps, StartAndStopTheDriver) {
  EXPECT_EQ(kv::get_vector(kv::TIMER_VECTOR).context, d);
  for (uint8_t* b : player_state.bar_level) ASSERT_NE(b, nullptr);
  // These are pointers into the driver, not copies: the write of 7 through track_scale[1] below
  // shows up in the driver's own field.
  EXPECT_EQ(player_state.bar_level[3], &d->bar_level[3]);
  EXPECT_EQ(player_state.track_scale[2], &d->volume[2].track_scale);
  EXPECT_EQ(d->bar_decay, 1);
  // row_offset counts bytes at 16 a row, so 672 is row 42.
  d->row_offset = 16 * 42;
  EXPECT_EQ(kv::current_row(), 42);
  *player_state.track_scale[1] = 7;
  EXPECT_EQ(d->volume[1].track_scale, 7);

  kv::suspend_player();
  EXPECT_NE(kv::get_vector(kv::TIMER_VECTOR).context, d);
  kv::resume_player();
  EXPECT_EQ(kv::get_vector(kv::TIMER_VECTOR).context, d);
  // TearDown stops the player again, so player_stop has to bear a second call.
  kv::player_stop();
  EXPECT_EQ(kv::get_vector(kv::TIMER_VECTOR).fn, nullptr);
  EXPECT_EQ(d->timer_taken, 0);
}

TEST_F(PlayerOps, TempoAndSampleHandOver) {
  // The tick rate is 2.5 times the tempo with the fraction dropped: 1 gives 2 and 3 gives 7.
  for (auto [tempo, ticks] : {std::pair{20, 50}, std::pair{1, 2}, std::pair{3, 7}, std::pair{40, 100}}) {
    kv::player_set_tempo(static_cast<uint8_t>(tempo));
    EXPECT_EQ(d->ticks_per_second, ticks) << "tempo " << tempo;
  }
  add_sample(4, 40000, 33, 1000, 2000);
  kv::the_module.samples[4].finetune = -3;
  kv::player_set_sample(4);
  const kv::SampleEntry& e = d->sample_table[4];
  EXPECT_EQ(e.segment1, kv::sample_segment1(4));
  EXPECT_EQ(e.segment2, kv::sample_segment2(4));
  EXPECT_NE(e.segment2, 0);
  EXPECT_EQ(e.end, 40000);
  EXPECT_EQ(e.loop_start, 1000);
  EXPECT_EQ(e.loop_end, 3000);
  EXPECT_EQ(e.volume, 33);
  EXPECT_EQ(e.fine_tune, -3);
  kv::release_sample(4);
  kv::player_set_sample(4);
  EXPECT_EQ(d->sample_table[4].segment1, 0);
  EXPECT_EQ(d->sample_table[4].end, 0);
}

// A MOD's empty slot still carries a volume and a fine tune: a sample number
// alone resets the volume to it, and a note naming it is tuned by it.
TEST_F(PlayerOps, AnEmptySlotKeepsItsVolumeAndFineTune) {
  ASSERT_EQ(kv::allocate_sample_data(1, 0), kv::MemoryResult::OK);  // as the MOD reader does
  kv::SampleSlot& empty = kv::the_module.samples[1];
  empty.volume = 20;
  empty.finetune = 3;
  kv::player_set_all_samples();
  const kv::SampleEntry& e = d->sample_table[1];
  EXPECT_EQ(e.segment1, 0);
  EXPECT_EQ(e.end, 0);
  EXPECT_EQ(e.volume, 20);
  EXPECT_EQ(e.fine_tune, 3);

  // Row 0 starts sample 1 at volume 40. Row 1 names sample 2 without a note: the volume drops to
  // 20 and the sound goes on. Row 2 adds a note: its period is 428 + 3 = 431, and with no data to
  // play the track falls silent.
  song({0}, 1);
  put(0, 0, 0, cell(428, 1));
  put(0, 1, 0, cell(0, 2));
  put(0, 2, 0, cell(428, 2));
  kv::play_module();
  rows(1);
  EXPECT_EQ(d->volume[0].channel_volume, 40);
  rows(1);
  EXPECT_EQ(d->volume[0].channel_volume, 20) << "the volume of the empty slot";
  EXPECT_EQ(d->mixer[0].segment1, kv::sample_segment1(0)) << "sample 1 goes on";
  rows(1);
  EXPECT_EQ(d->track[0].period, 431) << "the fine tune of the empty slot";
  EXPECT_TRUE(all_silent()) << "nothing to start";
}

TEST_F(PlayerOps, DeletingWhatPlaysIsSafe) {
  song({0, 1}, 2);
  put(0, 0, 0, cell(428, 1));
  put(0, 0, 1, cell(214, 1));
  kv::play_module();
  rows(3);
  EXPECT_FALSE(all_silent());
  // No tick runs before the check, so the release itself has to take the sample off both tracks;
  // otherwise the mixer would go on reading released memory.
  kv::release_sample(0);  // the sample editor's delete
  EXPECT_TRUE(all_silent());
  ASSERT_EQ(kv::new_module(), kv::MemoryResult::OK);  // and New while the song plays
  // 70 rows on from row 3 pass the end of the 64-row pattern, so the change of position falls due
  // with the new module in place.
  rows(70);
  EXPECT_EQ(player_state.playing_position, NOT_PLAYING) << "pattern 1 is gone: the song ends";
}

}  // namespace
