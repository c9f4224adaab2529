#pragma once
// What the emulated sound devices share: the one record that holds every
// device's state, and the entry points the port bus and the machine clock
// call. Every function here expects the interrupt lock to be held.
#include <cstddef>
#include <cstdint>

#include "platform/sound/sound.h"

namespace kv::hw {

constexpr uint8_t PIC_POWER_ON_MASK = 0xB8;  // timer, keyboard, cascade and diskette open
constexpr uint32_t SPEAKER_WRITTEN = 0x80000000u;

struct DmaChannel {
  uint16_t base_addr = 0, base_count = 0, cur_addr = 0, cur_count = 0;
  uint8_t mode = 0;
  bool masked = true;
};

struct Dsp {
  bool in_reset = false;
  uint8_t queue[8] = {};
  uint8_t queue_head = 0, queue_count = 0;
  uint8_t last_read = 0xFF;
  uint8_t command = 0, needed = 0, have = 0;
  uint8_t args[2] = {};
  uint8_t time_constant = 0x83;  // about 8 kHz
  uint8_t test_register = 0;
  bool speaker = false;
  bool dma_on = false, dma_auto = false, paused = false;
  uint32_t remaining = 0;
  uint32_t block_size = 0x800;
  bool next_right = false;
  uint8_t out_left = 0x80, out_right = 0x80;
  uint64_t phase = 0;  // elapsed time toward the next byte, in 1/(PIT Hz * 1e6) s
  bool irq_pending = false;
};

struct Lpt {
  uint16_t base = 0;
  bool loop_back = false;
  uint8_t data = 0x80, control = 0, left = 0x80, right = 0x80;
};

struct LptWrite {
  uint8_t lpt;
  bool strobe;
};

struct Machine {
  SoundHardwareConfig config;

  // Timer: counters 0 and 2 (1 is the memory refresh, left alone).
  uint32_t divisor = 65536;
  uint8_t pit_access[3] = {3, 3, 3};
  uint8_t pit_mode[3] = {3, 2, 3};
  bool pit_write_high[3] = {};
  bool pit_read_high[3] = {};
  uint8_t pit_low_byte[3] = {};
  uint16_t pit_reload[3] = {};  // as written; 0 = 65536
  uint16_t pit_latch[3] = {};
  bool pit_latched[3] = {};
  uint32_t speaker_pending = 0;  // count | SPEAKER_WRITTEN since the last frame
  uint32_t speaker_low_left = 0;  // clocks the one-shot keeps the output low
  uint8_t port61 = 0;
  // The speaker's level by the clocks it was low, for speaker_levels_divisor.
  uint32_t speaker_levels_divisor = 0;
  uint8_t speaker_levels[257] = {};
  bool refresh_toggle = false;

  uint8_t pic_mask = PIC_POWER_ON_MASK;

  DmaChannel dma[4];
  bool dma_flip = false;
  uint8_t dma_status = 0, dma_command = 0;
  uint8_t pages[8] = {};  // ports 80h..87h

  Dsp dsp;
  uint8_t mixer_index = 0;
  uint8_t mixer[256] = {};

  Lpt lpt[2];

  uint8_t adlib_index = 0;
  uint8_t adlib[256] = {};
  uint8_t adlib_flags = 0;

  bool auto_heard = true;
  HeardSelection heard;
  uint32_t format_version = 1;
  StreamFormat stream_format;  // as last handed out, for format_version
  uint32_t stream_version = 0;
  bool installed = false;

  bool in_timer_handler = false;
  LptWrite lpt_log[8] = {};
  uint8_t lpt_log_count = 0;

  uint32_t bios_ticks = 0;
};

// ------------------------------------------------------- hardware.cpp

Machine& machine();

inline void format_changed(Machine& m) { ++m.format_version; }
// A device started: it becomes the heard one unless the choice is fixed.
// Called for every output write, so the usual case (nothing to change) is
// decided here.
void switch_heard(Machine& m, HeardSelection s);
inline void hear(Machine& m, HeardSelection s) {
  if (m.auto_heard && !(m.heard == s)) switch_heard(m, s);
}
// One frame of the heard device, for one timer period, and the format the
// heard device's frames have now.
DeviceFrame heard_frame(Machine& m);
StreamFormat current_format(const Machine& m);

// A port access as the bus would lead it to the machine's devices.
void machine_out(Machine& m, uint16_t port, uint8_t value);
// Whether the machine itself answers on port (no other device claimed it).
bool owns_port(uint16_t port);

// Marks this thread as running the machine under the interrupt lock: the
// interrupt handlers' port accesses then need not take the lock again.
class RunningMachine {
 public:
  RunningMachine();
  ~RunningMachine();
  RunningMachine(const RunningMachine&) = delete;
  RunningMachine& operator=(const RunningMachine&) = delete;

 private:
  bool was_;
};

// ------------------------------------------ timer.cpp (PIT, port 61h)

void pit_out(Machine& m, uint16_t port, uint8_t value);
uint8_t pit_in(Machine& m, uint16_t port);
void speaker_gate_out(Machine& m, uint8_t value);
uint8_t speaker_gate_in(Machine& m);
// Runs counter 2 for one timer period; returns the clocks it was low.
uint32_t speaker_advance(Machine& m);
uint8_t speaker_level(Machine& m, uint32_t low);

// ------------------------------------------------------------ pic.cpp

bool irq_unmasked(const Machine& m, uint8_t irq);
// Raises the vector of a hardware line unless the controller masks it.
void raise_irq(const Machine& m, uint8_t irq);
void pic_out(Machine& m, uint8_t value);
uint8_t pic_in(const Machine& m, uint16_t port);

// ------------------------------------------------------------ dma.cpp

// One byte for a device on channel ch; false while the channel cannot
// serve (masked, or the controller disabled): the device then waits.
bool dma_fetch(Machine& m, int ch, uint8_t& byte);
// Whether every byte channel ch can give from now on is value (an
// auto-initialised read of a short buffer that holds only value).
bool dma_gives_only(const Machine& m, int ch, uint8_t value);
void dma_out(Machine& m, uint16_t port, uint8_t value);
uint8_t dma_in(Machine& m, uint16_t port);

// ---------------------------------------- dsp.cpp (Sound Blaster Pro)

void mixer_reset(Machine& m);
// A volume nibble of the mixer chip as gain (0 mutes).
float mixer_gain(unsigned nibble);
// off: the port's offset from the card's base.
void sb_out(Machine& m, unsigned off, uint8_t value);
uint8_t sb_in(Machine& m, unsigned off);
// Lets clocks of timer time pass for the DSP.
void dsp_advance(Machine& m, uint32_t clocks);
DeviceFrame sb_frame(const Machine& m);
// Whether `clocks` more of DSP time end before the transfer's IRQ: no
// handler runs in them.
bool dsp_before_irq(const Machine& m, uint64_t clocks);
// The mixer's analog stage and channels, into a Sound Blaster format.
void sb_format(const Machine& m, StreamFormat& f);

// ------------------------------------------------------- parallel.cpp

// false when no parallel port answers at port.
bool lpt_out(Machine& m, uint16_t port, uint8_t value);
bool lpt_in(Machine& m, uint16_t port, uint8_t& value);
// After a timer interrupt: which converter the handler's writes drive.
void judge_lpt_writes(Machine& m);
// The ports' data (or, with latches, the converter latches) as a frame:
// port1 left, port2 right.
DeviceFrame lpt_pair(const Machine& m, uint16_t port1, uint16_t port2, bool latches);

// ---------------------------------------------------------- adlib.cpp

// data: the data port (389h), else the register select (388h).
void adlib_out(Machine& m, bool data, uint8_t value);
uint8_t adlib_in(const Machine& m, bool data);
uint8_t adlib_level(const Machine& m);

// ---------------------------------------------------------- clock.cpp

// Fills the empty BIOS tick (08h) and real-time clock (1Ah) vectors.
void clock_install_vectors();
// The same when the machine is installed (takes the interrupt lock).
void clock_power_on_vectors();

}  // namespace kv::hw
