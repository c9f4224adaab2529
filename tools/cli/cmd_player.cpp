// korvelin-cli play, render and trace: a module played once through by the
// editor's own driver, device routines and program-side player operations.
//
// The song runs from play_module until it ends, or until it would start a
// position it has already started loops + 1 times (a song that loops). The
// program's next-position handler is wrapped to count the starts, so the
// stop falls on the very timer interrupt whose row event would come back.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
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
  uint8_t device;
  kv::HeardDevice heard;
};

constexpr DeviceName DEVICES[] = {
    {"speaker", kv::DEVICE_PC_SPEAKER, kv::HeardDevice::PC_SPEAKER},
    {"da", kv::DEVICE_DA_MONO, kv::HeardDevice::DA_MONO},
    {"sb", kv::DEVICE_SOUND_BLASTER, kv::HeardDevice::SOUND_BLASTER},
    {"stereo-da1", kv::DEVICE_STEREO_DA_1PORT, kv::HeardDevice::STEREO_DA_1PORT},
    {"stereo-da2", kv::DEVICE_STEREO_DA_2PORTS, kv::HeardDevice::STEREO_DA_2PORTS},
    {"sbpro", kv::DEVICE_SB_PRO, kv::HeardDevice::SOUND_BLASTER},
    {"adlib", kv::DEVICE_ADLIB, kv::HeardDevice::ADLIB},
};
constexpr size_t DEFAULT_DEVICE = 5;

// Where the emulated machine has its cards.
constexpr uint16_t LPT1_PORT = 0x378;
constexpr uint16_t LPT2_PORT = 0x278;
constexpr uint16_t SB_PORT = 0x220;
constexpr uint8_t SB_IRQ = 5;
constexpr uint8_t SB_DMA = 1;

struct Options {
  std::string file;
  std::string out;
  const DeviceName* device = &DEVICES[DEFAULT_DEVICE];
  uint8_t quality = kv::QUALITY_NORMAL;
  uint8_t surround = kv::SURROUND_NONE;
  uint16_t mixing_rate = 16000;
  uint8_t tempo = 20;
  uint32_t loops = 0;
  uint32_t resample = 0;  // 0: the device's own rate
  bool ticks = false;     // trace: one line per tick instead of per row
};

const char* command_name(Command c) {
  return c == Command::PLAY ? "play" : c == Command::RENDER ? "render" : "trace";
}

void usage_line(Command c) {
  std::fprintf(stderr, "korvelin-cli: usage: %s FILE%s [--device NAME] [--quality 0|1|2] [--surround 0|1|2] "
               "[--mixing-rate HZ] [--tempo N] [--loops N]%s\n",
               command_name(c), c == Command::RENDER ? " -o OUT" : "",
               c == Command::RENDER ? " [--resample HZ]" : c == Command::TRACE ? " [--ticks]" : "");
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

bool bad_value(const std::string& option, const std::string& value, const char* allowed) {
  std::fprintf(stderr, "korvelin-cli: bad value \"%s\" for %s (%s)\n", value.c_str(), option.c_str(), allowed);
  return false;
}

bool parse_options(Command cmd, const Args& args, Options& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      if (!o.file.empty()) {
        std::fprintf(stderr, "korvelin-cli: more than one module named: \"%s\"\n", a.c_str());
        return false;
      }
      o.file = a;
      continue;
    }
    if (a == "--ticks" && cmd == Command::TRACE) {
      o.ticks = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    }
    static const char* const KNOWN[] = {"--device", "--quality", "--surround", "--mixing-rate", "--tempo",
                                        "--loops",  "--resample", "-o",        "--output"};
    const bool known = std::find_if(std::begin(KNOWN), std::end(KNOWN), [&](const char* k) { return a == k; }) !=
                       std::end(KNOWN);
    const bool render_only = a == "--resample" || a == "-o" || a == "--output";
    if (!known || (render_only && cmd != Command::RENDER)) {
      std::fprintf(stderr, "korvelin-cli: unknown option %s for %s\n", a.c_str(), command_name(cmd));
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "korvelin-cli: %s needs a value\n", a.c_str());
        return false;
      }
      value = args[++i];
    }
    uint32_t n = 0;
    if (a == "--device") {
      const DeviceName* found = nullptr;
      for (const DeviceName& d : DEVICES) {
        if (value == d.name) found = &d;
      }
      if (!found) return bad_value(a, value, "speaker, da, sb, stereo-da1, stereo-da2, sbpro or adlib");
      o.device = found;
    } else if (a == "--quality") {
      if (!parse_number(value, 0, 2, n)) return bad_value(a, value, "0, 1 or 2");
      o.quality = static_cast<uint8_t>(n);
    } else if (a == "--surround") {
      if (!parse_number(value, 0, 2, n)) return bad_value(a, value, "0, 1 or 2");
      o.surround = static_cast<uint8_t>(n);
    } else if (a == "--mixing-rate") {
      if (!parse_number(value, 5000, 65535, n)) return bad_value(a, value, "5000 to 65535 Hz");
      o.mixing_rate = static_cast<uint16_t>(n);
    } else if (a == "--tempo") {
      if (!parse_number(value, 0, 40, n)) return bad_value(a, value, "0 to 40");
      o.tempo = static_cast<uint8_t>(n);
    } else if (a == "--loops") {
      if (!parse_number(value, 0, 65535, n)) return bad_value(a, value, "0 to 65535");
      o.loops = n;
    } else if (a == "--resample") {
      if (!parse_number(value, 1000, 384000, n)) return bad_value(a, value, "1000 to 384000 Hz");
      o.resample = n;
    } else {
      if (!ends_with_nocase(value, ".wav") && !ends_with_nocase(value, ".flac"))
        return bad_value(a, value, "a .wav or .flac file name");
      o.out = value;
    }
  }
  if (o.file.empty()) {
    usage_line(cmd);
    return false;
  }
  if (cmd == Command::RENDER && o.out.empty()) {
    std::fputs("korvelin-cli: render needs -o OUT (a .wav or .flac file)\n", stderr);
    return false;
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
  if (kv::player_install()) {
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
  std::snprintf(buf, sizeof buf, "%u:%02u", s / 60, s % 60);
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

int render(const Options& o) {
  if (!load_song(o.file)) return 1;
  // The speaker and the AdLib are heard through the emulated hardware; the
  // others' output values are the file's bytes.
  const bool through_hardware =
      o.device->device == kv::DEVICE_PC_SPEAKER || o.device->device == kv::DEVICE_ADLIB;
  const bool raw_wav = !through_hardware && o.resample == 0 && ends_with_nocase(o.out, ".wav");
  kv::sound_hardware_install();
  if (through_hardware) kv::select_heard_device({o.device->heard, 0, 0});
  if (!set_up_player(o)) return 1;
  kv::PlayerDriver& d = *kv::player_state.driver;

  std::string why;
  kv::FileSink sink;
  RawWavFile raw;
  const bool opened = raw_wav ? raw.open(o.out, static_cast<uint32_t>(std::lround(kv::PIT_CLOCK_HZ / double(d.pit_divisor))),
                                         kv::driver_output_channels(d), &why)
                              : sink.open(o.out, o.resample, &why);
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

  SignalGuard signals;
  Progress progress(is_tty(2));
  start_song(o.loops);
  const double rate = kv::PIT_CLOCK_HZ / static_cast<double>(d.pit_divisor);
  const double song_length = kv::the_module.song_length;
  uint64_t frames = 0;
  // A write that failed ends the render at once; close says why.
  while (!song_run.ended && !signal_seen.number && offline.ok() && sink.ok()) {
    const uint32_t n = interrupts_to_row(d);
    if (through_hardware)
      kv::run_timer_interrupts(n, &gathered);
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
  if (signal_seen.number) {
    std::fputs("korvelin-cli: render interrupted; no file written\n", stderr);
    return signal_exit_code();  // the part file is discarded
  }
  if (!(raw_wav ? raw.close(&why) : sink.close(&why))) {
    std::fprintf(stderr, "korvelin-cli: %s\n", why.c_str());
    return 1;
  }
  return 0;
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
  if (!load_song(o.file)) return 1;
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

int play(const Options& o) {
  if (!load_song(o.file)) return 1;
  kv::sound_hardware_install();
  std::string why;
  if (!kv::audio_start(&why)) {
    std::fprintf(stderr, "korvelin-cli: no audio output: %s\n", why.c_str());
    return 1;
  }
  const bool silent = kv::audio_backend() != kv::AudioBackend::SDL;
  if (silent && why.empty()) std::fputs("korvelin-cli: no audio device; playing silently\n", stderr);
  if (silent && !why.empty()) std::fprintf(stderr, "korvelin-cli: no audio device (%s); playing silently\n", why.c_str());
  if (!set_up_player(o)) {
    kv::audio_stop();
    return 1;
  }
  SignalGuard signals;
  const int progress_fd = is_tty(2) ? 2 : is_tty(1) ? 1 : -1;
  FILE* progress = progress_fd == 2 ? stderr : progress_fd == 1 ? stdout : nullptr;
  const auto start = std::chrono::steady_clock::now();
  start_song(o.loops);
  const unsigned song_length = kv::the_module.song_length;
  bool shown = false;
  while (!song_run.ended && !signal_seen.number) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!progress) continue;
    uint16_t position, pattern;
    uint8_t row;
    {
      kv::InterruptLock lock;
      position = kv::player_state.playing_position;
      pattern = kv::player_state.playing_pattern;
      row = kv::current_row();
    }
    if (position == kv::NOT_PLAYING) continue;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(progress, "\rposition %3u/%u  pattern %3u  row %2u  %s\033[K", position, song_length, pattern,
                 row, clock_text(elapsed).c_str());
    std::fflush(progress);
    shown = true;
  }
  // What the device still holds is the song's end: let it sound out.
  if (song_run.ended && !silent) std::this_thread::sleep_for(std::chrono::milliseconds(120));
  if (shown) {
    std::fputs("\n", progress);
    std::fflush(progress);
  }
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
