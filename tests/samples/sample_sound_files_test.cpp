// Sound files made here with libsndfile load at the pitch C-3 plays them
// at, with their loops, mixed to mono; the WAV a slot is saved as reads back
// in libsndfile; damaged files leave the slot as it was.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/module.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "player/driver.h"
#include "samples/sample_sound_files.h"
#include "support/test_support.h"

namespace {

using kv::SampleLoad;

// Loop points of a test file in frames. A slot keeps a start and a length in words of two bytes
// instead, so the tests halve these values: with one byte a frame, 2000 to 6000 becomes start 1000
// and length 2000.
struct Loop {
  uint32_t start = 0, end = 0;  // frames, end exclusive; end 0 = none
};

// A sine of `hz` (left; right: the same, or its negative) as libsndfile
// writes it.
void write_sine(const std::filesystem::path& p, int format, int channels, int rate, int frames, double hz,
                Loop loop = {}, bool opposite = false) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  ASSERT_TRUE(sf_format_check(&info)) << p;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // libsndfile stores a WAV loop itself, in the header, so it is set before any frame is written.
  // AIFF loops are left to add_aiff_loop.
  if (loop.end && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
    SF_INSTRUMENT inst{};
    inst.loop_count = 1;
    inst.loops[0].mode = SF_LOOP_FORWARD;
    inst.loops[0].start = loop.start;
    inst.loops[0].end = loop.end;
    sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
  }
  std::vector<float> d(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // At 0.6 of full scale the loaded sine peaks near 77, so neither resampling nor dither pushes
    // it into the limits. With opposite set, channel 1 is the exact negative and the two channels
    // cancel.
    const float v = static_cast<float>(0.6 * std::sin(2 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) d[static_cast<size_t>(i) * channels + c] = (opposite && c == 1) ? -v : v;
  }
  ASSERT_EQ(sf_writef_float(f, d.data(), frames), frames);
  sf_close(f);
}

// Appends the low 16 bits of x, high byte first. The casts drop anything above them, which lets
// put_be32 pass x whole for its second half.
void put_be16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void put_be32(std::vector<uint8_t>& v, uint32_t x) {
  put_be16(v, x >> 16);
  put_be16(v, x);
}

// libsndfile reads AIFF loops from MARK and INST but does not write them:
// the chunks are added as other programs write them.
void add_aiff_loop(const std::filesystem::path& p, Loop loop) {
  std::vector<uint8_t> d = kvtest::read_bytes(p);
  std::vector<uint8_t> mark = {'M', 'A', 'R', 'K', 0, 0, 0, 0};
  put_be16(mark, 2);
  put_be16(mark, 1), put_be32(mark, loop.start), mark.insert(mark.end(), {3, 'b', 'e', 'g'});
  put_be16(mark, 2), put_be32(mark, loop.end), mark.insert(mark.end(), {3, 'e', 'n', 'd'});
  // The size leaves out the eight bytes of chunk name and size. It comes to 22: two for the marker
  // count and ten for each marker, made up of number, position and a name with its length byte.
  const uint32_t mark_size = static_cast<uint32_t>(mark.size() - 8);
  for (int i = 0; i < 4; ++i) mark[4 + i] = static_cast<uint8_t>(mark_size >> (24 - 8 * i));
  // The size of 20 covers the eight bytes after it here and the six 16-bit values appended below,
  // so both have to change together.
  std::vector<uint8_t> inst = {'I', 'N', 'S', 'T', 0, 0, 0, 20, 60, 0, 0, 127, 1, 127, 0, 0};
  put_be16(inst, 1), put_be16(inst, 1), put_be16(inst, 2);  // sustain loop: forward, marks 1 to 2
  put_be16(inst, 0), put_be16(inst, 0), put_be16(inst, 0);  // release loop: none
  d.insert(d.end(), mark.begin(), mark.end());
  d.insert(d.end(), inst.begin(), inst.end());
  // The FORM size at byte 4 covers the whole file after its first eight bytes. It has to grow with
  // the added chunks, or a reader would stop before reaching them.
  const uint32_t form = static_cast<uint32_t>(d.size() - 8);
  for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(form >> (24 - 8 * i));
  kvtest::write_bytes(p, d);
}

class SoundFilesTest : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
  static constexpr uint8_t SLOT = 3;

  void SetUp() override {
    kv::set_far_heap_budget(64ull << 20);
    kv::dos_reset();
    ASSERT_EQ(kv::module_startup(), kv::MemoryResult::OK);
  }
  void TearDown() override {
    kv::dos_set_write_limit(-1);
    kv::module_shutdown();
  }

  // Opens a file from the test directory and loads it into slot s through the same DOS handle a
  // caller would use. The file name is passed along because the slot's name comes from it.
  // position_after receives the read position before the handle is closed, which shows how far the
  // loader had read.
  kv::SoundFileLoad load(const std::string& file, uint8_t s = SLOT, int64_t* position_after = nullptr) {
    kv::DosHandle h = kv::dos_open_read_only((dir / file).c_str());
    EXPECT_NE(h, kv::DOS_NO_HANDLE) << file;
    const kv::SoundFileLoad r = kv::load_sound_file(h, s, file.c_str());
    if (position_after) *position_after = kv::dos_seek(h, 0, kv::SeekFrom::CURRENT);
    kv::dos_close(h);
    return r;
  }

  // Returns the slot's bytes as one run. The length counts words, and bytes from 65536 on are in
  // block2: a slot of 40000 words has 80000 bytes, of which the last 14464 are there.
  static std::vector<int8_t> data_of(uint8_t s) {
    const kv::SampleSlot& x = kv::the_module.samples[s];
    std::vector<int8_t> v;
    for (uint32_t i = 0; i < 2u * x.length; ++i)
      v.push_back(static_cast<int8_t>(i < 65536 ? x.block1[i] : x.block2[i - 65536]));
    return v;
  }

  static void fill_slot(uint8_t s, uint16_t words, uint16_t loop_start, uint16_t loop_length) {
    kv::SampleSlot& x = kv::the_module.samples[s];
    x.length = words;
    ASSERT_EQ(kv::allocate_sample_data(s, words), kv::MemoryResult::OK);
    std::snprintf(x.name, sizeof x.name, "%s", "kept");
    x.volume = 33;
    x.finetune = 2;
    x.loop_start = loop_start;
    x.loop_length = loop_length;
    for (uint32_t i = 0; i < 2u * words; ++i) {
      const int8_t v = static_cast<int8_t>((i * 37 + 11) & 0xFF);
      (i < 65536 ? x.block1[i] : x.block2[i - 65536]) = static_cast<uint8_t>(v);
    }
  }

  // Average distance between rising zero crossings, interpolated.
  static double measured_period(const std::vector<int8_t>& d) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < d.size(); ++i) {
      if (d[i - 1] < 0 && d[i] >= 0) {
        // A rise from -3 to 5 crosses zero 3/8 of the way between the two samples. The position is
        // never negative, which lets -1 in first mean that no crossing has been found yet.
        const double at = static_cast<double>(i - 1) + static_cast<double>(-d[i - 1]) / (d[i] - d[i - 1]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
      }
    }
    // n crossings enclose n - 1 periods, and averaging over all of them gives far more precision
    // than one period could. With fewer than two crossings there is no period and the result is 0.
    return crossings > 1 ? (last - first) / (crossings - 1) : 0;
  }
};

TEST_F(SoundFilesTest, TheC3RateIsThePlayersOwnForPeriod214) {
  // C-3 is period 214; the driver plays a period at 3 x 1193182 / period
  // bytes a second whatever the mixing rate.
  EXPECT_EQ(kv::PERIOD_TABLE[36], 214);
  EXPECT_NEAR(kv::c3_playing_rate(), 3.0 * 1193182 / 214, 1e-6);
  EXPECT_EQ(kv::c3_file_rate(), 16727u);
  // Cross-check with the step the driver really computes at 16 kHz: bytes
  // per output sample times output samples a second.
  auto* d = new kv::PlayerDriver{};
  d->step_constant = 74 * kv::STEP_PER_DIVISOR;
  // A step of 128 moves one byte for each output sample. The step is a whole number, 28416 / 214
  // rounded down to 132, which gives about 16628 bytes a second; this rounding is why the
  // comparison below allows one percent.
  const double rate = kv::driver_step_for(*d, 214) / 128.0 * (1193182.0 / 74);
  delete d;
  EXPECT_NEAR(rate, kv::c3_playing_rate(), 0.01 * kv::c3_playing_rate());
}

TEST_F(SoundFilesTest, FilesLoadAtTheirPitchWithTheirLoopsAndLength) {
  struct Case {
    const char* file;
    int format;
    int channels;
    int rate;
    int frames;
    double hz;
    Loop loop;
  };
  const Case cases[] = {
      {"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 30000, 440, {4410, 22050}},
      {"mono8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 8000, 250, {}},
      {"stereo24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 40000, 1000, {100, 39000}},
      {"stereofloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 22050, 20000, 330, {}},
      {"mono16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 11025, 9000, 200, {1000, 8000}},
      {"stereo8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, 32000, 30000, 520, {}},
      {"mono16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 44100, 440, {}},
      {"stereo24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 96000, 50000, 2000, {}},
      // Within 1 % of the C-3 rate: not resampled, one byte a frame.
      {"near.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16800, 10000, 300, {2000, 6000}},
      {"near.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 16600, 10001, 300, {}},
  };
  const double c3 = kv::c3_playing_rate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_sine(dir / c.file, c.format, c.channels, c.rate, c.frames, c.hz, c.loop);
    if (c.loop.end && (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) add_aiff_loop(dir / c.file, c.loop);
    const kv::SoundFileLoad r = load(c.file);
    ASSERT_EQ(r.result, SampleLoad::LOADED);
    EXPECT_EQ(r.seconds_cut, 0);
    const kv::SampleSlot& x = kv::the_module.samples[SLOT];
    // Rates within one percent of the C-3 rate, about 167 Hz, are taken as they are. 16800 and
    // 16600 fall inside that, so their frames are loaded one for one.
    const bool resampled = std::fabs(c.rate - c3) > 0.01 * c3;
    const double ratio = resampled ? c3 / c.rate : 1.0;
    // A resampled length is only known to within rounding: 30000 frames at 44100 Hz become about
    // 11379 bytes, or 5689 words. Unresampled lengths are exact, and 10001 frames give 5000 words
    // because an odd last frame has no word to go into.
    if (resampled)
      EXPECT_NEAR(x.length, c.frames * ratio / 2, 2);
    else
      EXPECT_EQ(x.length, c.frames / 2);
    // The pitch: the period in the loaded data is what C-3 plays at.
    EXPECT_NEAR(measured_period(data_of(SLOT)), c3 / c.hz * (resampled ? 1.0 : c.rate / c3) , 0.002 * c3 / c.hz);
    // Start and end are checked separately, because rounding the length by itself could hide a
    // loop end that has moved. A slot without a loop has start 0 and length 1.
    if (c.loop.end) {
      EXPECT_NEAR(x.loop_start, c.loop.start * ratio / 2, 1);
      EXPECT_NEAR(x.loop_start + x.loop_length, c.loop.end * ratio / 2, 1);
    } else {
      EXPECT_EQ(x.loop_start, 0);
      EXPECT_EQ(x.loop_length, 1);
    }
    EXPECT_EQ(x.volume, 64);
    EXPECT_EQ(x.finetune, 0);
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
    EXPECT_STREQ(x.name, stem.c_str());
  }
}

// C-3 plays 3 x 1193182 / 214 = 16,726.85 bytes a second; a file more
// than 1 % (167.27 Hz) off that is resampled to it, a closer one is taken
// a frame to a byte. 10,000 frames each; lengths in words.
TEST_F(SoundFilesTest, OnlyAFileMoreThanOnePercentOffTheC3RateIsResampled) {
  struct Case {
    int rate;
    uint16_t words;
  };
  const Case cases[] = {
      {16000, 5227},  // 10,000 x 16,726.85 / 16,000 = 10,454.3 frames
      {17062, 4902},  // 16,727 x 1.02: 9,803.6 frames, made 9,804
      {16392, 5102},  // 16,727 x 0.98: 10,204.3 frames
      {16895, 4950},  // 168.15 Hz above: 9,900.5 frames
      {16894, 5000},  // 167.15 Hz above: as it is
      {16727, 5000},
      {16560, 5000},  // 166.85 Hz below: as it is
      {16559, 5050},  // 167.85 Hz below: 10,101.4 frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    write_sine(dir / "rate.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, c.rate, 10000, 300);
    ASSERT_EQ(load("rate.wav").result, SampleLoad::LOADED);
    EXPECT_EQ(kv::the_module.samples[SLOT].length, c.words);
  }
}

// A loop point at frame f lands on word floor((f x ratio + 1) / 2): the
// nearest word to the byte it maps to, never past the sample's end.
TEST_F(SoundFilesTest, LoopPointsLandOnTheExpectedWordsThroughTheResampling) {
  struct Case {
    int rate;
    Loop loop;  // frames of the file
    uint16_t start, length;  // words
  };
  const Case cases[] = {
      {16000, {4000, 8000}, 2091, 2091},   // 4,181.71 and 8,363.43 bytes: words 2,091 and 4,182
      {16000, {4000, 10000}, 2091, 3136},  // the end on the last word, 5,227
      {16800, {2001, 6001}, 1001, 2000},   // not resampled: bytes 2,001 and 6,001
      {17062, {3001, 9001}, 1471, 2941},   // 2,942.05 and 8,824.19 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    write_sine(dir / "loop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, c.rate, 10000, 300, c.loop);
    ASSERT_EQ(load("loop.wav").result, SampleLoad::LOADED);
    const kv::SampleSlot& x = kv::the_module.samples[SLOT];
    EXPECT_EQ(x.loop_start, c.start);
    EXPECT_EQ(x.loop_length, c.length);
  }
}

// 16-bit values on 8-bit steps load undithered: k x 256 is the byte k.
// Both sides of a stereo file alike sound as the same file in mono; both at
// full scale stay within the bytes, neither doubled nor clipped to a square.
TEST_F(SoundFilesTest, StereoLoadsAtTheLevelOfMonoAndFullScaleDoesNotClip) {
  const std::vector<short> values = {0x4000, -0x4000, 0x2000, 0x7F00, -0x8000, 0x7FFF, 0x0100, -0x0100};
  const std::vector<int8_t> bytes = {64, -64, 32, 127, -128, 127, 1, -1};
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    SF_INFO info{};
    info.samplerate = 16727;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "level.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> d;
    for (int r = 0; r < 100; ++r)
      for (short v : values) d.insert(d.end(), static_cast<size_t>(channels), v);
    ASSERT_EQ(sf_writef_short(f, d.data(), 800), 800);
    sf_close(f);
    ASSERT_EQ(load("level.wav").result, SampleLoad::LOADED);
    ASSERT_EQ(kv::the_module.samples[SLOT].length, 400);
    const std::vector<int8_t> got = data_of(SLOT);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], bytes[i % bytes.size()]) << "frame " << i;
  }
}

TEST_F(SoundFilesTest, ChannelsAreMixedNotPicked) {
  // Right = -left: a mix is silence, one channel alone would be a sine.
  write_sine(dir / "opposite.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 8000, 440, {}, true);
  ASSERT_EQ(load("opposite.wav").result, SampleLoad::LOADED);
  // The comparison is exact, so silence must also come through without any dither noise.
  for (int8_t v : data_of(SLOT)) ASSERT_EQ(v, 0);
}

TEST_F(SoundFilesTest, SixteenBitsAreDitheredNotTruncated) {
  // A level between two 8-bit steps (a quarter step above 10): plain
  // rounding gives 10 everywhere, dither gives 10 and 11 averaging 10.25.
  SF_INFO info{};
  // This is the rounded C-3 rate, so the file is not resampled and each byte comes from exactly
  // one frame.
  info.samplerate = 16727;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open((dir / "level.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  // 10 × 256 + 64 is 2624 in 16 bits, which is 10.25 steps of 8 bits.
  std::vector<short> d(20000, static_cast<short>(10 * 256 + 64));
  sf_write_short(f, d.data(), static_cast<sf_count_t>(d.size()));
  sf_close(f);
  ASSERT_EQ(load("level.wav").result, SampleLoad::LOADED);
  double sum = 0;
  const std::vector<int8_t> v = data_of(SLOT);
  for (int8_t x : v) {
    // Dither may move single values a little, so the range here is loose; the average over 20000
    // values carries the real check.
    ASSERT_GE(x, 9);
    ASSERT_LE(x, 12);
    sum += x;
  }
  EXPECT_NEAR(sum / static_cast<double>(v.size()), 10.25, 0.05);
}

// Float files may hold values no sound has: not-a-number is silence, the
// rest is held to full scale. A bad value stays one bad value, also through
// the resampler, which would spread a NaN over everything near it.
TEST_F(SoundFilesTest, FloatValuesBeyondSoundAreSilenceOrFullScale) {
  auto write_floats = [&](const char* file, int rate, const std::vector<float>& d) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open((dir / file).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // With normalising off, the values are meant to reach the file as given, including those far
    // outside -1 to 1.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    ASSERT_EQ(sf_write_float(f, d.data(), static_cast<sf_count_t>(d.size())), static_cast<sf_count_t>(d.size()));
    sf_close(f);
  };
  const float nan = std::nanf(""), inf = INFINITY;
  // At the C-3 rate nothing is resampled, so ten values give ten bytes. The ordinary ones are
  // whole 8-bit steps, such as 0.5 × 128 = 64, and can be compared exactly.
  write_floats("odd.wav", static_cast<int>(kv::c3_file_rate()),
               {0.5f, nan, 1e30f, -inf, -0.25f, inf, -1e30f, 0.0f, -nan, 0.125f});
  ASSERT_EQ(load("odd.wav").result, SampleLoad::LOADED);
  EXPECT_EQ(data_of(SLOT), (std::vector<int8_t>{64, 0, 127, -128, -32, 127, -128, 0, 0, 16}));

  std::vector<float> sine(8000);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(0.6 * std::sin(2 * M_PI * 440 * i / 44100.0));
  // At 44100 Hz this pair goes through the resampler, and the two files differ in one frame only.
  write_floats("clean.wav", 44100, sine);
  sine[4000] = nan;
  write_floats("one_nan.wav", 44100, sine);
  ASSERT_EQ(load("clean.wav").result, SampleLoad::LOADED);
  const std::vector<int8_t> clean = data_of(SLOT);
  ASSERT_EQ(load("one_nan.wav").result, SampleLoad::LOADED);
  const std::vector<int8_t> damaged = data_of(SLOT);
  ASSERT_EQ(damaged.size(), clean.size());
  int far_off = 0;
  // One silent frame may bend the output a little near its place. A gap spread over the
  // neighbouring samples would differ by up to the sine's peak of about 77, well above 40.
  for (size_t i = 0; i < clean.size(); ++i) far_off += std::abs(clean[i] - damaged[i]) > 40;
  EXPECT_EQ(far_off, 0);
}

TEST_F(SoundFilesTest, ALongFileIsCutToTheSlotAndReadOnlySoFar) {
  // 400 MB of 16-bit data at 44.1 kHz: a header and a sparse file.
  std::vector<uint8_t> h;
  auto le32 = [&h](uint32_t x) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto le16 = [&h](uint32_t x) {
    for (int i = 0; i < 2; ++i) h.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  const uint32_t data = 400u << 20;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  le32(36 + data);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le32(16), le16(1), le16(1), le32(44100), le32(88200), le16(2), le16(16);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  le32(data);
  kvtest::write_bytes(dir / "long.wav", h);
  std::filesystem::resize_file(dir / "long.wav", h.size() + data);

  int64_t position = 0;
  const kv::SoundFileLoad r = load("long.wav", SLOT, &position);
  ASSERT_EQ(r.result, SampleLoad::LOADED);
  EXPECT_EQ(kv::the_module.samples[SLOT].length, 65535);
  const double frames = data / 2.0, kept = std::ceil(131070 / (kv::c3_playing_rate() / 44100));
  EXPECT_NEAR(r.seconds_cut, (frames - kept) / 44100, 0.01);
  EXPECT_STREQ(kv::sample_read_title(r), "Info");
  char text[96], want[96];
  kv::sample_read_text(r, text, sizeof text);
  std::snprintf(want, sizeof want, "Sample too long: its last %.2f s were cut.", r.seconds_cut);
  EXPECT_STREQ(text, want);
  EXPECT_LT(position, 4 << 20) << "read far past what the slot holds";
}

TEST_F(SoundFilesTest, DamagedFilesLeaveTheSlotAsItWas) {
  write_sine(dir / "good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 20000, 440);
  write_sine(dir / "good.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 20000, 440);
  const std::vector<uint8_t> wav = kvtest::read_bytes(dir / "good.wav");
  const std::vector<uint8_t> flac = kvtest::read_bytes(dir / "good.flac");
  // A rate beyond any recording's: the slot would hold a few words of it,
  // and reading a file's worth of it would have no bound.
  std::vector<uint8_t> fast = wav;
  // Bytes 24 to 27 of the WAV header hold the sample rate, low byte first. Everything else in the
  // file stays valid, so the rate alone must cause the refusal.
  for (int i = 0; i < 4; ++i) fast[24 + i] = static_cast<uint8_t>(20000000u >> (8 * i));
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
  };
  // The cases cover an absurd rate, no bytes at all, contents that do not fit the extension, a
  // header without audio, audio cut half-way and a header cut inside its format chunk. A half file
  // is refused and not loaded as a shorter sample.
  const Case cases[] = {
      {"fast.wav", fast},
      {"empty.wav", {}},
      {"text.wav", std::vector<uint8_t>(4000, 'a')},
      {"mod.aiff", std::vector<uint8_t>(3000, 0)},
      {"header.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + 44)},
      {"half.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + static_cast<long>(wav.size() / 2))},
      {"half.flac", std::vector<uint8_t>(flac.begin(), flac.begin() + static_cast<long>(flac.size() / 2))},
      {"cutheader.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + 30)},
  };
  // The slot is filled once, before the loop, so each case also shows that the refusals before it
  // changed nothing.
  fill_slot(SLOT, 1000, 100, 200);
  const std::vector<int8_t> before = data_of(SLOT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    kvtest::write_bytes(dir / c.file, c.bytes);
    EXPECT_EQ(load(c.file).result, SampleLoad::NO_SOUND);
    const kv::SampleSlot& x = kv::the_module.samples[SLOT];
    EXPECT_STREQ(x.name, "kept");
    EXPECT_EQ(x.length, 1000);
    EXPECT_EQ(x.loop_start, 100);
    EXPECT_EQ(x.loop_length, 200);
    EXPECT_EQ(x.volume, 33);
    EXPECT_EQ(data_of(SLOT), before);
  }
}

TEST_F(SoundFilesTest, AWavSaveReadsBackInLibsndfileAndLoadsBitForBit) {
  struct Case {
    uint16_t words, loop_start, loop_length;
  };
  const Case cases[] = {{1000, 100, 300}, {1000, 0, 1}, {40000, 30000, 9000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    fill_slot(SLOT, c.words, c.loop_start, c.loop_length);
    const std::vector<int8_t> data = data_of(SLOT);
    const std::string path = (dir / "out.wav").string();
    ASSERT_EQ(kv::save_sample_file(path.c_str(), kv::SAMPLE_FORMAT_WAV, SLOT), kv::FileResult::OK);

    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(info.samplerate, 16727);
    EXPECT_EQ(info.channels, 1);
    ASSERT_EQ(info.frames, 2 * c.words);
    std::vector<short> back(static_cast<size_t>(info.frames));
    ASSERT_EQ(sf_read_short(f, back.data(), info.frames), info.frames);
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], data[i] * 256) << i;
    SF_INSTRUMENT inst{};
    const bool has = sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE && inst.loop_count > 0;
    sf_close(f);
    ASSERT_EQ(has, c.loop_length > 1);
    if (has) {
      EXPECT_EQ(inst.loops[0].mode, SF_LOOP_FORWARD);
      EXPECT_EQ(inst.loops[0].start, 2u * c.loop_start);
      EXPECT_EQ(inst.loops[0].end, 2u * (c.loop_start + c.loop_length));
    }

    // And back into another slot: the same bytes and loop, no dither.
    ASSERT_EQ(load("out.wav", 5).result, SampleLoad::LOADED);
    EXPECT_EQ(data_of(5), data);
    EXPECT_EQ(kv::the_module.samples[5].loop_start, c.loop_start);
    EXPECT_EQ(kv::the_module.samples[5].loop_length, c.loop_length);
  }
}

TEST_F(SoundFilesTest, AFailedWavSaveKeepsTheOldFile) {
  fill_slot(SLOT, 20000, 0, 1);
  const std::string path = (dir / "old.wav").string();
  kvtest::write_bytes(path, {1, 2, 3});
  kv::dos_set_write_limit(1000);
  EXPECT_EQ(kv::save_sample_file(path.c_str(), kv::SAMPLE_FORMAT_WAV, SLOT), kv::FileResult::FAILED);
  kv::dos_set_write_limit(-1);
  EXPECT_EQ(kvtest::read_bytes(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SoundFilesTest, TheBrowserSeesTheFilesOwnRateAndTheNameALoadGives) {
  write_sine(dir / "Tone-A.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 96000, 1000, 440);
  kvtest::write_bytes(dir / "junk.wav", std::vector<uint8_t>(100, 7));
  // Room for 22 characters and the closing zero.
  char name[23];
  uint32_t rate = 1;
  kv::DosHandle h = kv::dos_open_read_only((dir / "Tone-A.flac").c_str());
  // The probe reports the file's own 96000 and not the rate a load would convert it to. The name
  // is the file name without its extension, with its case kept.
  EXPECT_TRUE(kv::probe_sound_file(h, "Tone-A.flac", name, &rate));
  kv::dos_close(h);
  EXPECT_STREQ(name, "Tone-A");
  EXPECT_EQ(rate, 96000u);
  h = kv::dos_open_read_only((dir / "junk.wav").c_str());
  // name and rate still hold the first file's values here, so the checks below show that a failed
  // probe overwrites both.
  EXPECT_FALSE(kv::probe_sound_file(h, "junk.wav", name, &rate));
  kv::dos_close(h);
  EXPECT_STREQ(name, "???");
  EXPECT_EQ(rate, 0u);
}

TEST(SampleFormatNames, ExtensionsNameTheirFormatWithoutRegardToCase) {
  struct Case {
    const char* name;
    int format;
  };
  // Only the last extension of the last path part counts: "x.y.WAV" is a WAV, while the dot in
  // "dir.wav/file" belongs to a directory and gives -1. "aif" and "aiff" have numbers of their
  // own.
  const Case cases[] = {{"a.spl", kv::SAMPLE_FORMAT_SPL}, {"B.MAC", kv::SAMPLE_FORMAT_MAC},
                        {"x.y.WAV", kv::SAMPLE_FORMAT_WAV}, {"t.aiff", kv::SAMPLE_FORMAT_WAV + 2},
                        {"t.aif", kv::SAMPLE_FORMAT_WAV + 1}, {"s.Flac", kv::SAMPLE_FORMAT_WAV + 4},
                        {"song.mod", -1},  {"noext", -1}, {"dir.wav/file", -1}};
  for (const Case& c : cases) EXPECT_EQ(kv::sample_format_of_name(c.name), c.format) << c.name;
}

}  // namespace
