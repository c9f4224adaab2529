// Every effect command, as a per-tick trace of track 1 from the row tick of
// row 0 on (speed 6 unless a case sets it).
#include <gtest/gtest.h>

#include <string>

#include "player_fixture.h"

namespace {

using kvtest::cell;
using kvtest::CellBytes;
using kvtest::fx;

struct Trace {
  std::vector<int> period;  // TrackState::period after each tick
  std::vector<int> pitch;   // the period the step sounds
  std::vector<int> volume;
  std::vector<int> phase;   // vibrato phase
  std::vector<int> position;
};

struct EffectCase {
  std::string name;
  std::vector<CellBytes> rows;
  Trace expect;  // empty columns are not checked
};

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.name; }

class Effects : public kvtest::DriverTest, public ::testing::WithParamInterface<EffectCase> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    set_sample(1, make_sample(20000, 100, 32));
    set_sample(2, make_sample(20000, 100, 60));
    set_sample(3, make_sample(20000, 100, 10));
    set_sample(4, make_sample(20000, 100, 62));
    set_sample(5, make_sample(20000, 100, 32, 5));
    set_sample(6, make_sample(20000, 100, 64));
    set_sample(7, make_sample(1000, 100, 32));
  }

  Trace run(const std::vector<CellBytes>& rows, size_t ticks_wanted) {
    for (size_t r = 0; r < rows.size(); ++r) put(static_cast<int>(r), 0, rows[r]);
    set_row(0);
    Trace t;
    for (size_t i = 0; i < ticks_wanted; ++i) {
      tick();
      t.period.push_back(d->track[0].period);
      t.pitch.push_back(d->mixer[0].step);
      t.volume.push_back(d->volume[0].channel_volume);
      t.phase.push_back(d->track[0].vib_pos);
      t.position.push_back(d->mixer[0].position);
    }
    return t;
  }
};

TEST_P(Effects, Trace) {
  const EffectCase& c = GetParam();
  const Trace& e = c.expect;
  const size_t n = std::max({e.period.size(), e.pitch.size(), e.volume.size(), e.phase.size(), e.position.size()});
  const Trace got = run(c.rows, n);
  if (!e.period.empty()) {
    EXPECT_EQ(got.period, e.period) << "period";
  }
  if (!e.pitch.empty()) {
    std::vector<int> steps;
    for (int p : e.pitch) steps.push_back(kv::driver_step_for(*d, static_cast<uint32_t>(p)));
    EXPECT_EQ(got.pitch, steps) << "step (as periods: expected " << ::testing::PrintToString(e.pitch) << ")";
  }
  if (!e.volume.empty()) {
    EXPECT_EQ(got.volume, e.volume) << "volume";
  }
  if (!e.phase.empty()) {
    EXPECT_EQ(got.phase, e.phase) << "vibrato phase";
  }
  if (!e.position.empty()) {
    EXPECT_EQ(got.position, e.position) << "sample position";
  }
}

std::vector<int> repeat(int v, int n) { return std::vector<int>(static_cast<size_t>(n), v); }
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const EffectCase CASES[] = {
    // 0: arpeggio
    {"ArpeggioCyclesBaseThenYThenX", {cell(428, 1, 0x0, 0x47)}, {.pitch = {428, 279, 347, 428, 279, 347}}},
    {"ArpeggioZeroKeepsTheBase", {cell(428, 1, 0x0, 0x00)}, {.pitch = repeat(428, 6)}},
    {"ArpeggioBelowPeriodOneSoundsPeriodOne", {cell(20, 1, 0x0, 0x0F)}, {.pitch = {20, 1, 20, 20, 1, 20}}},
    // 1, 2: portamento up and down, limited to 1..2047
    {"PortamentoUp", {cell(428, 1, 0x1, 0x02)}, {.period = {428, 426, 424, 422, 420, 418}}},
    {"PortamentoUpStopsAtOne", {cell(300, 1, 0x1, 0xFF)}, {.period = {300, 45, 1, 1, 1, 1}}},
    {"PortamentoDownStopsAt2047", {cell(1900, 1, 0x2, 0xFF)}, {.period = {1900, 2047, 2047}}},
    // 3: tone portamento keeps the old pitch and slides to the new note
    {"TonePortamento305Then300",
     {cell(428, 1), cell(400, 1, 0x3, 0x05), fx(0x3, 0x00)},
     {.period = join(repeat(428, 6), {428, 423, 418, 413, 408, 403, 403, 400, 400, 400, 400, 400}),
      .volume = repeat(32, 18)}},
    {"TonePortamentoUpwards",
     {cell(400, 1), cell(428, 0, 0x3, 0x08)},
     {.period = join(repeat(400, 6), {400, 408, 416, 424, 428, 428})}},
    // 4: vibrato phase: kept after a vibrato row, restarted after another row
    {"VibratoPhaseKeptByAFollowingVibrato",
     {cell(428, 1, 0x4, 0xA4), fx(0x4, 0x00)},
     {.phase = {0, 10, 20, 30, 40, 50, 50, 60, 6, 16, 26, 36}}},
    {"VibratoPhaseRestartsAfterAnotherCommand",
     {cell(428, 1, 0x4, 0xA4), fx(0x0, 0x00), fx(0x4, 0x00)},
     {.phase = {0, 10, 20, 30, 40, 50, 50, 50, 50, 50, 50, 50, 0, 10, 20, 30, 40, 50}}},
    {"VibratoNoRetriggerFlagKeepsThePhase",
     {fx(0xE, 0x48), cell(428, 1, 0x4, 0xA4), fx(0x0, 0x00), fx(0x4, 0x00)},
     {.phase = join(repeat(0, 6), {0, 10, 20, 30, 40, 50, 50, 50, 50, 50, 50, 50, 50, 60, 6, 16, 26, 36})}},
    // Sine at depth 60: +21, +29, +21, 0 and, rounded down, -22.
    {"VibratoPitch", {cell(200, 1, 0x4, 0x8F)}, {.period = repeat(200, 6), .pitch = {200, 221, 229, 221, 200, 178}}},
    {"VibratoSquareWave",
     {cell(200, 1), fx(0xE, 0x42), fx(0x4, 0x8F)},
     {.pitch = join(repeat(200, 12), {200, 170, 170, 170, 229, 229})}},
    {"VibratoWaveformSixChangesNothing",
     {cell(200, 1), fx(0xE, 0x42), fx(0xE, 0x46), fx(0x4, 0x8F)},
     {.pitch = join(repeat(200, 18), {200, 170, 170, 170, 229, 229})}},
    // 5: tone portamento and volume slide. Falling period: reaching 64 by the
    // slide ends both at once; rising period: they end one tick later.
    {"PortaVolumeSlideFallingEndsAt64",
     {cell(500, 4), cell(428, 0, 0x3, 0x02), fx(0x5, 0x10)},
     {.period = join(join(repeat(500, 7), {498, 496, 494, 492, 490}), {490, 488, 486, 486, 486, 486}),
      .volume = join(repeat(62, 13), {63, 64, 64, 64, 64})}},
    {"PortaVolumeSlideRisingEndsAbove64",
     {cell(400, 4), cell(428, 0, 0x3, 0x02), fx(0x5, 0x10)},
     {.period = join(join(repeat(400, 7), {402, 404, 406, 408, 410}), {410, 412, 414, 416, 416, 416}),
      .volume = join(repeat(62, 13), {63, 64, 64, 64, 64})}},
    // A zero slide leaves a full volume alone (it does not drop it to 0).
    {"PortaZeroVolumeSlideKeepsFullVolume",
     {cell(500, 6), cell(428, 0, 0x3, 0x02), fx(0x5, 0x00)},
     {.period = join(join(repeat(500, 7), {498, 496, 494, 492, 490}), {490, 488, 486, 484, 482, 480}),
      .volume = repeat(64, 18)}},
    {"PortaVolumeSlideNoteRestartsAndSlidesToTheOldTarget",
     {cell(428, 1), cell(400, 0, 0x3, 0x04), cell(440, 1, 0x5, 0x01)},
     {.period = join(join(repeat(428, 7), {424, 420, 416, 412, 408}), {440, 436, 432, 428, 424, 420}),
      .volume = join(repeat(32, 13), {31, 30, 29, 28, 27})}},
    // 6: vibrato going on with a volume slide
    {"VibratoVolumeSlide",
     {cell(200, 1, 0x4, 0x8F), fx(0x6, 0x02)},
     {.volume = join(repeat(32, 6), {32, 30, 28, 26, 24, 22}),
      .phase = {0, 8, 16, 24, 32, 40, 40, 48, 56, 0, 8, 16}}},
    // 7: tremolo around the volume of the row, limited to 0..64
    {"Tremolo", {cell(428, 1, 0x7, 0x48)}, {.volume = {32, 38, 43, 46, 47, 46}}},
    {"TremoloLimitedTo64", {cell(428, 2, 0x7, 0x8F)}, {.volume = {60, 64, 64, 64, 60, 38}}},
    // A following tremolo row keeps the base and the phase (and rounds down).
    {"TremoloGoesOnAroundTheSameBase",
     {cell(428, 1, 0x7, 0x48), fx(0x7, 0x00)},
     {.volume = {32, 38, 43, 46, 47, 46, 46, 43, 38, 32, 26, 20}}},
    {"TremoloSquareWave", {fx(0xE, 0x72), cell(428, 1, 0x7, 0x48)}, {.volume = join(repeat(0, 6), {32, 16, 16, 16, 16, 16})}},
    // 9: sample offset, also past the end (the track then stays silent)
    {"SampleOffset", {cell(428, 1, 0x9, 0x04)}, {.position = {512}}},
    {"SampleOffsetBeyondTheEnd", {cell(428, 7, 0x9, 0x10)}, {.position = repeat(2048, 4)}},
    // A: volume slide
    {"VolumeSlideDownA01", {cell(428, 1, 0xA, 0x01)}, {.volume = {32, 31, 30, 29, 28, 27}}},
    {"VolumeSlideUpA10StopsAt64", {cell(428, 4, 0xA, 0x10)}, {.volume = {62, 63, 64, 64, 64, 64}}},
    {"VolumeSlideA0FFrom10FallsTo0", {cell(428, 3, 0xA, 0x0F)}, {.volume = {10, 0, 0, 0, 0, 0}}},
    {"VolumeSlideUpWinsOverDown", {cell(428, 1, 0xA, 0x2F)}, {.volume = {32, 34, 36, 38, 40, 42}}},
    // C: volume
    {"VolumeC20", {cell(428, 1, 0xC, 0x20)}, {.volume = repeat(32, 3)}},
    {"VolumeAbove64Is64", {cell(428, 1, 0xC, 0x50)}, {.volume = {64}}},
    // E1, E2: fine slides at the first tick after the row
    {"FineSlideUp", {cell(428, 1, 0xE, 0x13)}, {.period = {428, 425, 425, 425}}},
    {"FineSlideDownStopsAt2047", {cell(2044, 1, 0xE, 0x25)}, {.period = {2044, 2047, 2047}}},
    // E5: fine tune added at once
    {"SetFineTuneDown", {cell(428, 1, 0xE, 0x5F)}, {.period = {427}}},
    {"SetFineTuneEightIsUp", {cell(428, 1, 0xE, 0x58)}, {.period = {436}}},
    // E9: see the retrigger test; EA, EB: fine volume
    {"FineVolumeUpEAFFrom60", {cell(428, 2, 0xE, 0xAF)}, {.volume = {60, 64, 64}}},
    {"FineVolumeDown", {cell(428, 1, 0xE, 0xB5)}, {.volume = {32, 27, 27}}},
    {"FineVolumeDownStopsAt0", {cell(428, 3, 0xE, 0xBF)}, {.volume = {10, 0, 0}}},
    // EC: note cut
    {"NoteCutEC2", {cell(428, 1, 0xE, 0xC2)}, {.volume = {32, 32, 0, 0, 0, 0}}},
    {"NoteCutEC0NeverCuts", {cell(428, 1, 0xE, 0xC0)}, {.volume = repeat(32, 6)}},
    // Notes and sample numbers
    {"NoteWithoutSampleRestartsWithoutFineTune",
     {cell(428, 5), cell(428, 0)},
     {.period = join(repeat(433, 6), repeat(428, 6))}},
    {"SampleNumberAloneSetsItsVolume", {cell(428, 1), cell(0, 2)}, {.volume = join(repeat(32, 6), repeat(60, 2))}},
};

INSTANTIATE_TEST_SUITE_P(Commands, Effects, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<EffectCase>& i) { return i.param.name; });

class Commands : public kvtest::DriverTest {};

TEST_F(Commands, RetriggerRestartsTheSampleAtEveryYthTick) {
  set_sample(1, make_sample(20000, 100, 32));
  for (uint8_t y : {uint8_t{3}, uint8_t{0}}) {
    put(0, 0, cell(428, 1, 0xE, static_cast<uint8_t>(0x90 | y)));
    set_row(0);
    std::vector<int> positions;
    for (int i = 0; i < 6; ++i) {
      tick();
      positions.push_back(d->mixer[0].position);
    }
    for (int i = 1; i < 6; ++i) {
      if (y == 3 && i == 3) {
        EXPECT_EQ(positions[i], 0) << "E93 restarts at tick 3";
      } else {
        EXPECT_GT(positions[i], positions[i - 1]) << "E9" << int{y} << " tick " << i;
      }
    }
  }
}

// A one-shot drum shorter than the retrigger's interval has finished (it
// rests on its end mark) when the retrigger comes: it starts again.
TEST_F(Commands, RetriggerRestartsAOneShotSampleThatHasFinished) {
  set_sample(1, make_sample(10, 100, 32));  // 10 words, no loop: done within a tick
  put(0, 0, cell(428, 1, 0xE, 0x93));
  set_row(0);
  tick();
  EXPECT_EQ(d->mixer[0].position, 0);
  tick();
  EXPECT_EQ(d->mixer[0].position, 10) << "finished on its end mark";
  EXPECT_EQ(d->mixer[0].end, 10);
  tick();
  EXPECT_EQ(d->mixer[0].position, 10);
  tick();  // tick 3 of the row
  EXPECT_EQ(d->mixer[0].position, 0) << "E93 restarts the finished sample";
  // Step 28416 / 428 = 0x42; it stopped at 39 x 0x42 = 10 words + 14/256,
  // and the restart keeps the fraction: 14 + 20 x 0x42 = 5 words + 54/256.
  ASSERT_EQ(d->mixer[0].step, 0x42);
  EXPECT_EQ(d->mixer[0].fraction, 14);
  kv::driver_run_interrupts(*d, 20);
  EXPECT_EQ(d->mixer[0].position, 5);
  EXPECT_EQ(d->mixer[0].fraction, 54);
}

TEST_F(Commands, TonePortamentoDoesNotRestartTheSample) {
  set_sample(1, make_sample(20000, 100, 32));
  put(0, 0, cell(428, 1));
  put(1, 0, cell(400, 1, 0x3, 0x05));
  set_row(0);
  ticks(6);
  const uint16_t before = d->mixer[0].position;
  tick();  // row 1
  EXPECT_GT(d->mixer[0].position, before);
}

TEST_F(Commands, NoteRestartsTheSampleASampleNumberAloneDoesNot) {
  set_sample(1, make_sample(20000, 100, 32));
  set_sample(2, make_sample(20000, 100, 60));
  put(0, 0, cell(428, 1));
  put(1, 0, cell(0, 2));
  put(2, 0, cell(428, 0));
  set_row(0);
  ticks(6);
  const uint16_t before = d->mixer[0].position;
  tick();  // row 1: volume only
  EXPECT_GT(d->mixer[0].position, before);
  ticks(5);
  tick();  // row 2: the same sample from the start
  EXPECT_EQ(d->mixer[0].position, 0);
  EXPECT_EQ(d->mixer[0].segment1, d->sample_table[0].segment1);
}

TEST_F(Commands, WaveformChoiceIsSharedByAllTracks) {
  set_sample(1, make_sample(20000, 100, 32));
  put(0, 0, fx(0xE, 0x42));
  put(1, 2, cell(200, 1, 0x4, 0x8F));
  set_row(0);
  ticks(8);  // row 1 and its first tick on track 3
  EXPECT_EQ(d->mixer[2].step, kv::driver_step_for(*d, 170));  // square wave: -128 × 60 / 256 = -30
}

}  // namespace
