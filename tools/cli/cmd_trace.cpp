// korvelin-cli trace: what the player plays, row by row or tick by tick.
#include <cstdio>
#include <string>
#include <vector>

#include "module/module.h"
#include "player/player_ops.h"
#include "song_run.h"

namespace kvcli {

namespace {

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

void trace_rows(kv::PlayerDriver& d, TraceOutput& out, uint8_t tracks) {
  std::vector<uint8_t> scratch;
  while (!song_over() && !signal_seen.number && !out.failed()) {
    const uint16_t position = kv::player_state.playing_position;
    const uint16_t pattern = kv::player_state.playing_pattern;
    const uint8_t row = next_row(d);
    const uint32_t n = interrupts_to_row(d);
    scratch.resize(size_t{n} * kv::driver_output_channels(d));
    kv::driver_render(d, scratch.data(), n);
    if (song_over()) break;  // the last row's ticks: no row of their own
    char line[128];
    int len = std::snprintf(line, sizeof line, "%u %u %u %u", position, pattern, row, d.speed);
    for (const int t : {0, 1, 2, 3}) {
      len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %u %u", d.track[t].period,
                           (tracks >> t) & 1 ? d.volume[t].channel_volume : 0u);  // a muted track: silence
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
  while (!song_over() && !signal_seen.number && !out.failed()) {
    const uint16_t position_before = kv::player_state.playing_position;
    const uint16_t pattern_before = kv::player_state.playing_pattern;
    const uint8_t row_before = next_row(d);
    const uint32_t n = kv::driver_interrupts_to_tick(d);
    scratch.resize(size_t{n} * kv::driver_output_channels(d));
    kv::driver_render(d, scratch.data(), n);
    if (song_over()) break;  // the tick that silences begins no tick of the song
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

}  // namespace

int cmd_run_trace(const Options& o) {
  if (!load_song(o.files[0])) return 1;
  if (o.start >= kv::the_module.song_length) {
    say(input_name(o.files[0]) + ": --start " + std::to_string(o.start) + " is past the song's last position (" +
        std::to_string(kv::the_module.song_length - 1) + ")");
    return 1;
  }
  if (!set_up_player(o)) return 1;
  kv::PlayerDriver& d = *kv::player_state.driver;
  SignalGuard signals;
  TraceOutput out;
  start_song(o);
  if (o.ticks)
    trace_ticks(d, out);
  else
    trace_rows(d, out, o.tracks);
  shut_down_player();
  if (signal_seen.number) return signal_exit_code();
  if (!out.finish()) {
    std::fputs("korvelin-cli: cannot write the trace\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace kvcli
