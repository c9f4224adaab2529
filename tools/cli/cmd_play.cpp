// korvelin-cli play: modules on the host's audio output, one after another,
// with keys and one status line on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "module/mod_file.h"
#include "module/module.h"
#include "platform/interrupts.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "song_run.h"

namespace kvcli {

namespace {

// The terminal in key-at-a-time mode while a song plays, given back as it
// was on every way out: the end of the song, q or Esc, a signal (the loop
// sees it and returns here), an error, exit. A stop by Ctrl-Z gives it back
// for the shell and takes it again on the way back. The keys come from
// standard input, or from /dev/tty when standard input is the song.
// In the background (play ... &, bg) the terminal is the shell's: play plays
// on without touching its mode or reading keys, and takes both when it is
// brought to the foreground.
struct TerminalMode {
  struct termios saved{};
  volatile sig_atomic_t fd = -1;  // the terminal the keys come from
  volatile sig_atomic_t wanted = 0;  // keys wanted: raw whenever in the foreground
  volatile sig_atomic_t raw = 0;  // the terminal is in key mode now
  volatile sig_atomic_t have_saved = 0;  // read when first taken in the foreground
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t resized = 0;
  std::atomic<long long> stopped_ns{0};  // time spent stopped by Ctrl-Z, for the clock
};
TerminalMode terminal_mode;
const kv::ProgramStateRecord terminal_mode_record{"cli terminal", kv::StateLayer::SHELL, [] {
                                                    terminal_mode.wanted = 0;
                                                    terminal_mode.raw = 0;
                                                    terminal_mode.have_saved = 0;
                                                    terminal_mode.fd = -1;
                                                    terminal_mode.continued = 0;
                                                    terminal_mode.resized = 0;
                                                    terminal_mode.stopped_ns = 0;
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

// Whether the process's group is the terminal's foreground one: changing its
// mode or reading it from any other stops the process (SIGTTOU, SIGTTIN). A
// terminal that is not the controlling one has no such rule.
// Async-signal-safe.
bool in_foreground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

// Whether writing to standard output now would stop the process: in the
// background with "stty tostop".
bool output_stops() {
  if (in_foreground(STDOUT_FILENO)) return false;
  struct termios t{};
  return tcgetattr(STDOUT_FILENO, &t) == 0 && (t.c_lflag & TOSTOP);
}

// Async-signal-safe: only tcsetattr and write. Forced by the stop handler
// (SIGTTOU held there), where the shell may have taken the terminal first.
void terminal_give_back(bool force = false) {
  if (!terminal_mode.raw) return;
  terminal_mode.raw = 0;
  // Lost to the shell without a stop: its mode is the shell's now.
  if (!force && !in_foreground(terminal_mode.fd)) return;
  tcsetattr(terminal_mode.fd, TCSANOW, &terminal_mode.saved);
  write_all(STDOUT_FILENO, SHOW_CURSOR, sizeof SHOW_CURSOR - 1);
}

// Key mode when keys are wanted and the terminal is ours; async-signal-safe.
void terminal_take() {
  if (!terminal_mode.wanted || terminal_mode.raw || !in_foreground(terminal_mode.fd)) return;
  // The mode to give back is the one found in the foreground: in the
  // background the shell's line editor has the terminal in a mode of its own.
  if (!terminal_mode.have_saved) {
    if (tcgetattr(terminal_mode.fd, &terminal_mode.saved) != 0) return;
    terminal_mode.have_saved = 1;
  }
  struct termios raw = terminal_mode.saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is a signal
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(terminal_mode.fd, TCSANOW, &raw) != 0) return;
  terminal_mode.raw = 1;
  write_all(STDOUT_FILENO, HIDE_CURSOR, sizeof HIDE_CURSOR - 1);
}

// The key mode after a move between foreground and background (fg, bg,
// or a shell that took the terminal without stopping play).
void terminal_follow() {
  if (!terminal_mode.wanted) return;
  if (in_foreground(terminal_mode.fd)) terminal_take();
  else terminal_mode.raw = 0;
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  // The shell may take the terminal back before this runs (the job's other
  // processes stopped first, as a subshell does): changing the terminal
  // would then stop the program by SIGTTOU in the middle of this, and the
  // stop below would come after fg. So SIGTTOU waits.
  sigset_t ttou, old_mask;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old_mask);
  terminal_give_back(true);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours{};
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  struct timespec before{}, after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  raise(SIGTSTP);  // stops here until SIGCONT
  clock_gettime(CLOCK_MONOTONIC, &after);
  terminal_mode.stopped_ns += (after.tv_sec - before.tv_sec) * 1000000000LL + (after.tv_nsec - before.tv_nsec);
  sigaction(SIGTSTP, &ours, nullptr);
  terminal_take();  // only by fg: after bg the terminal stays the shell's
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  terminal_mode.continued = 1;
  errno = saved_errno;
}

// fg of a job that ran in the background: the loop takes the terminal.
void on_continue(int) { terminal_mode.continued = 1; }

void at_exit_give_back() { terminal_give_back(); }

class RawTerminal {
 public:
  explicit RawTerminal(int fd) {
    terminal_mode.fd = fd;
    terminal_mode.have_saved = 0;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(at_exit_give_back) == 0;
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, &old_tstp_);
    struct sigaction cont{};
    cont.sa_handler = on_continue;
    sigemptyset(&cont.sa_mask);
    sigaction(SIGCONT, &cont, &old_cont_);
    terminal_mode.wanted = 1;
    terminal_take();
  }
  ~RawTerminal() {
    terminal_give_back();
    terminal_mode.wanted = 0;
    terminal_mode.fd = -1;
    sigaction(SIGTSTP, &old_tstp_, nullptr);
    sigaction(SIGCONT, &old_cont_, nullptr);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  struct sigaction old_tstp_{};
  struct sigaction old_cont_{};
};

enum class Key : uint8_t { NONE, PAUSE, QUIT, PREVIOUS, NEXT, FASTER, SLOWER, NEXT_FILE, PREVIOUS_FILE, TRACK1, TRACK2, TRACK3, TRACK4 };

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
      case 'n':
      case 'N':
      case '>': keys.push_back(Key::NEXT_FILE); break;
      case 'p':
      case 'P':
      case '<': keys.push_back(Key::PREVIOUS_FILE); break;
      case '1':
      case '2':
      case '3':
      case '4': keys.push_back(static_cast<Key>(static_cast<int>(Key::TRACK1) + (c - '1'))); break;
      default: break;
    }
  }
  return keys;
}

void on_winch(int) { terminal_mode.resized = 1; }

// The terminal's width (80 when it does not say).
unsigned terminal_columns() {
  struct winsize w{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

std::string song_text(const char* s, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && s[i]; ++i) out += (s[i] >= 0x20 && s[i] < 0x7F) ? s[i] : '?';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The status line's parts in the order shown, each with its rank: when the
// terminal is too narrow the parts of the highest rank go first, and what
// still does not fit is cut; the line never wraps.
struct Part {
  std::string text;
  int rank;
};

std::string fit_status(const std::vector<Part>& parts, unsigned columns) {
  const size_t room = columns > 1 ? columns - 1 : 1;
  std::vector<bool> kept(parts.size(), true);
  auto line = [&] {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (!kept[i] || parts[i].text.empty()) continue;
      if (!s.empty()) s += "  ";
      s += parts[i].text;
    }
    return s;
  };
  std::string s = line();
  for (int rank = 9; rank > 0 && s.size() > room; --rank) {
    for (size_t i = 0; i < parts.size(); ++i)
      if (parts[i].rank == rank) kept[i] = false;
    s = line();
  }
  if (s.size() > room) s.resize(room);
  return s;
}

enum class Ending : uint8_t { ENDED, NEXT, PREVIOUS, QUIT, FAILED, SIGNAL, AUDIO };

// Where the keys come from: standard input when it is a terminal; when it
// is not (the song on a pipe, "play -"), the controlling terminal, as other
// players do. None without one: no keys then.
class KeyInput {
 public:
  KeyInput() {
    if (is_tty(STDIN_FILENO)) {
      fd_ = STDIN_FILENO;
      return;
    }
    int fd;
    do fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    if (!is_tty(fd)) {
      ::close(fd);
      return;
    }
    fd_ = own_ = fd;
  }
  ~KeyInput() {
    if (own_ >= 0) ::close(own_);
  }
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int own_ = -1;
};

struct Playlist {
  int key_fd = -1;
  std::unique_ptr<RawTerminal> raw;  // taken after the first song's lines
  size_t index = 0;  // of the file playing, in the order played
  size_t count = 1;
  bool display = false;
  bool keys = false;
  bool said_silent = false;
  uint8_t tracks = ALL_TRACKS;  // keys 1-4 carry over to the next file
  uint8_t tempo = 20;
};

// The song's place in seconds: it runs while the song plays and stands
// while it is paused or the program is stopped (Ctrl-Z); a seek puts it at
// the place of that position.
class SongClock {
 public:
  using Clock = std::chrono::steady_clock;
  void start(double at) {
    base_ = at;
    since_ = Clock::now();
    terminal_mode.stopped_ns = 0;
  }
  double now() {
    take_stops();
    return paused_ ? base_ : base_ + std::chrono::duration<double>(Clock::now() - since_).count();
  }
  void pause(bool on) {
    if (on == paused_) return;
    if (on) base_ = now();
    else since_ = Clock::now();
    paused_ = on;
  }
  bool paused() const { return paused_; }
  void set(double at) {
    take_stops();
    base_ = at;
    since_ = Clock::now();
  }

 private:
  void take_stops() {
    const long long ns = terminal_mode.stopped_ns.exchange(0);
    if (ns > 0 && !paused_) since_ += std::chrono::nanoseconds(ns);
  }
  double base_ = 0;
  Clock::time_point since_{};
  bool paused_ = false;
};

Ending play_file(const Options& o, const std::string& file, Playlist& list) {
  FileKind kind{};
  if (!load_song(file, &kind)) return Ending::FAILED;
  warn_notes(file);
  const kv::Module& m = kv::the_module;
  if (o.start >= m.song_length) {
    say(input_name(file) + ": --start " + std::to_string(o.start) + " is past the song's last position (" +
        std::to_string(m.song_length - 1) + ")");
    return Ending::FAILED;
  }
  Options run = o;
  run.tracks = list.tracks;
  run.tempo = list.tempo;
  Played played;
  if (!measure_song(run, played)) return Ending::FAILED;
  std::string why;
  if (!kv::audio_start(&why)) {
    say("no audio output: " + why);
    return Ending::AUDIO;
  }
  const bool silent = kv::audio_backend() != kv::AudioBackend::SDL;
  // Silence asked for is no error; a device that would not open is.
  const char* wanted = std::getenv("KORVELIN_AUDIO");
  const bool asked_silence = wanted && std::strcmp(wanted, "null") == 0;
  if (silent && !asked_silence && !list.said_silent) {
    say(std::string("no audio device") + (why.empty() ? "" : " (" + why + ")") + "; playing silently");
    list.said_silent = true;
  }
  if (!set_up_player(run)) {
    kv::audio_stop();
    return Ending::FAILED;
  }
  const double rate = played.rate();
  // The played length at the tempo in force (the measure's at the start).
  auto total_seconds = [&](uint32_t frames_per_tick) {
    return static_cast<double>(played.frames) * frames_per_tick / std::max<uint64_t>(1, played.frames_per_tick) / rate;
  };
  double total = total_seconds(kv::player_state.driver->samples_per_tick);
  // In the background with "stty tostop" the song's lines would stop play.
  if (list.display && !output_stops()) {
    if (list.count > 1)
      std::printf("file    : %zu/%zu %s\n", list.index + 1, list.count, shown(input_name(file)).c_str());
    std::printf("song    : %s\n", song_text(m.song_name, kv::SONG_NAME_CHARS).c_str());
    std::printf("format  : %s\n", kind_name(kind));
    // As info says it: a looping song's time is of the passes --loops gives.
    const std::string how = played.looping ? (o.loops ? " with --loops " + std::to_string(o.loops) : " once through") +
                                                 " (the song loops)"
                            : played.cut   ? " (--time)"
                                           : "";
    std::printf("length  : %u positions, %s%s\n", unsigned{m.song_length}, length_text(played.milliseconds()).c_str(),
                how.c_str());
    std::printf("device  : %s, %u Hz%s\n", o.device->label, unsigned{o.mixing_rate},
                silent ? " (silent: no audio device)" : "");
    if (list.keys)
      // Two lines for a list: one would be wider than 80 columns.
      std::printf("keys    : Space pause  q/Esc quit  Left/Right position  +/- tempo  1-4 mute\n%s",
                  list.count > 1 ? "          n/p next/previous file\n" : "");
    std::fflush(stdout);
  }
  if (list.keys && !list.raw) list.raw = std::make_unique<RawTerminal>(list.key_fd);
  // Where the fade ends the song: at --time, or at the end of the last loop.
  const double end_at = o.time > 0 ? std::min(o.time, total) : total;
  const bool fades = played.fades(o);
  double gain = 1;
  SongClock clock;
  auto start_place = [&](uint8_t p) {
    for (const auto& [position, frame] : played.position_starts)
      if (position == p) return static_cast<double>(frame) / rate;
    return -1.0;
  };
  bool quit = false, shown_status = false;
  Ending ending = Ending::ENDED;
  auto last_shown = SongClock::Clock::now() - std::chrono::seconds(1);
  constexpr auto STATUS_EVERY = std::chrono::milliseconds(100);
  unsigned columns = list.display ? terminal_columns() : 80;
  start_song(run);
  clock.start(0);
  double offset = 0;  // the song clock less the time played (--time counts the latter)
  while (!song_over() && !signal_seen.number && !quit) {
    terminal_follow();
    const auto now = SongClock::Clock::now();
    const auto wait = std::max(SongClock::Clock::duration::zero(), last_shown + STATUS_EVERY - now);
    // Keys only while the terminal is ours and in key mode.
    const bool keys = list.keys && terminal_mode.raw;
    struct pollfd in{list.key_fd, POLLIN, 0};
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1;
    if (fades || o.time > 0) ms = std::min(ms, 20);
    const int ready = poll(keys ? &in : nullptr, keys ? 1 : 0, ms);
    if (ready > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      quit = true;  // the terminal went away
      ending = Ending::QUIT;
      break;
    }
    // Sent to the background while waiting, a read would stop play (SIGTTIN).
    if (ready > 0 && (in.revents & POLLIN) && in_foreground(list.key_fd)) {
      uint8_t buf[64];
      ssize_t n = ::read(list.key_fd, buf, sizeof buf);
      // A lone Esc may be the start of a cursor key whose rest is on its way.
      if (n > 0 && buf[n - 1] == 0x1B && n < static_cast<ssize_t>(sizeof buf)) {
        struct pollfd more{list.key_fd, POLLIN, 0};
        if (poll(&more, 1, 30) > 0) {
          const ssize_t k = ::read(list.key_fd, buf + n, sizeof buf - static_cast<size_t>(n));
          if (k > 0) n += k;
        }
      }
      for (const Key k : decode_keys(buf, n > 0 ? static_cast<size_t>(n) : 0)) {
        switch (k) {
          case Key::QUIT:
            quit = true;
            ending = Ending::QUIT;
            break;
          case Key::NEXT_FILE:
          case Key::PREVIOUS_FILE:
            quit = true;
            ending = k == Key::NEXT_FILE ? Ending::NEXT : Ending::PREVIOUS;
            break;
          case Key::PAUSE:
            if (!clock.paused()) kv::suspend_player();
            else kv::resume_player();
            clock.pause(!clock.paused());
            break;
          case Key::PREVIOUS:
          case Key::NEXT: {
            const uint16_t at = kv::player_state.playing_position;
            if (at == kv::NOT_PLAYING) break;
            uint8_t to = static_cast<uint8_t>(at);
            if (k == Key::PREVIOUS) to = static_cast<uint8_t>(at > 0 ? at - 1 : 0);
            else if (at + 1 < m.song_length) to = static_cast<uint8_t>(at + 1);
            go_to_position(to);
            const double place = start_place(to);
            const double before = clock.now();
            if (place >= 0) {
              clock.set(place);
              offset += place - before;
            }
            break;
          }
          case Key::FASTER:
          case Key::SLOWER:
            if (k == Key::FASTER && list.tempo < TEMPO_MAX) ++list.tempo;
            if (k == Key::SLOWER && list.tempo > 0) --list.tempo;
            kv::player_set_tempo(list.tempo ? list.tempo : 1);  // as the Tempo dialog: 0 plays as 1
            total = total_seconds(kv::player_state.driver->samples_per_tick);
            break;
          case Key::TRACK1:
          case Key::TRACK2:
          case Key::TRACK3:
          case Key::TRACK4:
            list.tracks ^= static_cast<uint8_t>(1u << (static_cast<int>(k) - static_cast<int>(Key::TRACK1)));
            set_track_scales(list.tracks, gain);
            break;
          case Key::NONE: break;
        }
      }
    }
    if (quit) break;
    // --time and the fade, by the time played.
    const double place = clock.now();
    const double played_for = place - offset;
    if (o.time > 0 && played_for >= o.time) break;
    if (fades) {
      const double left = o.time > 0 ? o.time - played_for : end_at - place;
      const double g = std::clamp(left / o.fade, 0.0, 1.0);
      if (std::fabs(g - gain) > 0.002) {
        gain = g;
        set_track_scales(list.tracks, gain);
      }
    }
    if (!list.display) continue;
    // No live status line in the background: redrawn ten times a second it
    // would write over the shell's prompt and what is typed there.
    if (!in_foreground(STDOUT_FILENO)) {
      shown_status = false;  // the shell's lines come after it
      last_shown = SongClock::Clock::now();
      continue;
    }
    if (terminal_mode.resized) {
      terminal_mode.resized = 0;
      columns = terminal_columns();
    } else if (SongClock::Clock::now() - last_shown < STATUS_EVERY && !terminal_mode.continued) {
      continue;
    }
    terminal_mode.continued = 0;
    last_shown = SongClock::Clock::now();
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
        if (!((list.tracks >> t) & 1)) tracks[t] = 'm';
        else if (x.segment1 != 0 && x.step != 0 && x.mix_volume != 0) tracks[t] = static_cast<char>('1' + t);
      }
    }
    if (position == kv::NOT_PLAYING) continue;
    char buf[64];
    std::vector<Part> parts;
    if (list.count > 1) parts.push_back({"file " + std::to_string(list.index + 1) + "/" + std::to_string(list.count), 3});
    std::snprintf(buf, sizeof buf, "position %3u/%u", position, unsigned{m.song_length});
    parts.push_back({buf, 2});
    std::snprintf(buf, sizeof buf, "pattern %3u", pattern);
    parts.push_back({buf, 7});
    std::snprintf(buf, sizeof buf, "row %2u", row);
    parts.push_back({buf, 6});
    parts.push_back({clock_text(place) + " / " + clock_text(total), 1});
    parts.push_back({"tempo " + std::to_string(list.tempo), 8});
    parts.push_back({std::string("tracks ") + tracks, 5});
    if (clock.paused()) parts.push_back({"paused", 4});
    const std::string line = "\r" + fit_status(parts, columns) + "\033[K";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    shown_status = true;
  }
  if (clock.paused()) kv::resume_player();
  // What the device still holds is the song's end: let it sound out.
  if (song_over() && !silent) std::this_thread::sleep_for(std::chrono::milliseconds(120));
  if (shown_status && in_foreground(STDOUT_FILENO)) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  kv::player_stop();  // output off, the timer given back
  kv::audio_stop();
  kv::player_uninstall();
  if (signal_seen.number) return Ending::SIGNAL;
  return ending;
}

}  // namespace

int cmd_run_play(const Options& o) {
  const bool display = !o.quiet && is_tty(STDOUT_FILENO);
  // Keys only with the status line. Made before the list: the terminal is
  // given back before its descriptor is closed.
  std::unique_ptr<KeyInput> key_input;
  if (display) key_input = std::make_unique<KeyInput>();
  Playlist list;
  list.count = o.files.size();
  list.display = display;
  list.key_fd = key_input ? key_input->fd() : -1;
  list.keys = list.key_fd >= 0;
  list.tracks = o.tracks;
  list.tempo = o.tempo;
  std::vector<size_t> order(o.files.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::mt19937 random(std::random_device{}());
  if (o.shuffle) std::shuffle(order.begin(), order.end(), random);
  SignalGuard signals;
  struct sigaction winch{}, old_winch{};
  if (list.display) {
    winch.sa_handler = on_winch;
    sigemptyset(&winch.sa_mask);
    sigaction(SIGWINCH, &winch, &old_winch);
  }
  size_t failed = 0, failed_in_a_row = 0;
  bool audio_failed = false, back = false;
  for (size_t i = 0; !signal_seen.number;) {
    if (i >= order.size()) {
      if (!o.repeat_list || failed_in_a_row >= order.size()) break;
      if (o.shuffle) std::shuffle(order.begin(), order.end(), random);
      i = 0;
    }
    list.index = i;
    const Ending e = play_file(o, o.files[order[i]], list);
    if (e == Ending::QUIT || e == Ending::SIGNAL) break;
    if (e == Ending::AUDIO) {
      audio_failed = true;
      break;
    }
    if (e == Ending::FAILED) {
      ++failed;
      ++failed_in_a_row;
      // Going back, a file that cannot be read is passed over backwards.
      if (back && i > 0) {
        --i;
      } else {
        back = false;
        ++i;
      }
      continue;
    }
    failed_in_a_row = 0;
    back = e == Ending::PREVIOUS;
    if (back) i = i > 0 ? i - 1 : 0;
    else ++i;
  }
  list.raw.reset();
  if (list.display) sigaction(SIGWINCH, &old_winch, nullptr);
  if (signal_seen.number) return signal_exit_code();
  return failed || audio_failed ? 1 : 0;
}

}  // namespace kvcli
