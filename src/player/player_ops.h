#pragma once
// The program side of the player: installing the driver, the four ways of
// playing (song, pattern once, pattern looped, stop), the event handlers
// that decide what follows a pattern, and thin wrappers of the driver's
// function codes. Everything goes through the gate (PLAYER_INT) and the
// event vector (EVENT_INT), as the program did on DOS.
//
// The player does not know the module's types: the program hands it a
// PlayerModuleView of callbacks (player_attach_module) through which it
// reads the sequence, the patterns and the sample slots.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/far_heap.h"
#include "player/driver.h"

namespace kv {

constexpr uint16_t NOT_PLAYING = 0xFFFF;

// One sample slot as the player hands it to the driver.
struct PlayerSampleInfo {
  const void* block1;  // 16-byte aligned start of a far block, or nullptr
  const void* block2;  // the bytes from 65,536 on, or nullptr
  uint16_t length;     // words
  uint16_t loop_start;
  uint16_t loop_length;
  uint8_t volume;
  int8_t fine_tune;
};

// What the player reads of the module. The callbacks may run inside the
// timer interrupt (the event handlers), with the interrupt lock held.
struct PlayerModuleView {
  // The play buffer (SCRATCH_PATTERN): 1,024 bytes at the aligned start of a
  // far block.
  uint8_t* (*play_buffer)() = nullptr;
  // Pattern p's 1,024 bytes, nullptr when the slot holds none.
  const uint8_t* (*pattern)(uint8_t p) = nullptr;
  uint8_t (*pattern_count)() = nullptr;
  uint8_t (*song_length)() = nullptr;
  uint8_t (*sequence_entry)(uint8_t position) = nullptr;
  // Slot s (0..30, 31 = the scratch sample slot); an empty slot comes with
  // no data and length 0 but its volume and fine tune. False: no such slot.
  bool (*sample)(uint8_t s, PlayerSampleInfo& out) = nullptr;
};

// The output device and how it sounds, as apply_output_settings needs it
// from the output settings.
struct PlayerOutput {
  uint8_t device;
  uint8_t quality;
  uint8_t surround;
  uint16_t port1;
  uint16_t port2;
  uint16_t sb_port;
  uint8_t irq;
  uint8_t dma;
  uint8_t filter;  // Sound Blaster Pro filter; the SB Pro start switches it off
};

// The program's playing state and the driver values it reaches.
struct PlayerState {
  uint16_t playing_pattern;   // pattern in the play buffer; NOT_PLAYING = none
  uint16_t playing_position;  // song position; NOT_PLAYING = not the song
  uint8_t song_position;      // position counter of the song player
  uint8_t looped_pattern;     // what on_event_loop reloads

  // Far pointers into the driver, fetched by player_start.
  uint16_t* row_offset;
  uint8_t* bar_level[4];
  uint8_t* channel_volume[4];
  uint8_t* track_scale[4];

  PlayerDriver* driver;       // the installed driver
  SampleEntry* sample_entry;  // far block handed with PD_SET_SAMPLE
  void* sample_entry_block;
  PlayerModuleView module;
};

extern PlayerState player_state;

// Playing state back to idle and the pointers cleared (tests); the driver
// and the module view stay.
void player_state_reset();

// Installation: the driver in its own far block, PLAYER_INT pointing at its
// gate.
[[nodiscard]] MemoryResult player_install();
// Gives back everything the driver holds and frees it (shut-down, tests).
void player_uninstall();
void player_attach_module(const PlayerModuleView& view);

void player_start(uint8_t volume_bars);
void player_stop();

void player_set_sample(uint8_t s);
void player_set_all_samples();
// Copies pattern p into the play buffer (zeros for a pattern not held).
void load_play_buffer(uint8_t p);
void clear_play_buffer();
uint8_t current_row();
void player_set_row(uint8_t row);
void player_silence();
void player_reset_speed();
void player_set_tempo(uint8_t tempo);
void player_set_mixing_rate(uint16_t rate);
void player_set_bar_decay(uint8_t on);
// Volume bars that fall back for the scope's lifetime where the setting
// has them off (off: the setting is off now); off again at its end.
class BarDecayScope {
 public:
  explicit BarDecayScope(bool off) : off_(off) {
    if (off_) player_set_bar_decay(1);
  }
  ~BarDecayScope() {
    if (off_) player_set_bar_decay(0);
  }
  BarDecayScope(const BarDecayScope&) = delete;
  BarDecayScope& operator=(const BarDecayScope&) = delete;

 private:
  bool off_;
};
void player_output_off();
void player_idle_switch(bool on);
void suspend_player();
void resume_player();
// The player suspended for the scope's lifetime (disk work, a change of
// output), resumed at its end, also when a quit unwinds through it.
class PlayerSuspendScope {
 public:
  PlayerSuspendScope() { suspend_player(); }
  ~PlayerSuspendScope() { resume_player(); }
  PlayerSuspendScope(const PlayerSuspendScope&) = delete;
  PlayerSuspendScope& operator=(const PlayerSuspendScope&) = delete;
};
void set_event_handler(InterruptFn handler);
// For device 5 the filter of settings is cleared.
void apply_output_settings(PlayerOutput& settings);

void play_module();
void play_pattern_once(uint8_t p, uint8_t row);
void loop_pattern(uint8_t p);
void stop_playing();

// Event handlers (EVENT_INT), run inside the timer interrupt.
void on_event_stop(Registers& regs, void* context);
void on_event_loop(Registers& regs, void* context);
void on_event_next_position(Registers& regs, void* context);

}  // namespace kv
