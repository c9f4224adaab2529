/*
 * Checks how the driver turns the cells of a play buffer into row timing, events, volumes, periods
 * and mixer steps. A test fills the buffer and the sample table, picks a row with set_row and runs
 * interrupts or ticks; then it reads the driver's fields or the rendered bytes. The chosen row is
 * read at the very next interrupt, so cells and samples have to be in place before that. Events
 * are just recorded and nothing answers them, so after row 63, a jump or a break the same buffer
 * plays again from row 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "player_fixture.h"

namespace {

using kvtest::cell;
using kvtest::fx;

class Sequencer : public kvtest::DriverTest {};

TEST_F(Sequencer, ARowLastsSpeedTicksAndRow63EndsTheBuffer) {
  // Makes the first tick a row tick; without it a new driver begins with an effect tick and the
  // count would be off.
  set_row(0);
  for (int row = 0; row < 63; ++row) {
    tick();
    // The offset moves on as soon as a row is read, so during a row it already names the next one:
    // 16 while row 0 plays.
    EXPECT_EQ(d->row_offset, 16 * (row + 1));
    ticks(5);
    EXPECT_EQ(d->row_offset, 16 * (row + 1)) << "row " << row << " lasts six ticks";
  }
  EXPECT_TRUE(events.empty());
  tick();  // row 63
  // The end is reported at the tick that reads row 63, not after that row's six ticks.
  EXPECT_EQ(events, std::vector<uint16_t>{kv::EVENT_PATTERN_END});
  EXPECT_EQ(d->row_offset, 0);
}

TEST_F(Sequencer, SpeedCommandUsesFiveBits) {
  struct Case {
    uint8_t parameter, speed, ticks_per_row;
  };
  // Just the low five bits count: 0x21 gives 1 and 0x3F gives 31. Speed 0 is stored as 0, yet a
  // row then still lasts one tick.
  for (const Case& c : {Case{0x00, 0, 1}, Case{0x01, 1, 1}, Case{0x21, 1, 1}, Case{0x3F, 31, 31}, Case{0x03, 3, 3}}) {
    put(0, 0, fx(0xF, c.parameter));
    set_row(0);
    tick();
    EXPECT_EQ(d->speed, c.speed) << "F" << std::hex << int{c.parameter};
    int n = 0;
    // The offset stays at 16 until row 1 is read, so n is the length of row 0 in ticks. The limit
    // of 100 ends the loop should the row never change.
    while (d->row_offset == 16 && n < 100) {
      tick();
      ++n;
    }
    EXPECT_EQ(n, c.ticks_per_row) << "F" << std::hex << int{c.parameter};
  }
}

TEST_F(Sequencer, RowEventsTheLaterTrackWins) {
  struct Case {
    std::string name;
    int row;
    kvtest::CellBytes cells[4];
    std::vector<uint16_t> events;
  };
  // A row sends one event, and a jump's is 0xFF00 plus its parameter: B05 gives 0xFF05. In row 63
  // the command's event takes the place of the pattern end.
  const Case cases[] = {
      {"JumpThenBreak", 5, {fx(0xB, 0x05), {}, fx(0xD, 0x00), {}}, {kv::EVENT_BREAK}},
      {"BreakThenJump", 5, {fx(0xD, 0x20), fx(0xB, 0x05), {}, {}}, {0xFF05}},
      {"BreakInRow63OnlyBreaks", 63, {fx(0xD, 0x00), {}, {}, {}}, {kv::EVENT_BREAK}},
      {"JumpInRow63OnlyJumps", 63, {{}, {}, {}, fx(0xB, 0x7F)}, {0xFF7F}},
  };
  for (const Case& c : cases) {
    std::memset(buffer.data(), 0, 1024);
    for (int t = 0; t < 4; ++t) put(c.row, t, c.cells[t]);
    events.clear();
    set_row(static_cast<uint8_t>(c.row));
    tick();
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(d->row_offset, 0) << c.name << ": the program's buffer plays from row 0";
  }
}

// What the command-line tools use to let a song's last row play out: set at
// that row's event, the row runs its speed ticks (here 3, set on that row)
// and the next row tick silences every track and reads no row.
TEST_F(Sequencer, SilenceAtNextRowLetsTheRowRunItsTicksFirst) {
  set_sample(1, make_sample(20000, 100, 64));
  put(0, 0, cell(111, 1));
  put(0, 1, fx(0xF, 3));
  put(1, 0, cell(0, 0, 0xC, 0x20));  // must never be read
  select_output(kv::DEVICE_DA_MONO);
  set_row(0);
  tick();
  d->silence_at_next_row = 1;
  // The sample of an interrupt is mixed before its tick takes effect. The row tick's own sample
  // thus still belongs to the old row, and one more has to be rendered to hear the silence.
  const uint32_t row = 3 * uint32_t{d->samples_per_tick};
  const std::vector<uint8_t> out = render(row + 1);
  for (uint32_t i = 0; i < row; ++i) ASSERT_EQ(out[i], 152) << "sample " << i << " of the row";
  EXPECT_EQ(out[row], 128) << "silent after the row's last tick";
  EXPECT_EQ(d->silence_at_next_row, 0);
  EXPECT_EQ(d->volume[0].channel_volume, 64) << "row 1 was not read";
  EXPECT_EQ(d->row_offset, 16);
  for (const kv::TrackMixer& m : d->mixer) EXPECT_EQ(m.segment1, 0);
}

TEST_F(Sequencer, SetRowPlaysThatRowAtTheNextInterrupt) {
  set_sample(1, make_sample(20000, 100, 32));
  put(10, 1, cell(0, 0, 0xC, 0x30));
  set_row(0);
  ticks(3);
  // Stops between two ticks, to show that set_row does not wait for the current tick to run out.
  kv::driver_run_interrupts(*d, 7);  // half-way through a tick
  set_row(10);
  kv::driver_run_interrupts(*d, 1);
  EXPECT_EQ(d->volume[1].channel_volume, 0x30);
  EXPECT_EQ(d->row_offset, 11 * 16);
  EXPECT_EQ(d->tick_counter, 0);
}

TEST_F(Sequencer, ARowOutsideTheBufferPlaysRowZero) {
  put(0, 0, cell(0, 0, 0xC, 0x11));
  set_row(64);  // 1024: no such row
  kv::driver_run_interrupts(*d, 1);
  EXPECT_EQ(d->volume[0].channel_volume, 0x11);
  EXPECT_EQ(d->row_offset, 16);
}

TEST_F(Sequencer, BeforeTheFirstNoteEveryTickRaisesThePeriodToOne) {
  for (const kv::TrackState& t : d->track) EXPECT_EQ(t.period, 0);
  tick();  // an effect tick (no PD_SET_ROW): the installed portamento of speed 0
  for (const kv::TrackState& t : d->track) EXPECT_EQ(t.period, 1);
}

TEST_F(Sequencer, StepIsStepConstantOverPeriodLimitedTo16Bits) {
  struct Case {
    uint16_t rate, period;
    int8_t fine_tune;
    uint16_t step;
  };
  // The divisor is 1,193,182 / rate with the fraction dropped, and the step constant is 384 times
  // that: 16,000 Hz gives 74 and 28,416, and period 111 then steps by 256. A quotient above 16
  // bits is held at 0xFFFF; the rates 6977 and 6978 lie on either side of that limit.
  const Case cases[] = {
      {16000, 111, 0, 0x0100},  // divisor 74: step constant 28416
      {16000, 8, -8, 28416},    // period plus fine tune 0 divides as 1
      {16000, 428, 7, 28416 / 435},
      {5000, 1, 0, 0xFFFF},  // divisor 238: 91392 does not fit
      {6977, 1, 0, 0xFFFF},  // divisor 171: 65664
      {6978, 1, 0, 65280},   // divisor 170
  };
  for (const Case& c : cases) {
    set_mixing_rate(c.rate);
    set_sample(1, make_sample(100, 0, 64, c.fine_tune));
    put(0, 0, cell(c.period, 1));
    set_row(0);
    tick();
    EXPECT_EQ(d->mixer[0].step, c.step) << "rate " << c.rate << " period " << c.period;
  }
}

TEST_F(Sequencer, AVolumeSetAtTheRowTickIsHeardFromTheNextSample) {
  set_sample(1, make_sample(20000, 100, 64));
  put(0, 0, cell(111, 1));
  put(1, 0, fx(0xC, 0x20));
  select_output(kv::DEVICE_DA_MONO);
  set_row(0);
  tick();
  ticks(5);
  // The last of these interrupts reads row 1 after mixing its own sample, so out[to_row - 1] still
  // has the old volume. The levels are 128 + 6,300 / 256 = 152 and 128 + 3,100 / 256 = 140,
  // fractions dropped.
  const uint32_t to_row = kv::driver_interrupts_to_tick(*d);
  const std::vector<uint8_t> out = render(to_row + 1);
  EXPECT_EQ(out[to_row - 1], 152) << "the row tick's own sample: 100 × 63";
  EXPECT_EQ(out[to_row], 140) << "then 100 × 31";
  EXPECT_EQ(d->mixer[0].mix_volume, 31);
}

TEST_F(Sequencer, MixVolumeFollowsTrackScaleFromTheNextTick) {
  set_sample(1, make_sample(20000, 100, 64));
  put(0, 0, cell(428, 1));
  set_row(0);
  tick();
  EXPECT_EQ(d->mixer[0].mix_volume, 63);
  d->volume[0].track_scale = 128;
  kv::driver_run_interrupts(*d, 5);
  // The mix volume is worked out at a tick, so a new scale has no effect in between.
  EXPECT_EQ(d->mixer[0].mix_volume, 63);
  tick();
  EXPECT_EQ(d->mixer[0].mix_volume, 32);
  d->volume[0].track_scale = 0;
  tick();
  EXPECT_EQ(d->mixer[0].mix_volume, 0);
}

TEST_F(Sequencer, BarLevelsFallByTwoPerTickWhileDecayIsOn) {
  set_sample(1, make_sample(20000, 100, 5));
  put(0, 0, cell(428, 1));
  set_row(0);
  tick();
  EXPECT_EQ(d->bar_level[0], 5);
  ticks(2);
  EXPECT_EQ(d->bar_level[0], 5) << "decay is off after installation";
  kv::Registers r;
  r.set_al(1);
  kv::driver_call(*d, kv::PD_SET_BAR_DECAY, r);
  std::vector<int> levels;
  for (int i = 0; i < 4; ++i) {
    tick();
    levels.push_back(d->bar_level[0]);
  }
  // The level stops at 0: the step from 1 must not wrap round below it.
  EXPECT_EQ(levels, (std::vector<int>{3, 1, 0, 0}));
  EXPECT_EQ(d->volume[0].channel_volume, 5) << "the volume itself stays";
}

TEST_F(Sequencer, UnknownAndUnsetSamplesGiveSilence) {
  set_sample(1, make_sample(20000, 100, 40));
  put(0, 0, cell(428, 1));
  put(1, 0, cell(428, 0x28));  // sample 40: ignored, the note restarts sample 1
  put(2, 1, cell(428, 9));     // sample 9: never set
  set_row(0);
  // The seventh tick is the first of row 1; the six after it end on the first of row 2.
  ticks(7);
  EXPECT_EQ(d->mixer[0].segment1, d->sample_table[0].segment1);
  EXPECT_EQ(d->volume[0].channel_volume, 40);
  ticks(6);
  EXPECT_EQ(d->mixer[1].segment1, 0);
  select_output(kv::DEVICE_DA_MONO);
  // Mutes track 0 so that the output shows track 1 alone. hold_ticks keeps a tick from working out
  // the mix volume again.
  d->mixer[0].mix_volume = 0;
  hold_ticks();
  EXPECT_EQ(render(4), std::vector<uint8_t>(4, 128));
}

TEST_F(Sequencer, SampleTableEntriesReachATrackAtItsNextNote) {
  set_sample(1, make_sample(20000, 100, 40));
  put(0, 0, cell(428, 1));
  put(1, 0, cell(428, 1));
  set_row(0);
  tick();
  // The fixture keeps the first sample's memory, as the track goes on playing from it until the
  // note in row 1.
  set_sample(1, make_sample(20000, 100, 20));
  ticks(5);
  EXPECT_EQ(d->volume[0].channel_volume, 40);
  tick();
  EXPECT_EQ(d->volume[0].channel_volume, 20);
}

}  // namespace
