// korvelin-cli play, render and trace: a module played once through by the
// editor's own driver, device routines and program-side player operations.
//
// The song runs from play_module until it ends, or until it would start a
// position it has already started loops + 1 times (a song that loops). The
// program's next-position handler is wrapped to count the starts, so the
// stop falls on the very timer interrupt whose row event would come back.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "platform/interrupts.h"
#include "platform/program_state.h"
#include "platform/sound/sound.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "shell/player_glue.h"

namespace kvcli {

namespace {

enum class Command : uint8_t { PLAY, RENDER, TRACE };

struct DeviceName {
  const char* name;
  const char* label;
  uint8_t device;
  kv::HeardDevice heard;
};

constexpr DeviceName DEVICES[] = {
    {"speaker", "PC speaker", kv::DEVICE_PC_SPEAKER, kv::HeardDevice::PC_SPEAKER},
    {"da", "D/A converter", kv::DEVICE_DA_MONO, kv::HeardDevice::DA_MONO},
    {"sb", "Sound Blaster", kv::DEVICE_SOUND_BLASTER, kv::HeardDevice::SOUND_BLASTER},
    {"stereo-da1", "stereo D/A on one port", kv::DEVICE_STEREO_DA_1PORT, kv::HeardDevice::STEREO_DA_1PORT},
    {"stereo-da2", "stereo D/A on two ports", kv::DEVICE_STEREO_DA_2PORTS, kv::HeardDevice::STEREO_DA_2PORTS},
    {"sbpro", "Sound Blaster Pro", kv::DEVICE_SB_PRO, kv::HeardDevice::SOUND_BLASTER},
    {"adlib", "AdLib", kv::DEVICE_ADLIB, kv::HeardDevice::ADLIB},
};
constexpr size_t DEFAULT_DEVICE = 5;

// Where the emulated machine has its cards.
constexpr uint16_t LPT1_PORT = 0x378;
constexpr uint16_t LPT2_PORT = 0x278;
constexpr uint16_t SB_PORT = 0x220;
constexpr uint8_t SB_IRQ = 5;
constexpr uint8_t SB_DMA = 1;

constexpr uint8_t TEMPO_MAX = 40;

struct Options {
  std::vector<std::string> files;
  std::string out;
  std::string format;  // render into a folder: "wav" or "flac"
  uint32_t jobs = 0;   // 0: every core
  const DeviceName* device = &DEVICES[DEFAULT_DEVICE];
  uint8_t quality = kv::QUALITY_NORMAL;
  uint8_t surround = kv::SURROUND_NONE;
  uint16_t mixing_rate = 16000;
  uint8_t tempo = 20;
  uint32_t loops = 0;
  uint32_t resample = 0;  // 0: the device's own rate
  bool ticks = false;     // trace: one line per tick instead of per row
  bool quiet = false;     // play: errors only
};

const char* command_name(Command c) {
  return c == Command::PLAY ? "play" : c == Command::RENDER ? "render" : "trace";
}

// A bad command line: the reason, then where help is, each on its line.
bool usage_error(Command c, const std::string& why) {
  std::fprintf(stderr, "korvelin-cli: %s\n", why.c_str());
  std::fprintf(stderr, "Try \"korvelin-cli %s --help\".\n", command_name(c));
  return false;
}

// Plain decimal digits only, within lo..hi.
bool parse_number(const std::string& text, uint32_t lo, uint32_t hi, uint32_t& out) {
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

bool bad_value(Command c, const std::string& option, const std::string& value, const char* allowed) {
  return usage_error(c, "bad value \"" + value + "\" for " + option + " (" + allowed + ")");
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Whether render writes into a folder: more than one input, or -o names one.
bool renders_into_folder(const Options& o) {
  return o.files.size() > 1 || is_folder(o.out) || (!o.out.empty() && o.out.back() == '/');
}

bool parse_options(Command cmd, const Args& args, Options& o) {
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "--ticks" && cmd == Command::TRACE) {
      o.ticks = true;
      continue;
    }
    if ((a == "-q" || a == "--quiet") && cmd == Command::PLAY) {
      o.quiet = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    } else if ((a.rfind("-j", 0) == 0 || a.rfind("-o", 0) == 0) && a.size() > 2 && a[1] != '-') {
      value = a.substr(2);
      a = a.substr(0, 2);
      has_value = true;
    }
    static const char* const KNOWN[] = {"--device", "--quality", "--surround", "--mixing-rate", "--tempo",
                                        "--loops",  "--resample", "-o",        "--output",      "--format",
                                        "-j",       "--jobs",     "--instruments"};
    const bool known = std::find_if(std::begin(KNOWN), std::end(KNOWN), [&](const char* k) { return a == k; }) !=
                       std::end(KNOWN);
    const bool render_only = a == "--resample" || a == "-o" || a == "--output" || a == "--format" || a == "-j" ||
                             a == "--jobs";
    if (!known || (render_only && cmd != Command::RENDER))
      return usage_error(cmd, "unknown option " + a + " for " + command_name(cmd));
    if (!has_value) {
      if (i + 1 >= args.size()) return usage_error(cmd, a + " needs a value");
      value = args[++i];
    }
    uint32_t n = 0;
    if (a == "--device") {
      const DeviceName* found = nullptr;
      for (const DeviceName& d : DEVICES) {
        if (value == d.name) found = &d;
      }
      if (!found) return bad_value(cmd, a, value, "speaker, da, sb, stereo-da1, stereo-da2, sbpro or adlib");
      o.device = found;
    } else if (a == "--quality") {
      if (!parse_number(value, 0, 2, n)) return bad_value(cmd, a, value, "0, 1 or 2");
      o.quality = static_cast<uint8_t>(n);
    } else if (a == "--surround") {
      if (!parse_number(value, 0, 2, n)) return bad_value(cmd, a, value, "0, 1 or 2");
      o.surround = static_cast<uint8_t>(n);
    } else if (a == "--mixing-rate") {
      if (!parse_number(value, 5000, 65535, n)) return bad_value(cmd, a, value, "5000 to 65535 Hz");
      o.mixing_rate = static_cast<uint16_t>(n);
    } else if (a == "--tempo") {
      if (!parse_number(value, 0, TEMPO_MAX, n)) return bad_value(cmd, a, value, "0 to 40");
      o.tempo = static_cast<uint8_t>(n);
    } else if (a == "--loops") {
      if (!parse_number(value, 0, 65535, n)) return bad_value(cmd, a, value, "0 to 65535");
      o.loops = n;
    } else if (a == "--resample") {
      if (!parse_number(value, 1000, 384000, n)) return bad_value(cmd, a, value, "1000 to 384000 Hz");
      o.resample = n;
    } else if (a == "--format") {
      if (value != "wav" && value != "flac") return bad_value(cmd, a, value, "wav or flac");
      o.format = value;
    } else if (a == "-j" || a == "--jobs") {
      if (!parse_number(value, 1, 1024, n)) return bad_value(cmd, a, value, "1 to 1024");
      o.jobs = n;
    } else if (a == "--instruments") {
      if (value.empty()) return usage_error(cmd, a + " needs a value");
      instruments_option = value;
    } else {
      if (value.empty()) return usage_error(cmd, a + " needs a value");
      o.out = value;
    }
  }
  if (o.files.empty()) return usage_error(cmd, std::string(command_name(cmd)) + " needs a FILE");
  if (cmd != Command::RENDER && o.files.size() > 1)
    return usage_error(cmd, std::string(command_name(cmd)) + " takes one FILE (\"" + o.files[1] + "\" is a second)");
  if (cmd == Command::RENDER) {
    if (o.out.empty()) return usage_error(cmd, "render needs -o OUT (a .wav or .flac file, or a folder)");
    if (!renders_into_folder(o)) {
      if (!ends_with_nocase(o.out, ".wav") && !ends_with_nocase(o.out, ".flac"))
        return bad_value(cmd, "-o", o.out, "a .wav or .flac file name, or a folder");
      if (!o.format.empty() && !ends_with_nocase(o.out, o.format == "wav" ? ".wav" : ".flac"))
        return usage_error(cmd, "--format " + o.format + " does not match " + o.out);
    }
  }
  return true;
}

// ------------------------------------------------------------ the song run

// Counts of position starts, looked at by the wrapped event handler inside
// the timer interrupt.
struct SongRun {
  uint32_t loops = 0;
  uint32_t starts[256] = {};
  uint32_t positions_started = 0;
  std::atomic<bool> ended{false};
};

SongRun song_run;
const kv::ProgramStateRecord song_run_record{"cli song run", kv::StateLayer::SHELL, [] { kv::reset_record(song_run); }};

// The song ends here exactly as the program ends a song that runs out.
void end_song_now() {
  kv::clear_play_buffer();
  kv::player_state.playing_pattern = kv::NOT_PLAYING;
  kv::player_state.playing_position = kv::NOT_PLAYING;
  kv::set_event_handler(&kv::on_event_stop);
  kv::player_silence();
}

void on_song_event(kv::Registers& regs, void* context) {
  SongRun& run = *static_cast<SongRun*>(context);
  kv::PlayerState& s = kv::player_state;
  const kv::PlayerModuleView& m = s.module;
  // The position the program's handler is about to start, worked out as it
  // does.
  uint8_t next = static_cast<uint8_t>(s.song_position + 1);
  if ((regs.ax & 0xFF00) == kv::EVENT_JUMP) next = regs.al();
  const bool in_song = next < m.song_length() && m.sequence_entry(next) < m.pattern_count();
  if (in_song && run.starts[next] > run.loops) {
    end_song_now();
    run.ended = true;
    return;
  }
  kv::on_event_next_position(regs, nullptr);
  if (s.playing_position == kv::NOT_PLAYING) {
    run.ended = true;
    return;
  }
  ++run.starts[s.playing_position & 0xFF];
  ++run.positions_started;
}

// The signal that asked the command to stop (0 = none), written by the
// handler.
struct SignalSeen {
  std::atomic<int> number{0};
};
SignalSeen signal_seen;
const kv::ProgramStateRecord signal_seen_record{"cli signal", kv::StateLayer::SHELL,
                                                [] { kv::reset_record(signal_seen); }};

void on_signal(int sig) { signal_seen.number = sig; }

struct SignalGuard {
  struct sigaction old_int{}, old_term{}, old_hup{};
  SignalGuard() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
    sigaction(SIGHUP, &sa, &old_hup);
  }
  ~SignalGuard() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
  }
};

int signal_exit_code() { return 128 + signal_seen.number.load(); }

// The machine, the driver and the module as the program's start-up leaves
// them, with the chosen output settings; then the driver takes the timer.
bool set_up_player(const Options& o) {
  if (kv::player_install() != kv::MemoryResult::OK) {
    std::fputs("korvelin-cli: not enough memory\n", stderr);
    return false;
  }
  kv::attach_module_to_player();
  kv::player_set_all_samples();
  kv::player_set_mixing_rate(o.mixing_rate);
  kv::player_set_tempo(o.tempo ? o.tempo : 1);  // tempo 0 plays as 1
  kv::PlayerOutput out{};
  out.device = o.device->device;
  out.quality = o.quality;
  out.surround = o.surround;
  out.port1 = LPT1_PORT;
  out.port2 = LPT2_PORT;
  out.sb_port = SB_PORT;
  out.irq = SB_IRQ;
  out.dma = SB_DMA;
  kv::apply_output_settings(out);
  kv::set_event_handler(&kv::on_event_stop);
  kv::player_silence();
  kv::player_start(1);
  return true;
}

void start_song(uint32_t loops) {
  kv::InterruptLock lock;  // no tick between the start and the wrapper
  song_run.loops = loops;
  std::fill(std::begin(song_run.starts), std::end(song_run.starts), 0);
  song_run.starts[0] = 1;
  song_run.positions_started = 1;
  song_run.ended = false;
  kv::play_module();
  kv::set_vector(kv::EVENT_INT, {&on_song_event, &song_run});
}

void shut_down_player() {
  kv::player_stop();
  kv::player_uninstall();
}

// Timer interrupts up to and including the one that plays the next row.
// Only a row raises an event, so the song can only end at the end of such a
// run.
uint32_t interrupts_to_row(const kv::PlayerDriver& d) {
  const int left = int{d.speed} - int{d.tick_counter};
  const uint32_t ticks = left > 1 ? static_cast<uint32_t>(left) : 1;
  return kv::driver_interrupts_to_tick(d) + (ticks - 1) * uint32_t{d.samples_per_tick};
}

// The row the driver plays next, as it will read it.
uint8_t next_row(const kv::PlayerDriver& d) {
  return d.row_offset > 1024 - 16 ? 0 : static_cast<uint8_t>(d.row_offset / 16);
}

bool is_tty(int fd) { return isatty(fd) == 1; }

std::string clock_text(double seconds) {
  const auto s = static_cast<unsigned>(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u", s / 60, s % 60);
  return buf;
}

// ------------------------------------------------------------------ render

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The device's bytes as 8-bit unsigned PCM, the file FileSink makes at the
// stream's own rate, written straight from the driver's output: no frame,
// sample or library conversion on the way. Written beside the target and
// renamed over it only when every write went through.
class RawWavFile {
 public:
  RawWavFile() = default;
  RawWavFile(const RawWavFile&) = delete;
  RawWavFile& operator=(const RawWavFile&) = delete;
  ~RawWavFile() {
    if (file_) std::fclose(file_);
    if (!part_.empty()) std::remove(part_.c_str());
  }
  bool open(const std::string& path, uint32_t rate, uint8_t channels, std::string* why) {
    path_ = path;
    part_ = path + ".part";
    rate_ = rate;
    channels_ = channels;
    file_ = std::fopen(part_.c_str(), "wb");
    if (!file_) {
      part_.clear();
      *why = "cannot create " + path;
      return false;
    }
    return write_header() || fail(why);
  }
  bool write(const uint8_t* bytes, size_t n) {
    if (failed_ || n == 0) return !failed_;
    if (data_bytes_ + n > MAX_DATA) {
      too_long_ = failed_ = true;
      return false;
    }
    if (std::fwrite(bytes, 1, n, file_) != n) {
      failed_ = true;
      error_ = errno;
    }
    data_bytes_ += n;
    return !failed_;
  }
  bool failed() const { return failed_; }
  // The rate and channels the header gives at close (known only once the
  // first frames are there).
  void set_format(uint32_t rate, uint8_t channels) {
    rate_ = rate;
    channels_ = channels;
  }
  bool close(std::string* why) {
    if (failed_) return fail(why);
    // RIFF chunks are padded to an even length.
    if ((data_bytes_ & 1) && std::fputc(0, file_) == EOF) return fail(why);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || !write_header()) return fail(why);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) return fail(why);
    if (std::rename(part_.c_str(), path_.c_str()) != 0) {
      *why = "cannot create " + path_ + ": " + std::strerror(errno);
      return false;
    }
    part_.clear();
    return true;
  }

 private:
  static constexpr uint64_t MAX_DATA = 0xFFFFFFFFull - 64;

  bool fail(std::string* why) {
    if (!failed_) error_ = errno;
    if (too_long_)
      *why = "the song is too long for a WAV file: " + path_;
    else
      *why = "write failed: " + path_ + (error_ ? std::string(": ") + std::strerror(error_) : std::string());
    failed_ = true;
    return false;
  }
  bool write_header() {
    const uint32_t data = static_cast<uint32_t>(data_bytes_);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put_le(h, 36 + data + (data & 1), 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(h, 16, 4);
    put_le(h, 1, 2);  // PCM
    put_le(h, channels_, 2);
    put_le(h, rate_, 4);
    put_le(h, rate_ * channels_, 4);  // bytes per second
    put_le(h, channels_, 2);          // bytes per frame
    put_le(h, 8, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put_le(h, data, 4);
    return std::fwrite(h.data(), 1, h.size(), file_) == h.size();
  }

  std::string path_, part_;
  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint8_t channels_ = 1;
  uint64_t data_bytes_ = 0;
  bool failed_ = false;
  bool too_long_ = false;
  int error_ = 0;
};

// The driver's output values for n interrupts, as the device is given them,
// gathered into large blocks: straight into a WAV file at the device rate,
// or through FileSink (FLAC, another rate).
class OfflineOutput {
 public:
  OfflineOutput(kv::PlayerDriver& d, kv::HeardDevice heard) : d_(d) {
    format_.divisor = d.pit_divisor ? d.pit_divisor : 65536;
    format_.channels = kv::driver_output_channels(d);
    format_.device = heard;
  }
  void to_raw(RawWavFile* raw) { raw_ = raw; }
  void to_sink(kv::FileSink* sink) { sink_ = sink; }
  bool ok() const { return raw_ ? !raw_->failed() : !sink_ || sink_->ok(); }
  // Runs n interrupts, in pieces that fit the buffer: the same output as one
  // run, from a buffer small enough to stay in the cache.
  void run(uint32_t n) {
    const uint32_t channels = format_.channels;
    while (n != 0) {
      if (bytes_.size() < FLUSH_BYTES) bytes_.resize(FLUSH_BYTES);  // once, never cleared again
      const auto room = static_cast<uint32_t>((FLUSH_BYTES - used_) / channels);
      const uint32_t k = std::min(n, room);
      kv::driver_render(d_, bytes_.data() + used_, k);
      used_ += size_t{k} * channels;
      n -= k;
      if (FLUSH_BYTES - used_ < channels) flush();
    }
  }
  void flush() {
    if (used_ == 0) return;
    if (raw_) {
      raw_->write(bytes_.data(), used_);
    } else if (sink_) {
      const size_t n = used_ / format_.channels;
      frames_.resize(n);
      const uint8_t* b = bytes_.data();
      if (format_.channels == 2) {
        for (size_t i = 0; i < n; ++i) frames_[i] = {b[2 * i], b[2 * i + 1]};
      } else {
        for (size_t i = 0; i < n; ++i) frames_[i] = {b[i], b[i]};
      }
      sink_->write(format_, frames_.data(), n);
    }
    used_ = 0;
  }

 private:
  static constexpr size_t FLUSH_BYTES = 1u << 16;
  kv::PlayerDriver& d_;
  RawWavFile* raw_ = nullptr;
  kv::FileSink* sink_ = nullptr;
  kv::StreamFormat format_;
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
  std::vector<kv::DeviceFrame> frames_;
};

// The emulated machine hands over about a millisecond of frames at a time;
// the file gets them in large runs of one format.
class GatheringSink : public kv::DeviceSink {
 public:
  explicit GatheringSink(kv::FileSink& sink) : sink_(sink) { frames_.reserve(FLUSH_FRAMES); }
  void write(const kv::StreamFormat& format, const kv::DeviceFrame* frames, size_t count) override {
    if (!frames_.empty() && !(format == format_)) flush();
    format_ = format;
    frames_.insert(frames_.end(), frames, frames + count);
    if (frames_.size() >= FLUSH_FRAMES) flush();
  }
  void flush() {
    if (!frames_.empty()) sink_.write(format_, frames_.data(), frames_.size());
    frames_.clear();
  }

 private:
  static constexpr size_t FLUSH_FRAMES = 1u << 18;
  kv::FileSink& sink_;
  kv::StreamFormat format_;
  std::vector<kv::DeviceFrame> frames_;
};

// The heard device's frames as the WAV file's bytes, written straight into
// RawWavFile: the file FileSink would make at the stream's own rate (its
// first run's rate and channels; a mono file takes the left of each frame),
// without the frame copy, the 16-bit step and the library on the way.
class RawFrameSink : public kv::DeviceSink {
 public:
  explicit RawFrameSink(RawWavFile& raw) : raw_(raw) { bytes_.reserve(FLUSH_BYTES + 2 * 4096); }
  void write(const kv::StreamFormat& format, const kv::DeviceFrame* frames, size_t count) override {
    if (count == 0 || raw_.failed()) return;
    if (!started_) {
      started_ = true;
      channels_ = format.channels == 2 ? 2 : 1;
      raw_.set_format(rate_of(format), channels_);
    }
    const size_t at = bytes_.size();
    bytes_.resize(at + count * channels_);
    uint8_t* out = bytes_.data() + at;
    if (channels_ == 2) {
      for (size_t i = 0; i < count; ++i) {
        *out++ = frames[i].left;
        *out++ = frames[i].right;
      }
    } else {
      for (size_t i = 0; i < count; ++i) *out++ = frames[i].left;
    }
    if (bytes_.size() >= FLUSH_BYTES) flush();
  }
  void flush() {
    if (!bytes_.empty()) raw_.write(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  // Nothing came: an empty file at the timer's rate, as FileSink leaves it.
  void finish() {
    flush();
    if (!started_) {
      kv::StreamFormat f;
      f.divisor = kv::timer_divisor();
      raw_.set_format(rate_of(f), 1);
    }
  }

 private:
  static uint32_t rate_of(const kv::StreamFormat& f) {
    const long r = std::lround(f.rate());
    return r > 0 ? static_cast<uint32_t>(r) : 1;
  }
  static constexpr size_t FLUSH_BYTES = 1u << 16;
  RawWavFile& raw_;
  std::vector<uint8_t> bytes_;
  bool started_ = false;
  uint8_t channels_ = 1;
};

class Progress {
 public:
  explicit Progress(bool on) : on_(on), last_(std::chrono::steady_clock::now()) {}
  void update(double fraction, const std::string& text) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    constexpr int WIDTH = 30;
    const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * WIDTH);
    std::fprintf(stderr, "\r[%s%s] %s\033[K", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(WIDTH - filled), '.').c_str(), text.c_str());
    shown_ = true;
  }
  void done() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

// One file, as a render of it alone writes it.
int render_one(const Options& o, const std::string& file, const std::string& out_path, bool show_progress) {
  if (!load_song(file)) return 1;
  // The speaker and the AdLib are heard through the emulated hardware; the
  // others' output values are the file's bytes.
  const bool through_hardware =
      o.device->device == kv::DEVICE_PC_SPEAKER || o.device->device == kv::DEVICE_ADLIB;
  const bool raw_wav = o.resample == 0 && ends_with_nocase(out_path, ".wav");
  kv::sound_hardware_install();
  if (through_hardware) kv::select_heard_device({o.device->heard, 0, 0});
  if (!set_up_player(o)) return 1;
  kv::PlayerDriver& d = *kv::player_state.driver;

  std::string why;
  kv::FileSink sink;
  RawWavFile raw;
  const bool opened = raw_wav ? raw.open(out_path, static_cast<uint32_t>(std::lround(kv::PIT_CLOCK_HZ / double(d.pit_divisor))),
                                         kv::driver_output_channels(d), &why)
                              : sink.open(out_path, o.resample, &why);
  if (!opened) {
    shut_down_player();
    std::fprintf(stderr, "korvelin-cli: %s\n", why.c_str());
    return 1;
  }
  OfflineOutput offline(d, o.device->heard);
  if (raw_wav)
    offline.to_raw(&raw);
  else
    offline.to_sink(&sink);
  GatheringSink gathered(sink);
  RawFrameSink raw_frames(raw);
  kv::DeviceSink* heard = raw_wav ? static_cast<kv::DeviceSink*>(&raw_frames) : &gathered;

  SignalGuard signals;
  Progress progress(show_progress);
  start_song(o.loops);
  const double rate = kv::PIT_CLOCK_HZ / static_cast<double>(d.pit_divisor);
  const double song_length = kv::the_module.song_length;
  uint64_t frames = 0;
  // A write that failed ends the render at once; close says why.
  while (!song_run.ended && !signal_seen.number && offline.ok() && sink.ok()) {
    const uint32_t n = interrupts_to_row(d);
    if (through_hardware)
      kv::run_timer_interrupts(n, heard);
    else
      offline.run(n);
    frames += n;
    const uint32_t pass = song_run.positions_started / std::max(1u, uint32_t{kv::the_module.song_length});
    progress.update((kv::player_state.song_position + 1) / song_length,
                    "pass " + std::to_string(pass + 1) + "  position " +
                        std::to_string(kv::player_state.song_position) + "  " + clock_text(frames / rate));
  }
  offline.flush();
  gathered.flush();
  progress.done();
  shut_down_player();
  if (raw_wav && through_hardware) raw_frames.finish();
  if (signal_seen.number) {
    std::fprintf(stderr, "korvelin-cli: render of %s interrupted; no file written\n", file.c_str());
    return signal_exit_code();  // the part file is discarded
  }
  if (!(raw_wav ? raw.close(&why) : sink.close(&why))) {
    std::fprintf(stderr, "korvelin-cli: %s\n", why.c_str());
    return 1;
  }
  return 0;
}


// The name a folder render gives a file's output: its name without the
// extension, then the format's.
std::string output_in(const std::string& dir, const std::string& file, const std::string& format) {
  const std::filesystem::path p(file);
  std::string stem = p.stem().string();
  if (stem.empty() || stem == "." || stem == "..") stem = p.filename().string();
  if (stem.empty() || stem == "." || stem == "..") stem = "song";
  return (std::filesystem::path(dir) / (stem + "." + format)).string();
}

// Many files: each one in a child process of its own. The module, the
// player and the machine under them are the program's single records, so
// threads could not share them; a fresh child per file starts from the
// very state a render of that file alone starts from, and its output is
// the same byte for byte. What a child says on standard error is kept in a
// file of its own and shown whole when it ends, so lines never mix.
int render_many(const Options& o) {
  if (!is_folder(o.out)) {
    std::fprintf(stderr, "korvelin-cli: %s: no such folder (several files are rendered into a folder)\n",
                 o.out.c_str());
    return 1;
  }
  const std::string format = o.format.empty() ? "wav" : o.format;
  std::vector<std::string> outs;
  for (size_t i = 0; i < o.files.size(); ++i) {
    outs.push_back(output_in(o.out, o.files[i], format));
    for (size_t j = 0; j < i; ++j) {
      if (outs[j] == outs[i]) {
        std::fprintf(stderr, "korvelin-cli: %s and %s would both be written to %s\n", o.files[j].c_str(),
                     o.files[i].c_str(), outs[i].c_str());
        return 2;
      }
    }
  }
  const size_t total = o.files.size();
  if (total == 1 && o.jobs <= 1) return render_one(o, o.files[0], outs[0], is_tty(2));
  size_t jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min(jobs, total);

  struct Job {
    pid_t pid;
    size_t index;
    std::FILE* messages;
  };
  std::vector<Job> running;
  SignalGuard signals;
  const bool show = is_tty(2);
  size_t next = 0, done = 0, failed = 0;
  bool forwarded = false;
  auto progress = [&] {
    if (show) std::fprintf(stderr, "\rrendered %zu/%zu files\033[K", done, total);
  };
  auto say = [&](const std::string& text) {
    if (show) std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    progress();
  };
  progress();
  while ((next < total && !signal_seen.number) || !running.empty()) {
    while (!signal_seen.number && next < total && running.size() < jobs) {
      std::FILE* messages = std::tmpfile();
      std::fflush(stdout);
      std::fflush(stderr);
      const pid_t pid = fork();
      if (pid == 0) {
        if (messages) dup2(fileno(messages), 2);
        const int rc = render_one(o, o.files[next], outs[next], false);
        std::fflush(stderr);
        _exit(rc);
      }
      if (pid < 0) {
        say("korvelin-cli: " + o.files[next] + ": cannot start its render: " + std::strerror(errno) + "\n");
        if (messages) std::fclose(messages);
        ++failed;
        ++done;
        ++next;
        continue;
      }
      running.push_back({pid, next++, messages});
    }
    if (running.empty()) break;
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno != EINTR) break;
      if (signal_seen.number && !forwarded) {
        for (const Job& j : running) kill(j.pid, signal_seen.number);
        forwarded = true;
      }
      continue;
    }
    const auto it = std::find_if(running.begin(), running.end(), [&](const Job& j) { return j.pid == pid; });
    if (it == running.end()) continue;
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::string text;
    if (it->messages) {
      std::rewind(it->messages);
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, it->messages)) > 0) text.append(buf, n);
      std::fclose(it->messages);
    }
    if (rc != 0 && text.empty())
      text = "korvelin-cli: " + o.files[it->index] + ": render failed (exit code " + std::to_string(rc) + ")\n";
    ++done;
    if (rc != 0) ++failed;
    running.erase(it);
    if (!text.empty())
      say(text);
    else
      progress();
  }
  if (show) std::fputs("\r\033[K", stderr);
  if (signal_seen.number) {
    std::fputs("korvelin-cli: render interrupted\n", stderr);
    return signal_exit_code();
  }
  if (failed) {
    std::fprintf(stderr, "korvelin-cli: %zu of %zu files failed\n", failed, total);
    return 1;
  }
  return 0;
}

int render(const Options& o) {
  if (renders_into_folder(o)) return render_many(o);
  return render_one(o, o.files[0], o.out, is_tty(2));
}

// ------------------------------------------------------------------- trace

// One line per row: position pattern row speed, then period and volume of
// each track after the row. With --ticks one line per tick: position pattern
// row tick, then per track the period, the step and the volume the mixer
// uses until the next tick.
class TraceOutput {
 public:
  bool failed() const { return failed_; }
  void line(const char* text, int len) {
    out_.append(text, static_cast<size_t>(len));
    out_ += '\n';
    if (out_.size() >= 1 << 16) flush();
  }
  bool finish() {
    flush();
    return std::fflush(stdout) == 0 && !failed_;
  }

 private:
  void flush() {
    if (!failed_ && !out_.empty()) failed_ = std::fwrite(out_.data(), 1, out_.size(), stdout) != out_.size();
    out_.clear();
  }
  std::string out_;
  bool failed_ = false;
};

void trace_rows(kv::PlayerDriver& d, TraceOutput& out) {
  std::vector<uint8_t> scratch;
  while (!song_run.ended && !signal_seen.number && !out.failed()) {
    const uint16_t position = kv::player_state.playing_position;
    const uint16_t pattern = kv::player_state.playing_pattern;
    const uint8_t row = next_row(d);
    const uint32_t n = interrupts_to_row(d);
    scratch.resize(size_t{n} * kv::driver_output_channels(d));
    kv::driver_render(d, scratch.data(), n);
    char line[128];
    int len = std::snprintf(line, sizeof line, "%u %u %u %u", position, pattern, row, d.speed);
    for (const int t : {0, 1, 2, 3}) {
      len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %u %u", d.track[t].period,
                           d.volume[t].channel_volume);
    }
    out.line(line, len);
  }
}

void trace_ticks(kv::PlayerDriver& d, TraceOutput& out) {
  std::vector<uint8_t> scratch;
  // The row a tick belongs to, as it was before its row tick: that tick may
  // start the next position from the event handler.
  uint16_t position = 0, pattern = 0;
  uint8_t row = 0;
  while (!song_run.ended && !signal_seen.number && !out.failed()) {
    const uint16_t position_before = kv::player_state.playing_position;
    const uint16_t pattern_before = kv::player_state.playing_pattern;
    const uint8_t row_before = next_row(d);
    const uint32_t n = kv::driver_interrupts_to_tick(d);
    scratch.resize(size_t{n} * kv::driver_output_channels(d));
    kv::driver_render(d, scratch.data(), n);
    // Only a row tick leaves the counter at 0.
    if (d.tick_counter == 0) {
      position = position_before;
      pattern = pattern_before;
      row = row_before;
    }
    char line[160];
    int len = std::snprintf(line, sizeof line, "%u %u %u %u", position, pattern, row, d.tick_counter);
    for (const int t : {0, 1, 2, 3}) {
      len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %u %u %u", d.track[t].period,
                           d.mixer[t].step, d.mixer[t].mix_volume);
    }
    out.line(line, len);
  }
}

int trace(const Options& o) {
  if (!load_song(o.files[0])) return 1;
  kv::sound_hardware_install();
  if (!set_up_player(o)) return 1;
  kv::PlayerDriver& d = *kv::player_state.driver;
  SignalGuard signals;
  TraceOutput out;
  start_song(o.loops);
  if (o.ticks)
    trace_ticks(d, out);
  else
    trace_rows(d, out);
  shut_down_player();
  if (signal_seen.number) return signal_exit_code();
  if (!out.finish()) {
    std::fputs("korvelin-cli: cannot write the trace\n", stderr);
    return 1;
  }
  return 0;
}

// -------------------------------------------------------------------- play

// The terminal in key-at-a-time mode while a song plays, given back as it
// was on every way out: the end of the song, q or Esc, a signal (the loop
// sees it and returns here), an error, exit. A stop by Ctrl-Z gives it back
// for the shell and takes it again on the way back.
struct TerminalMode {
  struct termios saved{};
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t continued = 0;
};
TerminalMode terminal_mode;
const kv::ProgramStateRecord terminal_mode_record{"cli terminal", kv::StateLayer::SHELL, [] {
                                                    terminal_mode.raw = 0;
                                                    terminal_mode.continued = 0;
                                                  }};

constexpr char SHOW_CURSOR[] = "\033[?25h";
constexpr char HIDE_CURSOR[] = "\033[?25l";

void write_all(int fd, const char* text, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: only tcsetattr and write.
void terminal_give_back() {
  if (!terminal_mode.raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal_mode.saved);
  write_all(STDOUT_FILENO, SHOW_CURSOR, sizeof SHOW_CURSOR - 1);
}

void terminal_take() {
  struct termios raw = terminal_mode.saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is a signal
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  write_all(STDOUT_FILENO, HIDE_CURSOR, sizeof HIDE_CURSOR - 1);
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  terminal_give_back();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours{};
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  if (terminal_mode.raw) terminal_take();
  terminal_mode.continued = 1;
  errno = saved_errno;
}

void at_exit_give_back() { terminal_give_back(); }

class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &terminal_mode.saved) != 0) return;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(at_exit_give_back) == 0;
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, &old_tstp_);
    terminal_mode.raw = 1;
    terminal_take();
    on_ = true;
  }
  ~RawTerminal() {
    if (!on_) return;
    terminal_give_back();
    terminal_mode.raw = 0;
    sigaction(SIGTSTP, &old_tstp_, nullptr);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  bool on_ = false;
  struct sigaction old_tstp_{};
};

enum class Key : uint8_t { NONE, PAUSE, QUIT, PREVIOUS, NEXT, FASTER, SLOWER };

// The keys in what the terminal sent: plain characters, and the cursor keys
// as their escape sequences (CSI or SS3, with or without parameters). An
// Esc with nothing after it is the Esc key.
std::vector<Key> decode_keys(const uint8_t* b, size_t n) {
  std::vector<Key> keys;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = b[i];
    if (c == 0x1B) {
      if (i + 1 >= n) {
        keys.push_back(Key::QUIT);
        continue;
      }
      if (b[i + 1] != '[' && b[i + 1] != 'O') {
        keys.push_back(Key::QUIT);
        continue;
      }
      size_t j = i + 2;
      while (j < n && (b[j] < 0x40 || b[j] > 0x7E)) ++j;
      if (j < n && b[j] == 'C') keys.push_back(Key::NEXT);
      if (j < n && b[j] == 'D') keys.push_back(Key::PREVIOUS);
      i = j;
      continue;
    }
    switch (c) {
      case ' ': keys.push_back(Key::PAUSE); break;
      case 'q':
      case 'Q': keys.push_back(Key::QUIT); break;
      case '+':
      case '=': keys.push_back(Key::FASTER); break;
      case '-':
      case '_': keys.push_back(Key::SLOWER); break;
      default: break;
    }
  }
  return keys;
}

// Starts position p of the song from its first row, as the song would
// start it, at the speed in force. The loop rule counts from here afresh.
void go_to_position(uint8_t p) {
  kv::InterruptLock lock;
  kv::PlayerState& s = kv::player_state;
  const kv::PlayerModuleView& m = s.module;
  if (p >= m.song_length() || m.sequence_entry(p) >= m.pattern_count()) return;
  s.song_position = p;
  s.playing_position = p;
  s.playing_pattern = m.sequence_entry(p);
  kv::player_set_row(0);
  kv::load_play_buffer(m.sequence_entry(p));
  std::fill(std::begin(song_run.starts), std::end(song_run.starts), 0);
  song_run.starts[p] = 1;
}

std::string time_text(uint16_t seconds) {
  if (seconds == kv::LOOPING_TIME) return "looping";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u", seconds / 60u, seconds % 60u);
  return buf;
}

// The song's length in seconds at the tempo it plays at (the program counts
// 50 ticks a second).
uint16_t length_at_tempo(uint8_t tempo) {
  const uint16_t t = kv::playing_time();
  if (t == kv::LOOPING_TIME) return t;
  const unsigned ticks_per_second = std::max(1u, unsigned{tempo ? tempo : 1u} * 5u / 2u);
  return static_cast<uint16_t>(std::min(65534u, unsigned{t} * 50u / ticks_per_second));
}

std::string song_text(const char* s, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && s[i]; ++i) out += (s[i] >= 0x20 && s[i] < 0x7F) ? s[i] : '?';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

int play(const Options& o) {
  FileKind kind{};
  if (!load_song(o.files[0], &kind)) return 1;
  const bool display = !o.quiet && is_tty(STDOUT_FILENO);
  const bool keys = display && is_tty(STDIN_FILENO);
  kv::sound_hardware_install();
  std::string why;
  if (!kv::audio_start(&why)) {
    std::fprintf(stderr, "korvelin-cli: no audio output: %s\n", why.c_str());
    return 1;
  }
  const bool silent = kv::audio_backend() != kv::AudioBackend::SDL;
  // Silence asked for is no error; a device that would not open is.
  const char* wanted = std::getenv("KORVELIN_AUDIO");
  const bool asked_silence = wanted && std::strcmp(wanted, "null") == 0;
  if (silent && !asked_silence)
    std::fprintf(stderr, "korvelin-cli: no audio device%s%s%s; playing silently\n", why.empty() ? "" : " (",
                 why.c_str(), why.empty() ? "" : ")");
  if (!set_up_player(o)) {
    kv::audio_stop();
    return 1;
  }
  const kv::Module& m = kv::the_module;
  uint8_t tempo = o.tempo;
  std::string total = time_text(length_at_tempo(tempo));  // again when the tempo changes
  if (display) {
    std::printf("song    : %s\n", song_text(m.song_name, kv::SONG_NAME_CHARS).c_str());
    std::printf("format  : %s\n", kind_name(kind));
    std::printf("length  : %u positions, %s\n", unsigned{m.song_length}, total.c_str());
    std::printf("device  : %s, %u Hz%s\n", o.device->label, unsigned{o.mixing_rate},
                silent ? " (silent: no audio device)" : "");
    if (keys) std::printf("keys    : Space pause  q/Esc quit  Left/Right position  +/- tempo\n");
    std::fflush(stdout);
  }
  SignalGuard signals;
  std::unique_ptr<RawTerminal> raw;
  if (keys) raw = std::make_unique<RawTerminal>();
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  Clock::duration paused_for{};
  Clock::time_point paused_at{};
  bool paused = false, quit = false, shown = false;
  auto last_shown = Clock::now() - std::chrono::seconds(1);
  constexpr auto STATUS_EVERY = std::chrono::milliseconds(100);
  start_song(o.loops);
  while (!song_run.ended && !signal_seen.number && !quit) {
    const auto now = Clock::now();
    const auto wait = std::max(Clock::duration::zero(), last_shown + STATUS_EVERY - now);
    struct pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1;
    const int ready = poll(keys ? &in : nullptr, keys ? 1 : 0, ms);
    if (ready > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      quit = true;  // the terminal went away
      break;
    }
    if (ready > 0 && (in.revents & POLLIN)) {
      uint8_t buf[64];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      // A lone Esc may be the start of a cursor key whose rest is on its way.
      if (n > 0 && buf[n - 1] == 0x1B && n < static_cast<ssize_t>(sizeof buf)) {
        struct pollfd more{STDIN_FILENO, POLLIN, 0};
        if (poll(&more, 1, 30) > 0) {
          const ssize_t k = ::read(STDIN_FILENO, buf + n, sizeof buf - static_cast<size_t>(n));
          if (k > 0) n += k;
        }
      }
      for (const Key k : decode_keys(buf, n > 0 ? static_cast<size_t>(n) : 0)) {
        switch (k) {
          case Key::QUIT: quit = true; break;
          case Key::PAUSE:
            paused = !paused;
            if (paused) {
              kv::suspend_player();
              paused_at = Clock::now();
            } else {
              kv::resume_player();
              paused_for += Clock::now() - paused_at;
            }
            break;
          case Key::PREVIOUS:
          case Key::NEXT: {
            const uint16_t at = kv::player_state.playing_position;
            if (at == kv::NOT_PLAYING) break;
            if (k == Key::PREVIOUS)
              go_to_position(static_cast<uint8_t>(at > 0 ? at - 1 : 0));
            else if (at + 1 < m.song_length)
              go_to_position(static_cast<uint8_t>(at + 1));
            break;
          }
          case Key::FASTER:
          case Key::SLOWER:
            if (k == Key::FASTER && tempo < TEMPO_MAX) ++tempo;
            if (k == Key::SLOWER && tempo > 0) --tempo;
            kv::player_set_tempo(tempo ? tempo : 1);  // as the Tempo dialog: 0 plays as 1
            total = time_text(length_at_tempo(tempo));
            break;
          case Key::NONE: break;
        }
      }
    }
    if (!display || quit) continue;
    if (Clock::now() - last_shown < STATUS_EVERY && !terminal_mode.continued) continue;
    terminal_mode.continued = 0;
    last_shown = Clock::now();
    uint16_t position, pattern;
    uint8_t row;
    char tracks[5] = "----";
    {
      kv::InterruptLock lock;
      position = kv::player_state.playing_position;
      pattern = kv::player_state.playing_pattern;
      row = kv::current_row();
      const kv::PlayerDriver& d = *kv::player_state.driver;
      for (int t = 0; t < 4; ++t) {
        const kv::TrackMixer& x = d.mixer[t];
        if (x.segment1 != 0 && x.step != 0 && x.mix_volume != 0) tracks[t] = static_cast<char>('1' + t);
      }
    }
    if (position == kv::NOT_PLAYING) continue;
    const auto played = (paused ? paused_at : Clock::now()) - start - paused_for;
    const double elapsed = std::chrono::duration<double>(played).count();
    std::printf("\rposition %3u/%u  pattern %3u  row %2u  %s / %s  tempo %u  tracks %s%s\033[K", position,
                unsigned{m.song_length}, pattern, row, clock_text(elapsed).c_str(),
                total.c_str(), unsigned{tempo}, tracks, paused ? "  paused" : "");
    std::fflush(stdout);
    shown = true;
  }
  if (paused) kv::resume_player();
  // What the device still holds is the song's end: let it sound out.
  if (song_run.ended && !silent) std::this_thread::sleep_for(std::chrono::milliseconds(120));
  if (shown) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  raw.reset();
  kv::player_stop();  // output off, the timer given back
  kv::audio_stop();
  kv::player_uninstall();
  return signal_seen.number ? signal_exit_code() : 0;
}

int run(Command c, const Args& args) {
  Options o;
  if (!parse_options(c, args, o)) return 2;
  switch (c) {
    case Command::PLAY: return play(o);
    case Command::RENDER: return render(o);
    default: return trace(o);
  }
}

}  // namespace

int cmd_play(const Args& args) { return run(Command::PLAY, args); }
int cmd_render(const Args& args) { return run(Command::RENDER, args); }
int cmd_trace(const Args& args) { return run(Command::TRACE, args); }

}  // namespace kvcli
