// The file sink: the device stream as WAV or FLAC through libsndfile.
//
// libsndfile is loaded when a file is first opened: it brings its codecs
// (FLAC, Vorbis, Opus, MPEG ...) with it, which the tools that write no file,
// or write their WAV directly, need not load.
#include <dlfcn.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "platform/host_math.h"
#include "platform/sound/sound.h"

namespace kv {

namespace {

// Writes device frames to a sound file under a temporary name, path plus ".part", which takes its
// real name only when close succeeds. open checks the file type, the library and that the file can
// be created; the first write fixes channels and rate from its format and opens the libsndfile
// handle. With no target rate the 8-bit samples are stored as they are, otherwise they pass as
// floats through the RateConverter into 16-bit samples. The first failure is kept and stops later
// writes, and close reports it.
bool ends_with_nocase(const std::string& s, const char* tail) {
  size_t n = std::char_traits<char>::length(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    // Only s is folded, so tail must be given in lower case: "A.WAV" matches ".wav".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// The libsndfile functions the sink uses.
struct SndfileApi {
  decltype(&::sf_open) open = nullptr;
  decltype(&::sf_close) close = nullptr;
  decltype(&::sf_command) command = nullptr;
  decltype(&::sf_strerror) strerror = nullptr;
  decltype(&::sf_writef_short) writef_short = nullptr;
  decltype(&::sf_writef_float) writef_float = nullptr;
};

constexpr const char* SNDFILE_LIBRARY = "libsndfile.so.1";

// Loaded once and kept; nullptr (and why) when it cannot be.
const SndfileApi* sndfile_api(std::string* why) {
  struct Loaded {
    SndfileApi api;
    std::string failure;
    bool ok = false;
    Loaded() {
      void* lib = dlopen(SNDFILE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
      if (!lib) {
        const char* e = dlerror();
        failure = std::string("cannot load ") + SNDFILE_LIBRARY + (e ? std::string(": ") + e : std::string());
        return;
      }
      ok = true;
      auto take = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        // Keeps the name of the first missing function; later misses do not overwrite it.
        if (!fn && ok) {
          failure = std::string(SNDFILE_LIBRARY) + " has no " + name;
          ok = false;
        }
      };
      take(api.open, "sf_open");
      take(api.close, "sf_close");
      take(api.command, "sf_command");
      take(api.strerror, "sf_strerror");
      take(api.writef_short, "sf_writef_short");
      take(api.writef_float, "sf_writef_float");
    }
  };
  static const Loaded loaded;  // thread-safe first use
  // The outcome of the single load is remembered, so each later call gives the same reason without
  // trying again.
  if (!loaded.ok) {
    if (why) *why = loaded.failure;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace

struct FileSink::Impl {
  const SndfileApi* sf = nullptr;  // set by open
  std::string path, part;
  int container = 0;       // SF_FORMAT_WAV or SF_FORMAT_FLAC; 0 = not open
  uint32_t target_rate = 0;  // 0: the stream's own
  SNDFILE* file = nullptr;
  unsigned channels = 0;
  double first_rate = 0;
  double in_rate = 0;  // of the converter's input
  bool rate_changed = false;
  bool failed = false;
  std::string error;
  // Counted as stored in the file: after conversion when there is a target rate.
  uint64_t frames = 0;
  RateConverter converter;
  std::vector<short> shorts;
  std::vector<float> floats, converted;

  // Later errors often follow from the first one, so only the first reason is kept.
  void fail(const std::string& why) {
    if (!failed) error = why;
    failed = true;
  }

  bool start(const StreamFormat& format) {
    // Fixed for the whole file; a channel count other than 2 gives mono.
    channels = format.channels == 2 ? 2 : 1;
    first_rate = format.rate();
    uint32_t file_rate = target_rate ? target_rate : static_cast<uint32_t>(kv::round_half_away(first_rate));
    if (file_rate == 0) file_rate = 1;
    SF_INFO info{};
    info.samplerate = static_cast<int>(file_rate);
    info.channels = static_cast<int>(channels);
    // Unconverted samples stay 8-bit, unsigned in WAV but signed in FLAC, which has no unsigned
    // form. Converted ones fall between the 8-bit steps and get 16 bits.
    int sub = target_rate ? SF_FORMAT_PCM_16 : (container == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8);
    info.format = container | sub;
    file = sf->open(part.c_str(), SFM_WRITE, &info);
    if (!file) {
      // There is no handle after a failed open; a null one asks for the error of that open.
      fail("cannot create " + path + ": " + sf->strerror(nullptr));
      return false;
    }
    // The resampling filter can overshoot full scale; without clipping such peaks would wrap to
    // the opposite sign.
    sf->command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (target_rate) open_converter(first_rate);
    return true;
  }

  void open_converter(double rate) {
    in_rate = rate;
    std::string why;
    // start still returns true after a failure here. That does no harm: process ignores a
    // converter that is not open, and write_floats stops at failed.
    if (!converter.open(rate, target_rate, channels, &why)) fail("rate conversion: " + why);
  }

  void write_floats(const std::vector<float>& data) {
    if (data.empty() || failed) return;
    // The data is interleaved, while libsndfile counts frames: 1024 floats in stereo are 512
    // frames.
    sf_count_t n = static_cast<sf_count_t>(data.size() / channels);
    if (sf->writef_float(file, data.data(), n) != n) fail(std::string("write failed: ") + sf->strerror(file));
    frames += static_cast<uint64_t>(n);
  }

  // Must run before the converter is reopened or closed, or the last frames held in its filter
  // would be lost.
  void drain_converter() {
    if (!converter.is_open()) return;
    converted.clear();
    converter.finish(converted);
    write_floats(converted);
  }
};

FileSink::FileSink() : impl_(std::make_unique<Impl>()) {}

// A sink destroyed without close abandons its file: the part file goes and whatever stood at path
// is untouched.
FileSink::~FileSink() {
  Impl& s = *impl_;
  if (s.file) s.sf->close(s.file);
  if (s.container) {
    std::error_code ec;
    std::filesystem::remove(s.part, ec);
  }
}

bool FileSink::open(const std::string& path, uint32_t rate, std::string* error) {
  Impl& s = *impl_;
  // Opening again without close drops the earlier file in the same way as the destructor.
  if (s.file) s.sf->close(s.file);
  if (s.container) {
    std::error_code ec;
    std::filesystem::remove(s.part, ec);
  }
  s.converter.close();
  s.file = nullptr;
  s.container = 0;
  s.failed = false;
  s.error.clear();
  s.frames = 0;
  s.channels = 0;
  s.rate_changed = false;
  int container = ends_with_nocase(path, ".wav") ? SF_FORMAT_WAV : ends_with_nocase(path, ".flac") ? SF_FORMAT_FLAC : 0;
  if (!container) {
    if (error) *error = "unknown sound file type (use .wav or .flac): " + path;
    return false;
  }
  std::string why;
  s.sf = sndfile_api(&why);
  if (!s.sf) {
    if (error) *error = "cannot write sound files: " + why;
    return false;
  }
  s.path = path;
  s.part = path + ".part";
  s.target_rate = rate;
  // Find out now whether the file can be made at all.
  std::FILE* probe = std::fopen(s.part.c_str(), "wb");
  if (!probe) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  std::fclose(probe);
  // Set last, because a nonzero container means that the part file belongs to this sink. After an
  // early return above, neither close nor the destructor will remove a file.
  s.container = container;
  return true;
}

void FileSink::write(const StreamFormat& format, const DeviceFrame* frames, size_t count) {
  Impl& s = *impl_;
  if (!s.container || s.failed || count == 0) return;
  // The file waits for the first frames because its channels, and its rate when there is no
  // target, come from their format.
  if (!s.file && !s.start(format)) return;
  double rate = format.rate();
  // Without a target rate the file keeps the rate of its first frames and later ones go in
  // unresampled; this flag records that it happened.
  if (rate != s.first_rate) s.rate_changed = true;
  if (!s.target_rate) {
    // A sample of 200 becomes 72 * 256 = 18432; its top byte 72 is stored as such in FLAC, and as
    // 72 + 128 = 200 in WAV.
    s.shorts.resize(count * s.channels);
    short* out = s.shorts.data();
    for (size_t i = 0; i < count; ++i) {
      // v - 128 in the top byte: libsndfile takes it back to exactly v.
      *out++ = static_cast<short>((frames[i].left - 128) * 256);
      if (s.channels == 2) *out++ = static_cast<short>((frames[i].right - 128) * 256);
    }
    sf_count_t n = static_cast<sf_count_t>(count);
    if (s.sf->writef_short(s.file, s.shorts.data(), n) != n)
      s.fail(std::string("write failed: ") + s.sf->strerror(s.file));
    s.frames += count;
    return;
  }
  // A converter has one fixed input rate. The old one is emptied into the file first, so its tail
  // comes before the frames at the new rate.
  if (rate != s.in_rate) {
    s.drain_converter();
    s.open_converter(rate);
    if (s.failed) return;
  }
  // Scales around the midpoint 128: 0 gives -1.0, 128 gives 0 and 255 gives about 0.992.
  s.floats.resize(count * s.channels);
  float* out = s.floats.data();
  for (size_t i = 0; i < count; ++i) {
    *out++ = (frames[i].left - 128) / 128.0f;
    if (s.channels == 2) *out++ = (frames[i].right - 128) / 128.0f;
  }
  // process appends, so the output of the previous write has to go first.
  s.converted.clear();
  s.converter.process(s.floats.data(), count, s.converted);
  s.write_floats(s.converted);
}

bool FileSink::close(std::string* error) {
  Impl& s = *impl_;
  if (!s.container) {
    if (error) *error = "no file open";
    return false;
  }
  if (!s.file && !s.failed) {
    // Nothing was played: still leave a valid, empty file.
    StreamFormat f;
    f.divisor = timer_divisor();
    // The result can be ignored: if start fails, file stays null and failed is set, which leads to
    // the removal below.
    s.start(f);
  }
  if (s.file) {
    if (s.target_rate) s.drain_converter();
    // Closing flushes what is still buffered and completes the header, so an error here also
    // spoils the file.
    if (s.sf->close(s.file) != 0) s.fail("cannot finish " + s.path);
    s.file = nullptr;
  }
  s.converter.close();
  std::error_code ec;
  if (!s.failed) {
    // Both names lie in the same directory, so the finished file replaces an older one at path
    // without being copied.
    std::filesystem::rename(s.part, s.path, ec);
    if (ec) s.fail("cannot create " + s.path + ": " + ec.message());
  }
  // Reached after a failed rename too, so no part file is left behind on purpose.
  if (s.failed) std::filesystem::remove(s.part, ec);
  // Ends ownership of the part file, so the destructor leaves it alone; failed and error stay
  // readable until the next open.
  s.container = 0;
  if (s.failed && error) *error = s.error;
  return !s.failed;
}

bool FileSink::ok() const { return !impl_->failed; }
uint64_t FileSink::frames_written() const { return impl_->frames; }
bool FileSink::rate_changed() const { return impl_->rate_changed; }

}  // namespace kv
