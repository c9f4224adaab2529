#pragma once
// Raising the device's rate for render --resample-quality quick and medium:
// an exact 2x stage whose filter follows libsoxr's high quality where the
// device's band ends (96 taps a phase for medium, 32 for quick), then an
// 8-tap interpolation to the file's rate (after the 2x stage the sound fills
// only a quarter of the rate, so a short filter suffices). Integer
// arithmetic throughout: the plain, AVX2 and AVX-512 builds of the loops
// give the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvcli {

// The builds of the converter's loops: each gives the same bytes, the
// fastest the CPU runs is taken.
enum class LoopBuild : uint8_t { PLAIN, AVX2, AVX512 };
// Those this CPU runs, PLAIN first, the fastest last.
std::vector<LoopBuild> loop_builds();

class Upsampler {
 public:
  enum class Quality : uint8_t { QUICK, MEDIUM };
  static constexpr int QUICK_TAPS = 32, MEDIUM_TAPS = 96;  // of each 2x phase
  static constexpr int SHORT_TAPS = 8;                      // of the interpolation
  // The 2x loop of one filter length and one build.
  using DoubleFn = void (*)(const int16_t* phases, const int16_t* x, int32_t* pairs, int64_t count, int16_t* mid);
  // out_rate above in_rate.
  Upsampler(double in_rate, double out_rate, int channels, Quality quality);
  Upsampler(double in_rate, double out_rate, int channels, Quality quality, LoopBuild build);
  // Device values (8-bit unsigned, interleaved) in; 16-bit interleaved
  // frames appended to out.
  void feed(const uint8_t* values, size_t frames, std::vector<int16_t>& out);
  // The end: the filters' tails, as if silence followed.
  void finish(std::vector<int16_t>& out);

 private:
  void run(std::vector<int16_t>& out);
  void double_rate();
  void interpolate(std::vector<int16_t>& out);
  int channels_;
  int taps_;
  LoopBuild build_;
  DoubleFn double_fn_;
  uint64_t step_;                // 2x frames per output frame, 8.56 fixed point
  std::vector<int16_t> phases_;  // the 2x filter's two phases, taps_ weights each, 1.15 fixed point
  std::vector<int16_t> rows_;    // the interpolation's phases, SHORT_TAPS weights each, 2.14
  std::vector<int16_t> x_[2];    // each channel's input values (- 128) still needed
  int64_t x_first_ = 0;          // input frame of x_[c][0]
  int64_t doubled_ = 0;          // input frames whose two 2x values are made
  std::vector<int16_t> mid_[2];  // each channel at twice the input rate, a quarter of the 16-bit level
  int64_t mid_first_ = 0;        // 2x frame of mid_[c][0]
  int64_t made_ = 0;             // output frames so far
  std::vector<int32_t> pairs_;   // scratch: (x[n], x[n + 1]) for the vector loops
};

}  // namespace kvcli
