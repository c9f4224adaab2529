// render --resample's own converter (upsampler.h), quick and medium: every
// build of its loops gives the same bytes, the bytes do not depend on how
// the input is cut into calls, it passes the device's band and stops its
// images, and korvelin-cli writes the length the rate asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "module/mod_builder.h"
#include "support/test_support.h"
#include "upsampler.h"

namespace {

using kvcli::LoopBuild;

constexpr double DEVICE_RATE = 1193182.0 / 74;  // the default mixing rate's timer

using Quality = kvcli::Upsampler::Quality;

// The input cut into calls of the given sizes (cycled), then the end.
std::vector<int16_t> convert(kvcli::Upsampler c, const std::vector<uint8_t>& in, int channels,
                             const std::vector<size_t>& pieces) {
  std::vector<int16_t> out;
  const size_t frames = in.size() / channels;
  for (size_t at = 0, i = 0; at < frames; ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], frames - at);
    c.feed(in.data() + at * channels, n, out);
    at += n;
  }
  c.finish(out);
  return out;
}

// Device values that reach every part of the loops: a sine near the top of
// the band, noise, full-scale square bursts (the filters' overshoot, clipped
// at the end), silence; the right channel differs from the left.
std::vector<uint8_t> hard_input(size_t frames, int channels) {
  const std::vector<uint8_t> noise = kvtest::noise(frames * channels, 7);
  std::vector<uint8_t> v(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const size_t k = i * channels + c;
      const size_t part = (i / 3000 + c) % 4;
      double x = 0;
      if (part == 0) x = 120 * std::sin(2 * M_PI * 0.47 * static_cast<double>(i));
      if (part == 1) x = noise[k] - 128.0;
      if (part == 2) x = (i / (2 + c)) % 2 ? 127 : -128;
      v[k] = static_cast<uint8_t>(std::lround(std::clamp(x, -128.0, 127.0)) + 128);
    }
  }
  return v;
}

TEST(Converters, EveryBuildAndEveryCutGivesTheSameBytes) {
  const std::vector<LoopBuild> builds = kvcli::loop_builds();
  ASSERT_EQ(builds.front(), LoopBuild::PLAIN);
  for (const Quality q : {Quality::QUICK, Quality::MEDIUM}) {
    for (const int channels : {1, 2}) {
      for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(std::string(q == Quality::QUICK ? "quick" : "medium") + ", " + std::to_string(channels) + " channels, " +
                     std::to_string(static_cast<int>(rate)) + " Hz");
        const std::vector<uint8_t> in = hard_input(20011, channels);
        const std::vector<int16_t> whole = convert(kvcli::Upsampler(DEVICE_RATE, rate, channels, q, LoopBuild::PLAIN), in, channels, {in.size()});
        // Every frame of the input makes output (the length the file asks
        // for is cut from it), and the bursts reach the clipping.
        ASSERT_GE(whole.size(), static_cast<size_t>(std::llround(20011 * rate / DEVICE_RATE)) * channels);
        EXPECT_NE(std::find(whole.begin(), whole.end(), int16_t{32767}), whole.end());
        for (const LoopBuild b : builds) {
          SCOPED_TRACE("build " + std::to_string(static_cast<int>(b)));
          EXPECT_EQ(convert(kvcli::Upsampler(DEVICE_RATE, rate, channels, q, b), in, channels, {in.size()}), whole);
          // Calls of every size: a frame, the vector loops' blocks and their
          // ends, longer than the converter's own blocks.
          EXPECT_EQ(convert(kvcli::Upsampler(DEVICE_RATE, rate, channels, q, b), in, channels, {1, 7, 31, 33, 1935, 16, 9000, 2}), whole);
        }
      }
    }
  }
}

// The level of the sine of frequency f (cycles per frame) in v, and its
// phase, by least squares over the middle half.
struct Tone {
  double level, phase;
};
Tone tone_of(const std::vector<double>& v, double f) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t j = v.size() / 4; j < 3 * v.size() / 4; ++j) {
    const double s = std::sin(2 * M_PI * f * j), c = std::cos(2 * M_PI * f * j);
    ss += s * s, cc += c * c, sc += s * c, ys += v[j] * s, yc += v[j] * c;
  }
  const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  return {std::hypot(a, b), std::atan2(b, a)};
}

TEST(Converters, PassTheBandStopAboveItAndKeepTime) {
  // A sine through the 8-bit device values, and its level and phase after
  // the converter, against the values' own: the gain and the delay.
  struct Case {
    Quality quality;
    double hz;
    double min_db, max_db;  // the gain
    double image_db;        // the most its image (at the device's rate less hz) may keep
  };
  // libsoxr's high quality, which both follow: flat to 0.462 of the
  // device's rate (7450 Hz), half level at 0.478 (7706 Hz), -44 dB at 0.49
  // (7900 Hz) and below -90 dB from 0.496 (8000 Hz). quick's shorter
  // filter bends sooner and stops less.
  const Quality M = Quality::MEDIUM, Q = Quality::QUICK;
  const Case cases[] = {
      {M, 100, -0.03, 0.03, -65}, {M, 1000, -0.03, 0.03, -65}, {M, 5000, -0.03, 0.03, -65},
      {M, 7000, -0.03, 0.03, -60}, {M, 7400, -0.03, 0.03, -50}, {M, 7706, -7, -5, -40},
      {M, 7900, -200, -40, 0},     {M, 8000, -200, -45, 0},
      {Q, 100, -0.05, 0.05, -70},  {Q, 1000, -0.05, 0.05, -65}, {Q, 5000, -0.05, 0.05, -45},
      {Q, 7000, 0, 0.4, -35},      {Q, 7706, -7, -5, -20},      {Q, 8000, -200, -15, 0},
  };
  for (const double rate : {44100.0, 48000.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.quality == Q ? "quick, " : "medium, ") + std::to_string(c.hz) + " Hz to " +
                   std::to_string(rate));
      const double f = c.hz / DEVICE_RATE;
      std::vector<uint8_t> in(40000);
      for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * f * i)));
      kvcli::Upsampler up(DEVICE_RATE, rate, 1, c.quality);
      std::vector<int16_t> out;
      up.feed(in.data(), in.size(), out);
      up.finish(out);
      out.resize(static_cast<size_t>(std::llround(in.size() * rate / DEVICE_RATE)));
      std::vector<double> x(in.begin(), in.end()), y(out.begin(), out.end());
      for (double& v : x) v = (v - 128) * 256;
      const Tone a = tone_of(x, f), b = tone_of(y, c.hz / rate);
      const double gain = 20 * std::log10(b.level / a.level);
      EXPECT_GE(gain, c.min_db);
      EXPECT_LE(gain, c.max_db);
      EXPECT_LT(20 * std::log10(tone_of(y, (DEVICE_RATE - c.hz) / rate).level / b.level), c.image_db);
      // No delay: the same phase, but for what the image moves in the fit
      // (a 2x frame late would be 11 degrees, 0.2, at 1 kHz).
      if (c.hz <= 7400) {
        EXPECT_NEAR(std::remainder(b.phase - a.phase, 2 * M_PI), 0, c.quality == M ? 0.002 : 0.01);
      }
    }
  }
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(Converters, RenderWritesTheFramesTheRateAsks) {
  // A tone held over a few rows, rendered at the device's rate and at
  // others in each quality: the same song's length, to the frame.
  kvtest::ModLayout m;
  m.records.push_back({"tone", 32, 0, 64, 0, 32});
  std::vector<uint8_t> wave(64);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<uint8_t>(std::lround(100 * std::sin(2 * M_PI * i / 16.0)));
  m.data.push_back(wave);
  kvtest::put_cell(m.patterns[0], 0, 0, 1, 214, 0, 0);
  kvtest::put_cell(m.patterns[0], 0, 1, 1, 428, 0, 0);
  kvtest::put_cell(m.patterns[0], 5, 0, 0, 0, 0xD, 0);  // the pattern ends at row 5
  kvtest::TempDir dir;
  const auto song = dir / "tone.mod";
  {
    std::ofstream f(song, std::ios::binary);
    const std::vector<uint8_t> bytes = kvtest::build_mod(m);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cli = std::string(KORVELIN_BINARY_DIR) + "/korvelin-cli";
  auto render = [&](const std::string& args, const std::string& name) {
    const auto out = dir / name;
    const std::string cmd = "'" + cli + "' render '" + song.string() + "' -o '" + out.string() + "' " + args + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_all(out);
  };
  const std::vector<uint8_t> device = render("", "device.wav");
  ASSERT_GT(device.size(), 44u);
  const uint32_t device_frames = le32(device, 40) / 2;  // 8-bit stereo
  ASSERT_GT(device_frames, 5000u);
  // Below the device's rate quick and medium are libsoxr's; a mono device
  // (the Sound Blaster) gets one channel through the same converter.
  for (const char* device_name : {"sbpro", "sb"}) {
    const int channels = std::string(device_name) == "sb" ? 1 : 2;
    for (const char* rate : {"11025", "16000", "22050", "44100", "48000"}) {
      for (const char* q : {"quick", "medium", "high"}) {
        SCOPED_TRACE(std::string(device_name) + ", " + rate + " Hz, " + q);
        const std::vector<uint8_t> wav =
            render(std::string("--device ") + device_name + " --resample " + rate + " --resample-quality " + q,
                   std::string(device_name) + q + rate + ".wav");
        ASSERT_EQ(wav.size(), 44 + le32(wav, 40));
        EXPECT_EQ(wav[22], channels);
        EXPECT_EQ(le32(wav, 24), static_cast<uint32_t>(std::stoul(rate)));
        EXPECT_EQ(le32(wav, 40) / (2 * channels),
                  static_cast<uint32_t>(std::llround(device_frames * std::stod(rate) / DEVICE_RATE)));
      }
    }
  }
  // Without --resample-quality: medium.
  EXPECT_EQ(render("--resample 44100", "default.wav"), render("--resample 44100 --resample-quality medium", "m.wav"));
}

}  // namespace
