#pragma once
// What play, render and trace share: their options, the player set up as
// the program's start-up leaves it, the song run with its loop rule, the
// played length, muting, the fade and the signals that end a command.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "file_names.h"
#include "platform/sound/sound.h"
#include "player/driver.h"

namespace kvcli {

enum class Command : uint8_t { PLAY, RENDER, TRACE };
const char* command_name(Command c);

struct DeviceName {
  const char* name;
  const char* label;
  uint8_t device;
  kv::HeardDevice heard;
};

constexpr uint8_t TEMPO_MAX = 40;
constexpr uint8_t ALL_TRACKS = 0x0F;

enum class Resampler : uint8_t { QUICK, MEDIUM, HIGH };

struct Options {
  std::vector<std::string> files;
  std::string out;
  std::string format;  // "wav", "flac" or "raw"; empty: by the output's name
  uint32_t jobs = 0;   // 0: every core
  const DeviceName* device = nullptr;
  uint8_t quality = kv::QUALITY_NORMAL;
  uint8_t surround = kv::SURROUND_NONE;
  uint16_t mixing_rate = 16000;
  uint8_t tempo = 20;
  uint32_t loops = 0;
  uint32_t resample = 0;  // 0: the device's own rate
  Resampler resample_quality = Resampler::MEDIUM;
  uint8_t bits = 8;       // 16: the device's values scaled
  bool split_tracks = false;
  bool no_clobber = false;
  uint8_t start = 0;        // the position the song starts at
  double time = 0;          // stop after this many seconds (0: no limit)
  double fade = 0;          // seconds of fade at the end of --time or of the last loop
  uint8_t tracks = ALL_TRACKS;  // bit t: track t + 1 sounds
  bool ticks = false;     // trace: one line per tick instead of per row
  bool quiet = false;     // play: errors only
  bool shuffle = false;   // play: the files in random order
  bool repeat_list = false;
};

// A bad command line: the reason, then where help is, each on its line.
bool usage_error(Command c, const std::string& why);
bool parse_options(Command cmd, const Args& args, Options& o);
// The device of the defaults (the Sound Blaster Pro).
const DeviceName* default_device();
bool is_tty(int fd);

// ------------------------------------------------------------ the song run

// Counts of position starts, looked at by the wrapped event handler inside
// the timer interrupt.
struct SongRun {
  uint32_t loops = 0;
  uint32_t starts[256] = {};
  uint32_t positions_started = 0;
  std::atomic<bool> last_row{false};  // the end came: the row it came from plays out
  std::atomic<bool> ended{false};     // that row has played: the song is over
  std::atomic<bool> by_loop_rule{false};  // ended where the song would go on
};
extern SongRun song_run;
// Whether the song is over: its last row has run all its ticks and the
// driver silenced it at the next row tick. Only such a tick ends a song.
bool song_over();

// The machine, the driver and the module as the program's start-up leaves
// them, with the chosen output settings and tracks; then the driver takes
// the timer. The sound hardware is installed first.
bool set_up_player(const Options& o);
// Plays the song from --start with the loop rule of --loops.
void start_song(const Options& o);
void shut_down_player();
// Starts position p from its first row at the speed in force; the loop rule
// counts from there afresh.
void go_to_position(uint8_t p);

// Timer interrupts up to and including the one that plays the next row.
// Only a row raises an event, and the song's last row ends at a row tick, so
// the song can only end at the end of such a run.
uint32_t interrupts_to_row(const kv::PlayerDriver& d);
// The row the driver plays next, as it will read it.
uint8_t next_row(const kv::PlayerDriver& d);

// What the player plays of the loaded song with these options, once through
// by the loop rule (and --time), found by running the sequencer without a
// sound: the same timer interrupts a render writes as frames.
struct Played {
  uint64_t frames = 0;     // timer interrupts, one output frame each
  uint8_t divisor = 0;     // the timer's: frames / (PIT clock / divisor) seconds
  bool looping = false;    // the song would go on (stopped by the loop rule)
  bool cut = false;        // stopped by --time
  uint64_t frames_per_tick = 0;
  // The frame each position first started at, in order of play (the clock's
  // place after a seek).
  std::vector<std::pair<uint8_t, uint64_t>> position_starts;
  double rate() const;
  uint64_t milliseconds() const;
  // Whether the end is faded: it is a cut (by --time or the loop rule).
  bool fades(const Options& o) const { return o.fade > 0 && (cut || looping); }
};
// False (after its message) when the player could not be set up.
bool measure_song(const Options& o, Played& out);
// The frame limit of --time at this timer divisor (0: none).
uint64_t time_limit_frames(const Options& o, uint8_t divisor);

// Track t + 1's volume scale as Tracks & Volumes sets it: 0 when it is off.
// gain (0..1) is the fade.
void set_track_scales(uint8_t tracks, double gain = 1.0);

// ------------------------------------------------------------------ signals

struct SignalSeen {
  std::atomic<int> number{0};
};
extern SignalSeen signal_seen;

// SIGINT, SIGTERM and SIGHUP noted while a command runs; the command ends,
// gives everything back and then main raises the signal again.
struct SignalGuard {
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  struct Saved;
  Saved* saved;
};
int signal_exit_code();

std::string clock_text(double seconds);
// mm:ss.mmm
std::string length_text(uint64_t milliseconds);

int cmd_run_play(const Options& o);
int cmd_run_render(const Options& o);
int cmd_run_trace(const Options& o);

}  // namespace kvcli
