#pragma once
// The player driver: one self-contained record that owns the timer interrupt
// while it runs, steps rows and ticks of its play buffer, mixes four tracks
// and feeds one of seven output devices through the port bus.
//
// The program reaches it only through the gate (PLAYER_INT, function code in
// AH) and hears from it through EVENT_INT (AX = event code). Tests and tools
// may create as many drivers as they like and call them directly with
// driver_call; everything a driver needs is inside its record, and nothing is
// allocated after driver_create.
#include <cstdint>

#include "platform/cpu.h"
#include "platform/far_heap.h"
#include "platform/interrupts.h"

namespace kv {

// Function codes (AH).
constexpr uint8_t PD_START_TIMER = 0x00;
constexpr uint8_t PD_STOP_TIMER = 0x01;
constexpr uint8_t PD_SELECT_OUTPUT = 0x02;
constexpr uint8_t PD_SET_MIXING_RATE = 0x03;
constexpr uint8_t PD_SUSPEND = 0x04;
constexpr uint8_t PD_SET_BAR_DECAY = 0x05;
constexpr uint8_t PD_SET_SAMPLE = 0x06;
constexpr uint8_t PD_SET_PLAY_BUFFER = 0x07;
constexpr uint8_t PD_OUTPUT_ON = 0x08;
constexpr uint8_t PD_OUTPUT_OFF = 0x09;
constexpr uint8_t PD_SET_ROW = 0x0A;
constexpr uint8_t PD_SILENCE = 0x0B;
constexpr uint8_t PD_RESET_SPEED = 0x0D;
constexpr uint8_t PD_SET_TICK_RATE = 0x0E;
constexpr uint8_t PD_OUTPUT_RESTART = 0x0F;
constexpr uint8_t PD_IDLE_SWITCH = 0x10;
constexpr uint8_t PD_RESTORE_CLOCK = 0x11;
constexpr uint8_t PD_GET_ROW_POINTER = 0x80;
constexpr uint8_t PD_GET_BAR_POINTERS = 0x81;
constexpr uint8_t PD_GET_VOLUME_POINTER = 0x82;

// Output devices (PD_SELECT_OUTPUT AL).
constexpr uint8_t DEVICE_PC_SPEAKER = 0;
constexpr uint8_t DEVICE_DA_MONO = 1;
constexpr uint8_t DEVICE_SOUND_BLASTER = 2;
constexpr uint8_t DEVICE_STEREO_DA_1PORT = 3;
constexpr uint8_t DEVICE_STEREO_DA_2PORTS = 4;
constexpr uint8_t DEVICE_SB_PRO = 5;
constexpr uint8_t DEVICE_ADLIB = 6;
constexpr uint8_t DEVICE_COUNT = 7;

// Quality (BL) and surround (BH) of PD_SELECT_OUTPUT.
constexpr uint8_t QUALITY_NORMAL = 0;
constexpr uint8_t QUALITY_1BIT = 1;
constexpr uint8_t QUALITY_2BITS = 2;
constexpr uint8_t SURROUND_NONE = 0;
constexpr uint8_t SURROUND_1 = 1;
constexpr uint8_t SURROUND_2 = 2;

// Event codes (AX when the driver raises EVENT_INT).
constexpr uint16_t EVENT_PATTERN_END = 0x0000;
constexpr uint16_t EVENT_NONE = 0x0001;
constexpr uint16_t EVENT_BREAK = 0x00FF;
constexpr uint16_t EVENT_JUMP = 0xFF00;  // + the jump's parameter

// One sample's descriptor as the program hands it with PD_SET_SAMPLE.
struct SampleEntry {
  uint16_t segment1;    // paragraph of the first 65,536 bytes; 0 = no data
  uint16_t segment2;    // paragraph of the bytes from 65,536 on
  uint16_t end;         // length in words
  uint16_t loop_start;  // words
  uint16_t loop_end;    // loop start + loop length in words; 4 or less: no loop
  uint8_t volume;       // 0..64
  int8_t fine_tune;     // added to the period of every note
  uint8_t reserved[4];
};
static_assert(sizeof(SampleEntry) == 16);

// What a track does on the ticks between row ticks.
enum class TickAction : uint8_t {
  NONE,
  ARPEGGIO,
  PORTA_UP,
  PORTA_DOWN,
  TONE_PORTA_DOWN,  // period falling towards the target
  TONE_PORTA_UP,    // period rising towards the target
  VIBRATO,
  TONE_PORTA_DOWN_VOLSLIDE,
  TONE_PORTA_UP_VOLSLIDE,
  VIBRATO_VOLSLIDE,
  TREMOLO,
  VOLSLIDE,
  FINE_PERIOD,  // E1, E2
  FINE_VOLUME,  // EA, EB
  RETRIGGER,
  NOTE_CUT,
};

struct TrackState {
  TickAction tick_action;
  uint8_t cell[4];
  uint16_t period;
  uint16_t previous_period;
  uint16_t arp_steps[3];
  uint16_t arp_index;
  uint16_t slide_speed;
  int8_t volslide_a;  // command A
  int8_t volslide_5;  // command 5
  int8_t volslide_6;  // command 6
  uint16_t fine_value;
  uint8_t retrig_count;
  uint8_t retrig_reload;
  uint8_t cut_count;
  uint8_t last_command;
  uint16_t vib_pos;
  uint16_t vib_speed;
  uint8_t vib_depth;
  uint16_t trem_pos;
  uint16_t trem_speed;
  uint8_t trem_depth;
  uint8_t trem_base;
  uint16_t porta_target;
  uint16_t porta_speed;
};

struct TrackMixer {
  uint16_t segment1;  // 0 = the track is off
  uint16_t segment2;
  uint16_t position;  // words
  uint8_t fraction;   // 1/256 word
  uint16_t end;       // words: the length at a note, the loop end once looped
  uint16_t loop_start;
  uint16_t loop_end;  // 0 = no loop
  uint16_t step;      // high byte whole words, low byte 1/256 words per sample
  uint8_t mix_volume;
  // The sample's bytes as the host sees them, taken with the sample. Reads at
  // or beyond the limits (the sample's length, or the blocks' real size) give
  // silence, so a step past the end never leaves the sample's data.
  const int8_t* data1;
  const int8_t* data2;
  uint32_t limit1;  // bytes readable from data1 (at most 65,536)
  uint32_t limit2;  // bytes readable from data2
};

struct VolumePair {
  uint8_t channel_volume;  // 0..64, written by the driver
  uint8_t track_scale;     // 0..255, written by the program
};

struct SoundBlasterState {
  uint16_t port;
  uint8_t irq;
  uint8_t dma;
  uint8_t saved_mask;
  uint8_t started;  // vector and mask are saved and not yet given back
  InterruptVector saved_vector;
};

// Output samples mixed at once between two ticks.
constexpr uint32_t MIX_BLOCK = 1024;
// Output samples each track keeps for the scopes (a power of two).
constexpr uint32_t SCOPE_SAMPLES = 1024;

struct PlayerDriver {
  // The two Sound Blaster DMA latches lie at the start of the record, so
  // their physical address segment × 16 + offset has an offset below 16 and
  // names the driver's block exactly (segment = address >> 4).
  uint8_t sb_dma_buffer[2];
  uint8_t sbpro_dma_buffer[2];

  // Values the program reads and writes through far pointers.
  uint16_t row_offset;  // 16 × the next row
  uint8_t bar_level[4];
  VolumePair volume[4];

  // Sequencer.
  uint8_t speed;
  uint8_t tick_counter;
  uint16_t ticks_per_second;
  uint16_t samples_per_tick;
  uint16_t sample_counter;
  uint16_t event_pending;
  uint32_t step_constant;
  uint8_t vib_waveform;
  uint8_t vib_no_retrigger;
  uint8_t trem_waveform;
  uint8_t trem_no_retrigger;
  uint8_t bar_decay;
  Segment play_buffer;
  // Set by a program that lets the row a song's end came from play out (the
  // editor's player silences at once and never sets it): the next row tick
  // silences every track instead of reading a row, and clears it.
  uint8_t silence_at_next_row;

  // Timer.
  uint8_t timer_taken;
  uint8_t timer_suspended;
  uint8_t pit_divisor;
  uint16_t mixing_rate;
  InterruptVector saved_timer_vector;

  // Output.
  uint8_t selected_device;
  uint8_t selected_quality;
  uint8_t selected_surround;
  uint8_t selected_output;  // routine index chosen by PD_SELECT_OUTPUT
  uint8_t current_output;   // routine index in use; OUTPUT_NONE = no output
  uint16_t param_cx, param_dx, param_si, param_di;
  uint8_t idle_armed;
  uint8_t output_off_by_idle;
  uint16_t da_port1;
  uint16_t da_port2;
  SoundBlasterState sb;
  SoundBlasterState sbpro;

  TrackState track[4];
  TrackMixer mixer[4];
  SampleEntry sample_table[32];  // sample numbers 1..32

  uint16_t mix_left[MIX_BLOCK];
  uint16_t mix_right[MIX_BLOCK];

  // The scopes' tap, written by the mixer while scope_on: what each track
  // added to its sum (signed byte x mix_volume) for the latest samples, at
  // scope[t][n % SCOPE_SAMPLES] for sample n, and how many samples were
  // mixed so far. Read under the interrupt lock.
  uint8_t scope_on;
  uint32_t scope_count;
  int16_t scope[4][SCOPE_SAMPLES];

  uint8_t hooked;     // far-free hook registered
  void* far_block;    // the block driver_create took, for driver_destroy
};

// Index of the no-output routine in current_output.
constexpr uint8_t OUTPUT_NONE = 0xFF;

// Installation state of a driver record in any storage; registers the
// far-free hook that silences tracks whose sample data goes away.
void driver_init(PlayerDriver& d);
// Undoes everything a driver took: the gate, the timer and Sound Blaster
// vectors it holds, the free hook. Safe to call more than once.
void driver_release(PlayerDriver& d);
// A driver in its own far block (its values then have far addresses the
// program can be handed), initialised. nullptr when memory is short.
PlayerDriver* driver_create();
void driver_destroy(PlayerDriver* d);
// PLAYER_INT -> this driver's gate.
void driver_install(PlayerDriver& d);

// The gate: AH = function code; the handler for PLAYER_INT (context = driver).
void driver_gate(Registers& regs, void* driver);
// Direct call of a function, as through the gate.
void driver_call(PlayerDriver& d, uint8_t function_code, Registers& regs);
inline void driver_call(PlayerDriver& d, uint8_t function_code) {
  Registers r;
  driver_call(d, function_code, r);
}

// The program's gate: sets AH and raises PLAYER_INT with interrupts disabled.
void player_call(uint8_t function_code, Registers& regs);

// The timer interrupt handler (vector 08h, context = driver): one output
// sample, then the tick when it is due.
void driver_timer_interrupt(Registers& regs, void* driver);
// n timer interrupts at once, with the same port traffic and the same
// output as n separate calls of the handler.
void driver_run_interrupts(PlayerDriver& d, uint32_t n);
// Interrupts until (and including) the one that runs the next tick.
uint32_t driver_interrupts_to_tick(const PlayerDriver& d);

// Offline rendering: n timer interrupts whose output values (the 8-bit
// values of the selected device's quality and surround, before the device
// turns them into port writes) go to out instead of the hardware: one byte
// per sample for mono devices, left then right for the stereo ones. No port
// traffic from the output routine and no end of interrupt; ticks, events
// and device switching by the idle switch run as usual.
uint8_t driver_output_channels(const PlayerDriver& d);
void driver_render(PlayerDriver& d, uint8_t* out, uint32_t n);
// n timer interrupts' ticks, rows and events only: nothing mixed, nothing
// output. What a song plays, and how long, without the cost of its sound.
void driver_sequence(PlayerDriver& d, uint32_t n);

// The step for a period: step_constant ÷ period, a period of 0 counting as
// 1, limited to 0xFFFF.
uint16_t driver_step_for(const PlayerDriver& d, uint32_t period);

// The timer's input clock, and step_constant per unit of the timer divisor.
constexpr uint32_t DRIVER_PIT_CLOCK = 1193182;
constexpr uint32_t STEP_PER_DIVISOR = 384;
// Bytes of sample data a second that a period plays, whatever the mixing
// rate: the step (1/256 words per output sample) is divisor × 384 ÷ period
// at DRIVER_PIT_CLOCK ÷ divisor output samples a second.
constexpr double period_playing_rate(uint32_t period) {
  return static_cast<double>(DRIVER_PIT_CLOCK) * STEP_PER_DIVISOR * 2 / 256 / (period ? period : 1);
}

}  // namespace kv
