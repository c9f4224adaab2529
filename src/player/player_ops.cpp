/*
 * Steers a timer-driven module player from the program side: requests go to the driver as function
 * codes in registers, and the driver answers through an event vector when a pattern ends or a row
 * jumps. One global state record ties both directions together. Installation comes first, then
 * attaching a module view, then the start call, which hands over the play buffer and fetches
 * pointers into the driver. From then on the play operations fill the buffer and pick an event
 * handler, and that handler decides what the buffer holds next.
 */
#include "player/player_ops.h"

#include <algorithm>
#include <cstring>

#include "platform/far_heap.h"
#include "platform/interrupts.h"
#include "platform/program_state.h"

namespace kv {

PlayerState player_state{};

namespace {

// The driver freed and its far block given back, then the state as before
// the installation, the module view forgotten too.
void reset_player() {
  player_uninstall();
  // Needed even after the uninstall, which returns early without resetting when no driver is
  // installed.
  player_state_reset();
  InterruptLock lock;
  player_state.module = PlayerModuleView{};
}
const ProgramStateRecord player_record{"player", StateLayer::CORE, reset_player};

PlayerState& ps() { return player_state; }

void call(uint8_t code) {
  Registers r;
  player_call(code, r);
}

void call_al(uint8_t code, uint8_t al) {
  Registers r;
  r.set_al(al);
  player_call(code, r);
}

void call_bx(uint8_t code, uint16_t bx) {
  Registers r;
  r.bx = bx;
  player_call(code, r);
}

uint8_t* play_buffer() { return ps().module.play_buffer ? ps().module.play_buffer() : nullptr; }

// A view without callbacks counts as an empty song: length 0 makes on_event_next_position end the
// playing at its first event.
uint8_t song_length() { return ps().module.song_length ? ps().module.song_length() : 0; }
uint8_t pattern_count() { return ps().module.pattern_count ? ps().module.pattern_count() : 0; }
uint8_t sequence_entry(uint8_t position) {
  return ps().module.sequence_entry ? ps().module.sequence_entry(position) : 0;
}

// Only the segment travels, so p has to sit at offset 0 of it; segment 0 stands for no block.
Segment segment_or_zero(const void* p) { return p ? segment_of(p) : Segment{0}; }

// Unlike on_event_stop this also cuts the notes still sounding, through player_silence.
void end_song() {
  clear_play_buffer();
  ps().playing_pattern = NOT_PLAYING;
  ps().playing_position = NOT_PLAYING;
  set_event_handler(&on_event_stop);
  player_silence();
}

}  // namespace

void player_state_reset() {
  InterruptLock lock;
  PlayerState& s = ps();
  s.playing_pattern = NOT_PLAYING;
  s.playing_position = NOT_PLAYING;
  s.song_position = 0;
  s.looped_pattern = 0;
  s.row_offset = nullptr;
  std::fill(std::begin(s.bar_level), std::end(s.bar_level), nullptr);
  std::fill(std::begin(s.channel_volume), std::end(s.channel_volume), nullptr);
  std::fill(std::begin(s.track_scale), std::end(s.track_scale), nullptr);
}

MemoryResult player_install() {
  PlayerState& s = ps();
  if (s.driver) return MemoryResult::OK;
  player_state_reset();
  PlayerDriver* d = driver_create();
  if (!d) return MemoryResult::NO_MEMORY;
  // Up to 15 bytes are skipped to reach a 16-byte boundary, hence the spare 16: a block at 0x1003
  // gives an entry at 0x1010.
  void* block = far_alloc(sizeof(SampleEntry) + 16);
  if (!block) {
    driver_destroy(d);
    return MemoryResult::NO_MEMORY;
  }
  auto addr = reinterpret_cast<uintptr_t>(block);
  s.sample_entry = reinterpret_cast<SampleEntry*>((addr + 15) & ~uintptr_t{15});
  *s.sample_entry = SampleEntry{};
  // far_free needs the address as allocated, not the rounded one, so both are kept.
  s.sample_entry_block = block;
  s.driver = d;
  driver_install(*d);
  return MemoryResult::OK;
}

void player_uninstall() {
  PlayerState& s = ps();
  if (!s.driver) return;
  {
    InterruptLock lock;
    // Only a vector still on one of the three handlers here is cleared; a handler set by someone
    // else stays.
    if (get_vector(EVENT_INT).fn == &on_event_stop || get_vector(EVENT_INT).fn == &on_event_loop ||
        get_vector(EVENT_INT).fn == &on_event_next_position) {
      set_vector(EVENT_INT, {});
    }
  }
  driver_destroy(s.driver);
  s.driver = nullptr;
  far_free(s.sample_entry_block);
  s.sample_entry_block = nullptr;
  s.sample_entry = nullptr;
  // Also drops the row, bar and volume pointers, which lead into the driver just destroyed.
  player_state_reset();
}

void player_attach_module(const PlayerModuleView& view) {
  InterruptLock lock;
  ps().module = view;
}

void player_start(uint8_t volume_bars) {
  PlayerState& s = ps();
  Registers r;
  // The buffer's segment is handed over here, so the module view has to be attached before the
  // start.
  r.dx = segment_or_zero(play_buffer());
  player_call(PD_SET_PLAY_BUFFER, r);
  call(PD_START_TIMER);

  r = Registers{};
  player_call(PD_GET_BAR_POINTERS, r);
  // One offset in BX serves two segments: DX for tracks 0 and 1, CX for tracks 2 and 3, each pair
  // in neighbouring bytes.
  uint8_t* bars12 = far_resolve(r.bx, r.dx);
  uint8_t* bars34 = far_resolve(r.bx, r.cx);
  s.bar_level[0] = bars12;
  s.bar_level[1] = bars12 ? bars12 + 1 : nullptr;
  s.bar_level[2] = bars34;
  s.bar_level[3] = bars34 ? bars34 + 1 : nullptr;
  for (uint8_t* b : s.bar_level) {
    if (b) *b = 0;
  }

  r = Registers{};
  player_call(PD_GET_ROW_POINTER, r);
  s.row_offset = reinterpret_cast<uint16_t*>(far_resolve(r.dx, r.cx));

  r = Registers{};
  player_call(PD_GET_VOLUME_POINTER, r);
  uint8_t* pairs = far_resolve(r.dx, r.cx);
  for (int t = 0; t < 4; ++t) {
    // Volume and scale alternate in memory: track 2 has its volume at byte 4 and its scale at byte
    // 5.
    s.channel_volume[t] = pairs ? pairs + 2 * t : nullptr;
    s.track_scale[t] = pairs ? pairs + 2 * t + 1 : nullptr;
  }

  player_set_bar_decay(volume_bars);
}

void player_stop() {
  call(PD_OUTPUT_OFF);
  call(PD_STOP_TIMER);
  call(PD_RESTORE_CLOCK);  // the DOS time stood still while the driver held the timer
}

void player_set_sample(uint8_t s) {
  PlayerState& st = ps();
  if (!st.sample_entry || s > 31) return;
  PlayerSampleInfo info{};
  const bool present = st.module.sample && st.module.sample(s, info);
  // A slot the module lacks is still sent, as an all-zero entry, so that it replaces what the
  // driver had there.
  SampleEntry e{};
  if (present) {
    e.segment1 = segment_or_zero(info.block1);
    e.segment2 = segment_or_zero(info.block2);
    e.end = info.length;
    e.loop_start = info.loop_start;
    // Added in 32 bits and held at 65,535: a start of 60,000 with a length of 10,000 would
    // otherwise wrap to 4,464.
    e.loop_end = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{info.loop_start} + info.loop_length, 0xFFFF));
    e.volume = info.volume;
    e.fine_tune = info.fine_tune;
  }
  *st.sample_entry = e;
  const FarPtr at = far_address(st.sample_entry);
  Registers r;
  r.set_al(s);
  r.dx = at.seg;
  r.cx = at.off;
  player_call(PD_SET_SAMPLE, r);
}

void player_set_all_samples() {
  // Slot 31, the scratch sample, is left out and has to be sent by itself.
  for (uint8_t s = 0; s <= 30; ++s) player_set_sample(s);
}

void load_play_buffer(uint8_t p) {
  uint8_t* dst = play_buffer();
  if (!dst) return;
  // The timer interrupt reads this buffer and must not meet it half copied. The play operations
  // already hold the lock when they call, so it has to nest.
  InterruptLock lock;
  const uint8_t* src = ps().module.pattern ? ps().module.pattern(p) : nullptr;
  if (src) {
    std::memcpy(dst, src, 1024);
  } else {
    std::memset(dst, 0, 1024);
  }
}

void clear_play_buffer() {
  uint8_t* dst = play_buffer();
  if (!dst) return;
  InterruptLock lock;
  std::memset(dst, 0, 1024);
}

// A row takes 16 bytes, so offset 160 is row 10. The sequencer moves the offset on after reading a
// row, so between ticks this is the row that comes next.
uint8_t current_row() {
  const uint16_t* r = ps().row_offset;
  return r ? static_cast<uint8_t>(*r / 16) : 0;
}

void player_set_row(uint8_t row) { call_al(PD_SET_ROW, row); }
void player_silence() { call(PD_SILENCE); }
void player_reset_speed() { call(PD_RESET_SPEED); }
// Multiplies before dividing and drops the half: tempo 125 gives 312.
void player_set_tempo(uint8_t tempo) { call_bx(PD_SET_TICK_RATE, static_cast<uint16_t>(tempo * 5 / 2)); }
void player_set_mixing_rate(uint16_t rate) { call_bx(PD_SET_MIXING_RATE, rate); }
void player_set_bar_decay(uint8_t on) { call_al(PD_SET_BAR_DECAY, on); }
void player_output_off() { call(PD_OUTPUT_OFF); }
// The driver's argument runs the other way round: 0 for on, 1 for off.
void player_idle_switch(bool on) { call_al(PD_IDLE_SWITCH, on ? 0 : 1); }
void suspend_player() { call_al(PD_SUSPEND, 1); }
void resume_player() { call_al(PD_SUSPEND, 0); }

void set_event_handler(InterruptFn handler) { set_vector(EVENT_INT, {handler, nullptr}); }

void apply_output_settings(PlayerOutput& settings) {
  Registers on;
  switch (settings.device) {
    case DEVICE_DA_MONO:
    case DEVICE_STEREO_DA_1PORT: on.cx = settings.port1; break;
    case DEVICE_STEREO_DA_2PORTS:
      on.cx = settings.port1;
      on.dx = settings.port2;
      break;
    case DEVICE_SB_PRO:
      settings.filter = 0;
      [[fallthrough]];
    case DEVICE_SOUND_BLASTER:
      on.cx = settings.sb_port;
      // DMA channel in the high byte, IRQ in the low one: channel 1 with IRQ 7 gives 0x0107.
      on.dx = static_cast<uint16_t>(settings.dma * 256 + settings.irq);
      break;
    default: break;
  }
  player_idle_switch(settings.device == DEVICE_PC_SPEAKER);
  // Off, select and on run under one lock, so no timer tick meets a half-changed output.
  InterruptLock lock;
  call(PD_OUTPUT_OFF);
  Registers select;
  select.set_al(settings.device);
  select.set_bl(settings.quality);
  select.set_bh(settings.surround);
  player_call(PD_SELECT_OUTPUT, select);
  player_call(PD_OUTPUT_ON, on);
}

// The playing operations change the event handler, the row and the play
// buffer together, so no tick sees one without the other.

void play_module() {
  InterruptLock lock;
  PlayerState& s = ps();
  // Only the song resets the speed; playing or looping a single pattern keeps the one in force.
  player_reset_speed();
  s.song_position = 0;
  s.playing_pattern = sequence_entry(0);
  s.playing_position = 0;
  set_event_handler(&on_event_next_position);
  player_set_row(0);
  load_play_buffer(sequence_entry(0));
}

void play_pattern_once(uint8_t p, uint8_t row) {
  InterruptLock lock;
  PlayerState& s = ps();
  s.playing_pattern = p;
  s.playing_position = NOT_PLAYING;
  set_event_handler(&on_event_stop);
  player_set_row(row);
  load_play_buffer(p);
}

void loop_pattern(uint8_t p) {
  InterruptLock lock;
  PlayerState& s = ps();
  s.playing_pattern = p;
  s.looped_pattern = p;
  s.playing_position = NOT_PLAYING;
  set_event_handler(&on_event_loop);
  player_set_row(0);
  load_play_buffer(p);
}

void stop_playing() {
  InterruptLock lock;
  PlayerState& s = ps();
  s.playing_pattern = NOT_PLAYING;
  s.playing_position = NOT_PLAYING;
  player_silence();
  clear_play_buffer();
  set_event_handler(&on_event_stop);
}

void on_event_stop(Registers&, void*) {
  ps().playing_pattern = NOT_PLAYING;
  ps().playing_position = NOT_PLAYING;
  clear_play_buffer();  // what still sounds runs to its end
}

void on_event_loop(Registers&, void*) { load_play_buffer(ps().looped_pattern); }

void on_event_next_position(Registers& regs, void*) {
  PlayerState& s = ps();
  // Steps on first and then lets a jump override it with the target in AL; a break or a plain
  // pattern end keeps the step.
  s.song_position = static_cast<uint8_t>(s.song_position + 1);
  if ((regs.ax & 0xFF00) == EVENT_JUMP) s.song_position = regs.al();
  // The length fits a byte, so position 255 ends the song before the counter could wrap. A
  // sequence entry beyond the pattern count ends it too.
  if (s.song_position >= song_length() || sequence_entry(s.song_position) >= pattern_count()) {
    end_song();
    return;
  }
  const uint8_t p = sequence_entry(s.song_position);
  load_play_buffer(p);
  s.playing_position = s.song_position;
  s.playing_pattern = p;
}

}  // namespace kv
