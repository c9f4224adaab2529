// The hardware side of the driver: the timer, the seven devices' start and
// stop routines, the Sound Blaster interrupt handlers and the idle switch.
#include "platform/ports.h"
#include "player/driver_internal.h"
#include "player/driver_tables.h"

namespace kv {

namespace {

constexpr uint16_t PIC_MASK = 0x21;
constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t ADLIB_INDEX = 0x388;
constexpr uint16_t ADLIB_DATA = 0x389;

// The idle loop of the DSP reset: on the virtual PC the DSP answers at once,
// so the pause is only the count.
void idle_rounds(int rounds) {
  volatile int sink = 0;
  for (int i = 0; i < rounds; ++i) sink = i;
  (void)sink;
}

uint8_t irq_bit(uint8_t irq) { return irq < 8 ? static_cast<uint8_t>(1u << irq) : 0; }

uint8_t irq_vector(uint8_t irq) { return static_cast<uint8_t>(irq + 8); }

void sb_acknowledge(uint16_t port) {
  port_in(static_cast<uint16_t>(port + 0x0E));
  dsp_write(port, 0x14);
  dsp_write(port, 0xFF);
  dsp_write(port, 0xFF);
  port_out(PIC_COMMAND, 0x20);
}

// After every 65,536 bytes the DSP played: the next block.
void sb_interrupt(Registers&, void* driver) { sb_acknowledge(static_cast<PlayerDriver*>(driver)->sb.port); }
void sbpro_interrupt(Registers&, void* driver) {
  sb_acknowledge(static_cast<PlayerDriver*>(driver)->sbpro.port);
}

void sb_start(PlayerDriver& d, SoundBlasterState& sb, const uint8_t* dma_buffer, InterruptFn handler) {
  const uint8_t old_irq = sb.irq;
  sb.port = d.param_cx;
  sb.irq = d.param_dx & 0x0F;
  sb.dma = (d.param_dx >> 8) & 3;
  const uint16_t p = sb.port;
  dsp_reset(p);
  {
    InterruptLock lock;
    // A second start (a restart while running) keeps what the first one
    // saved, so the stop still gives back the vector and mask from before.
    if (sb.started) set_vector(irq_vector(old_irq), sb.saved_vector);
    sb.saved_vector = get_vector(irq_vector(sb.irq));
    set_vector(irq_vector(sb.irq), {handler, &d});
    uint8_t mask = port_in(PIC_MASK);
    if (sb.started) mask = static_cast<uint8_t>((mask & ~irq_bit(old_irq)) | (sb.saved_mask & irq_bit(old_irq)));
    sb.saved_mask = mask;
    port_out(PIC_MASK, static_cast<uint8_t>(mask & ~irq_bit(sb.irq)));
    sb.started = 1;
  }
  const uint8_t ch = sb.dma;
  const FarPtr far = far_address(dma_buffer);
  const uint32_t physical = uint32_t{far.seg} * 16 + far.off;
  port_out(0x0A, static_cast<uint8_t>(ch | 4));
  port_out(0x0C, 0);
  port_out(0x0B, static_cast<uint8_t>(ch | 0x58));
  port_out(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(physical));
  port_out(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(physical >> 8));
  port_out(static_cast<uint16_t>(2 * ch + 1), 1);
  port_out(static_cast<uint16_t>(2 * ch + 1), 0);
  port_out(DMA_PAGE_PORTS[ch], static_cast<uint8_t>((physical >> 16) & 0x0F));
  port_out(0x0A, ch);
  dsp_write(p, 0xD1);
  dsp_write(p, 0x40);
  dsp_write(p, 0xD2);
  dsp_write(p, 0x14);
  dsp_write(p, 0xFF);
  dsp_write(p, 0xFF);
}

// Gives back the IRQ vector and the interrupt-controller mask, once.
void sb_give_back(SoundBlasterState& sb) {
  InterruptLock lock;
  if (!sb.started) return;
  set_vector(irq_vector(sb.irq), sb.saved_vector);
  port_out(PIC_MASK, sb.saved_mask);
  sb.started = 0;
}

void sb_stop(SoundBlasterState& sb) {
  sb_give_back(sb);
  const uint16_t p = sb.port;
  if (p == 0) return;  // never started: no card to talk to
  port_out(static_cast<uint16_t>(p + 0x0C), 0xD0);
  dsp_write(p, 0xD3);
  dsp_reset(p);
}

void sbpro_mixer_write(uint16_t p, uint8_t reg, uint8_t value) {
  port_out(static_cast<uint16_t>(p + 4), reg);
  dsp_wait(p);
  port_out(static_cast<uint16_t>(p + 5), value);
}

void sbpro_stop(SoundBlasterState& sb) {
  sb_give_back(sb);
  const uint16_t p = sb.port;
  if (p == 0) return;
  port_out(static_cast<uint16_t>(p + 0x0C), 0xD0);
  dsp_wait(p);
  sbpro_mixer_write(p, 0x0E, 0x00);  // mono, filter on
  port_out(static_cast<uint16_t>(p + 0x0C), 0xD3);
  dsp_reset(p);
}

void adlib_start() {
  for (const auto& [reg, value] : ADLIB_SETUP) {
    port_out(ADLIB_INDEX, reg);
    for (int i = 0; i < 15; ++i) port_in(ADLIB_INDEX);
    port_out(ADLIB_DATA, value);
    for (int i = 0; i < 48; ++i) port_in(ADLIB_INDEX);
  }
  port_out(ADLIB_INDEX, 0x40);  // operator 1 total level: the output level from now on
}

bool track_idle(const TrackMixer& m) {
  // Off, or a sample without loop that has run to (or past) its end.
  return m.segment1 == 0 || (m.loop_end == 0 && m.position >= m.end);
}

}  // namespace

void program_timer(uint8_t divisor) {
  InterruptLock lock;
  port_out(0x43, 0x34);  // counter 0, low then high byte, mode 2
  port_out(0x40, divisor);
  port_out(0x40, 0);
}

bool dsp_wait(uint16_t port) {
  const uint16_t status = static_cast<uint16_t>(port + 0x0C);
  for (uint32_t i = 0; i < DSP_WAIT_LIMIT; ++i) {
    if ((port_in(status) & 0x80) == 0) return true;
  }
  return false;
}

void dsp_write(uint16_t port, uint8_t value) {
  // A card that never gets ready gets the byte anyway after the bounded
  // wait: a missing card is harmless, a hung machine is not.
  dsp_wait(port);
  port_out(static_cast<uint16_t>(port + 0x0C), value);
}

void dsp_reset(uint16_t port) {
  const uint16_t reset = static_cast<uint16_t>(port + 6);
  const uint16_t data = static_cast<uint16_t>(port + 0x0A);
  for (int attempt = 0; attempt < 15; ++attempt) {
    port_out(reset, 1);
    idle_rounds(150);
    port_out(reset, 0);
    idle_rounds(150);
    for (int i = 0; i < 100; ++i) {
      if (port_in(data) == 0xAA) return;
    }
  }
}

void device_start(PlayerDriver& d, uint8_t device) {
  switch (device) {
    case DEVICE_PC_SPEAKER:
      port_out(0x43, 0x90);  // counter 2, low byte only, mode 0
      port_out(0x61, static_cast<uint8_t>(port_in(0x61) | 3));
      break;
    case DEVICE_DA_MONO:
    case DEVICE_STEREO_DA_1PORT: d.da_port1 = d.param_cx; break;
    case DEVICE_STEREO_DA_2PORTS:
      d.da_port1 = d.param_cx;
      d.da_port2 = d.param_dx;
      break;
    case DEVICE_SOUND_BLASTER: sb_start(d, d.sb, d.sb_dma_buffer, &sb_interrupt); break;
    case DEVICE_SB_PRO:
      sb_start(d, d.sbpro, d.sbpro_dma_buffer, &sbpro_interrupt);
      sbpro_mixer_write(d.sbpro.port, 0x0E, 0x22);  // stereo on, filter off
      break;
    case DEVICE_ADLIB: adlib_start(); break;
    default: break;
  }
}

void device_stop(PlayerDriver& d, uint8_t device) {
  switch (device) {
    case DEVICE_PC_SPEAKER: port_out(0x61, static_cast<uint8_t>(port_in(0x61) & ~3)); break;
    case DEVICE_SOUND_BLASTER: sb_stop(d.sb); break;
    case DEVICE_SB_PRO: sbpro_stop(d.sbpro); break;
    default: break;
  }
}

void idle_switch_check(PlayerDriver& d) {
  bool idle = true;
  for (const TrackMixer& m : d.mixer) idle = idle && track_idle(m);
  if (idle) {
    d.current_output = OUTPUT_NONE;
    device_stop(d, d.selected_device);
    d.output_off_by_idle = 1;
  } else if (d.output_off_by_idle) {
    device_start(d, d.selected_device);
    d.current_output = d.selected_output;
    d.output_off_by_idle = 0;
  }
}

}  // namespace kv
