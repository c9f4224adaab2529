#pragma once
// The sound side of the virtual PC: the emulated sound hardware on the port
// bus, the machine clock that runs the timer interrupt, and where the sound
// goes (host audio, a file, a capture for tests).
//
// Hardware (sound_hardware_install claims the ports):
//   PIT 40h-43h      counter 0 = the timer interrupt (1193182 / divisor Hz,
//                    divisor 0 = 65536); counter 2 mode 0 one-shot = speaker
//   61h              speaker gate (bit 0) and data (bit 1)
//   PIC 20h/21h      EOI and the mask; a masked IRQ is not raised
//   DMA 00h-0Fh,     single-channel transfers with auto-initialise. The far
//   pages 81h-87h    heap's segments are names, not addresses, so the
//                    channel's start seg * 16 + off is read back as block
//                    phys >> 4 from offset phys & 15: a DMA buffer must lie
//                    in the first 16 bytes of its far block. Reads never
//                    leave that block (bytes beyond it come as 80h).
//   SB Pro 220h      DSP 3.02, IRQ 5 (vector 0Dh), DMA 1; mixer 224h/225h
//                    (04h voice, 22h master, 0Eh bit 1 stereo, bit 5 filter
//                    off); the DSP plays its bytes at the time-constant rate,
//                    in stereo alternately left and right
//   LPT 378h, 278h   data latches (D/A converters); LPT1 feeds data bit 7
//                    back inverted to status bit 7 (stereo D/A adapter);
//                    control bit 0 / bit 1 latch the left / right converter
//   AdLib 388h/389h  register select / data; operator 1's total level (40h)
//                    is the output level
//
// Which device is heard (automatic, the default): the one started last, seen
// from the port traffic. Speaker: port 61h gets bits 0 and 1 set, or counter
// 2 is written by the timer handler with them set. Sound Blaster: the DSP
// has its speaker on and a DMA transfer (or direct output) running. D/A
// converters and the AdLib: their output writes made by the timer interrupt
// handler (one data port = mono D/A, two data ports = stereo D/A on two ports
// with the first written as left, a strobe = stereo D/A on one port, a write
// of AdLib register 40h = AdLib). Port tests made outside the timer interrupt
// never switch the heard device. select_heard_device fixes it instead.
//
// Threads: ports may be used from any thread. Everything that runs the
// machine (run_timer_interrupts, machine_idle) takes the interrupt lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cpu.h"
#include "platform/interrupts.h"

namespace kv {

constexpr uint32_t PIT_CLOCK_HZ = 1193182;

// ---------------------------------------------------------------- hardware

struct SoundHardwareConfig {
  bool sound_blaster = true;
  uint16_t sb_port = 0x220;
  uint8_t sb_irq = 5;  // lines 8 and above never reach the (single) PIC
  uint8_t sb_dma = 1;
  uint8_t dsp_major = 3, dsp_minor = 2;
  bool adlib = true;
  uint16_t lpt1 = 0x378;  // with the stereo D/A loop-back; 0 = none
  uint16_t lpt2 = 0x278;  // plain port; 0 = none
};

// Puts every emulated device in its power-on state and claims its ports
// (again: a fresh machine). Also fills empty vectors 08h (BIOS tick counter)
// and 1Ah (real-time clock).
void sound_hardware_install(const SoundHardwareConfig& config = {});
// Releases the ports (tests).
void sound_hardware_remove();

enum class HeardDevice : uint8_t {
  NONE,
  PC_SPEAKER,
  DA_MONO,           // port1
  STEREO_DA_1PORT,   // port1
  STEREO_DA_2PORTS,  // port1 left, port2 right
  SOUND_BLASTER,     // mono or stereo by mixer register 0Eh bit 1
  ADLIB,
};

struct HeardSelection {
  HeardDevice device = HeardDevice::NONE;
  uint16_t port1 = 0, port2 = 0;
  bool operator==(const HeardSelection&) const = default;
};

// Fixes the heard device (tools, tests); select_heard_device_auto goes back
// to following the port traffic.
void select_heard_device(HeardSelection s);
void select_heard_device_auto();
HeardSelection heard_device();

// Timer counter 0 divisor, 1..65536, and the interrupt rate it gives.
uint32_t timer_divisor();
double timer_rate_hz();
// Ticks counted by the BIOS timer handler (vector 08h empty or the BIOS one).
uint32_t bios_tick_count();
// Interrupt-controller mask (port 21h) as the hardware holds it.
uint8_t pic_mask();

// ------------------------------------------------------------ device stream

// One frame of what the heard device emits: 8-bit unsigned values, 128 at
// rest. Mono devices give left == right.
struct DeviceFrame {
  uint8_t left = 128, right = 128;
  bool operator==(const DeviceFrame&) const = default;
};

// How a run of frames is to be taken. gain and low_pass are the analog stage
// after the converters (the Sound Blaster Pro mixer's master x voice volume
// and its output filter); they are 1 and off for every other device. Only
// the host output applies them: files and captures keep the device's bytes.
struct StreamFormat {
  uint32_t divisor = 65536;  // frames per second = PIT_CLOCK_HZ / divisor
  uint8_t channels = 1;      // 1 or 2
  HeardDevice device = HeardDevice::NONE;
  float gain_left = 1.0f, gain_right = 1.0f;
  bool low_pass = false;
  double rate() const { return static_cast<double>(PIT_CLOCK_HZ) / divisor; }
  bool operator==(const StreamFormat&) const = default;
};

// Receives the device stream in runs of one format (one call per run of a
// batch, never per frame). Called without the interrupt lock held.
class DeviceSink {
 public:
  virtual ~DeviceSink() = default;
  virtual void write(const StreamFormat& format, const DeviceFrame* frames, size_t count) = 0;
};

// The machine clock. For each of n timer interrupts: (IRQ 0 unmasked) raise
// vector 08h, or count a BIOS tick when it is empty; run the cards for one
// timer period (the DSP plays at its own time-constant rate and raises its
// IRQ at the end of a block); hand one frame of the heard device to sink
// (nullptr: none). The interrupt lock is taken per run of at most ~1 ms of
// machine time, or of up to 1024 interrupts when they go in batches (a small
// share of that in real time).
void run_timer_interrupts(uint64_t n, DeviceSink* sink);

// ------------------------------------------------------ batched interrupts

// Running the handler once per interrupt costs a vector call, the port bus
// and the lock for every output sample. A handler that knows what it writes
// (the player driver) may register a batch routine beside it: while vector
// 08h holds that handler, the clock hands it a run of interrupts at once. The
// routine does the work of those interrupts and gives their output writes
// as values, which the machine then applies one interrupt at a time between
// the frames it makes, so every device sees what the single handler would
// have made it see. No batches run while the port traffic is recorded (the
// log would miss the writes) or when another device claims a port written.

// One write an output routine makes in every interrupt.
struct TimerWrite {
  static constexpr uint8_t CONSTANT = 0xFF;
  uint16_t port = 0;
  uint8_t* memory = nullptr;  // a store into this byte (a DMA latch) instead of a port write
  uint8_t source = 0;         // which of the interrupt's values, or CONSTANT
  uint8_t constant = 0;
};

class TimerRun {
 public:
  // n interrupts, each making writes[0..count) in order with the values
  // values[i * per_interrupt + source]; the end of interrupt goes without
  // saying. Afterwards the last of them is still in its handler: what the
  // handler does next (a tick) happens before that interrupt's frame.
  // per_interrupt 0: every interrupt writes the same values (nothing
  // sounds); the machine then accounts for the run in a few steps, with the
  // same frames and the same device state.
  virtual void outputs(const TimerWrite* writes, unsigned count, const uint8_t* values, unsigned per_interrupt,
                       uint32_t n) = 0;

 protected:
  ~TimerRun() = default;
};

// Runs between 1 and max interrupts of the handler's context, giving every
// one of them to run.outputs before anything else it does.
using TimerBatchFn = void (*)(void* context, uint32_t max, TimerRun& run);
void register_timer_batch(InterruptFn handler, TimerBatchFn batch);
// Off, every interrupt raises vector 08h (the reference the batches are
// held to). On at start.
void machine_allow_batches(bool on);
// Whether every interrupt of the last run_timer_interrupts went with the
// same writes throughout its batch (or only counted BIOS ticks): nothing
// sounds, and a timer thread may sleep longer.
bool machine_quiet();

// An idle loop of the program ("wait n rounds"): n timer clocks (about
// 0.84 us each) of machine time pass for the cards without timer interrupts,
// so a DSP transfer started before it can end and raise its IRQ (the card
// detection's waits). Timer interrupts are what moves time otherwise.
void machine_idle(uint32_t rounds);

// Keeps the raw device stream (tests).
class CaptureSink : public DeviceSink {
 public:
  void write(const StreamFormat& format, const DeviceFrame* frames, size_t count) override;
  void clear();
  std::vector<DeviceFrame> frames;
  // The format of frames[i] is the last entry whose first <= i.
  std::vector<std::pair<size_t, StreamFormat>> formats;
  StreamFormat format_at(size_t i) const;
  std::vector<uint8_t> left() const;
  std::vector<uint8_t> right() const;
};

// -------------------------------------------------------------- conversion

// Sample-rate conversion with libsoxr (high quality, single-threaded, so the
// same input always gives the same output). Interleaved float frames.
// low_latency (live output) uses a minimum-phase filter and small blocks:
// about 10 ms held back instead of about 30.
class RateConverter {
 public:
  RateConverter();
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;
  bool open(double in_rate, double out_rate, unsigned channels, std::string* error = nullptr,
            bool low_latency = false);
  void close();
  bool is_open() const;
  double in_rate() const;
  double out_rate() const;
  unsigned channels() const;
  // Appends the converted frames available so far to out.
  void process(const float* in, size_t frames, std::vector<float>& out);
  // Ends the input: appends what is still held back. The converter can then
  // be fed again as a fresh stream.
  void finish(std::vector<float>& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- file sink

// Writes the device stream to a WAV or FLAC file (by the name's ending, any
// case). With rate 0 the file has the stream's own rate (rounded to whole
// Hz) and holds the device's bytes: WAV as 8-bit unsigned PCM, FLAC as 8-bit
// signed PCM of the same values. With another rate the stream is converted
// with RateConverter and written as 16-bit PCM. Channels as the device at
// the first frame (a later stereo run into a mono file keeps the left value,
// a later mono run into a stereo file is doubled). The file is written beside
// the target and renamed over it only when close finds every write done.
class FileSink : public DeviceSink {
 public:
  FileSink();
  ~FileSink() override;  // an unclosed file is discarded
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  bool open(const std::string& path, uint32_t rate = 0, std::string* error = nullptr);
  void write(const StreamFormat& format, const DeviceFrame* frames, size_t count) override;
  // True when every frame reached the file and it is in place.
  bool close(std::string* error = nullptr);
  bool ok() const;  // no write has failed so far
  uint64_t frames_written() const;
  // Whether the stream's rate changed after the first frame (frames are
  // then in the file at the first rate unless a rate was given).
  bool rate_changed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --------------------------------------------------------------- host audio

enum class AudioBackend : uint8_t { NONE, SDL, NULL_TIMER };

// Starts running the timer interrupts in real time: through an SDL audio
// device (48 kHz stereo, ~20-40 ms of buffering; the stream converted with
// RateConverter, SB Pro mixer gain and filter applied), or, when no device
// opens or KORVELIN_AUDIO=null, by a plain timer thread with no sound. Works
// whether or not a driver holds the timer yet. Returns false only when
// neither can run; true when already running. With the timer thread, error
// gets why no device opened. SDL_AUDIODRIVER picks SDL's driver as usual.
// Neither may be called with the interrupt lock held: stopping waits for the
// audio callback, which may be waiting for the lock.
bool audio_start(std::string* error = nullptr);
void audio_stop();
AudioBackend audio_backend();
// Something may start sounding (a player call, a note put into the play
// buffer): a timer thread sleeping long while the machine was quiet goes
// back to its short steps at once. Cheap when it is not sleeping long.
void audio_wake();

// ------------------------------------------------------------- clock side

// INT 1Ah AH=02h: read the real-time clock: CH hours, CL minutes, DH seconds
// in BCD, DL 0 (no daylight saving), carry clear. The host's local time.
// AH=00h: CX:DX the BIOS tick count, AL 0. The handler of vector 1Ah.
void rtc_service(Registers& regs);
// DOS INT 21h AH=2Dh: set the time (CH hours, CL minutes, DH seconds, DL
// hundredths). On Linux the DOS clock is the host clock, so nothing is set;
// AL = 0 for a valid time, 0FFh otherwise.
void dos_set_time_service(Registers& regs);

}  // namespace kv
