// The song run of play, render and trace: a module played once through by
// the editor's own driver, device routines and program-side player
// operations.
//
// The song runs from play_module until it ends, or until it would start a
// position it has already started loops + 1 times (a song that loops). The
// program's next-position handler is wrapped to count the starts. Where the
// editor's player silences at the row event that ends the song (the first
// tick of the last row), these commands let that row run its ticks, as
// other players do: the driver silences at the next row tick instead, and
// the song is over on that very timer interrupt.
#include "song_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "module/module.h"
#include "platform/host_math.h"
#include "platform/interrupts.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "shell/player_glue.h"

namespace kvcli {

namespace {

// Each row gives the name typed after --device, a readable name, the device the player is set to
// and the device that is heard. sb and sbpro differ for the player but share one heard device.
// Options keeps a pointer to a row, which stays valid because the table has static storage.
constexpr DeviceName DEVICES[] = {
    {"speaker", "PC speaker", kv::DEVICE_PC_SPEAKER, kv::HeardDevice::PC_SPEAKER},
    {"da", "D/A converter", kv::DEVICE_DA_MONO, kv::HeardDevice::DA_MONO},
    {"sb", "Sound Blaster", kv::DEVICE_SOUND_BLASTER, kv::HeardDevice::SOUND_BLASTER},
    {"stereo-da1", "stereo D/A on one port", kv::DEVICE_STEREO_DA_1PORT, kv::HeardDevice::STEREO_DA_1PORT},
    {"stereo-da2", "stereo D/A on two ports", kv::DEVICE_STEREO_DA_2PORTS, kv::HeardDevice::STEREO_DA_2PORTS},
    {"sbpro", "Sound Blaster Pro", kv::DEVICE_SB_PRO, kv::HeardDevice::SOUND_BLASTER},
    {"adlib", "AdLib", kv::DEVICE_ADLIB, kv::HeardDevice::ADLIB},
};
// An index into DEVICES: counting from 0, row 5 is sbpro, the default that the help text names. A
// row inserted before it would silently change the default.
constexpr size_t DEFAULT_DEVICE = 5;

// Where the emulated machine has its cards.
constexpr uint16_t LPT1_PORT = 0x378;
// set_up_player passes both printer ports and the card's port, interrupt and DMA channel whichever
// device is chosen.
constexpr uint16_t LPT2_PORT = 0x278;
constexpr uint16_t SB_PORT = 0x220;
constexpr uint8_t SB_IRQ = 5;
constexpr uint8_t SB_DMA = 1;

// Plain decimal digits only, within lo..hi.
bool parse_number(const std::string& text, uint32_t lo, uint32_t hi, uint32_t& out) {
  // At most nine characters, so the largest value is 999999999 and v cannot overflow 32 bits.
  // Leading zeros count towards the nine. On failure out keeps its old value.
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

// Seconds: digits, and a fraction after a point; within lo..hi. Any number
// of digits: "90.000000000000000000000" is 90.
bool parse_seconds(const std::string& text, double lo, double hi, double& out) {
  if (text.empty()) return false;
  // The characters are checked by hand because strtod alone would also take signs, exponents,
  // hexadecimal, "inf" and "nan".
  size_t digits = 0, points = 0;
  for (char c : text) {
    if (c == '.') ++points;
    else if (c >= '0' && c <= '9') ++digits;
    else return false;
  }
  // ".5" and "5." pass, a lone "." has no digit, and "1.2.3" has too many points.
  if (digits == 0 || points > 1) return false;
  const double v = std::strtod(text.c_str(), nullptr);
  // A digit string too long for a double becomes infinity and fails the upper limit here. The
  // negated form would refuse a NaN as well.
  if (!(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

// "1,3": tracks 1 to 4, each once.
bool parse_tracks(const std::string& text, uint8_t& mask) {
  mask = 0;
  // The loop steps by two and would accept "1,", since the comma after a digit is allowed there,
  // so a trailing comma is refused first.
  if (text.empty() || text.back() == ',') return false;
  for (size_t i = 0; i < text.size(); i += 2) {  // a digit, then a comma
    const char c = text[i];
    if (c < '1' || c > '4' || (i + 1 < text.size() && text[i + 1] != ',')) return false;
    // Track 1 is bit 0 and track 4 is bit 3: "1,3" gives 1 + 4 = 5. A bit already set means the
    // track was named twice, as in "1,1", and is refused.
    const auto bit = static_cast<uint8_t>(1u << (c - '1'));
    if (mask & bit) return false;
    mask |= bit;
  }
  return mask != 0;
}

// Passes on the false of usage_error, so the parser can report and fail in one return statement.
bool bad_value(Command c, const std::string& option, const std::string& value, const char* allowed) {
  return usage_error(c, "bad value \"" + value + "\" for " + option + " (" + allowed + ")");
}

// The program's next-position handler, wrapped with the loop rule.
void on_song_event(kv::Registers& regs, void* context) {
  // start_song installs this handler with &song_run as its context. It either lets the program's
  // handler start the next position and counts that start, or ends the song and leaves the last
  // row to the driver.
  SongRun& run = *static_cast<SongRun*>(context);
  kv::PlayerState& s = kv::player_state;
  const kv::PlayerModuleView& m = s.module;
  // The position the program's handler is about to start, worked out as it
  // does.
  uint8_t next = static_cast<uint8_t>(s.song_position + 1);
  // The high byte of ax tells the kind of event; for a jump the low byte is the target position,
  // otherwise the song goes on to the position after the current one.
  if ((regs.ax & 0xFF00) == kv::EVENT_JUMP) next = regs.al();
  // The length is tested first so that the sequence is read only at a position inside the song. An
  // entry naming a pattern the module does not have ends the song too.
  const bool in_song = next < m.song_length() && m.sequence_entry(next) < m.pattern_count();
  // With loops at 2 a position may start while its count is 0, 1 or 2; at 3 the song ends. With
  // loops at 0 the first return to a started position ends it.
  if (!in_song || run.starts[next] > run.loops) {
    // The song ends as the program ends a song that runs out, but for the
    // silence: that waits for the end of this row.
    if (!in_song) s.song_position = next;
    kv::clear_play_buffer();
    s.playing_pattern = kv::NOT_PLAYING;
    s.playing_position = kv::NOT_PLAYING;
    kv::set_event_handler(&kv::on_event_stop);
    // song_over takes the clearing of this flag as the end of the song, and looks at it only once
    // last_row is set. The two must be set together, with the flag first.
    s.driver->silence_at_next_row = 1;
    // True when the next position was playable and only the count stopped it, false when the song
    // ran out. measure_song builds its looping result from this.
    run.by_loop_rule = in_song;
    run.last_row = true;
    return;
  }
  kv::on_event_next_position(regs, nullptr);
  // Counted after the program's handler has run, by the position that handler put in
  // playing_position. The mask brings the 16-bit field down to the range of a position.
  ++run.starts[s.playing_position & 0xFF];
  ++run.positions_started;
}

// The two records hold functions that put song_run and signal_seen back to their initial state.
// Both objects are defined further down, which works because the lambdas touch them only when
// called.
const kv::ProgramStateRecord song_run_record{"cli song run", kv::StateLayer::SHELL, [] { kv::reset_record(song_run); }};
const kv::ProgramStateRecord signal_seen_record{"cli signal", kv::StateLayer::SHELL,
                                                [] { kv::reset_record(signal_seen); }};

// Only stores the number, because little else is allowed inside a signal handler. The commands
// notice it later, and a second signal replaces the number of the first.
void on_signal(int sig) { signal_seen.number = sig; }

}  // namespace

// Shared between the timer side, where on_song_event writes it, and the command's own loop, which
// asks song_over. Code outside the handler takes an InterruptLock to change it.
SongRun song_run;
SignalSeen signal_seen;

// Over means that the last row has finished, not merely begun: last_row with the driver's flag
// still set is not over yet. Once seen, the end is kept in ended, so later calls answer at once.
bool song_over() {
  if (song_run.ended) return true;
  if (!song_run.last_row) return false;
  kv::InterruptLock lock;
  if (!kv::player_state.driver->silence_at_next_row) song_run.ended = true;
  return song_run.ended;
}

// Whatever is neither PLAY nor RENDER comes out as "trace", so a new Command needs its own case
// here.
const char* command_name(Command c) {
  return c == Command::PLAY ? "play" : c == Command::RENDER ? "render" : "trace";
}

// The result is false in every case, so that a check can end with "return usage_error(...)"; the
// cmd_ functions turn that false into exit code 2.
bool usage_error(Command c, const std::string& why) {
  say(why);
  std::fprintf(stderr, "Try \"korvelin-cli %s --help\".\n", command_name(c));
  return false;
}

// isatty gives 0 for a closed or invalid descriptor too, so that counts as no terminal.
bool is_tty(int fd) { return isatty(fd) == 1; }

const DeviceName* default_device() { return &DEVICES[DEFAULT_DEVICE]; }

// Reads the arguments once from left to right, files and options mixed, then checks the rules that
// span several options. A repeated option replaces its earlier value, except --mute and --solo,
// which add up. On false, o may be partly filled and must not be used.
bool parse_options(Command cmd, const Args& args, Options& o) {
  o.device = &DEVICES[DEFAULT_DEVICE];
  bool options_done = false;
  uint8_t muted = 0, solo = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // A lone "-" is shorter than two characters and so counts as a file, which is how standard
    // input is named.
    if (options_done || a.size() < 2 || a[0] != '-') {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    // Options that take no value. They are matched before any value is looked for, so the argument
    // after them is left alone.
    struct Flag {
      const char* name;
      Command only;
      bool any;
      bool* flag;
    };
    const Flag flags[] = {
        {"--ticks", Command::TRACE, false, &o.ticks},         {"-q", Command::PLAY, false, &o.quiet},
        {"--quiet", Command::PLAY, false, &o.quiet},          {"--shuffle", Command::PLAY, false, &o.shuffle},
        {"--repeat-list", Command::PLAY, false, &o.repeat_list}, {"--split-tracks", Command::RENDER, false, &o.split_tracks},
        {"-n", Command::RENDER, false, &o.no_clobber},        {"--no-clobber", Command::RENDER, false, &o.no_clobber},
    };
    const Flag* flag = std::find_if(std::begin(flags), std::end(flags), [&](const Flag& f) { return a == f.name; });
    // A flag that belongs to another command falls through, is not in KNOWN either, and is
    // reported as unknown: "--ticks" for play, for example.
    if (flag != std::end(flags) && (flag->any || flag->only == cmd)) {
      *flag->flag = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    // "--tempo=30" becomes the name "--tempo" and the value "30". "--tempo=" counts as having an
    // empty value, so it fails its check instead of swallowing the next argument.
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    } else if ((a.rfind("-j", 0) == 0 || a.rfind("-o", 0) == 0) && a.size() > 2 && a[1] != '-') {
      // The short forms may carry their value directly: "-j4" is "-j" with "4".
      value = a.substr(2);
      a = a.substr(0, 2);
      has_value = true;
    }
    // A new option with a value needs its name here and a branch in the chain below. Without the
    // branch it would reach the last else and be stored as the output name.
    static const char* const KNOWN[] = {"--device", "--quality", "--surround", "--mixing-rate", "--tempo",
                                        "--loops",  "--resample", "-o",        "--output",      "--format",
                                        "-j",       "--jobs",     "--instruments", "--start",   "--time",
                                        "--fade",   "--mute",     "--solo",    "--bits",        "--resample-quality"};
    const bool known = std::find_if(std::begin(KNOWN), std::end(KNOWN), [&](const char* k) { return a == k; }) !=
                       std::end(KNOWN);
    // These two tests limit options to certain commands; the remaining names are accepted by play,
    // render and trace alike.
    const bool render_only = a == "--resample" || a == "-o" || a == "--output" || a == "--format" || a == "-j" ||
                             a == "--jobs" || a == "--bits" || a == "--resample-quality";
    const bool no_trace = a == "--time" || a == "--fade";
    if (!known || (render_only && cmd != Command::RENDER) || (no_trace && cmd == Command::TRACE))
      return usage_error(cmd, "unknown option " + a + " for " + command_name(cmd));
    if (!has_value) {
      if (i + 1 >= args.size()) return usage_error(cmd, a + " needs a value");
      // The next argument is taken whatever it looks like, which lets "-o -" work. In "--tempo -q"
      // the "-q" becomes the value and is then refused as a number.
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
    } else if (a == "--resample-quality") {
      if (value == "quick") o.resample_quality = Resampler::QUICK;
      else if (value == "medium") o.resample_quality = Resampler::MEDIUM;
      else if (value == "high") o.resample_quality = Resampler::HIGH;
      else return bad_value(cmd, a, value, "quick, medium or high");
    } else if (a == "--bits") {
      if (value != "8" && value != "16") return bad_value(cmd, a, value, "8 or 16");
      o.bits = static_cast<uint8_t>(value == "8" ? 8 : 16);
    } else if (a == "--format") {
      if (value != "wav" && value != "flac" && value != "raw") return bad_value(cmd, a, value, "wav, flac or raw");
      o.format = value;
    } else if (a == "-j" || a == "--jobs") {
      if (!parse_number(value, 1, 1024, n)) return bad_value(cmd, a, value, "1 to 1024");
      o.jobs = n;
    } else if (a == "--start") {
      // Only the general range can be checked here, as no module is known yet. A position past the
      // end of the actual song is ignored later by go_to_position.
      if (!parse_number(value, 0, 127, n)) return bad_value(cmd, a, value, "a position, 0 to 127");
      o.start = static_cast<uint8_t>(n);
    } else if (a == "--time") {
      if (!parse_seconds(value, 0.001, 1e7, o.time))
        return bad_value(cmd, a, value, "seconds, 0.001 to 10000000, as 90 or 12.5");
    } else if (a == "--fade") {
      if (!parse_seconds(value, 0, 3600, o.fade)) return bad_value(cmd, a, value, "seconds, 0 to 3600, as 5 or 1.5");
    } else if (a == "--mute" || a == "--solo") {
      // parse_tracks clears the mask it is given, so it gets a local one that is then added:
      // "--mute 1 --mute 3" equals "--mute 1,3".
      uint8_t mask = 0;
      if (!parse_tracks(value, mask)) return bad_value(cmd, a, value, "tracks 1 to 4, as 1,3");
      (a == "--mute" ? muted : solo) |= mask;
    } else if (a == "--instruments") {
      if (value.empty()) return usage_error(cmd, a + " needs a value");
      // Stored outside Options, in a variable of its own, so it does not travel with o.
      instruments_option = value;
    } else {
      if (value.empty()) return usage_error(cmd, a + " needs a value");
      o.out = value;
    }
  }
  // No --solo means all tracks, and muting wins over solo: "--solo 1,4 --mute 4" leaves only track
  // 1.
  o.tracks = static_cast<uint8_t>((solo ? solo : ALL_TRACKS) & ~muted);
  if (o.files.empty()) return usage_error(cmd, std::string(command_name(cmd)) + " needs a FILE");
  if (cmd == Command::TRACE && o.files.size() > 1)
    return usage_error(cmd, "trace takes one FILE (\"" + o.files[1] + "\" is a second)");
  if (cmd == Command::RENDER) {
    if (o.out.empty()) return usage_error(cmd, "render needs -o OUT (a .wav or .flac file, a folder, or -)");
    const bool to_stdout = o.out == "-";
    // Several inputs make the output a folder whatever its name looks like; a single input does so
    // only for an existing folder or a trailing slash. back() is allowed because an empty name was
    // refused above.
    const bool into_folder = !to_stdout && (o.files.size() > 1 || is_folder(o.out) || o.out.back() == '/');
    if (to_stdout) {
      if (o.files.size() > 1) return usage_error(cmd, "-o - takes one FILE (\"" + o.files[1] + "\" is a second)");
      if (o.split_tracks) return usage_error(cmd, "--split-tracks writes files: give -o a file or a folder");
      if (o.format == "flac") return usage_error(cmd, "FLAC cannot be written to standard output (wav or raw)");
      if (o.no_clobber) return usage_error(cmd, "--no-clobber has nothing to keep on standard output");
    } else if (!into_folder) {
      if (o.format == "raw") return usage_error(cmd, "--format raw is for standard output (-o -)");
      if (!ends_with_nocase(o.out, ".wav") && !ends_with_nocase(o.out, ".flac"))
        return bad_value(cmd, "-o", o.out, "a .wav or .flac file name, a folder, or -");
      // For a single file the extension decides, and --format may only agree with it. raw was
      // refused just above, so anything but "wav" is "flac" here.
      if (!o.format.empty() && !ends_with_nocase(o.out, o.format == "wav" ? ".wav" : ".flac"))
        return usage_error(cmd, "--format " + o.format + " does not match " + o.out);
    } else if (o.format == "raw") {
      return usage_error(cmd, "--format raw is for standard output (-o -)");
    }
  }
  return true;
}

// ------------------------------------------------------------ the player

bool set_up_player(const Options& o) {
  // Brings up the emulated hardware, then the player, then its settings, and starts it with no
  // song playing. The module must be loaded beforehand. After true the caller owes a
  // shut_down_player; after false measure_song returns without one.
  kv::sound_hardware_install();
  if (o.device->device == kv::DEVICE_PC_SPEAKER || o.device->device == kv::DEVICE_ADLIB)
    kv::select_heard_device({o.device->heard, 0, 0});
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
  // Until start_song puts its wrapper in place, an event meets the plain stop handler.
  kv::set_event_handler(&kv::on_event_stop);
  kv::player_silence();
  kv::player_start(1);
  set_track_scales(o.tracks);
  return true;
}

void start_song(const Options& o) {
  kv::InterruptLock lock;  // no tick between the start and the wrapper
  song_run.loops = o.loops;
  std::fill(std::begin(song_run.starts), std::end(song_run.starts), 0);
  // play_module starts position 0 without passing through on_song_event, so that start is counted
  // by hand. A jump back to 0 with loops at 0 then ends the song.
  song_run.starts[0] = 1;
  song_run.positions_started = 1;
  song_run.last_row = false;
  song_run.ended = false;
  song_run.by_loop_rule = false;
  kv::play_module();
  // Installed after play_module so that the wrapper is the handler left in place when the lock is
  // released.
  kv::set_vector(kv::EVENT_INT, {&on_song_event, &song_run});
  // Starts the counts afresh with only this position marked. It takes the interrupt lock again
  // while this function holds it, so the lock has to nest.
  if (o.start != 0) go_to_position(o.start);
}

void shut_down_player() {
  kv::player_stop();
  kv::player_uninstall();
}

// A position outside the song, or one whose pattern does not exist, changes nothing. Both position
// fields are set: on_song_event counts on from song_position, while measure_song watches
// playing_position.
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
  // A jump made by hand forgets earlier starts, so going back does not trip the loop rule at once.
  std::fill(std::begin(song_run.starts), std::end(song_run.starts), 0);
  song_run.starts[p] = 1;
}

uint32_t interrupts_to_row(const kv::PlayerDriver& d) {
  // Worked out as signed numbers because the counter can already be at or past the speed; the next
  // tick then counts as the row. With speed 6, counter 2 and 320 interrupts a tick, 4 ticks are
  // left: the rest of this one plus 3 x 320 = 960.
  const int left = int{d.speed} - int{d.tick_counter};
  const uint32_t ticks = left > 1 ? static_cast<uint32_t>(left) : 1;
  return kv::driver_interrupts_to_tick(d) + (ticks - 1) * uint32_t{d.samples_per_tick};
}

uint8_t next_row(const kv::PlayerDriver& d) {
  // A row is 16 bytes and a pattern 1024, so 1008 is row 63, the last. Any larger offset means the
  // pattern is used up and gives row 0.
  return d.row_offset > 1024 - 16 ? 0 : static_cast<uint8_t>(d.row_offset / 16);
}

void set_track_scales(uint8_t tracks, double gain) {
  // The gain is held to 0..1 and scaled to 0..255: 0.5 gives 127.5, rounded to 128. Tracks missing
  // from the mask get 0 whatever the gain.
  const auto on = static_cast<uint8_t>(kv::round_half_away(255 * std::clamp(gain, 0.0, 1.0)));
  kv::InterruptLock lock;
  for (int t = 0; t < 4; ++t) {
    // A track without a scale pointer is skipped. The lock keeps a tick from seeing only some of
    // the four changed.
    if (uint8_t* p = kv::player_state.track_scale[t]) *p = (tracks >> t) & 1 ? on : 0;
  }
}

// ------------------------------------------------------------ played length

double Played::rate() const { return kv::PIT_CLOCK_HZ / static_cast<double>(divisor ? divisor : 256); }

uint64_t Played::milliseconds() const {
  // frames counts timer interrupts, so dividing by their rate gives seconds. A divisor of 0 stands
  // for 256, as in an 8-bit timer count.
  return static_cast<uint64_t>(kv::round_half_away(static_cast<double>(frames) * 1000.0 / rate()));
}

uint64_t time_limit_frames(const Options& o, uint8_t divisor) {
  if (o.time <= 0) return 0;
  const double rate = kv::PIT_CLOCK_HZ / static_cast<double>(divisor ? divisor : 256);
  // 0 means "no limit" to measure_song, so a limit that was asked for is kept at 1 or more.
  return std::max<uint64_t>(1, static_cast<uint64_t>(kv::round_half_away(o.time * rate)));
}

// Finds the length by running the sequencer without waiting for real time. It sets up and takes
// down the one shared player, so it must not run while a song is playing.
bool measure_song(const Options& o, Played& out) {
  out = Played{};
  if (!set_up_player(o)) return false;
  kv::PlayerDriver& d = *kv::player_state.driver;
  out.divisor = d.pit_divisor;
  out.frames_per_tick = d.samples_per_tick;
  const uint64_t limit = time_limit_frames(o, d.pit_divisor);
  start_song(o);
  uint16_t position = kv::NOT_PLAYING;
  bool started[256] = {};
  while (!song_over()) {
    const uint16_t now = kv::player_state.playing_position;
    // Notes only the first start of each position, with the interrupts played before it; repeats
    // from loops add nothing.
    if (now != position && now != kv::NOT_PLAYING && !started[now & 0xFF]) {
      started[now & 0xFF] = true;
      out.position_starts.emplace_back(static_cast<uint8_t>(now), out.frames);
    }
    position = now;
    // Steps straight to the next row, where events arise, so no change of position is passed over.
    // With a limit of 16000, 15900 done and a step of 320, the step is cut to 100.
    uint64_t n = interrupts_to_row(d);
    if (limit && out.frames + n >= limit) {
      n = limit - out.frames;
      out.cut = true;
    }
    kv::driver_sequence(d, static_cast<uint32_t>(n));
    out.frames += n;
    if (out.cut) break;
  }
  if (out.cut && song_over()) out.cut = false;  // the song ended on that very interrupt
  out.looping = song_run.by_loop_rule && !out.cut;
  shut_down_player();
  return true;
}

// ------------------------------------------------------------------ signals

struct SignalGuard::Saved {
  // The earlier action of each signal, kept so that the destructor can put back exactly what was
  // there.
  struct sigaction old_int{}, old_term{}, old_hup{};
};

SignalGuard::SignalGuard() : saved(new Saved) {
  // No flags are set, SA_RESTART included, so a blocking call can return early with EINTR and let
  // its loop notice the signal.
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &saved->old_int);
  sigaction(SIGTERM, &sa, &saved->old_term);
  sigaction(SIGHUP, &sa, &saved->old_hup);
}

SignalGuard::~SignalGuard() {
  // The old actions go back before saved is freed, since they are read from it.
  sigaction(SIGINT, &saved->old_int, nullptr);
  sigaction(SIGTERM, &saved->old_term, nullptr);
  sigaction(SIGHUP, &saved->old_hup, nullptr);
  delete saved;
}

int signal_exit_code() {
  // Besides giving the exit code, this tells main which signal to raise again. Call it only once a
  // signal has been seen; SIGTERM, 15, gives 143.
  ending_signal = signal_seen.number.load();
  return 128 + ending_signal;
}

std::string clock_text(double seconds) {
  // Negative times show as 00:00 and fractions are cut off: 59.9 is 00:59. Minutes are not folded
  // into hours, so 6000 seconds is 100:00.
  const auto s = static_cast<unsigned>(std::max(0.0, seconds));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u", s / 60, s % 60);
  return buf;
}

std::string length_text(uint64_t ms) {
  char buf[48];
  // 61005 ms splits into 1 minute, 61 % 60 = 1 second and 5 ms, shown as 01:01.005.
  std::snprintf(buf, sizeof buf, "%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return buf;
}

}  // namespace kvcli

namespace kvcli {

// The three entry points differ only in the command they parse for. On failure the message is
// already printed and 2, the code for a bad command line, is returned.
int cmd_play(const Args& args) {
  Options o;
  return parse_options(Command::PLAY, args, o) ? cmd_run_play(o) : 2;
}
int cmd_render(const Args& args) {
  Options o;
  return parse_options(Command::RENDER, args, o) ? cmd_run_render(o) : 2;
}
// parse_options has made sure of exactly one file by the time the trace runs.
int cmd_trace(const Args& args) {
  Options o;
  return parse_options(Command::TRACE, args, o) ? cmd_run_trace(o) : 2;
}

}  // namespace kvcli
