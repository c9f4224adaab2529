// Sample-rate conversion through libsoxr.
#include <soxr.h>

#include "platform/sound/sound.h"

namespace kv {

// Wraps one libsoxr stream that turns interleaved float frames at one rate into interleaved float
// frames at another. The handle in Impl is null while closed; open replaces the stream that was
// there, process appends converted frames to the caller's vector, and finish adds the tail that
// soxr still holds back. That tail is lost if close or a new open comes before finish. With no
// stream open, process and finish return at once and leave the vector as it was.
struct RateConverter::Impl {
  soxr_t soxr = nullptr;
  double in_rate = 0, out_rate = 0;
  unsigned channels = 0;
};

RateConverter::RateConverter() : impl_(std::make_unique<Impl>()) {}
RateConverter::~RateConverter() { close(); }

bool RateConverter::open(double in_rate, double out_rate, unsigned channels, std::string* error,
                         bool low_latency) {
  close();
  // Written as !(x > 0) so that a NaN rate is refused along with zero and negative ones.
  if (!(in_rate > 0) || !(out_rate > 0) || channels == 0) {
    if (error) *error = "invalid rate or channel count";
    return false;
  }
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(low_latency ? SOXR_HQ | SOXR_MINIMUM_PHASE : SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: the same output every time
  // Both sizes are base-2 logarithms: 10 caps the transforms at 1024 points, so output comes in
  // smaller blocks.
  if (low_latency) runtime.log2_min_dft_size = runtime.log2_large_dft_size = 10;
  soxr_error_t err = nullptr;
  soxr_t s = soxr_create(in_rate, out_rate, channels, &err, &io, &quality, &runtime);
  if (!s || err) {
    if (s) soxr_delete(s);
    if (error) *error = soxr_strerror(err);
    return false;
  }
  impl_->soxr = s;
  impl_->in_rate = in_rate;
  impl_->out_rate = out_rate;
  impl_->channels = channels;
  return true;
}

void RateConverter::close() {
  if (impl_->soxr) soxr_delete(impl_->soxr);
  *impl_ = Impl{};
}

bool RateConverter::is_open() const { return impl_->soxr != nullptr; }
double RateConverter::in_rate() const { return impl_->in_rate; }
double RateConverter::out_rate() const { return impl_->out_rate; }
unsigned RateConverter::channels() const { return impl_->channels; }

void RateConverter::process(const float* in, size_t frames, std::vector<float>& out) {
  Impl& c = *impl_;
  if (!c.soxr) return;
  const double ratio = c.out_rate / c.in_rate;
  while (frames) {
    // Room for the converted frames plus slack for output soxr held back earlier: 1000 frames from
    // 22050 to 44100 Hz give 2256. The unused part is cut off again below.
    size_t room = static_cast<size_t>(frames * ratio) + 256;
    size_t old = out.size();
    out.resize(old + room * c.channels);
    size_t idone = 0, odone = 0;
    soxr_process(c.soxr, in, frames, &idone, out.data() + old, room, &odone);
    out.resize(old + odone * c.channels);
    if (idone == 0 && odone == 0) break;  // cannot happen with room to spare; never spin
    in += idone * c.channels;
    frames -= idone;
  }
}

void RateConverter::finish(std::vector<float>& out) {
  Impl& c = *impl_;
  if (!c.soxr) return;
  for (;;) {
    const size_t room = 4096;
    size_t old = out.size();
    out.resize(old + room * c.channels);
    size_t odone = 0;
    // Null input tells soxr that the signal has ended, so it gives up its delayed frames, over
    // several rounds if need be.
    soxr_process(c.soxr, nullptr, 0, nullptr, out.data() + old, room, &odone);
    out.resize(old + odone * c.channels);
    if (odone == 0) break;
  }
  // After the end of input the stream must be cleared before it can take a new signal at the same
  // rates.
  soxr_clear(c.soxr);
}

}  // namespace kv
