// Where the device stream goes: files, rate conversion, the host side and
// the real-time pacing of the interrupts.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/sound/host_audio_internal.h"
#include "platform/sound/sound.h"
#include "support/test_support.h"

namespace {

using kv::DeviceFrame;
using kv::port_out;

// Vector handler that runs the std::function its context pointer refers to. The vector holds only
// that bare pointer, so the function object must outlive its place in the vector. The registers
// are left alone.
void call_function(kv::Registers&, void* fn) { (*static_cast<std::function<void()>*>(fn))(); }

// Passes each batch to its sinks in list order, so a capture and a file receive identical frames
// from a single run. The sinks are borrowed pointers and must outlive the run.
struct Tee : kv::DeviceSink {
  std::vector<kv::DeviceSink*> sinks;
  void write(const kv::StreamFormat& f, const DeviceFrame* frames, size_t n) override {
    for (kv::DeviceSink* s : sinks) s->write(f, frames, n);
  }
};

class SoundStream : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::reset_vectors();
    kv::sound_hardware_install();
    // Counter 0 takes its low byte, then its high byte: 74 and 0 make divisor 74, so 1193182 / 74
    // gives 16124.08 interrupts a second. The frame counts and rates expected below rest on this.
    port_out(0x43, 0x34);
    port_out(0x40, 74);
    port_out(0x40, 0);
  }
  void TearDown() override {
    kv::sound_hardware_remove();
    // The timer vector may still point at timer_fn_ or at a test's local counter, so it is cleared
    // before the next test runs the machine.
    kv::reset_vectors();
    // Undoes a fixed device selection, which would otherwise carry over into the next test.
    kv::select_heard_device_auto();
  }

  void on_timer(std::function<void()> fn) {
    // The function is moved into the member first and the vector gets the member's address, so the
    // lambda lives as long as the fixture. A later call replaces the function in the same place.
    timer_fn_ = std::move(fn);
    kv::set_vector(kv::TIMER_VECTOR, {call_function, &timer_fn_});
  }

  // A mono D/A on LPT1 playing a sequence that visits every byte value.
  void play_mono_sequence() {
    on_timer([this] {
      // Modulo 256 this step runs through all 256 values before repeating, because 41 is odd and
      // 73 - 1 is a multiple of 4. From 0 it gives 41, then 218.
      v_ = static_cast<uint8_t>(v_ * 73 + 41);
      port_out(0x378, v_);
    });
  }
  void play_stereo_sequence() {
    on_timer([this] {
      v_ = static_cast<uint8_t>(v_ * 73 + 41);
      port_out(0x378, v_);
      // LPT1 is written first in each interrupt and so becomes the left side. The right side gets
      // the complement, 41 against 214 for example; the two can never be equal, so swapped
      // channels would show.
      port_out(0x278, static_cast<uint8_t>(255 - v_));
    });
  }
  // A sine of the given frequency on the mono D/A.
  void play_sine(double hz) {
    on_timer([this, hz] {
      double rate = kv::timer_rate_hz();
      // One sample goes out per interrupt, so n_ / rate is the time in seconds. The swing of 100
      // around 128 stays within 28 to 228 and never wraps the byte.
      port_out(0x378, static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * hz * n_++ / rate))));
    });
  }

  std::function<void()> timer_fn_;
  uint8_t v_ = 0;
  uint64_t n_ = 0;
};

// Opens a finished file for reading and closes it at the end of the scope. If opening fails f is
// null, so tests assert on f before they use info.
struct SoundFile {
  SF_INFO info{};
  SNDFILE* f = nullptr;
  explicit SoundFile(const std::filesystem::path& p) { f = sf_open(p.c_str(), SFM_READ, &info); }
  ~SoundFile() {
    if (f) sf_close(f);
  }
};

// Root mean square of one channel of interleaved samples. The skip is in frames, not floats: with
// two channels, channel 1 and skip 1000 the sum starts at index 2001. Nothing left to sum gives 0
// instead of a division by zero.
double rms(const std::vector<float>& v, size_t channel, size_t channels, size_t skip = 0) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = skip * channels + channel; i < v.size(); i += channels, ++n) sum += v[i] * v[i];
  return n ? std::sqrt(sum / n) : 0;
}

// ------------------------------------------------------------- files

TEST_F(SoundStream, WavHoldsExactlyTheBytesTheDeviceWasGiven) {
  kvtest::TempDir dir;
  play_mono_sequence();
  kv::CaptureSink capture;
  kv::FileSink file;
  // The upper-case extension must be recognised as well.
  ASSERT_TRUE(file.open(dir / "out.WAV"));
  Tee tee;
  tee.sinks = {&capture, &file};
  kv::run_timer_interrupts(5000, &tee);
  std::string error;
  ASSERT_TRUE(file.close(&error)) << error;
  EXPECT_EQ(file.frames_written(), 5000u);

  SoundFile wav(dir / "out.WAV");
  ASSERT_NE(wav.f, nullptr);
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  // With no rate asked for, the file keeps the device's 8-bit samples, and its whole-number rate
  // field holds 16124 for 16124.08.
  EXPECT_EQ(wav.info.samplerate, 16124);
  EXPECT_EQ(wav.info.channels, 1);
  ASSERT_EQ(wav.info.frames, 5000);
  std::vector<uint8_t> bytes(5000);
  // A raw read skips libsndfile's sample conversion, so the comparison is byte for byte.
  ASSERT_EQ(sf_read_raw(wav.f, bytes.data(), 5000), 5000);
  EXPECT_EQ(bytes, capture.left());
  EXPECT_FALSE(std::filesystem::exists(dir / "out.WAV.part"));
}

TEST_F(SoundStream, FlacStereoHoldsTheSameValuesAsSignedBytes) {
  kvtest::TempDir dir;
  play_stereo_sequence();
  kv::CaptureSink capture;
  kv::FileSink file;
  ASSERT_TRUE(file.open(dir / "out.flac"));
  Tee tee;
  tee.sinks = {&capture, &file};
  kv::run_timer_interrupts(3000, &tee);
  ASSERT_TRUE(file.close());

  SoundFile flac(dir / "out.flac");
  ASSERT_NE(flac.f, nullptr);
  EXPECT_EQ(flac.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8);
  ASSERT_EQ(flac.info.channels, 2);
  ASSERT_EQ(flac.info.frames, 3000);
  std::vector<short> s(6000);
  ASSERT_EQ(sf_readf_short(flac.f, s.data(), 3000), 3000);
  for (size_t i = 0; i < 3000; ++i) {
    // libsndfile puts an 8-bit sample in the top byte of a short. Device byte 214 is stored as 86
    // and read as 22016; shifting by 8 and adding 128 brings back 214.
    ASSERT_EQ((s[2 * i] >> 8) + 128, capture.frames[i].left) << i;
    ASSERT_EQ((s[2 * i + 1] >> 8) + 128, capture.frames[i].right) << i;
  }
}

TEST_F(SoundStream, FileAtAnotherRateIsConvertedTo16Bit) {
  kvtest::TempDir dir;
  play_sine(1000);
  kv::FileSink file;
  ASSERT_TRUE(file.open(dir / "out.wav", 48000));
  kv::run_timer_interrupts(16124, &file);  // one second
  ASSERT_TRUE(file.close());
  SoundFile wav(dir / "out.wav");
  ASSERT_NE(wav.f, nullptr);
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(wav.info.samplerate, 48000);
  // 16124 interrupts at 16124.08 Hz come to about 47999.8 frames at 48000 Hz.
  EXPECT_NEAR(static_cast<double>(wav.info.frames), 16124 * 48000.0 / kv::timer_rate_hz(), 2.0);
  std::vector<float> data(static_cast<size_t>(wav.info.frames));
  sf_readf_float(wav.f, data.data(), wav.info.frames);
  // A sine with peak 100/128 has an RMS of about 0.552. The first 1000 frames are left out so that
  // the converter's start does not weigh in.
  EXPECT_NEAR(rms(data, 0, 1, 1000), 100 / 128.0 / std::sqrt(2.0), 0.01);
}

TEST_F(SoundStream, TargetIsReplacedOnlyByACompleteFile) {
  kvtest::TempDir dir;
  kvtest::write_bytes(dir / "keep.wav", {1, 2, 3});
  play_mono_sequence();
  {
    kv::FileSink file;
    ASSERT_TRUE(file.open(dir / "keep.wav"));
    kv::run_timer_interrupts(100, &file);
    // While the sink is open the target must still hold its old bytes.
    EXPECT_EQ(kvtest::read_bytes(dir / "keep.wav"), (std::vector<uint8_t>{1, 2, 3}));
    // Never closed: discarded, the old file stays.
  }
  EXPECT_EQ(kvtest::read_bytes(dir / "keep.wav"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(dir / "keep.wav.part"));

  kv::FileSink file;
  std::string error;
  EXPECT_FALSE(file.open(dir / "no" / "such" / "dir.wav", 0, &error));
  EXPECT_FALSE(error.empty());
  // An extension the sink does not handle is refused, and no file may be left behind.
  EXPECT_FALSE(file.open(dir / "out.mp3", 0, &error));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.mp3"));

  // Nothing played: still a valid, empty file.
  ASSERT_TRUE(file.open(dir / "empty.wav"));
  // The same sink opens normally after two failed attempts, and closes without a single write.
  ASSERT_TRUE(file.close());
  SoundFile wav(dir / "empty.wav");
  ASSERT_NE(wav.f, nullptr);
  EXPECT_EQ(wav.info.frames, 0);
}

// -------------------------------------------------------- conversion

TEST(RateConverter, LengthFollowsTheRatioAndChannelsStayApart) {
  const double in_rate = kv::PIT_CLOCK_HZ / 74.0;
  const size_t n = 20000;
  std::vector<float> in(2 * n);
  for (size_t i = 0; i < n; ++i) {
    in[2 * i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / in_rate));
    // The right channel is silent, so anything heard there after conversion has leaked from the
    // left.
    in[2 * i + 1] = 0;
  }
  auto convert = [&](size_t chunk) {
    kv::RateConverter c;
    EXPECT_TRUE(c.open(in_rate, 48000, 2));
    std::vector<float> out;
    // The count is in frames while the pointer moves two floats a frame. In chunks of 37 the last
    // call gets only the remaining 20 frames.
    for (size_t i = 0; i < n; i += chunk) c.process(in.data() + 2 * i, std::min(chunk, n - i), out);
    // Brings out what the converter still holds; the length check below counts on it.
    c.finish(out);
    return out;
  };
  std::vector<float> a = convert(n), b = convert(37);
  // 20000 frames in become about 59538 out.
  EXPECT_NEAR(static_cast<double>(a.size() / 2), n * 48000 / in_rate, 1.0);
  EXPECT_EQ(a, b);  // the same whatever the chunks
  EXPECT_NEAR(rms(a, 0, 2, 500), 0.5 / std::sqrt(2.0), 0.005);
  EXPECT_LT(rms(a, 1, 2), 1e-4);

  kv::RateConverter bad;
  std::string error;
  EXPECT_FALSE(bad.open(0, 48000, 2, &error));
  std::vector<float> none;
  bad.process(in.data(), 10, none);  // a closed converter gives nothing
  EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------- host side

TEST_F(SoundStream, HostStreamConvertsToTheHostRate) {
  play_sine(1000);
  kv::HostStream host(48000);
  kv::run_timer_interrupts(16124, &host);
  // The stream is not finished here, so anything from 47000 to 48000 frames is accepted.
  EXPECT_NEAR(static_cast<double>(host.available()), 48000 - 500, 500);  // less what the converter holds back
  // The host side is interleaved stereo even for a mono device: two floats for each available
  // frame.
  std::vector<float> out(host.available() * 2);
  host.take(out.data(), host.available());
  EXPECT_NEAR(rms(out, 0, 2, 1000), 100 / 128.0 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(rms(out, 1, 2, 1000), 100 / 128.0 / std::sqrt(2.0), 0.01);  // mono on both sides
}

TEST_F(SoundStream, HostStreamAppliesMixerGainAndFilter) {
  // The same tone through the Sound Blaster Pro, filter off and on.
  auto level = [this](uint8_t filter_reg, uint8_t master, double hz) {
    // Port 0x224 selects the mixer register and 0x225 writes it. In register 0x0E bit 0x02 means
    // stereo and bit 0x20 turns the filter off, so 0x22 is stereo unfiltered and 0x02 stereo
    // filtered.
    port_out(0x224, 0x0E);
    port_out(0x225, filter_reg);
    port_out(0x224, 0x22);
    // The high half of the master byte is the left volume, the low half the right: 0xF0 silences
    // the right side only.
    port_out(0x225, master);
    port_out(0x22C, 0xD1);
    kv::select_heard_device({kv::HeardDevice::SOUND_BLASTER, 0, 0});
    // Each measurement starts its tone at phase 0.
    n_ = 0;
    on_timer([this, hz] {
      double rate = kv::timer_rate_hz();
      port_out(0x22C, 0x10);  // direct output
      port_out(0x22C, static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * hz * n_++ / rate))));
    });
    kv::HostStream host(48000);
    // About half a second, or 23800 host frames, which leaves plenty after the 2000 skipped below.
    kv::run_timer_interrupts(8000, &host);
    std::vector<float> out(host.available() * 2);
    host.take(out.data(), host.available());
    return std::make_pair(rms(out, 0, 2, 2000), rms(out, 1, 2, 2000));
  };
  auto open = level(0x22, 0xFF, 6000);
  auto filtered = level(0x02, 0xFF, 6000);
  EXPECT_GT(open.first, 0.5);
  EXPECT_LT(filtered.first, open.first * 0.4);
  auto low_note = level(0x02, 0xFF, 300);  // far below the corner: passes
  EXPECT_GT(low_note.first, open.first * 0.9);
  auto right_off = level(0x22, 0xF0, 300);
  EXPECT_GT(right_off.first, 0.5);
  // Exact equality holds because a gain of 0 leaves no residue.
  EXPECT_EQ(right_off.second, 0.0);
}

// While nothing sounds the device gives one level over and over: that is
// given out without converting it, in step with the converted stream, and a
// sound that starts is converted again at once.
TEST(HostStream, SteadyLevelKeepsTimeAndLevelAndEndsAtTheFirstSound) {
  kv::StreamFormat f;
  f.divisor = 74;
  // Only the left gain is halved, so the two sides have different expected levels and a gain on
  // the wrong side would show.
  f.gain_left = 0.5f;
  const double in_rate = f.rate();
  // The phase is taken by reference, so the tone after the steady stretch goes on from where the
  // first one stopped.
  auto tone = [&](size_t n, size_t& phase) {
    std::vector<kv::DeviceFrame> v(n);
    for (auto& x : v) {
      const auto b = static_cast<uint8_t>(std::lround(128 + 90 * std::sin(2 * M_PI * 440 * phase++ / in_rate)));
      x = {b, b};
    }
    return v;
  };
  size_t phase = 0;
  const std::vector<kv::DeviceFrame> before = tone(8000, phase);
  const std::vector<kv::DeviceFrame> level(3 * 16124, kv::DeviceFrame{100, 100});
  const std::vector<kv::DeviceFrame> after = tone(8000, phase);
  // The reference: every frame through the converter.
  kv::RateConverter ref;
  ASSERT_TRUE(ref.open(in_rate, 48000, 2, nullptr, true));
  std::vector<float> want;
  kv::HostStream host(48000);
  for (const auto* part : {&before, &level, &after}) {
    for (size_t at = 0; at < part->size(); at += 700) {  // in pieces, as the machine hands them over
      const size_t n = std::min<size_t>(700, part->size() - at);
      host.write(f, part->data() + at, n);
      std::vector<float> in;
      for (size_t i = 0; i < n; ++i) {
        // The reference scales by hand: left by the gain of 0.5, right by the default gain.
        in.push_back(((*part)[at + i].left - 128) / 128.0f * f.gain_left);
        in.push_back(((*part)[at + i].right - 128) / 128.0f);
      }
      ref.process(in.data(), n, want);
    }
  }
  std::vector<float> got(host.available() * 2);
  host.take(got.data(), host.available());
  // The steady stretch, well after the converter settled: the level itself.
  const size_t mid = static_cast<size_t>((8000 + 2 * 16124) * 48000 / in_rate) * 2;
  ASSERT_LT(mid, std::min(got.size(), want.size()));
  // -28 / 128 * 0.5 = -0.109375, clearly apart from silence.
  const float level_left = (100 - 128) / 128.0f * 0.5f;
  EXPECT_NEAR(got[mid], level_left, 1e-3);
  EXPECT_NEAR(got[mid + 1], (100 - 128) / 128.0f, 1e-3);
  // The sound after it starts at the same moment as in the converted
  // stream, and is the same tone.
  auto onset = [&](const std::vector<float>& v) {
    // mid is even, so steps of two stay on left samples; the onset is the first one 0.05 or more
    // away from the steady level.
    size_t i = mid;
    while (i < v.size() && std::abs(v[i] - level_left) < 0.05f) i += 2;
    return i;
  };
  const size_t start = onset(got), ref_start = onset(want);
  ASSERT_LT(start, got.size()) << "the tone is heard again";
  // Indices count floats, so 4 means two stereo frames.
  EXPECT_NEAR(static_cast<double>(start), static_cast<double>(ref_start), 4.0) << "in step";
  // 3000 device frames are about 8930 host frames, well inside the 8000-frame tone that follows
  // the level.
  const size_t tail = static_cast<size_t>(3000 * 48000 / in_rate) * 2;
  ASSERT_LT(start + tail, std::min(got.size(), want.size()));
  auto tone_rms = [&](const std::vector<float>& v, size_t from) {
    double sum = 0;
    for (size_t i = from; i < from + tail; i += 2) sum += double{v[i]} * v[i];
    return std::sqrt(sum / static_cast<double>(tail / 2));
  };
  EXPECT_NEAR(tone_rms(got, start), tone_rms(want, ref_start), 0.005);
}

TEST_F(SoundStream, BiosRateKeepsTimeWithSilence) {
  port_out(0x43, 0x34);
  // Two zero bytes mean divisor 65536, about 18.2 interrupts a second, replacing the 74 from
  // SetUp.
  port_out(0x40, 0);
  port_out(0x40, 0);
  kv::HostStream host(48000);
  kv::run_timer_interrupts(182, &host);  // ten seconds of BIOS ticks
  EXPECT_NEAR(static_cast<double>(host.available()), 182 * 48000 / kv::timer_rate_hz(), 1.0);
  // Filled with 1.0 beforehand, so any sample take() failed to write would spoil the zero RMS.
  std::vector<float> out(host.available() * 2, 1.0f);
  host.take(out.data(), host.available());
  EXPECT_EQ(rms(out, 0, 2), 0.0);
}

// ----------------------------------------------------------- pacing

using kvtest::ScopedEnv;

// Waits (up to a few seconds) until the timer handler has run `at_least` times.
bool wait_for(const std::atomic<int>& calls, int at_least) {
  // 500 waits of 10 ms, about five seconds at most. The count is read again for the result, so a
  // call during the last wait still counts.
  for (int i = 0; i < 500 && calls.load() < at_least; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return calls.load() >= at_least;
}

// Here the context is an atomic counter, since the handler runs on another thread than the test
// that reads it.
void count_call(kv::Registers&, void* c) { static_cast<std::atomic<int>*>(c)->fetch_add(1); }

TEST_F(SoundStream, NullOutputRunsTheTimerInterruptsUntilStopped) {
  ScopedEnv env("KORVELIN_AUDIO", "null");
  std::atomic<int> calls{0};
  kv::set_vector(kv::TIMER_VECTOR, {count_call, &calls});
  ASSERT_TRUE(kv::audio_start());
  EXPECT_EQ(kv::audio_backend(), kv::AudioBackend::NULL_TIMER);
  EXPECT_TRUE(kv::audio_start());  // already running
  EXPECT_TRUE(wait_for(calls, 100));
  kv::audio_stop();
  EXPECT_EQ(kv::audio_backend(), kv::AudioBackend::NONE);
  int after = calls.load();
  // At 16124 Hz a timer still running would add some 320 calls in these 20 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), after);
  kv::audio_stop();  // twice is harmless
}

TEST_F(SoundStream, TheBiosTickCountKeepsRealTimeWhileTheProgramSleeps) {
  // The timer runs on its own thread: a long sleep of the program's waits
  // (nothing to draw, no input) costs the BIOS clock nothing.
  ScopedEnv env("KORVELIN_AUDIO", "null");
  port_out(0x43, 0x34);  // the BIOS's own rate, one tick an interrupt
  port_out(0x40, 0);
  port_out(0x40, 0);
  ASSERT_TRUE(kv::audio_start());
  const uint32_t before = kv::bios_tick_count();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const uint32_t after = kv::bios_tick_count();
  // The elapsed time is measured, because a sleep can last longer than asked.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kv::audio_stop();
  // For 1.5 seconds this is about 27.3 ticks, so 21 to 29 are accepted.
  const double want = seconds * kv::PIT_CLOCK_HZ / 65536.0;
  EXPECT_GE(after - before, static_cast<uint32_t>(want * 0.8)) << seconds << " s";
  EXPECT_LE(after - before, static_cast<uint32_t>(want + 2)) << seconds << " s";
}

TEST_F(SoundStream, SdlOutputRunsTheTimerInterruptsThroughTheCallback) {
  ScopedEnv env("KORVELIN_AUDIO", nullptr);
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  std::atomic<int> calls{0};
  kv::set_vector(kv::TIMER_VECTOR, {count_call, &calls});
  ASSERT_TRUE(kv::audio_start());
  if (kv::audio_backend() != kv::AudioBackend::SDL) {
    // The start can succeed on another backend. It is stopped before the skip leaves the function,
    // because the handler's counter is a local.
    kv::audio_stop();
    GTEST_SKIP() << "no SDL dummy audio driver here";
  }
  EXPECT_TRUE(wait_for(calls, 100));
  kv::audio_stop();
  int after = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), after);
}

}  // namespace
