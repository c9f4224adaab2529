// render's output. WAV and bare samples are written by hand in large write
// calls; FLAC goes through libsndfile and other rates through libsoxr, both
// loaded only when a render needs them (a plain WAV render loads neither).
// The quick and medium conversions up from the device's rate are our own
// (upsampler.h).
#include "sound_out.h"

#include "upsampler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/dos.h"
#include "platform/host_math.h"

namespace kvcli {

namespace {

// Functions of a library opened at run time; nullptr (and why) when it
// cannot be.
struct Library {
  void* handle = nullptr;
  std::string failure;
  template <typename Fn>
  void take(Fn& fn, const char* name) {
    if (!handle) return;
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn && failure.empty()) failure = std::string("the library has no ") + name;
  }
  void load(const char* file) {
    handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      failure = std::string("cannot load ") + file + (e ? std::string(": ") + e : std::string());
    }
  }
  bool ok() const { return handle && failure.empty(); }
};

struct SoxrApi {
  Library lib;
  decltype(&::soxr_create) create = nullptr;
  decltype(&::soxr_process) process = nullptr;
  decltype(&::soxr_delete) destroy = nullptr;
  decltype(&::soxr_io_spec) io_spec = nullptr;
  decltype(&::soxr_quality_spec) quality_spec = nullptr;
  decltype(&::soxr_runtime_spec) runtime_spec = nullptr;
  SoxrApi() {
    lib.load("libsoxr.so.0");
    lib.take(create, "soxr_create");
    lib.take(process, "soxr_process");
    lib.take(destroy, "soxr_delete");
    lib.take(io_spec, "soxr_io_spec");
    lib.take(quality_spec, "soxr_quality_spec");
    lib.take(runtime_spec, "soxr_runtime_spec");
  }
};

struct SndfileApi {
  Library lib;
  decltype(&::sf_open_fd) open_fd = nullptr;
  decltype(&::sf_close) close = nullptr;
  decltype(&::sf_strerror) strerror = nullptr;
  decltype(&::sf_writef_short) writef_short = nullptr;
  SndfileApi() {
    lib.load("libsndfile.so.1");
    lib.take(open_fd, "sf_open_fd");
    lib.take(close, "sf_close");
    lib.take(strerror, "sf_strerror");
    lib.take(writef_short, "sf_writef_short");
  }
};

const SoxrApi& soxr_api() {
  static const SoxrApi api;
  return api;
}
const SndfileApi& sndfile_api() {
  static const SndfileApi api;
  return api;
}

void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// errno of the failed write, 0 when all went.
int write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

int pwrite_all(int fd, const uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    at += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
  return 0;
}

int pread_all(int fd, uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;  // shorter than it was written
    p += r;
    at += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  return 0;
}

// The header of a RIFF WAV, written first when the length is not known yet.
constexpr size_t RIFF_HEADER_BYTES = 44;
// The first blocks taken for a file of a length not known yet; then as many
// again each time the writes reach the end of them.
constexpr uint64_t FIRST_RESERVE_BYTES = 1u << 20;

// A name in the target's folder for the file while it is written: the
// target's own name after a dot, shortened so that the whole stays within
// the folder's name limit, and six random characters.
std::string temporary_template(const std::string& path) {
  std::string name = file_name_of(path);
  constexpr size_t NAME_LIMIT = 255;
  constexpr size_t ADDED = 1 + 1 + 6;  // ".", ".", XXXXXX
  if (name.size() > NAME_LIMIT - ADDED) {
    size_t cut = NAME_LIMIT - ADDED;
    while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    name.resize(cut);
  }
  const std::string dir = folder_of(path);
  return joined(dir.empty() ? std::string(".") : dir, "." + name + ".XXXXXX");
}

// The output's buffer. The first output of the process takes the one in the
// program's own zeroed memory, which costs no mapping of its own to take
// and to give back (the process ends with it); another one at the same time
// takes one from the heap.
constexpr size_t WRITE_BUFFER_BYTES = 1u << 18;
alignas(64) uint8_t process_write_buffer[WRITE_BUFFER_BYTES];
bool process_write_buffer_taken = false;

struct WriteBuffer {
  uint8_t* bytes;
  std::unique_ptr<uint8_t[]> own;
  WriteBuffer() {
    if (process_write_buffer_taken) {
      own.reset(new uint8_t[WRITE_BUFFER_BYTES]);
      bytes = own.get();
    } else {
      process_write_buffer_taken = true;
      bytes = process_write_buffer;
    }
  }
  ~WriteBuffer() {
    if (!own) process_write_buffer_taken = false;
  }
  WriteBuffer(const WriteBuffer&) = delete;
  WriteBuffer& operator=(const WriteBuffer&) = delete;
};

}  // namespace

bool path_exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}


// An open file's name through /proc, for linkat.
std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the nameless file at fd a free name after the template ("XXXXXX" at
// its end), as mkstemp picks one; false with errno when none could be made.
bool link_temporary(int fd, std::string name, std::string* made) {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint64_t seed = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<uintptr_t>(&name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name[i] = LETTERS[(seed >> 33) % (sizeof LETTERS - 1)];
    }
    if (::linkat(AT_FDCWD, fd_path(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *made = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

struct SoundOut::Impl {
  SoundFormat format;
  // target: the file that gets the sound (where path's links lead).
  std::string path, target, temp, name;  // name: as said in messages
  int fd = -1;
  bool to_stdout = false;
  bool nameless = false;  // an O_TMPFILE file: given its name only once whole
  bool started = false;
  bool failed = false;
  std::string error;
  uint8_t channels = 0;
  uint32_t file_rate = 0;
  uint8_t sample_bytes = 1;
  uint64_t expected = 0;  // frames the output holds
  uint64_t written = 0;
  bool open_ended = false;  // the length comes with close
  uint64_t file_bytes = 0;  // written into the file so far
  uint64_t reserved = 0;    // the file's blocks taken so far (its size)
  bool reserving = true;    // false once the file system refused
  // Bytes waiting for the next write call: a buffer taken once.
  WriteBuffer buffer;
  size_t used = 0;
  // Rate conversion.
  soxr_t soxr = nullptr;
  std::vector<int16_t> samples, converted;
  std::unique_ptr<Upsampler> upsampler;
  // FLAC.
  SNDFILE* flac = nullptr;
  std::vector<short> shorts;

  // Large writes, from a buffer small enough to stay in the cache. Writes
  // of 128 KiB cost about what 256 KiB ones do (the file's folios are large
  // either way) and the buffer then has a third fewer pages to fault in.
  static constexpr size_t WRITE_BYTES = 1u << 17;
  static constexpr size_t BUFFER_BYTES = 2 * WRITE_BYTES;
  static_assert(BUFFER_BYTES == WRITE_BUFFER_BYTES);
  static constexpr size_t CONVERT_FRAMES = 1u << 16;

  void convert_held() {
    if (!samples.empty()) convert(samples.data(), samples.size() / channels);
    samples.clear();
  }

  void fail(const std::string& why) {
    if (!failed) error = why;
    failed = true;
  }
  void fail_errno(int e) { fail("write failed: " + name + ": " + std::strerror(e)); }

  // Blocks for a file of a length not known yet, taken ahead of the writes
  // as the known length's are taken at once (the writes into the page cache
  // then cost about half); close gives back what the file did not fill.
  void reserve(uint64_t end) {
    if (!open_ended || to_stdout || !reserving || end <= reserved) return;
    const uint64_t more = std::max(reserved, FIRST_RESERVE_BYTES);
    if (::fallocate(fd, 0, static_cast<off_t>(reserved), static_cast<off_t>(more)) == 0) reserved += more;
    else reserving = false;  // the writes take their blocks as they go
  }

  void write_out(const uint8_t* p, size_t n) {
    if (failed) return;
    reserve(file_bytes + n);
    if (const int e = write_all(fd, p, n)) return fail_errno(e);
    file_bytes += n;
  }

  void flush() {
    if (used != 0) write_out(buffer.bytes, used);
    used = 0;
  }

  // The whole WRITE_BYTES units held, the rest kept for the next: each
  // write then starts and ends on a multiple of WRITE_BYTES in the file,
  // where the kernel keeps the file's pages in large folios (they cost
  // about a third less to write, and far less to free when the file is
  // replaced or deleted).
  void drain() {
    const size_t whole = used / WRITE_BYTES * WRITE_BYTES;
    if (whole == 0) return;
    write_out(buffer.bytes, whole);
    used -= whole;
    if (used != 0) std::memcpy(buffer.bytes, buffer.bytes + whole, used);
  }

  // Room for n bytes at the end of the buffer (n at most WRITE_BYTES).
  uint8_t* room(size_t n) {
    if (used + n > BUFFER_BYTES) flush();
    uint8_t* p = buffer.bytes + used;
    used += n;
    return p;
  }
  void append(const uint8_t* p, size_t n) {
    while (n > 0) {
      const size_t k = std::min(n, WRITE_BYTES);
      std::memcpy(room(k), p, k);
      if (used >= WRITE_BYTES) drain();
      p += k;
      n -= k;
    }
  }

  // The WAV header for expected frames.
  std::vector<uint8_t> header_bytes() const {
    const uint64_t data = expected * channels * sample_bytes;
    const uint64_t pad = data & 1;
    const bool rf64 = data + pad + 36 > format.riff_limit;
    std::vector<uint8_t> h;
    h.reserve(80);
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag(rf64 ? "RF64" : "RIFF");
    put_le(h, rf64 ? 0xFFFFFFFFull : 36 + data + pad, 4);
    tag("WAVE");
    if (rf64) {
      tag("ds64");
      put_le(h, 28, 4);
      put_le(h, 72 + data + pad, 8);  // the RIFF size: the file less 8 bytes
      put_le(h, data, 8);
      put_le(h, expected, 8);
      put_le(h, 0, 4);  // no table
    }
    tag("fmt ");
    put_le(h, 16, 4);
    put_le(h, 1, 2);  // PCM
    put_le(h, channels, 2);
    put_le(h, file_rate, 4);
    put_le(h, uint64_t{file_rate} * channels * sample_bytes, 4);
    put_le(h, channels * sample_bytes, 2);
    put_le(h, sample_bytes * 8u, 2);
    tag("data");
    put_le(h, rf64 ? 0xFFFFFFFFull : data, 4);
    return h;
  }

  void header() {
    if (format.kind != SoundKind::WAV) return;
    // Of a length still open: room for a RIFF header, written at the end.
    const std::vector<uint8_t> h = header_bytes();
    append(h.data(), h.size());
    if (open_ended) return;
    // The whole file's blocks taken at once: the kernel's writes into the
    // page cache then cost about half (a file system without it just
    // writes as before).
    const uint64_t data = expected * channels * sample_bytes;
    if (!to_stdout) (void)::fallocate(fd, 0, 0, static_cast<off_t>(h.size() + data + (data & 1)));
  }

  // The length is the frames written: the header in its place (RF64's is
  // longer than the room left for it, so the data moves up first, from its
  // end), and the blocks taken past the end given back.
  void finish_open_ended() {
    expected = written;
    const uint64_t data = expected * channels * sample_bytes;
    if (data & 1) *room(1) = 0;
    flush();
    if (failed) return;
    const std::vector<uint8_t> h = header_bytes();
    const uint64_t size = h.size() + data + (data & 1);
    if (h.size() > RIFF_HEADER_BYTES) {
      const uint64_t shift = h.size() - RIFF_HEADER_BYTES;
      std::vector<uint8_t> chunk(1u << 20);
      for (uint64_t end = RIFF_HEADER_BYTES + data + (data & 1); end > RIFF_HEADER_BYTES;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - RIFF_HEADER_BYTES));
        end -= n;
        if (const int e = pread_all(fd, chunk.data(), n, end)) return fail_errno(e);
        if (const int e = pwrite_all(fd, chunk.data(), n, end + shift)) return fail_errno(e);
      }
    }
    if (const int e = pwrite_all(fd, h.data(), h.size(), 0)) return fail_errno(e);
    if (reserved > size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) fail_errno(errno);
  }

  void start(uint8_t ch) {
    started = true;
    channels = ch == 2 ? 2 : 1;
    file_rate = format.rate ? format.rate : static_cast<uint32_t>(std::max(1L, kv::round_half_away(format.device_rate)));
    sample_bytes = format.rate || format.bits == 16 ? 2 : 1;
    expected = format.rate ? static_cast<uint64_t>(kv::round_half_away(static_cast<double>(format.device_frames) * format.rate /
                                                              format.device_rate))
                         : format.device_frames;
    if (open_ended) expected = 0;  // in the first header; the writes have no limit
    header();
    if (format.rate && format.quality != Resampler::HIGH && format.rate > format.device_rate) {
      upsampler = std::make_unique<Upsampler>(
          format.device_rate, format.rate, channels,
          format.quality == Resampler::QUICK ? Upsampler::Quality::QUICK : Upsampler::Quality::MEDIUM);
    } else if (format.rate) {
      const SoxrApi& s = soxr_api();
      if (!s.lib.ok()) return fail("cannot convert the rate: " + s.lib.failure);
      const unsigned long recipe = format.quality == Resampler::QUICK    ? SOXR_QQ
                                   : format.quality == Resampler::MEDIUM ? SOXR_MQ
                                                                       : SOXR_HQ;
      // 16-bit in and out: the library's own conversions are faster than a
      // loop of ours on each side, and the result is the file's samples.
      soxr_io_spec_t io = s.io_spec(SOXR_INT16_I, SOXR_INT16_I);
      io.flags |= SOXR_NO_DITHER;  // the same bytes every time
      const soxr_quality_spec_t q = s.quality_spec(recipe, 0);
      const soxr_runtime_spec_t rt = s.runtime_spec(1);  // one thread: the same output every time
      soxr_error_t err = nullptr;
      soxr = s.create(format.device_rate, format.rate, channels, &err, &io, &q, &rt);
      if (!soxr || err) return fail(std::string("cannot convert the rate: ") + (err ? err : "libsoxr failed"));
    }
    if (format.kind == SoundKind::FLAC) {
      const SndfileApi& sf = sndfile_api();
      if (!sf.lib.ok()) return fail("cannot write FLAC: " + sf.lib.failure);
      SF_INFO info{};
      info.samplerate = static_cast<int>(file_rate);
      info.channels = channels;
      info.format = SF_FORMAT_FLAC | (sample_bytes == 2 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_S8);
      flac = sf.open_fd(fd, SFM_WRITE, &info, SF_FALSE);
      if (!flac) fail("cannot create " + name + ": " + sf.strerror(nullptr));
    }
  }

  // Frames of 16-bit values (interleaved) to the output, no more than it
  // holds.
  // The frames that still fit in the output (all when its length is open).
  size_t fitting(size_t frames) const {
    return open_ended ? frames : static_cast<size_t>(std::min<uint64_t>(frames, expected - written));
  }

  void emit16(const int16_t* v, size_t frames) {
    frames = fitting(frames);
    if (frames == 0 || failed) return;
    written += frames;
    const size_t n = frames * channels;
    if (flac) {
      const SndfileApi& sf = sndfile_api();
      if (sf.writef_short(flac, v, static_cast<sf_count_t>(frames)) != static_cast<sf_count_t>(frames))
        fail("write failed: " + name + ": " + sf.strerror(flac));
      return;
    }
    static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
    const auto* bytes = reinterpret_cast<const uint8_t*>(v);
    if (2 * n >= WRITE_BYTES / 2) {
      // A converter's block is large already: written from where it is,
      // without a copy into the buffer.
      flush();
      write_out(bytes, 2 * n);
      return;
    }
    append(bytes, 2 * n);
  }

  void emit8(const uint8_t* v, size_t frames) {
    frames = fitting(frames);
    if (frames == 0 || failed) return;
    const size_t n = frames * channels;
    if (sample_bytes == 2 || flac) {
      // The device's values scaled exactly: v - 128 in the top byte.
      shorts.resize(n);
      for (size_t i = 0; i < n; ++i) shorts[i] = static_cast<short>((v[i] - 128) * 256);
      emit16(shorts.data(), frames);
      return;
    }
    written += frames;
    append(v, n);
  }

  void convert(const int16_t* in, size_t frames) {
    const SoxrApi& s = soxr_api();
    const double ratio = static_cast<double>(format.rate) / format.device_rate;
    for (;;) {
      const size_t room = static_cast<size_t>(static_cast<double>(frames) * ratio) + 512;
      converted.resize(room * channels);
      size_t done_in = 0, done_out = 0;
      s.process(soxr, in, frames, &done_in, converted.data(), room, &done_out);
      emit16(converted.data(), done_out);
      if (in) {
        in += done_in * channels;
        frames -= done_in;
        if (frames == 0 || (done_in == 0 && done_out == 0)) return;
      } else if (done_out == 0) {
        return;  // drained
      }
    }
  }
};

SoundOut::SoundOut() : impl_(std::make_unique<Impl>()) {}

SoundOut::~SoundOut() {
  Impl& s = *impl_;
  if (s.soxr) soxr_api().destroy(s.soxr);
  if (s.flac) sndfile_api().close(s.flac);
  if (!s.to_stdout && s.fd >= 0) ::close(s.fd);
  if (!s.temp.empty()) ::unlink(s.temp.c_str());
}

bool SoundOut::open(const std::string& path, const SoundFormat& format, std::string* why) {
  Impl& s = *impl_;
  s.format = format;
  s.path = path;
  s.to_stdout = path == "-";
  s.open_ended = !format.length_known;
  if (s.open_ended && (s.to_stdout || format.kind != SoundKind::WAV || format.rate)) {
    *why = "internal error: only a WAV file at the device's rate is written before its length is known";
    return false;
  }
  if (s.to_stdout) {
    s.fd = STDOUT_FILENO;
    s.name = "standard output";
    return true;
  }
  s.name = path;
  // A link is written through, as the editor's save does; with no_clobber
  // the name itself must be free, so there is nothing to follow.
  s.target = path;
  if (!format.no_clobber && !kv::host_link_end(path, &s.target)) {
    *why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // The new file takes the place of the old one with its mode and owner: a
  // private file stays private.
  struct stat old{};
  const bool replaces = !format.no_clobber && ::stat(s.target.c_str(), &old) == 0;
  if (replaces && !S_ISREG(old.st_mode)) {
    // Never renamed over a device, a pipe or a folder.
    *why = "cannot create " + path + ": " + (s.target == path ? std::string("not") : s.target + " is not") +
           " a regular file";
    return false;
  }
  const auto take_old_mode = [&] {
    if (!replaces) return;
    (void)::fchmod(s.fd, old.st_mode & 07777);
    (void)!::fchown(s.fd, old.st_uid, old.st_gid);
  };
  std::string t = temporary_template(s.target);
  // A file without a name until it is whole: a render killed outright (or
  // a power cut) leaves nothing behind. The name is given through
  // /proc/self/fd, so without /proc the named temporary is used.
  const std::string dir = folder_of(s.target);
  s.fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (s.fd >= 0 && ::access(fd_path(s.fd).c_str(), F_OK) == 0) {
    s.nameless = true;
    take_old_mode();
    return true;
  }
  if (s.fd >= 0) ::close(s.fd);
  s.fd = mkstemp(t.data());
  if (s.fd < 0) {
    *why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  s.temp = t;
  if (replaces) {
    take_old_mode();
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(s.fd, 0666 & ~mask);  // as a file made by open, not mkstemp's 0600
  }
  return true;
}

void SoundOut::write(const uint8_t* values, size_t frames, uint8_t channels) {
  Impl& s = *impl_;
  if (s.failed || frames == 0) return;
  if (!s.started) s.start(channels);
  if (s.failed) return;
  std::vector<uint8_t> fitted;
  if ((channels == 2 ? 2 : 1) != s.channels) {
    // A later run of the other kind: stereo into mono keeps the left, mono
    // into stereo is doubled.
    fitted.resize(frames * s.channels);
    for (size_t i = 0; i < frames; ++i) {
      if (s.channels == 1) fitted[i] = values[2 * i];
      else fitted[2 * i] = fitted[2 * i + 1] = values[i];
    }
    values = fitted.data();
  }
  if (s.upsampler) {
    s.upsampler->feed(values, frames, s.converted);
    if (s.converted.size() >= Impl::CONVERT_FRAMES) {
      s.emit16(s.converted.data(), s.converted.size() / s.channels);
      s.converted.clear();
    }
    return;
  }
  if (!s.soxr) return s.emit8(values, frames);
  // The converter gets large blocks: its cost per call is high.
  const size_t n = frames * s.channels;
  const size_t at = s.samples.size();
  s.samples.resize(at + n);
  int16_t* in = s.samples.data() + at;
  for (size_t i = 0; i < n; ++i) in[i] = static_cast<int16_t>((values[i] - 128) * 256);
  if (s.samples.size() >= Impl::CONVERT_FRAMES * s.channels) s.convert_held();
}

uint8_t* SoundOut::direct(size_t frames, uint8_t channels) {
  Impl& s = *impl_;
  if (s.failed || frames == 0) return nullptr;
  if (!s.started) s.start(channels);
  const size_t n = frames * channels;
  if (s.failed || s.soxr || s.upsampler || s.flac || s.sample_bytes != 1 || s.channels != channels || n > Impl::WRITE_BYTES ||
      s.fitting(frames) != frames)
    return nullptr;
  return s.room(n);
}

void SoundOut::direct_done(size_t frames) {
  Impl& s = *impl_;
  s.written += frames;
  if (s.used >= Impl::WRITE_BYTES) s.drain();
}

bool SoundOut::ok() const { return !impl_->failed; }
bool SoundOut::started() const { return impl_->started; }

bool SoundOut::close(std::string* why) {
  Impl& s = *impl_;
  if (!s.started && !s.failed) s.start(1);  // nothing came: still a whole file
  if (s.upsampler && !s.failed) {
    s.upsampler->finish(s.converted);
    s.emit16(s.converted.data(), s.converted.size() / s.channels);
    s.converted.clear();
  }
  if (s.soxr && !s.failed) {
    s.convert_held();
    s.convert(nullptr, 0);
  }
  // Whatever the converter left short of the length is silence.
  std::vector<uint8_t> silence(4096, 128);
  while (!s.failed && !s.open_ended && s.written < s.expected) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(silence.size() / 2, s.expected - s.written));
    if (s.sample_bytes == 2 || s.flac) {
      std::vector<int16_t> zero(k * s.channels, 0);
      s.emit16(zero.data(), k);
    } else {
      s.emit8(silence.data(), k);
    }
  }
  if (s.open_ended) {
    s.finish_open_ended();
  } else {
    if (s.format.kind == SoundKind::WAV && ((s.expected * s.channels * s.sample_bytes) & 1)) *s.room(1) = 0;
    s.flush();
  }
  if (s.flac) {
    if (sndfile_api().close(s.flac) != 0) s.fail("cannot finish " + s.name);
    s.flac = nullptr;
  }
  if (s.to_stdout) {
    if (s.failed) *why = s.error;
    return !s.failed;
  }
  // The whole file gets a temporary name, renamed into place below as the
  // named temporary is.
  if (s.nameless && !s.failed && !link_temporary(s.fd, temporary_template(s.target), &s.temp)) s.fail_errno(errno);
  if (!s.failed && ::close(s.fd) != 0) s.fail_errno(errno);
  else if (s.failed) ::close(s.fd);
  s.fd = -1;
  if (s.failed) {
    *why = s.error;
    return false;
  }
  int r = 0;
  if (s.format.no_clobber) {
    r = renameat2(AT_FDCWD, s.temp.c_str(), AT_FDCWD, s.target.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {  // a file system without it
      r = ::link(s.temp.c_str(), s.target.c_str());
      if (r == 0) ::unlink(s.temp.c_str());
    }
    if (r != 0 && errno == EEXIST) {
      *why = s.path + ": already there; left alone (--no-clobber)";
      return false;
    }
  } else {
    r = std::rename(s.temp.c_str(), s.target.c_str());
  }
  if (r != 0) {
    *why = "cannot create " + s.path + ": " + std::strerror(errno);
    return false;
  }
  s.temp.clear();
  return true;
}

std::string SoundOut::describe() const {
  const Impl& s = *impl_;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s, %u channel%s, %u Hz, %llu frames",
                s.sample_bytes == 2 ? "16-bit signed little-endian" : "8-bit unsigned", unsigned{s.channels},
                s.channels == 1 ? "" : "s", s.file_rate, static_cast<unsigned long long>(s.expected));
  return buf;
}

}  // namespace kvcli
