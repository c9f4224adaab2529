// Host audio: the timer interrupts run in real time, paced either by an SDL
// audio device (which also gets the sound) or by a plain timer thread.
//
// SDL is loaded only when audio starts: the tools that never play need not
// pay for loading it and everything it pulls in (X11, Wayland, Pulse ...).
// The header gives the types; every call goes through the table below.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/host_math.h"
#include "platform/program_state.h"
#include "platform/sound/host_audio_internal.h"
#include "platform/sound/sound.h"

namespace kv {

// ------------------------------------------------------------ HostStream

void HostStream::LowPass::design(double rate) {
  // Second-order Butterworth; the SB Pro's output filter sits near 3.2 kHz.
  double fc = std::min(3200.0, 0.45 * rate);
  double w0 = 2.0 * M_PI * fc / rate;
  double alpha = host_sin(w0) / (2.0 * M_SQRT1_2);
  double c = host_cos(w0);
  double a0 = 1.0 + alpha;
  b0 = static_cast<float>((1.0 - c) / 2.0 / a0);
  b1 = static_cast<float>((1.0 - c) / a0);
  b2 = b0;
  a1 = static_cast<float>(-2.0 * c / a0);
  a2 = static_cast<float>((1.0 - alpha) / a0);
  for (auto& s : z) s[0] = s[1] = 0.0f;
}

void HostStream::write(const StreamFormat& format, const DeviceFrame* frames, size_t count) {
  const double rate = format.rate();
  if (rate < MIN_RATE) {
    // The BIOS rate: nothing musical comes at 18 Hz. Keep time with
    // silence of the same length.
    end_conversion();
    silence_due_ += static_cast<double>(count) * out_rate_ / rate;
    size_t n = static_cast<size_t>(silence_due_);
    silence_due_ -= static_cast<double>(n);
    out_.insert(out_.end(), n * 2, 0.0f);
    return;
  }
  if (!converter_.is_open() || converter_.in_rate() != rate) {
    end_conversion();
    if (!converter_.open(rate, out_rate_, 2, nullptr, true)) return;
    filter_.design(rate);
    steady_run_ = 0;
  }
  if (!(format == steady_format_)) {
    steady_format_ = format;
    steady_run_ = 0;
  }
  // Converted up to the point where a steady level has settled, given out
  // directly from there; converted again from the first frame that differs.
  size_t begin = 0;
  while (begin < count) {
    size_t i = begin;
    if (steady_run_ >= STEADY_SETTLED) {
      while (i < count && frames[i] == steady_frame_) ++i;
      steady(format, i - begin);
      if (i == count) break;
      steady_run_ = 0;
      begin = i;
    }
    // Up to where the settled level starts, or the end.
    for (; i < count; ++i) {
      if (frames[i] == steady_frame_) {
        if (++steady_run_ > STEADY_SETTLED) break;
      } else {
        steady_frame_ = frames[i];
        steady_run_ = 1;
      }
    }
    if (steady_run_ > STEADY_SETTLED) steady_run_ = STEADY_SETTLED;
    convert(format, frames + begin, i - begin);
    begin = i;
  }
}

void HostStream::convert(const StreamFormat& format, const DeviceFrame* frames, size_t count) {
  if (count == 0) return;
  if (format.low_pass && !filter_was_on_) filter_.design(format.rate());  // starts from rest
  filter_was_on_ = format.low_pass;
  in_.resize(count * 2);
  float* p = in_.data();
  for (size_t i = 0; i < count; ++i) {
    float l = (frames[i].left - 128) * (1.0f / 128.0f) * format.gain_left;
    float r = (frames[i].right - 128) * (1.0f / 128.0f) * format.gain_right;
    if (format.low_pass) {
      l = filter_.run(0, l);
      r = filter_.run(1, r);
    }
    *p++ = l;
    *p++ = r;
  }
  converter_.process(in_.data(), count, out_);
}

void HostStream::steady(const StreamFormat& format, size_t count) {
  // The filters' gain at rest is 1: the level comes out as it goes in.
  const float l = (steady_frame_.left - 128) * (1.0f / 128.0f) * format.gain_left;
  const float r = (steady_frame_.right - 128) * (1.0f / 128.0f) * format.gain_right;
  steady_due_ += static_cast<double>(count) * out_rate_ / format.rate();
  const size_t n = static_cast<size_t>(steady_due_);
  steady_due_ -= static_cast<double>(n);
  const size_t at = out_.size();
  out_.resize(at + n * 2);
  float* o = out_.data() + at;
  for (size_t i = 0; i < n; ++i) {
    *o++ = l;
    *o++ = r;
  }
}

void HostStream::end_conversion() {
  if (!converter_.is_open()) return;
  converter_.finish(out_);
  converter_.close();
}

size_t HostStream::take(float* dest, size_t frames) {
  size_t have = (out_.size() - read_) / 2;
  size_t n = std::min(have, frames);
  if (n == 0) return 0;
  std::memcpy(dest, out_.data() + read_, n * 2 * sizeof(float));
  read_ += n * 2;
  if (read_ == out_.size()) {
    out_.clear();
    read_ = 0;
  } else if (read_ > 65536) {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(read_));
    read_ = 0;
  }
  return n;
}

void HostStream::fill(float* dest, size_t frames) {
  size_t done = take(dest, frames);
  // The interrupts that make what is missing, in one run (the converter
  // may hold some back: then another); a bound on the rounds keeps a stuck
  // stream from hanging the audio thread.
  for (int round = 0; done < frames && round < 4000; ++round) {
    const double wanted = static_cast<double>(frames - done) * timer_rate_hz() / out_rate_;
    run_timer_interrupts(static_cast<uint64_t>(wanted) + 1, this);
    done += take(dest + done * 2, frames - done);
  }
  if (done < frames) std::fill(dest + done * 2, dest + frames * 2, 0.0f);
}

// ------------------------------------------------------------- backends

namespace {

// The handful of SDL audio functions, from the library loaded at run time.
struct SdlAudioApi {
  bool loaded = false;
  decltype(&SDL_InitSubSystem) init_subsystem = nullptr;
  decltype(&SDL_QuitSubSystem) quit_subsystem = nullptr;
  decltype(&SDL_GetError) get_error = nullptr;
  decltype(&SDL_OpenAudioDevice) open_audio_device = nullptr;
  decltype(&SDL_PauseAudioDevice) pause_audio_device = nullptr;
  decltype(&SDL_CloseAudioDevice) close_audio_device = nullptr;
};

constexpr const char* SDL_LIBRARY = "libSDL2-2.0.so.0";

// Loads the library once, at the first start (under Audio::mutex). It stays
// loaded: SDL keeps threads and atexit work of its own, and a program that
// links SDL for its window gets the very same library back. A failure is
// kept too: the library does not appear later.
struct LoadedSdlAudio {
  SdlAudioApi api;
  std::string failure;
};

LoadedSdlAudio load_sdl_audio() {
  LoadedSdlAudio r;
  void* lib = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* e = dlerror();
    r.failure = std::string("cannot load ") + SDL_LIBRARY + (e ? std::string(": ") + e : std::string());
    return r;
  }
  bool complete = true;
  auto take = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    if (!fn) {
      if (complete) r.failure = std::string(SDL_LIBRARY) + " has no " + name;
      complete = false;
    }
  };
  take(r.api.init_subsystem, "SDL_InitSubSystem");
  take(r.api.quit_subsystem, "SDL_QuitSubSystem");
  take(r.api.get_error, "SDL_GetError");
  take(r.api.open_audio_device, "SDL_OpenAudioDevice");
  take(r.api.pause_audio_device, "SDL_PauseAudioDevice");
  take(r.api.close_audio_device, "SDL_CloseAudioDevice");
  r.api.loaded = complete;
  return r;
}

const SdlAudioApi* sdl_audio_api(std::string* why) {
  // Never destroyed, like Audio: a late stop still finds the functions.
  static const LoadedSdlAudio* loaded = new LoadedSdlAudio(load_sdl_audio());
  if (loaded->api.loaded) return &loaded->api;
  *why = loaded->failure;
  return nullptr;
}

struct Audio {
  std::mutex mutex;  // start and stop
  AudioBackend backend = AudioBackend::NONE;
  SDL_AudioDeviceID device = 0;
  HostStream* stream = nullptr;
  std::thread pacer;
  std::mutex pacer_mutex;
  std::condition_variable pacer_wake;
  bool pacer_stop = false;
  bool pacer_woken = false;
  std::atomic<bool> pacer_sleeps_long{false};
};

Audio& audio() {
  static Audio* a = new Audio();
  return *a;
}
// Host side: a running audio device (or timer thread) is started and stopped
// by main() or a test, like the front end; the program's reset leaves it
// running, and it goes on running the machine the reset put back.
const ProgramStateRecord audio_record{"host audio", StateLayer::PLATFORM, nullptr};

void sdl_callback(void* userdata, Uint8* bytes, int len) {
  auto* stream = static_cast<HostStream*>(userdata);
  stream->fill(reinterpret_cast<float*>(bytes), static_cast<size_t>(len) / (2 * sizeof(float)));
}

// ALSA's library writes its own lines to standard error ("ALSA lib pcm.c:...
// Unknown PCM default") when there is no card; SDL then reports the failure,
// and we say that in one line of our own. Its handler is set before SDL
// loads it (the same library by its soname), and the library is kept loaded
// so the handler stays.
void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa_messages() {
  static const bool done = [] {
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;  // no ALSA: nothing of it can speak
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(&quiet_alsa_error);
    return set != nullptr;
  }();
  (void)done;
}

bool start_sdl(Audio& a, std::string* why) {
  const SdlAudioApi* sdl = sdl_audio_api(why);
  if (!sdl) return false;
  silence_alsa_messages();
  if (sdl->init_subsystem(SDL_INIT_AUDIO) != 0) {
    *why = sdl->get_error();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;  // ~21 ms a buffer, two of them in flight
  want.callback = sdl_callback;
  auto* stream = new HostStream(48000);
  want.userdata = stream;
  // A device that wants another rate gets it from our converter, not SDL's.
  SDL_AudioDeviceID dev = sdl->open_audio_device(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (dev == 0) {
    *why = sdl->get_error();
    delete stream;
    sdl->quit_subsystem(SDL_INIT_AUDIO);
    return false;
  }
  if (have.freq != want.freq) stream->set_out_rate(have.freq);
  a.device = dev;
  a.stream = stream;
  sdl->pause_audio_device(dev, 0);
  return true;
}

constexpr std::chrono::milliseconds PACER_STEP{10};
constexpr std::chrono::milliseconds PACER_QUIET_STEP{50};

void pacer_main(Audio* a) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  uint64_t accounted = 0;  // timer clocks already run
  uint64_t owed = 0;
  bool quiet = false;
  std::unique_lock<std::mutex> lk(a->pacer_mutex);
  while (!a->pacer_stop) {
    // About half a host buffer: soon enough for the events and the volume
    // bars. While nothing sounds, longer: the row marker still moves on
    // time, and a call that may start a sound wakes the thread at once.
    a->pacer_woken = false;
    a->pacer_sleeps_long.store(quiet);
    a->pacer_wake.wait_for(lk, quiet ? PACER_QUIET_STEP : PACER_STEP,
                           [a] { return a->pacer_stop || a->pacer_woken; });
    a->pacer_sleeps_long.store(false);
    if (a->pacer_stop) break;
    lk.unlock();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
    uint64_t sec = static_cast<uint64_t>(ns / 1000000000), rem = static_cast<uint64_t>(ns % 1000000000);
    uint64_t total = sec * PIT_CLOCK_HZ + rem * PIT_CLOCK_HZ / 1000000000u;
    owed += total - accounted;
    accounted = total;
    // Fell behind by more than a few quiet steps: drop, do not rush.
    owed = std::min<uint64_t>(owed, PIT_CLOCK_HZ / 5);
    uint32_t d = timer_divisor();
    uint64_t n = owed / d;
    owed -= n * d;
    run_timer_interrupts(n, nullptr);
    quiet = machine_quiet();
    lk.lock();
  }
}

}  // namespace

bool audio_start(std::string* error) {
  Audio& a = audio();
  std::lock_guard<std::mutex> g(a.mutex);
  if (a.backend != AudioBackend::NONE) return true;
  const char* env = std::getenv("KORVELIN_AUDIO");
  std::string why;
  if (!(env && std::strcmp(env, "null") == 0) && start_sdl(a, &why)) {
    a.backend = AudioBackend::SDL;
    return true;
  }
  try {
    a.pacer_stop = false;
    a.pacer = std::thread(pacer_main, &a);
  } catch (const std::system_error& e) {
    if (error) *error = std::string("no timer thread: ") + e.what();
    return false;
  }
  a.backend = AudioBackend::NULL_TIMER;
  if (error) *error = why;
  return true;
}

void audio_stop() {
  Audio& a = audio();
  std::lock_guard<std::mutex> g(a.mutex);
  if (a.backend == AudioBackend::SDL) {
    std::string unused;
    const SdlAudioApi* sdl = sdl_audio_api(&unused);  // loaded: the device is open
    sdl->close_audio_device(a.device);  // waits for a running callback
    sdl->quit_subsystem(SDL_INIT_AUDIO);
    delete a.stream;
    a.stream = nullptr;
    a.device = 0;
  } else if (a.backend == AudioBackend::NULL_TIMER) {
    {
      std::lock_guard<std::mutex> lk(a.pacer_mutex);
      a.pacer_stop = true;
    }
    a.pacer_wake.notify_all();
    a.pacer.join();
  }
  a.backend = AudioBackend::NONE;
}

void audio_wake() {
  Audio& a = audio();
  if (!a.pacer_sleeps_long.load(std::memory_order_relaxed)) return;
  {
    std::lock_guard<std::mutex> lk(a.pacer_mutex);
    a.pacer_woken = true;
  }
  a.pacer_wake.notify_all();
}

AudioBackend audio_backend() {
  Audio& a = audio();
  std::lock_guard<std::mutex> g(a.mutex);
  return a.backend;
}

}  // namespace kv
