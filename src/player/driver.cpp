// The driver's gate, its functions, the timer handler and installation.
#include <algorithm>
#include <cstring>
#include <new>

#include "player/driver_internal.h"

namespace kv {

namespace {

constexpr uint32_t PIT_CLOCK = DRIVER_PIT_CLOCK;

PlayerDriver& driver_of(void* p) { return *static_cast<PlayerDriver*>(p); }

// Nothing in the interrupt may read a block after it goes: tracks playing
// from it fall silent, sample entries naming it stop naming it, and a play
// buffer in it is dropped.
void on_far_free(Segment seg, void* context) {
  PlayerDriver& d = driver_of(context);
  for (TrackMixer& m : d.mixer) {
    if (m.segment1 == seg || (m.segment2 != 0 && m.segment2 == seg)) mixer_silence(m);
  }
  for (SampleEntry& e : d.sample_table) {
    if (e.segment1 == seg || (e.segment2 != 0 && e.segment2 == seg)) {
      e.segment1 = 0;
      e.segment2 = 0;
    }
  }
  if (d.play_buffer == seg) d.play_buffer = 0;
}

void restart_output(PlayerDriver& d) {
  device_start(d, d.selected_device);
  d.current_output = d.selected_output;
}

uint8_t bcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

void restore_clock() {
  Registers rtc;
  rtc.set_ah(0x02);  // read the real-time clock
  if (!raise_interrupt(0x1A, rtc) || rtc.carry) return;
  Registers dos;
  dos.set_ah(0x2D);  // set time
  dos.set_ch(bcd(rtc.ch()));
  dos.set_cl(bcd(rtc.cl()));
  dos.set_dh(bcd(rtc.dh()));
  dos.set_dl(0);
  raise_interrupt(0x21, dos);
}

void set_far_result(uint16_t& seg_reg, uint16_t& off_reg, const void* p) {
  const FarPtr f = far_address(p);
  seg_reg = f.seg;
  off_reg = f.off;
}

// Runs one function; in holds the caller's registers, out receives results.
void run_function(PlayerDriver& d, uint8_t code, const Registers& in, Registers& out) {
  switch (code) {
    case PD_START_TIMER:
      if (!d.timer_taken) {
        d.saved_timer_vector = get_vector(TIMER_VECTOR);
        set_vector(TIMER_VECTOR, {&driver_timer_interrupt, &d});
        d.timer_taken = 1;
        d.timer_suspended = 0;
        program_timer(d.pit_divisor);
      }
      break;
    case PD_STOP_TIMER:
      if (d.timer_taken) {
        program_timer(0);
        d.timer_taken = 0;
        d.timer_suspended = 0;
        set_vector(TIMER_VECTOR, d.saved_timer_vector);
      }
      break;
    case PD_SELECT_OUTPUT:
      d.selected_device = in.al();
      d.selected_quality = in.bl();
      d.selected_surround = in.bh();
      d.selected_output = output_routine_index(in.al(), in.bl(), in.bh());
      break;
    case PD_SET_MIXING_RATE: {
      if (in.bx == 0) break;  // no rate to divide by
      const uint32_t quotient = PIT_CLOCK / in.bx;
      d.mixing_rate = in.bx;
      d.pit_divisor = static_cast<uint8_t>(quotient);
      d.samples_per_tick = static_cast<uint16_t>(in.bx / d.ticks_per_second);
      d.step_constant = quotient * STEP_PER_DIVISOR;
      // While suspended the BIOS owns the timer's rate; resuming programs ours.
      if (d.timer_taken && !d.timer_suspended) program_timer(d.pit_divisor);
      break;
    }
    case PD_SUSPEND:
      if (!d.timer_taken) break;
      if (in.al() != 0) {
        program_timer(0);
        set_vector(TIMER_VECTOR, d.saved_timer_vector);
        d.timer_suspended = 1;
      } else {
        set_vector(TIMER_VECTOR, {&driver_timer_interrupt, &d});
        program_timer(d.pit_divisor);
        d.timer_suspended = 0;
      }
      break;
    case PD_SET_BAR_DECAY: d.bar_decay = in.al() != 0; break;
    case PD_SET_SAMPLE: {
      if (in.al() > 31) break;
      const uint8_t* src = far_resolve(in.dx, in.cx);
      if (!src || uint32_t{in.cx} + sizeof(SampleEntry) > far_span(in.dx)) break;
      std::memcpy(&d.sample_table[in.al()], src, sizeof(SampleEntry));
      break;
    }
    case PD_SET_PLAY_BUFFER: d.play_buffer = in.dx; break;
    case PD_OUTPUT_ON:
      d.param_cx = in.cx;
      d.param_dx = in.dx;
      d.param_si = in.si;
      d.param_di = in.di;
      restart_output(d);
      break;
    case PD_OUTPUT_OFF:
      d.current_output = OUTPUT_NONE;
      device_stop(d, d.selected_device);
      break;
    case PD_SET_ROW:
      d.row_offset = static_cast<uint16_t>(16 * in.al());
      d.tick_counter = static_cast<uint8_t>(d.speed - 1);
      d.sample_counter = d.samples_per_tick;
      break;
    case PD_SILENCE:
      for (TrackMixer& m : d.mixer) mixer_silence(m);
      break;
    case PD_RESET_SPEED: d.speed = 6; break;
    case PD_SET_TICK_RATE:
      d.ticks_per_second = in.bx ? in.bx : 1;  // 0 ticks would divide by zero
      d.samples_per_tick = static_cast<uint16_t>(d.mixing_rate / d.ticks_per_second);
      break;
    case PD_OUTPUT_RESTART: restart_output(d); break;
    case PD_IDLE_SWITCH:
      if (in.al() == 0) {
        d.idle_armed = 1;
      } else {
        d.idle_armed = 0;
        restart_output(d);
        d.output_off_by_idle = 0;
      }
      break;
    case PD_RESTORE_CLOCK: restore_clock(); break;
    case PD_GET_ROW_POINTER: set_far_result(out.dx, out.cx, &d.row_offset); break;
    case PD_GET_BAR_POINTERS: {
      const FarPtr a = far_address(&d.bar_level[0]);
      const FarPtr b = far_address(&d.bar_level[2]);
      out.bx = a.seg;
      out.dx = a.off;
      out.cx = b.off;
      break;
    }
    case PD_GET_VOLUME_POINTER: set_far_result(out.dx, out.cx, &d.volume[0]); break;
    default: break;
  }
}

// k interrupts (never past the next tick) counted; the tick runs when they
// reach it.
void count_interrupts(PlayerDriver& d, uint32_t k) {
  const uint32_t counter = uint32_t{d.sample_counter} + k;
  if (counter >= d.samples_per_tick) {
    d.sample_counter = 0;
    run_tick(d);
  } else {
    d.sample_counter = static_cast<uint16_t>(counter);
  }
}

template <bool RENDER>
void run_interrupts(PlayerDriver& d, uint32_t n, uint8_t* out) {
  InterruptLock lock;
  while (n != 0) {
    // Until the next tick nothing changes the tracks, so the samples up to
    // it are mixed in one go.
    const uint32_t k = std::min({driver_interrupts_to_tick(d), n, MIX_BLOCK});
    if constexpr (RENDER) {
      const uint8_t channels = driver_output_channels(d);
      if (!d.scope_on && mixer_silent(d)) {
        render_silent_block(d, out, k);
      } else {
        mix_block(d, k);
        render_block(d, out, k);
      }
      out += size_t{k} * channels;
    } else {
      mix_block(d, k);
      output_block(d, k);
    }
    count_interrupts(d, k);
    n -= k;
  }
}

// The timer handler's batch: the interrupts up to the next tick (or max),
// the same work as run_interrupts with the output writes handed over.
void timer_batch(void* driver, uint32_t max, TimerRun& run) {
  PlayerDriver& d = driver_of(driver);
  InterruptLock lock;
  const uint32_t k = std::min({driver_interrupts_to_tick(d), max, MIX_BLOCK});
  const bool silent = mixer_silent(d);
  mix_block(d, k);
  output_batch(d, k, run, silent);
  count_interrupts(d, k);
}

}  // namespace

void driver_init(PlayerDriver& d) {
  register_timer_batch(&driver_timer_interrupt, &timer_batch);
  remove_far_free_hook(&on_far_free, &d);  // a driver initialised again
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.sb_dma_buffer[0] = d.sb_dma_buffer[1] = 0x80;
  d.sbpro_dma_buffer[0] = d.sbpro_dma_buffer[1] = 0x80;
  for (VolumePair& v : d.volume) v.track_scale = 255;
  d.speed = 6;
  d.ticks_per_second = 50;
  d.pit_divisor = 75;
  d.mixing_rate = 15909;
  d.samples_per_tick = static_cast<uint16_t>(d.mixing_rate / d.ticks_per_second);
  d.step_constant = uint32_t{d.pit_divisor} * STEP_PER_DIVISOR;
  d.selected_output = output_routine_index(DEVICE_PC_SPEAKER, QUALITY_NORMAL, SURROUND_NONE);
  d.current_output = OUTPUT_NONE;
  // Until a track's first note its tick raises the period from 0 to 1, so no
  // row divides by a period of 0.
  for (TrackState& t : d.track) t.tick_action = TickAction::PORTA_UP;
  add_far_free_hook(&on_far_free, &d);
  d.hooked = 1;
}

void driver_release(PlayerDriver& d) {
  InterruptLock lock;
  const InterruptVector self_gate{&driver_gate, &d};
  if (get_vector(PLAYER_INT) == self_gate) set_vector(PLAYER_INT, {});
  if (d.timer_taken) {
    const InterruptVector self_timer{&driver_timer_interrupt, &d};
    if (get_vector(TIMER_VECTOR) == self_timer) set_vector(TIMER_VECTOR, d.saved_timer_vector);
    program_timer(0);
    d.timer_taken = 0;
  }
  // A Sound Blaster still running gives back its vector and mask.
  if (d.sb.started) device_stop(d, DEVICE_SOUND_BLASTER);
  if (d.sbpro.started) device_stop(d, DEVICE_SB_PRO);
  d.current_output = OUTPUT_NONE;
  if (d.hooked) {
    remove_far_free_hook(&on_far_free, &d);
    d.hooked = 0;
  }
}

PlayerDriver* driver_create() {
  void* raw = far_alloc(sizeof(PlayerDriver) + 16);
  if (!raw) return nullptr;
  auto addr = reinterpret_cast<uintptr_t>(raw);
  void* aligned = reinterpret_cast<void*>((addr + 15) & ~uintptr_t{15});
  auto* d = new (aligned) PlayerDriver{};
  driver_init(*d);
  d->far_block = raw;
  return d;
}

void driver_destroy(PlayerDriver* d) {
  if (!d) return;
  driver_release(*d);
  void* raw = d->far_block;
  d->~PlayerDriver();
  far_free(raw);
}

void driver_install(PlayerDriver& d) { set_vector(PLAYER_INT, {&driver_gate, &d}); }

void driver_call(PlayerDriver& d, uint8_t function_code, Registers& regs) {
  audio_wake();  // whatever the call starts is run at the timer's usual pace
  InterruptLock lock;  // one call at a time, never cut by a tick
  const Registers saved = regs;
  Registers results = regs;
  run_function(d, function_code, saved, results);
  regs = saved;
  if (function_code == PD_GET_ROW_POINTER || function_code == PD_GET_VOLUME_POINTER) {
    regs.cx = results.cx;
    regs.dx = results.dx;
  } else if (function_code == PD_GET_BAR_POINTERS) {
    regs.bx = results.bx;
    regs.cx = results.cx;
    regs.dx = results.dx;
  }
}

void driver_gate(Registers& regs, void* driver) { driver_call(driver_of(driver), regs.ah(), regs); }

void player_call(uint8_t function_code, Registers& regs) {
  InterruptLock lock;
  regs.set_ah(function_code);
  raise_interrupt(PLAYER_INT, regs);
}

void driver_timer_interrupt(Registers&, void* driver) { run_interrupts<false>(driver_of(driver), 1, nullptr); }

void driver_run_interrupts(PlayerDriver& d, uint32_t n) { run_interrupts<false>(d, n, nullptr); }

uint32_t driver_interrupts_to_tick(const PlayerDriver& d) {
  return d.sample_counter < d.samples_per_tick ? uint32_t{d.samples_per_tick} - d.sample_counter : 1;
}

uint8_t driver_output_channels(const PlayerDriver& d) { return device_is_stereo(d.selected_device) ? 2 : 1; }

void driver_render(PlayerDriver& d, uint8_t* out, uint32_t n) { run_interrupts<true>(d, n, out); }

void driver_sequence(PlayerDriver& d, uint32_t n) {
  InterruptLock lock;
  while (n != 0) {
    const uint32_t k = std::min(driver_interrupts_to_tick(d), n);
    count_interrupts(d, k);
    n -= k;
  }
}

}  // namespace kv
