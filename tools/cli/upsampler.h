#pragma once
// Raising the device's rate for render --resample-quality quick: a short
// polyphase windowed-sinc filter (16 taps, 2048 phases, the nearest phase
// taken) on the device's 8-bit values, several times faster than libsoxr's
// quick cubic and closer to its high quality.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvcli {

// The builds of the converters' loops: each gives the same bytes, the
// fastest the CPU runs is taken.
enum class LoopBuild : uint8_t { PLAIN, AVX2, AVX512 };
// Those this CPU runs, PLAIN first, the fastest last.
std::vector<LoopBuild> loop_builds();

class Upsampler {
 public:
  static constexpr int TAPS = 16;
  // out_rate above in_rate.
  Upsampler(double in_rate, double out_rate, int channels);
  Upsampler(double in_rate, double out_rate, int channels, LoopBuild build);  // AVX512 runs the AVX2 loop
  // Device values (8-bit unsigned, interleaved) in; 16-bit interleaved
  // frames appended to out.
  void feed(const uint8_t* values, size_t frames, std::vector<int16_t>& out);
  // The end: the filter's tail, as if silence followed.
  void finish(std::vector<int16_t>& out);

 private:
  void run(std::vector<int16_t>& out, int64_t inputs_ready);
  int channels_;
  double step_;                  // input frames per output frame
  uint64_t step_fixed_;          // the same in 32.32 fixed point
  bool avx2_;
  float level_[256];             // each device value as a 16-bit level
  std::vector<float> table_;     // PHASES + 1 rows of TAPS weights
  std::vector<float> history_[2];  // each channel's inputs still needed
  int64_t first_ = 0;            // input frame of history_[c][0]
  int64_t made_ = 0;             // output frames so far
};

}  // namespace kvcli
