// korvelin-cli render: what the device plays, into WAV or FLAC files or to
// standard output, faster than real time; many files (and stems, a file per
// track) side by side in child processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_math.h"
#include "module/module.h"
#include "platform/cp437.h"
#include "platform/interrupts.h"
#include "player/player_ops.h"
#include "song_run.h"
#include "sound_out.h"

namespace kvcli {

namespace {

// The heard device's frames (the speaker and the AdLib, through the
// emulated machine) as the output's values.
class HeardToOut : public kv::DeviceSink {
 public:
  explicit HeardToOut(SoundOut& out) : out_(out) {}
  void write(const kv::StreamFormat& format, const kv::DeviceFrame* frames, size_t count) override {
    const uint8_t channels = format.channels == 2 ? 2 : 1;
    bytes_.resize(count * channels);
    uint8_t* b = bytes_.data();
    if (channels == 2) {
      for (size_t i = 0; i < count; ++i) {
        *b++ = frames[i].left;
        *b++ = frames[i].right;
      }
    } else {
      for (size_t i = 0; i < count; ++i) *b++ = frames[i].left;
    }
    out_.write(bytes_.data(), count, channels);
  }

 private:
  SoundOut& out_;
  std::vector<uint8_t> bytes_;
};

class Progress {
 public:
  explicit Progress(bool on) : on_(on), last_(std::chrono::steady_clock::now()) {}
  bool on() const { return on_; }
  // Only asked for when it is shown, and then at most ten times a second.
  bool due() {
    if (!on_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return false;
    last_ = now;
    return true;
  }
  void show(double fraction, const std::string& text) {
    constexpr int WIDTH = 30;
    const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * WIDTH);
    const std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                             std::string(static_cast<size_t>(WIDTH - filled), '.') + "] " + shown(text) + "\033[K";
    std::fputs(line.c_str(), stderr);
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

SoundKind kind_of(const Options& o, const std::string& out_path) {
  if (o.format == "raw") return SoundKind::RAW;
  if (out_path == "-") return SoundKind::WAV;
  return ends_with_nocase(out_path, ".flac") ? SoundKind::FLAC : SoundKind::WAV;
}

// Whether the played length is found before the render, by a run of the
// sequencer alone: for what needs it first (the progress bar, a header sent
// down a pipe or written by libsndfile, the length at a converted rate, the
// start of the fade). Otherwise the render itself stops where the song does
// and the WAV's header is written last.
bool length_first(const Options& o, SoundKind kind, const std::string& out_path, bool show_progress) {
  return show_progress || out_path == "-" || kind != SoundKind::WAV || o.resample != 0 || o.fade > 0;
}

// One output, as a render of it alone writes it.
int render_one(const Options& o, const std::string& file, const std::string& out_path, bool show_progress) {
  if (!load_song(file)) return 1;
  warn_notes(file);
  if (o.start >= kv::the_module.song_length) {
    say(input_name(file) + ": --start " + std::to_string(o.start) + " is past the song's last position (" +
        std::to_string(kv::the_module.song_length - 1) + ")");
    return 1;
  }
  SignalGuard signals;
  SoundFormat format;
  format.kind = kind_of(o, out_path);
  const bool measured = length_first(o, format.kind, out_path, show_progress);
  Played played;
  if (measured && !measure_song(o, played)) return 1;
  const bool through_hardware = o.device->device == kv::DEVICE_PC_SPEAKER || o.device->device == kv::DEVICE_ADLIB;
  if (!set_up_player(o)) return 1;
  kv::PlayerDriver& d = *kv::player_state.driver;
  played.divisor = d.pit_divisor;
  format.device_rate = played.rate();
  format.rate = o.resample;
  format.quality = o.resample_quality;
  format.bits = o.bits;
  format.device_frames = played.frames;
  format.length_known = measured;
  format.no_clobber = o.no_clobber;
  std::string why;
  SoundOut out;
  if (!out.open(out_path, format, &why)) {
    shut_down_player();
    say(why);
    return 1;
  }
  HeardToOut heard(out);
  const uint8_t channels = kv::driver_output_channels(d);
  std::vector<uint8_t> values;
  const uint64_t total = played.frames;
  const uint64_t fade_frames =
      played.fades(o) ? std::min<uint64_t>(total, static_cast<uint64_t>(kv::round_half_away(o.fade * played.rate()))) : 0;
  const uint64_t fade_start = total - fade_frames;
  const bool raw_out = format.kind == SoundKind::RAW;
  bool described = false;
  Progress progress(show_progress);
  // Unmeasured, the run stops as measure_song's does: where the song ends
  // or at the frame of --time.
  const uint64_t limit = measured ? 0 : time_limit_frames(o, d.pit_divisor);
  bool cut = false;
  start_song(o);
  uint64_t frames = 0;
  while (!signal_seen.number && out.ok()) {
    uint64_t n = interrupts_to_row(d);
    if (measured) {
      if (frames >= total) break;
      n = std::min<uint64_t>(n, total - frames);
    } else {
      if (song_over() || cut) break;
      if (limit && frames + n >= limit) {
        n = limit - frames;
        cut = true;
      }
    }
    if (fade_frames && frames + n > fade_start) {
      // The fade steps with the ticks: each tick's volumes take the gain.
      n = std::min<uint64_t>(n, kv::driver_interrupts_to_tick(d));
      const uint64_t left = total - std::max(frames, fade_start);
      set_track_scales(o.tracks, static_cast<double>(left) / static_cast<double>(fade_frames));
    }
    if (through_hardware) {
      kv::run_timer_interrupts(n, &heard);
    } else {
      constexpr uint64_t BLOCK = 1u << 15;
      for (uint64_t k = 0; k < n;) {
        const auto m = static_cast<uint32_t>(std::min(BLOCK, n - k));
        if (uint8_t* to = out.direct(m, channels)) {
          kv::driver_render(d, to, m);
          out.direct_done(m);
        } else {
          values.resize(size_t{m} * channels);
          kv::driver_render(d, values.data(), m);
          out.write(values.data(), m, channels);
        }
        k += m;
      }
    }
    frames += n;
    if (raw_out && !described && out.started()) {
      say("raw samples on standard output: " + out.describe());
      described = true;
    }
    if (progress.due()) {
      const unsigned position = kv::player_state.song_position;
      progress.show(static_cast<double>(frames) / static_cast<double>(total),
                    "position " + std::to_string(position) + "  " + clock_text(frames / played.rate()) + " / " +
                        clock_text(total / played.rate()));
    }
  }
  progress.done();
  shut_down_player();
  if (signal_seen.number) {
    say("render of " + input_name(file) + " interrupted; no file written");
    return signal_exit_code();  // the temporary file goes with out
  }
  if (!out.close(&why)) {
    say(why);
    return 1;
  }
  if (raw_out && !described) say("raw samples on standard output: " + out.describe());
  return 0;
}

// NAME.wav -> NAME.3.wav: the stem of track 3.
std::string stem_name(const std::string& path, int track) {
  const std::string ext = extension_of(path);
  const std::string base = path.substr(0, path.size() - ext.size());
  return base + "." + std::to_string(track + 1) + ext;
}

// The name a folder render gives a file's output, before the format's
// extension: the file's name without its extension. An input with no name
// of its own (standard input, <(...)) is named after its song, else "stdin".
std::string output_stem(const std::string& file) {
  if (names_no_file(file)) {
    std::string title;
    for (const char c : song_name_of(file)) {
      const auto u = static_cast<uint8_t>(c);
      title += u < 0x80 ? std::string(1, c) : std::string(kv::cp437_utf8(u));
    }
    const std::string name = file_name_from_title(title);
    return name.empty() ? "stdin" : name;
  }
  std::string stem = stem_of(file);
  if (stem.empty() || stem == "." || stem == "..") stem = file_name_of(file);
  if (stem.empty() || stem == "." || stem == "..") stem = "song";
  return stem;
}

// Each input's output in a folder. Names from songs come last and step
// aside from names taken already (NAME-2, NAME-3 ...): two pipes of unnamed
// songs are two files, not a refused batch.
std::vector<std::string> outputs_in(const std::string& dir, const std::vector<std::string>& files,
                                    const std::string& format) {
  std::vector<std::string> outs(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (!names_no_file(files[i])) outs[i] = joined(dir, output_stem(files[i]) + "." + format);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!names_no_file(files[i])) continue;
    const std::string stem = output_stem(files[i]);
    std::string out = joined(dir, stem + "." + format);
    for (int n = 2; std::find(outs.begin(), outs.end(), out) != outs.end(); ++n)
      out = joined(dir, stem + "-" + std::to_string(n) + "." + format);
    outs[i] = out;
  }
  return outs;
}

struct Job {
  size_t file;
  std::string out;
  uint8_t tracks;
};

// Many outputs: each one in a child process of its own. The module, the
// player and the machine under them are the program's single records, so
// threads could not share them; a fresh child per output starts from the
// very state a render of it alone starts from, and its output is the same
// byte for byte. What a child says on standard error is kept in a file of
// its own and shown whole when it ends, so lines never mix.
int render_jobs(const Options& o, const std::vector<Job>& todo, size_t failed_before) {
  const size_t total = todo.size() + failed_before;
  size_t jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min(jobs, std::max<size_t>(1, todo.size()));

  struct Child {
    pid_t pid;
    size_t index;
    std::FILE* messages;
  };
  std::vector<Child> running;
  SignalGuard signals;
  const bool show = is_tty(2);
  size_t next = 0, done = failed_before, failed = failed_before;
  bool forwarded = false;
  auto progress = [&] {
    if (show) std::fprintf(stderr, "\rrendered %zu/%zu files\033[K", done, total);
  };
  auto say_text = [&](const std::string& text) {
    if (show) std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);  // the child escaped it
    progress();
  };
  progress();
  while ((next < todo.size() && !signal_seen.number) || !running.empty()) {
    while (!signal_seen.number && next < todo.size() && running.size() < jobs) {
      std::FILE* messages = std::tmpfile();
      std::fflush(stdout);
      std::fflush(stderr);
      const pid_t pid = fork();
      if (pid == 0) {
        if (messages) dup2(fileno(messages), 2);
        Options mine = o;
        mine.tracks = todo[next].tracks;
        const int rc = render_one(mine, o.files[todo[next].file], todo[next].out, false);
        std::fflush(stderr);
        _exit(rc);
      }
      if (pid < 0) {
        const std::string why = std::strerror(errno);
        if (show) std::fputs("\r\033[K", stderr);
        say(input_name(o.files[todo[next].file]) + ": cannot start its render: " + why);
        if (messages) std::fclose(messages);
        ++failed;
        ++done;
        ++next;
        progress();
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
        for (const Child& j : running) kill(j.pid, signal_seen.number);
        forwarded = true;
      }
      continue;
    }
    const auto it = std::find_if(running.begin(), running.end(), [&](const Child& j) { return j.pid == pid; });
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
      text = "korvelin-cli: " + shown(input_name(o.files[todo[it->index].file])) + ": render failed (exit code " +
             std::to_string(rc) + ")\n";
    ++done;
    if (rc != 0) ++failed;
    running.erase(it);
    if (!text.empty())
      say_text(text);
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

}  // namespace

int cmd_run_render(const Options& o) {
  // A file size limit (ulimit -f) fails the write, which is then reported,
  // rather than ending the process without a word.
  signal(SIGXFSZ, SIG_IGN);
  const bool to_stdout = o.out == "-";
  if (to_stdout && is_tty(STDOUT_FILENO)) {
    usage_error(Command::RENDER, "standard output is a terminal: pipe it (| aplay) or give -o a file");
    return 2;
  }
  const bool into_folder = !to_stdout && (o.files.size() > 1 || is_folder(o.out) || o.out.back() == '/');
  if (into_folder && !is_folder(o.out)) {
    say(o.out + ": no such folder (several files are rendered into a folder)");
    return 1;
  }
  const std::string format = o.format.empty() ? "wav" : o.format;
  const std::vector<std::string> outs = into_folder ? outputs_in(o.out, o.files, format) : std::vector<std::string>();
  std::vector<Job> todo;
  for (size_t i = 0; i < o.files.size(); ++i) {
    const std::string out = into_folder ? outs[i] : o.out;
    if (!o.split_tracks) {
      todo.push_back({i, out, o.tracks});
      continue;
    }
    for (int t = 0; t < 4; ++t) todo.push_back({i, stem_name(out, t), static_cast<uint8_t>(1u << t)});
  }
  for (size_t i = 0; i < todo.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (todo[j].out == todo[i].out) {
        say(input_name(o.files[todo[j].file]) + " and " + input_name(o.files[todo[i].file]) +
            " would both be written to " + todo[i].out);
        return 2;
      }
    }
  }
  for (const Job& j : todo) {
    for (const std::string& in : o.files) {
      if (same_file(j.out, in)) {
        say(j.out + " is the input " + input_name(in) + ": give the output another name");
        return 2;
      }
    }
  }
  size_t kept = 0;
  if (o.no_clobber) {
    std::vector<Job> left;
    for (const Job& j : todo) {
      if (path_exists(j.out)) {
        say(j.out + ": already there; left alone (--no-clobber)");
        ++kept;
      } else {
        left.push_back(j);
      }
    }
    todo.swap(left);
  }
  if (todo.size() == 1 && kept == 0 && o.jobs <= 1) {
    Options mine = o;
    mine.tracks = todo[0].tracks;
    return render_one(mine, o.files[todo[0].file], todo[0].out, is_tty(2));
  }
  if (todo.empty()) return 1;
  // A pipe's module is read here, once: the children share that copy.
  std::vector<std::string> inputs;
  for (const Job& j : todo) inputs.push_back(o.files[j.file]);
  read_stream_inputs(inputs);
  return render_jobs(o, todo, kept);
}

}  // namespace kvcli
