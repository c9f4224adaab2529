// Sample-rate conversion through libsoxr, loaded at the first conversion:
// the tools that convert nothing (a WAV render, info) need not load it and
// the OpenMP runtime it brings.
#include <dlfcn.h>
#include <soxr.h>

#include <type_traits>

#include "platform/sound/sound.h"

namespace kv {

namespace {

// Binds the libsoxr functions at run time and wraps one resampler stream around them. open builds
// a stream for fixed rates and a channel count, process feeds it interleaved floats and appends
// what comes out, and finish pushes out the tail the filter still holds. process and finish do
// nothing without an open stream. The function table is shared by all converters and built once,
// so a failed load stays failed for the life of the process.
struct SoxrApi {
  decltype(&::soxr_create) create = nullptr;
  decltype(&::soxr_delete) destroy = nullptr;
  decltype(&::soxr_process) process = nullptr;
  decltype(&::soxr_clear) clear = nullptr;
  decltype(&::soxr_io_spec) io_spec = nullptr;
  decltype(&::soxr_quality_spec) quality_spec = nullptr;
  decltype(&::soxr_runtime_spec) runtime_spec = nullptr;
  bool ok = false;
  SoxrApi() {
    void* lib = dlopen("libsoxr.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    ok = true;
    // One missing symbol clears ok for good, so open tests ok alone and not the single pointers.
    auto take = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      ok = ok && fn;
    };
    take(create, "soxr_create");
    take(destroy, "soxr_delete");
    take(process, "soxr_process");
    take(clear, "soxr_clear");
    take(io_spec, "soxr_io_spec");
    take(quality_spec, "soxr_quality_spec");
    take(runtime_spec, "soxr_runtime_spec");
  }
};

const SoxrApi& soxr() {
  static const SoxrApi api;  // thread-safe first use
  return api;
}

}  // namespace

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
  const SoxrApi& api = soxr();
  if (!api.ok) {
    if (error) *error = "cannot load libsoxr.so.0";
    return false;
  }
  soxr_io_spec_t io = api.io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = api.quality_spec(low_latency ? SOXR_HQ | SOXR_MINIMUM_PHASE : SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = api.runtime_spec(1);  // one thread: the same output every time
  // These are exponents of two: 10 holds both DFT sizes to 1024 points, so less input is gathered
  // before output appears.
  if (low_latency) runtime.log2_min_dft_size = runtime.log2_large_dft_size = 10;
  soxr_error_t err = nullptr;
  soxr_t s = api.create(in_rate, out_rate, channels, &err, &io, &quality, &runtime);
  if (!s || err) {
    if (s) api.destroy(s);
    if (error) *error = err ? err : "libsoxr failed";
    return false;
  }
  impl_->soxr = s;
  impl_->in_rate = in_rate;
  impl_->out_rate = out_rate;
  impl_->channels = channels;
  return true;
}

// Resetting Impl nulls the handle, so a second close, or the destructor after it, destroys nothing
// twice.
void RateConverter::close() {
  if (impl_->soxr) soxr().destroy(impl_->soxr);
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
    // Room for the expected output plus a margin for frames held back earlier: 1000 frames from
    // 24000 to 48000 Hz get 2256 frames, or 4512 floats in stereo.
    size_t room = static_cast<size_t>(frames * ratio) + 256;
    size_t old = out.size();
    out.resize(old + room * c.channels);
    size_t idone = 0, odone = 0;
    soxr().process(c.soxr, in, frames, &idone, out.data() + old, room, &odone);
    // Cut back to what was produced, which may be nothing while the filter is still filling.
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
    // A null input tells libsoxr that the signal has ended; it then hands out its tail until a
    // call yields 0 frames.
    soxr().process(c.soxr, nullptr, 0, nullptr, out.data() + old, room, &odone);
    out.resize(old + odone * c.channels);
    if (odone == 0) break;
  }
  // After the end of input the stream takes no more until cleared; this readies it for a new
  // signal at the same rates.
  soxr().clear(c.soxr);
}

}  // namespace kv
