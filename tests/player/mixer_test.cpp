/*
 * Checks the mixer from the fields of the four tracks down to the output bytes. The tests fill the
 * TrackMixer records of the fixture's driver, by hand or through helpers, run some interrupts, and
 * compare bytes, sums and the fields left behind. mix_block turns tracks into the sums mix_left
 * and mix_right and render_block turns those into bytes, so either half can be tested alone. The
 * first tests use values worked out by hand; the later ones compare with two plain models,
 * reference_sample for the sums and quality_rule for the bytes, at several vector levels. Ticks
 * are held, so that the fields a test sets stay as set.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "player/driver_tables.h"
#include "player_fixture.h"

namespace {

using kv::CURVE_1024;
using kv::CURVE_512;

class Mixer : public kvtest::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    hold_ticks();
  }
  // Positions of track 0 after each of n interrupts.
  std::vector<int> positions(uint32_t n) {
    // Renders one interrupt at a time, since a longer render would show only the last position.
    std::vector<int> out;
    for (uint32_t i = 0; i < n; ++i) {
      render(1);
      out.push_back(d->mixer[0].position);
    }
    return out;
  }
};

// A volume of 0 means that the track is not set up at all. Each track adds value × volume to its
// side, so {64, ...} with {4, ...} stands for a sum of 256.
struct OutputCase {
  std::string name;
  uint8_t device, quality, surround;
  int8_t value[4];  // byte each track plays
  uint8_t volume[4];
  uint8_t left, right;  // expected; right unused for mono devices
};

class OutputValues : public Mixer, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputValues, FromTheTrackSums) {
  const OutputCase& c = GetParam();
  for (int t = 0; t < 4; ++t) {
    if (c.volume[t]) constant_track(t, c.value[t], c.volume[t]);
  }
  select_output(c.device, c.quality, c.surround);
  // One interrupt gives one byte on a mono device and two, left then right, on a stereo one; the
  // size decides whether c.right counts.
  const std::vector<uint8_t> out = render(1);
  EXPECT_EQ(out[0], c.left);
  if (out.size() == 2) {
    EXPECT_EQ(out[1], c.right);
  }
}

constexpr uint8_t MONO = kv::DEVICE_DA_MONO;
constexpr uint8_t STEREO = kv::DEVICE_STEREO_DA_2PORTS;
using kv::QUALITY_1BIT;
using kv::QUALITY_2BITS;
using kv::QUALITY_NORMAL;
using kv::SURROUND_1;
using kv::SURROUND_2;
using kv::SURROUND_NONE;

// A mono device plays the high byte of the whole sum plus 128; a stereo one doubles each side
// first. For L = 1000 that is 2000, high byte 7, so 135; for R = -1000 it is -2000, high byte -8,
// so 120. The curves are indexed by the value plus 32768, shifted down by 7 for CURVE_512 and by 6
// for CURVE_1024: 256 gives 33024 >> 6 = 516, and -16000 gives 16768 >> 6 = 262.
const OutputCase OUTPUT_CASES[] = {
    // Four tracks at full volume on -128: m = -32256, high byte 0x82 (-126).
    {"MonoFullNegative", MONO, QUALITY_NORMAL, 0, {-128, -128, -128, -128}, {63, 63, 63, 63}, 2, 0},
    {"MonoSilence", MONO, QUALITY_NORMAL, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 128, 0},
    {"Mono1BitSilence", MONO, QUALITY_1BIT, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 128, 0},
    {"Mono1BitPlus256", MONO, QUALITY_1BIT, 0, {64, 0, 0, 0}, {4, 0, 0, 0}, 127, 0},
    {"Mono2BitsSilence", MONO, QUALITY_2BITS, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, CURVE_1024[512], 0},
    {"Mono2BitsPlus256", MONO, QUALITY_2BITS, 0, {64, 0, 0, 0}, {4, 0, 0, 0}, CURVE_1024[516], 0},
    // Tracks 1 and 4 left, 2 and 3 right: L = 1000, R = -1000.
    {"StereoSides", STEREO, QUALITY_NORMAL, SURROUND_NONE, {125, -125, 0, 0}, {8, 8, 0, 0}, 135, 120},
    {"StereoTrack3RightTrack4Left", STEREO, QUALITY_NORMAL, SURROUND_NONE, {0, 0, 125, 125}, {0, 0, 8, 8}, 135, 135},
    {"Surround1InvertsTheRight", STEREO, QUALITY_NORMAL, SURROUND_1, {125, -125, 0, 0}, {8, 8, 0, 0}, 135, 135},
    {"Surround2OppositeSidesCancel", STEREO, QUALITY_NORMAL, SURROUND_2, {125, -125, 0, 0}, {8, 8, 0, 0}, 128, 128},
    {"Surround2MonoMixAndItsInverse", STEREO, QUALITY_NORMAL, SURROUND_2, {125, 0, 0, 0}, {16, 0, 0, 0}, 135, 120},
    // (-1 + 0) / 2 rounds down to -1: left -1, right +1.
    {"Surround2RoundsDown", STEREO, QUALITY_NORMAL, SURROUND_2, {-1, 0, 0, 0}, {1, 0, 0, 0}, 127, 128},
    {"Stereo1BitDoublesTheSide", STEREO, QUALITY_1BIT, SURROUND_NONE, {64, 0, 0, 0}, {2, 0, 0, 0}, 127, 128},
    {"Stereo2Bits", STEREO, QUALITY_2BITS, SURROUND_NONE, {-125, 0, 0, 0}, {64, 0, 0, 0}, CURVE_1024[262], CURVE_1024[512]},
    {"SurroundIsIgnoredByMonoDevices", MONO, QUALITY_NORMAL, SURROUND_2, {125, -125, 0, 0}, {8, 16, 0, 0}, 124, 0},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Mixer, OutputValues, ::testing::ValuesIn(OUTPUT_CASES),
                         [](const ::testing::TestParamInfo<OutputCase>& i) { return i.param.name; });

// Lengths, loop points and positions count words of two bytes. The step has 8 fraction bits: 0x100
// is one word an interrupt, 0x080 half a word.
struct EndCase {
  std::string name;
  uint16_t length, loop_start, loop_end, step;
  std::vector<int> positions;  // after each interrupt
};

class SampleEnds : public Mixer, public ::testing::WithParamInterface<EndCase> {};

// Both ends are included; a last below first gives an empty list.
std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_P(SampleEnds, PositionsAfterEachSample) {
  const EndCase& c = GetParam();
  // make_sample is given at least one word, and a case of length 0 gets its end by hand
  // afterwards. The fields have to be set after mixer_take_sample, which fills the record from the
  // entry.
  kv::mixer_take_sample(d->mixer[0], make_sample(c.length ? c.length : 1, 50, 64, 0, c.loop_start, c.loop_end));
  d->mixer[0].end = c.length;
  d->mixer[0].step = c.step;
  d->mixer[0].mix_volume = 63;
  EXPECT_EQ(positions(static_cast<uint32_t>(c.positions.size())), c.positions);
}

// A position is moved before it is noted, so a loop from 100 shows 101 first. With end 10, loop 2
// to 8 and step 3, the track reaches 12, then restarts at 2 + 3 = 5: the 2 words of overshoot are
// lost. From then on the end is 8, so 8 wraps to 5 again. With half-word steps, the position goes
// up at every second interrupt until it reaches 3 and stays.
const EndCase END_CASES[] = {
    {"LoopsBetweenLoopStartAndEnd", 400, 100, 300, 0x100, join(join(range(1, 400), range(101, 300)), range(101, 300))},
    {"LengthZeroIsSilentAndNeverLoops", 0, 0, 0, 0x100, std::vector<int>(5, 0)},
    {"LoopEndOfFourOrLessDoesNotLoop", 10, 2, 4, 0x100, join(range(1, 10), std::vector<int>(3, 10))},
    {"OvershootIsDroppedAtTheWrap", 10, 2, 8, 0x300, {3, 6, 9, 12, 5, 8, 5, 8}},
    {"HalfWordSteps", 3, 0, 0, 0x080, {0, 1, 1, 2, 2, 3, 3, 3}},
};

INSTANTIATE_TEST_SUITE_P(Mixer, SampleEnds, ::testing::ValuesIn(END_CASES),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return i.param.name; });

TEST_F(Mixer, AStepPastTheEndReadsSilenceNotTheBytesAfterTheSample) {
  // Four words of 100, then bytes that do not belong to the sample.
  kvtest::FarBlock block(64);
  std::memset(block.data(), 100, 8);
  // Were these bytes read, they would show: 127 × 63 = 8001 has high byte 31 and gives 159, while
  // the sample's own 100 × 63 = 6300 has high byte 24 and gives 152.
  std::memset(block.data() + 8, 0x7F, 56);
  kv::SampleEntry e{};
  e.segment1 = block.seg();
  e.end = 4;
  kv::mixer_take_sample(d->mixer[0], e);
  d->mixer[0].step = 0x100;
  d->mixer[0].mix_volume = 63;
  select_output(MONO);
  // Positions 1..3 read the sample; position 4 lies on its end mark.
  EXPECT_EQ(render(6), (std::vector<uint8_t>{152, 152, 152, 128, 128, 128}));
}

TEST_F(Mixer, PositionsFrom32768OnComeFromTheSecondBlock) {
  // The first block holds words 0 to 32767 in its 65536 bytes; word 32768 is the first of the
  // second block.
  kvtest::FarBlock first(65536), second(2 * (40000 - 32768));
  std::memset(first.data(), 10, 65536);
  std::memset(second.data(), 50, 2 * (40000 - 32768));
  kv::SampleEntry e{};
  e.segment1 = first.seg();
  e.segment2 = second.seg();
  e.end = 40000;
  kv::mixer_take_sample(d->mixer[0], e);
  // The position moves before the read, so the first value comes from word 32767 and the second
  // from 32768, across the border.
  d->mixer[0].position = 32766;
  d->mixer[0].step = 0x100;
  d->mixer[0].mix_volume = 63;
  select_output(MONO);
  // 10 × 63 has high byte 2, 50 × 63 high byte 12.
  EXPECT_EQ(render(3), (std::vector<uint8_t>{130, 140, 140}));
  // Half-word steps: the odd byte of word 32767 is still in block 1.
  d->mixer[0].position = 32767;
  d->mixer[0].fraction = 0;
  // Byte 65535, the last of block 1, is read at position 32767 with fraction 0x80; the next half
  // step carries to word 32768, byte 0 of block 2.
  d->mixer[0].step = 0x080;
  EXPECT_EQ(render(2), (std::vector<uint8_t>{130, 140}));
}

TEST_F(Mixer, ZeroVolumeAddsNothingButTheTrackGoesOn) {
  constant_track(0, 100, 0);
  select_output(MONO);
  EXPECT_EQ(render(50), std::vector<uint8_t>(50, 128));
  // The position must advance with the volume at 0, so that a track turned up later is heard from
  // where it would have been.
  EXPECT_EQ(d->mixer[0].position, 50);
}

// A render while no track sounds (each off, or finished without a loop)
// skips the mix: the values are still the routine's for the middle, on
// every device, quality and surround, for blocks of any length.
TEST_F(Mixer, ABlockWithoutASoundingTrackRendersTheMiddlesValues) {
  constant_track(2, 100, 63);
  // The track stays on with its volume up, and only its position at the end without a loop keeps
  // it quiet. This tests more than four tracks that are off.
  d->mixer[2].position = d->mixer[2].end;  // finished, no loop
  const uint8_t devices[] = {kv::DEVICE_PC_SPEAKER, kv::DEVICE_DA_MONO,          kv::DEVICE_SOUND_BLASTER,
                             kv::DEVICE_ADLIB,      kv::DEVICE_STEREO_DA_1PORT, kv::DEVICE_STEREO_DA_2PORTS,
                             kv::DEVICE_SB_PRO};
  for (const uint8_t device : devices) {
    for (uint8_t quality = 0; quality <= kv::QUALITY_2BITS; ++quality) {
      for (uint8_t surround = 0; surround <= kv::SURROUND_2; ++surround) {
        select_output(device, quality, surround);
        for (const uint32_t n : {1u, 7u, 320u, kv::MIX_BLOCK}) {
          const std::vector<uint8_t> got = render(n);
          std::vector<uint8_t> want(got.size());
          // The same block again by the two steps themselves, to compare with what render gave.
          // The finished track does not move, so both runs start from the same state.
          kv::mix_block(*d, n);
          kv::render_block(*d, want.data(), n);
          ASSERT_EQ(got, want) << "device " << int{device} << " quality " << int{quality} << " surround "
                               << int{surround} << ", " << n << " samples";
        }
      }
    }
  }
}

TEST_F(Mixer, SilenceStopsEveryTrackAtOnce) {
  for (int t = 0; t < 4; ++t) constant_track(t, 100, 63);
  select_output(MONO);
  // Moves the positions off 0 first, so that finding them at 0 afterwards means they were cleared.
  render(10);
  kv::driver_call(*d, kv::PD_SILENCE);
  for (const kv::TrackMixer& m : d->mixer) {
    EXPECT_EQ(m.segment1, 0);
    EXPECT_EQ(m.position, 0);
    EXPECT_EQ(m.end, 0);
  }
  EXPECT_EQ(render(1), std::vector<uint8_t>{128});
}

}  // namespace

namespace {

// The mixing rule sample by sample, as plainly as it can be written: the
// optimised mixer must give the same sums and leave the same fields.
void reference_sample(kv::TrackMixer& m, int& sum) {
  if (m.segment1 == 0) return;
  uint32_t p = m.position;
  if (p >= m.end) {
    // A finished track keeps its position and fraction and adds nothing.
    if (m.loop_end == 0) return;
    // The first pass runs to the end of the sample; only at the first wrap does the loop end take
    // over as the end. The position restarts at loop_start whatever the overshoot was.
    m.end = m.loop_end;
    p = m.loop_start;
  }
  // The low byte of the step goes to the fraction and its carry to the position. From position 10,
  // fraction 0xC0 and step 0x180: 0xC0 + 0x80 = 0x140, so the fraction becomes 0x40 and the
  // position 10 + 1 + 1 = 12.
  const uint32_t f = uint32_t{m.fraction} + (m.step & 0xFF);
  m.fraction = static_cast<uint8_t>(f);
  m.position = static_cast<uint16_t>(p + (m.step >> 8) + (f >> 8));
  // The upper half of the fraction picks the second byte of the word: position 32767 gives byte
  // 65534 below fraction 128 and 65535 from there on.
  const uint32_t b = 2u * m.position + (m.fraction >= 128 ? 1 : 0);
  int s = 0;
  // The end was tested before the step, so the new position can lie past it. A byte index outside
  // the data of both blocks leaves s at 0, which is silence.
  if (b < m.limit1) {
    s = m.data1[b];
  } else if (b >= 65536 && b - 65536 < m.limit2) {
    s = m.data2[b - 65536];
  }
  sum += s * m.mix_volume;
}

// The mixer's paths: the plain loops, and the vector builds for SSSE3, AVX2
// and AVX-512 (a CPU without them runs the best it has).
class MixerPaths : public Mixer, public ::testing::WithParamInterface<kv::MixerVectors> {
 protected:
  void SetUp() override {
    Mixer::SetUp();
    kv::mixer_allow_vectors(GetParam());
  }
  void TearDown() override {
    // The permitted level is not part of a driver and would last beyond this test, so the highest
    // one is put back for the tests that follow.
    kv::mixer_allow_vectors(kv::MixerVectors::AVX512);
    Mixer::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Mixer, MixerPaths,
                         ::testing::Values(kv::MixerVectors::NONE, kv::MixerVectors::SSSE3, kv::MixerVectors::AVX2,
                                           kv::MixerVectors::AVX512),
                         [](const ::testing::TestParamInfo<kv::MixerVectors>& i) {
                           return i.param == kv::MixerVectors::NONE    ? "PlainLoop"
                                  : i.param == kv::MixerVectors::SSSE3 ? "Ssse3"
                                  : i.param == kv::MixerVectors::AVX2  ? "Avx2"
                                                                       : "Avx512";
                         });

// The output rule value by value, as plainly as it can be written.
uint8_t quality_rule(uint8_t quality, uint16_t v) {
  if (quality == kv::QUALITY_1BIT) return CURVE_512[static_cast<uint16_t>(v + 32768) >> 7];
  if (quality == kv::QUALITY_2BITS) return CURVE_1024[static_cast<uint16_t>(v + 32768) >> 6];
  return static_cast<uint8_t>((v >> 8) + 128);
}

TEST_P(MixerPaths, EveryOutputRoutineGivesTheRuleForEverySum) {
  struct Routine {
    uint8_t device, quality, surround;
  };
  std::vector<Routine> routines;
  for (uint8_t q = 0; q <= kv::QUALITY_2BITS; ++q) {
    // Mono devices ignore the surround, so they need one routine for each quality, while a stereo
    // device is tried with each surround.
    routines.push_back({kv::DEVICE_DA_MONO, q, kv::SURROUND_NONE});
    for (uint8_t s = 0; s <= kv::SURROUND_2; ++s) routines.push_back({kv::DEVICE_SB_PRO, q, s});
  }
  for (const Routine& r : routines) {
    select_output(r.device, r.quality, r.surround);
    const uint32_t channels = kv::driver_output_channels(*d);
    // Every left sum once, beside right sums in another order; blocks of
    // every length up to the largest, so that each loop's rest is met.
    uint32_t left = 0, n = 1;
    std::vector<uint8_t> out(2 * kv::MIX_BLOCK);
    while (left < 65536) {
      // Cuts the last block, so that the left sums stop at 65535 and do not start again.
      const uint32_t k = std::min<uint32_t>(n, 65536 - left);
      for (uint32_t i = 0; i < k; ++i) {
        d->mix_left[i] = static_cast<uint16_t>(left + i);
        // The multiplier is odd, so modulo 65536 the right sums also take each value once, in
        // another order than the left ones.
        d->mix_right[i] = static_cast<uint16_t>((left + i) * 40503u + 12345u);
      }
      kv::render_block(*d, out.data(), k);
      for (uint32_t i = 0; i < k; ++i) {
        const uint16_t a = d->mix_left[i], b = d->mix_right[i];
        uint8_t want_left, want_right = 0;
        if (channels == 1) {
          // Each side is stored around 0x8000. In the mono sum the two middles make 0x10000, which
          // drops out of 16 bits and leaves the plain signed total.
          want_left = quality_rule(r.quality, static_cast<uint16_t>(a + b));
        } else {
          // The middle is taken off and the side kept in an int, which has room for the negation
          // of -32768 and for the sum of both sides.
          int l = static_cast<int16_t>(a - 0x8000), rr = static_cast<int16_t>(b - 0x8000);
          if (r.surround == kv::SURROUND_1) {
            rr = -rr;
          } else if (r.surround == kv::SURROUND_2) {
            // The shift rounds towards minus infinity: -1 + 0 gives -1, not 0. A division by 2
            // would give 0 and fail on odd negative sums.
            const int m = (l + rr) >> 1;
            l = m;
            rr = -m;
          }
          // The doubling wraps in 16 bits and does not clip: 16384 becomes 0x8000, the most
          // negative value. The routines have to wrap in the same way.
          want_left = quality_rule(r.quality, static_cast<uint16_t>(l * 2));
          want_right = quality_rule(r.quality, static_cast<uint16_t>(rr * 2));
        }
        ASSERT_EQ(out[channels * i], want_left) << "device " << int{r.device} << " quality " << int{r.quality}
                                                << " surround " << int{r.surround} << " sums " << a << ", " << b;
        if (channels == 2) {
          ASSERT_EQ(out[2 * i + 1], want_right) << "device " << int{r.device} << " quality " << int{r.quality}
                                                << " surround " << int{r.surround} << " sums " << a << ", " << b;
        }
      }
      left += k;
      // Goes through 1 .. MIX_BLOCK and then starts at 1 again.
      n = n % kv::MIX_BLOCK + 1;
    }
  }
}

TEST_P(MixerPaths, MatchesTheRuleSampleBySample) {
  // A fixed seed makes the rounds repeat from run to run, so the round, block and sample in a
  // failure message can be found again.
  std::mt19937 rng(20240611);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  // Sample data: short chip loops, ordinary samples and two-block ones.
  std::vector<std::unique_ptr<kvtest::FarBlock>> blocks;
  auto data = [&](uint32_t bytes) {
    auto& b = blocks.emplace_back(std::make_unique<kvtest::FarBlock>(bytes));
    // The generator below would give nothing but zeros from a zero start, hence the lower limit of
    // 1.
    uint32_t x = pick(1, 0xFFFFFF);
    for (uint32_t i = 0; i < bytes; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b->data()[i] = static_cast<uint8_t>(x);
    }
    return b->seg();
  };
  int mismatches = 0;
  for (int round = 0; round < 300 && mismatches == 0; ++round) {
    kv::TrackMixer reference[4];
    for (int t = 0; t < 4; ++t) {
      kv::SampleEntry e{};
      const uint32_t kind = pick(0, 9);
      // One kind in ten has no words, three have up to 64, four up to 20000, and two reach into a
      // second block. Kind 9 also gets no first segment, so its track is off.
      const uint16_t words = static_cast<uint16_t>(kind == 0 ? 0 : kind < 4 ? pick(1, 64) : kind < 8 ? pick(65, 20000) : pick(32769, 65535));
      // In half the cases 64 bytes follow the sample, so that the end of the sample and the end of
      // its data are different limits. A block holds at most 65536 bytes.
      e.segment1 = kind == 9 ? 0 : data(std::min<uint32_t>(2u * words + (pick(0, 1) ? 64 : 0), 65536));
      e.segment2 = words > 32768 ? data(2u * (words - 32768)) : 0;
      e.end = words;
      switch (pick(0, 4)) {
        case 0: break;  // no loop
        case 1: e.loop_end = static_cast<uint16_t>(pick(0, 4)); break;
        case 2: e.loop_start = static_cast<uint16_t>(pick(0, words)); e.loop_end = words; break;
        // Loop points with no relation to the sample: the start may lie behind the end, and both
        // may lie beyond the data. The model gives silence there, and so must the mixer.
        case 3: e.loop_start = static_cast<uint16_t>(pick(0, 65535)); e.loop_end = static_cast<uint16_t>(pick(5, 65535)); break;
        default: e.loop_start = static_cast<uint16_t>(pick(0, words / 2)); e.loop_end = static_cast<uint16_t>(std::max<uint32_t>(5, pick(words / 2, words))); break;
      }
      kv::mixer_take_sample(d->mixer[t], e);
      // A quarter of the positions come from the full 16 bits, so some tracks start past their
      // end. Steps and volumes are usually in an ordinary range and take extreme values one time
      // in eight.
      d->mixer[t].position = static_cast<uint16_t>(pick(0, 3) == 0 ? pick(0, 65535) : pick(0, words));
      d->mixer[t].fraction = static_cast<uint8_t>(pick(0, 255));
      d->mixer[t].step = static_cast<uint16_t>(pick(0, 7) == 0 ? pick(0, 65535) : pick(0x10, 0x400));
      d->mixer[t].mix_volume = static_cast<uint8_t>(pick(0, 7) == 0 ? pick(0, 255) : pick(0, 63));
      // Copied once all the fields are set. From here on the model and the driver advance
      // separately and meet only in the comparisons.
      reference[t] = d->mixer[t];
    }
    // Every other round with the scopes' tap on: the sums stay the same and
    // the tap holds what each track added.
    d->scope_on = round % 2;
    for (int block = 0; block < 8; ++block) {
      const uint32_t n = pick(1, kv::MIX_BLOCK);
      // Read before the block is mixed, because the scope places below count from it. The counter
      // may grow by n only while the tap is on.
      const uint32_t count = d->scope_count;
      kv::mix_block(*d, n);
      EXPECT_EQ(d->scope_count, d->scope_on ? count + n : count);
      for (uint32_t i = 0; i < n && mismatches == 0; ++i) {
        int added[4] = {};
        for (int t = 0; t < 4; ++t) reference_sample(reference[t], added[t]);
        // Tracks 0 and 3 go to the left and 1 and 2 to the right.
        const int left = added[0] + added[3], right = added[1] + added[2];
        // The sums wrap at 16 bits: two tracks of -128 at volume 255 add up to -65280, which is
        // more than the middle can take. The cast makes the model wrap too.
        if (d->mix_left[i] != static_cast<uint16_t>(0x8000 + left) ||
            d->mix_right[i] != static_cast<uint16_t>(0x8000 + right)) {
          ADD_FAILURE() << "round " << round << " block " << block << " sample " << i;
          ++mismatches;
        }
        for (int t = 0; t < 4 && d->scope_on && mismatches == 0; ++t) {
          // The scope is a ring for each track: sample i of this block lies at count + i, modulo
          // its size.
          if (d->scope[t][(count + i) % kv::SCOPE_SAMPLES] != static_cast<int16_t>(added[t])) {
            ADD_FAILURE() << "scope of track " << t << ", round " << round << " block " << block << " sample " << i;
            ++mismatches;
          }
        }
      }
      // Checked after each block, because the next one continues from these fields and a wrong one
      // would only be heard later.
      for (int t = 0; t < 4 && mismatches == 0; ++t) {
        const kv::TrackMixer& a = d->mixer[t];
        const kv::TrackMixer& b = reference[t];
        if (a.position != b.position || a.fraction != b.fraction || a.end != b.end) {
          ADD_FAILURE() << "round " << round << " block " << block << " track " << t << ": position " << a.position
                        << " / " << b.position << ", end " << a.end << " / " << b.end;
          ++mismatches;
        }
      }
    }
    // Freeing a block turns off the tracks that play from it, and the next round fills all four
    // records anew.
    blocks.clear();
  }
}

// Each side's sums are made by the first of its tracks that plays (stored
// over the middle where it plays the block in one run, else filled first),
// or filled where none plays: every kind of track first or second on a
// side, over sums holding what an earlier block left.
TEST_P(MixerPaths, EachSideSumsFromWhicheverTrackComesFirst) {
  enum Kind { OFF, RUN, SHORT_LOOP, ENDS, WRAPS, HIGH, KINDS };
  const char* const names[KINDS] = {"off", "one run", "inside a short loop", "ends in the block", "wraps in the block",
                                    "above a word a sample"};
  std::vector<int8_t> bytes(40000);
  std::mt19937 rng(99);
  for (int8_t& b : bytes) b = static_cast<int8_t>(rng());
  auto set_up = [&](kv::TrackMixer& m, Kind kind, uint32_t n) {
    // Starts from an empty record, so that nothing the mixer wrote for the previous pair of kinds
    // is left over.
    m = kv::TrackMixer{};
    if (kind == OFF) return;
    m.segment1 = 1;  // on; the mixer reads only data and limits
    m.data1 = bytes.data();
    m.limit1 = static_cast<uint32_t>(bytes.size());
    m.end = static_cast<uint16_t>(bytes.size() / 2);
    // 0x0C3 is about three quarters of a word, so a track reads about three bytes in two samples
    // and uses both bytes of some words.
    m.step = 0x0C3;
    m.mix_volume = 47;
    m.position = 100;
    m.fraction = 0x5B;
    switch (kind) {
      // The loop has 11 words and the step is under half a word, so 16 samples move about 7 words
      // and pass the end from 305 already.
      case SHORT_LOOP: m.loop_start = 300; m.loop_end = m.end = 311; m.position = 305; m.step = 0x071; break;
      // A block moves n × step / 256 words, so starting half of that before the end makes the end
      // fall about the middle of the block. For n = 320 that is 320 × 195 / 512 = 121 words before
      // it.
      case ENDS: m.position = static_cast<uint16_t>(m.end - n * m.step / 512); break;
      case WRAPS: m.loop_start = 1000; m.loop_end = m.end = 1200; m.position = static_cast<uint16_t>(1200 - n * m.step / 512); break;
      case HIGH: m.step = 0x1A1; break;
      default: break;
    }
  };
  for (int first = 0; first < KINDS; ++first) {
    for (int second = 0; second < KINDS; ++second) {
      for (const uint32_t n : {16u, 17u, 33u, 320u, kv::MIX_BLOCK}) {
        // Left: tracks 1 and 4; right: 3 and 2 (the second kind first).
        set_up(d->mixer[0], Kind(first), n);
        set_up(d->mixer[3], Kind(second), n);
        set_up(d->mixer[1], Kind(second), n);
        set_up(d->mixer[2], Kind(first), n);
        kv::TrackMixer reference[4];
        for (int t = 0; t < 4; ++t) reference[t] = d->mixer[t];
        // Leftovers that differ from the middle and from each other show a sum that was added to
        // and not started afresh, or a side that was never written.
        std::fill(std::begin(d->mix_left), std::end(d->mix_left), uint16_t{0x5A5A});
        std::fill(std::begin(d->mix_right), std::end(d->mix_right), uint16_t{0xA5A5});
        kv::mix_block(*d, n);
        for (uint32_t i = 0; i < n; ++i) {
          int added[4] = {};
          for (int t = 0; t < 4; ++t) reference_sample(reference[t], added[t]);
          ASSERT_EQ(d->mix_left[i], static_cast<uint16_t>(0x8000 + added[0] + added[3]))
              << names[first] << ", then " << names[second] << ": " << n << " samples, sample " << i;
          ASSERT_EQ(d->mix_right[i], static_cast<uint16_t>(0x8000 + added[1] + added[2]))
              << names[second] << ", then " << names[first] << ": " << n << " samples, sample " << i;
        }
        for (int t = 0; t < 4; ++t) {
          ASSERT_EQ(d->mixer[t].position, reference[t].position) << "track " << t;
          ASSERT_EQ(d->mixer[t].fraction, reference[t].fraction) << "track " << t;
        }
      }
    }
  }
  // The records point into bytes, which goes at the end of this test, and carry a made-up segment.
  // They are emptied before the fixture is torn down.
  for (kv::TrackMixer& m : d->mixer) m = kv::TrackMixer{};  // names no far block
}

}  // namespace

namespace {

// Sample bytes in a heap block of exactly their size, so that a read past
// them is a fault the sanitizer sees (far blocks have slack after the data).
struct ExactSample {
  std::vector<int8_t> first, second;
};

TEST_P(MixerPaths, ReadsNoByteOutsideTheSampleAtAnyStepOrLength) {
  struct Case {
    uint32_t bytes1, bytes2;  // data in block 1 and 2
    uint16_t loop_start, loop_end;
    uint16_t position;
  };
  // Lengths around the 16 bytes the mixer may read at once, a longer one,
  // and a sample whose end lies a few bytes into block 2.
  const Case cases[] = {
      {1, 0, 0, 0, 0},     {15, 0, 0, 0, 0},    {16, 0, 0, 0, 0},     {17, 0, 0, 0, 0},
      {31, 0, 0, 0, 0},    {33, 0, 2, 16, 0},   {64, 0, 8, 32, 0},    {4097, 0, 1000, 2048, 0},
      {65536, 5, 0, 0, 32760}, {65536, 40, 32768, 32788, 32766},
  };
  // From 1/256 of a word up to more than two words a sample, with values just below, on and just
  // above a whole word.
  const uint16_t steps[] = {0x01, 0x3F, 0x80, 0xC1, 0xFF, 0x100, 0x101, 0x2A7};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    ExactSample data;
    data.first.resize(c.bytes1);
    data.second.resize(c.bytes2);
    for (int8_t& b : data.first) b = static_cast<int8_t>(rng());
    for (int8_t& b : data.second) b = static_cast<int8_t>(rng());
    for (const uint16_t step : steps) {
      // With step 0x01, fraction 0x7F crosses to the second byte of the word at the first sample,
      // and 0xFF carries into the next word.
      for (const uint8_t fraction : {0, 0x7F, 0xFF}) {
        kv::TrackMixer& m = d->mixer[0];
        m = kv::TrackMixer{};
        m.segment1 = 1;  // on; the mixer reads only data and limits
        // An odd byte count is rounded up: 15 bytes give an end of 8 words, whose last word has
        // only its first byte. limit1 = 15 has to keep the mixer from reading the second one.
        m.end = static_cast<uint16_t>((c.bytes1 + c.bytes2 + 1) / 2);
        m.loop_start = c.loop_start;
        m.loop_end = c.loop_end;
        m.position = c.position;
        m.fraction = fraction;
        m.step = step;
        m.mix_volume = 63;
        m.data1 = data.first.data();
        // With no second block the pointer is null, so a read from it would fault at once.
        m.data2 = c.bytes2 ? data.second.data() : nullptr;
        m.limit1 = c.bytes1;
        m.limit2 = c.bytes2;
        kv::TrackMixer reference = m;
        // The later lengths continue where the block before stopped, so the mixer also starts from
        // positions in the middle, near or past the end.
        for (const uint32_t n : {kv::MIX_BLOCK, 7u, 333u}) {
          kv::mix_block(*d, n);
          for (uint32_t i = 0; i < n; ++i) {
            int left = 0;
            reference_sample(reference, left);
            // Only track 0 is on, so the left sum is the middle plus what this one track adds.
            ASSERT_EQ(d->mix_left[i], static_cast<uint16_t>(0x8000 + left))
                << c.bytes1 << "+" << c.bytes2 << " bytes, step " << step << ", fraction " << int{fraction}
                << ", sample " << i;
          }
          ASSERT_EQ(m.position, reference.position);
          ASSERT_EQ(m.fraction, reference.fraction);
        }
      }
    }
  }
  // The sample bytes are already gone here. Emptying the record drops the pointers to them and the
  // made-up segment before the fixture is torn down.
  d->mixer[0] = kv::TrackMixer{};  // names no far block
}

}  // namespace
