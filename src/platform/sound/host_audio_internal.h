#pragma once
// The host side of the device stream: frames in, float stereo at the host
// rate out. Used by the SDL callback; apart so that tests can run it
// without an audio device.
#include <cstddef>
#include <vector>

#include "platform/sound/sound.h"

namespace kv {

class HostStream : public DeviceSink {
 public:
  // Below this the stream is the BIOS timer, not music: it becomes silence.
  static constexpr double MIN_RATE = 2000.0;

  explicit HostStream(double out_rate) : out_rate_(out_rate) {}
  void set_out_rate(double r) {
    end_conversion();
    out_rate_ = r;
  }
  double out_rate() const { return out_rate_; }

  // Device frames to host frames: SB Pro gain and filter applied, then
  // converted to the host rate (stereo always).
  void write(const StreamFormat& format, const DeviceFrame* frames, size_t count) override;
  // Host frames (interleaved left, right) converted so far.
  size_t available() const { return (out_.size() - read_) / 2; }
  size_t take(float* dest, size_t frames);
  // The audio callback: runs timer interrupts until `frames` host frames
  // are there, and hands them out.
  void fill(float* dest, size_t frames);

 private:
  struct LowPass {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z[2][2] = {};
    void design(double rate);
    float run(int ch, float x) {
      float y = b0 * x + z[ch][0];
      z[ch][0] = b1 * x - a1 * y + z[ch][1];
      z[ch][1] = b2 * x - a2 * y;
      return y;
    }
  };

  void end_conversion();
  void convert(const StreamFormat& format, const DeviceFrame* frames, size_t count);
  void steady(const StreamFormat& format, size_t count);

  double out_rate_;
  RateConverter converter_;
  LowPass filter_;
  bool filter_was_on_ = false;
  double silence_due_ = 0;
  // The run of equal frames the stream ends with. Once the converter has
  // had more of it than its filters reach back, it gives that level back
  // unchanged: the frames after that are not converted but the level is
  // given out directly, until a frame differs (nothing sounds, so there is
  // nothing to convert).
  static constexpr size_t STEADY_SETTLED = 8192;
  DeviceFrame steady_frame_;
  size_t steady_run_ = 0;
  StreamFormat steady_format_;
  double steady_due_ = 0;
  std::vector<float> in_, out_;
  size_t read_ = 0;
};

}  // namespace kv
