// The Sound Blaster: its DSP (commands, DMA playback at the time-constant
// rate, the IRQ at the end of a block) and, from DSP version 3, the Pro's
// mixer. The card's FM ports lead to the AdLib.
#include <algorithm>

#include "platform/sound/hardware_internal.h"

namespace kv::hw {

namespace {

bool has_mixer(const Machine& m) { return m.config.dsp_major >= 3; }

void dsp_queue(Dsp& d, uint8_t v) {
  if (d.queue_count == sizeof d.queue) return;
  d.queue[(d.queue_head + d.queue_count) % sizeof d.queue] = v;
  ++d.queue_count;
}

void sb_raise_irq(Machine& m) {
  m.dsp.irq_pending = true;
  raise_irq(m, m.config.sb_irq);
}

void dsp_reset(Machine& m) {
  Dsp& d = m.dsp;
  uint8_t tc = d.time_constant;
  d = Dsp{};
  d.time_constant = tc;
  dsp_queue(d, 0xAA);
}

void dsp_start_transfer(Machine& m, uint32_t length, bool auto_init) {
  Dsp& d = m.dsp;
  // An idle DSP has phase 0; one restarted by its IRQ handler goes on
  // with the time left in the current advance.
  d.dma_on = true;
  d.dma_auto = auto_init;
  d.paused = false;
  d.remaining = length;
  d.next_right = false;
  if (d.speaker) hear(m, {HeardDevice::SOUND_BLASTER, 0, 0});
}

uint8_t dsp_argument_count(uint8_t command) {
  switch (command) {
    case 0x10: case 0x38: case 0x40: case 0xE0: case 0xE4:
      return 1;
    case 0x14: case 0x16: case 0x17: case 0x24: case 0x48:
    case 0x74: case 0x75: case 0x76: case 0x77: case 0x80:
      return 2;
    default:
      return 0;
  }
}

void dsp_run(Machine& m) {
  Dsp& d = m.dsp;
  uint32_t arg16 = static_cast<uint32_t>(d.args[0] | (d.args[1] << 8)) + 1;
  switch (d.command) {
    case 0x10:  // direct output
      d.out_left = d.out_right = d.args[0];
      if (d.speaker && m.in_timer_handler) hear(m, {HeardDevice::SOUND_BLASTER, 0, 0});
      break;
    case 0x14:
      dsp_start_transfer(m, arg16, false);
      break;
    case 0x1C:
    case 0x90:
      dsp_start_transfer(m, d.block_size, true);
      break;
    case 0x91:
      dsp_start_transfer(m, d.block_size, false);
      break;
    case 0x20:
      dsp_queue(d, 0x80);
      break;
    case 0x40:
      d.time_constant = d.args[0];
      break;
    case 0x48:
      d.block_size = arg16;
      break;
    case 0xD0:
      d.paused = true;
      break;
    case 0xD4:
      d.paused = false;
      break;
    case 0xD1:
      d.speaker = true;
      if (d.dma_on) hear(m, {HeardDevice::SOUND_BLASTER, 0, 0});
      break;
    case 0xD3:
      d.speaker = false;
      break;
    case 0xD8:
      dsp_queue(d, d.speaker ? 0xFF : 0x00);
      break;
    case 0xDA:
      d.dma_auto = false;
      break;
    case 0xE0:
      dsp_queue(d, static_cast<uint8_t>(~d.args[0]));
      break;
    case 0xE1:
      dsp_queue(d, m.config.dsp_major);
      dsp_queue(d, m.config.dsp_minor);
      break;
    case 0xE4:
      d.test_register = d.args[0];
      break;
    case 0xE8:
      dsp_queue(d, d.test_register);
      break;
    case 0xF2:
      sb_raise_irq(m);
      break;
    default:  // recording, ADPCM, MIDI: not part of this card's job here
      break;
  }
}

void dsp_write(Machine& m, uint8_t value) {
  Dsp& d = m.dsp;
  if (d.have < d.needed) {
    d.args[d.have++] = value;
    if (d.have == d.needed) {
      d.needed = d.have = 0;
      dsp_run(m);
    }
    return;
  }
  d.command = value;
  d.args[0] = d.args[1] = 0;
  d.needed = dsp_argument_count(value);
  d.have = 0;
  if (d.needed == 0) dsp_run(m);
}

}  // namespace

// The SB Pro's volume controls as gain: 2 dB a step below the top, 0 mutes.
// float(10^(-2 (15 - n) / 20)) written out, so that a render needs no libm
// (its loading is a part of every start); a test holds them against pow.
float mixer_gain(unsigned nibble) {
  static constexpr float GAIN[16] = {
      0.0f,          0x1.46212p-5f,  0x1.9a9294p-5f, 0x1.0270acp-4f, 0x1.455b5ap-4f, 0x1.99999ap-4f,
      0x1.01d3f2p-3f, 0x1.44960cp-3f, 0x1.98a136p-3f, 0x1.013798p-2f, 0x1.43d136p-2f, 0x1.97a968p-2f,
      0x1.009b9cp-1f, 0x1.430cd8p-1f, 0x1.96b23p-1f,  0x1p+0f,
  };
  return GAIN[nibble & 15];
}

void mixer_reset(Machine& m) {
  std::fill(std::begin(m.mixer), std::end(m.mixer), 0);
  m.mixer[0x04] = 0xFF;  // voice
  m.mixer[0x22] = 0xFF;  // master
  m.mixer[0x0E] = 0x00;  // mono, output filter on
  format_changed(m);
}

void sb_out(Machine& m, unsigned off, uint8_t value) {
  switch (off) {
    case 0x00: case 0x02: case 0x08:  // the card's FM chip answers like the AdLib
      if (m.config.adlib) adlib_out(m, false, value);
      break;
    case 0x01: case 0x03: case 0x09:
      if (m.config.adlib) adlib_out(m, true, value);
      break;
    case 0x04:
      if (has_mixer(m)) m.mixer_index = value;
      break;
    case 0x05:
      if (!has_mixer(m)) break;
      if (m.mixer_index == 0x00) {
        mixer_reset(m);
      } else {
        m.mixer[m.mixer_index] = value;
        if (m.mixer_index == 0x04 || m.mixer_index == 0x22 || m.mixer_index == 0x0E) format_changed(m);
      }
      break;
    case 0x06:
      if (value & 1) {
        m.dsp.in_reset = true;
      } else if (m.dsp.in_reset) {
        dsp_reset(m);
      }
      break;
    case 0x0C:
      dsp_write(m, value);
      break;
    default:
      break;
  }
}

uint8_t sb_in(Machine& m, unsigned off) {
  Dsp& d = m.dsp;
  switch (off) {
    case 0x00: case 0x02: case 0x08:
      return m.config.adlib ? adlib_in(m, false) : 0xFF;
    case 0x04:
      return has_mixer(m) ? m.mixer_index : 0xFF;
    case 0x05:
      return has_mixer(m) ? m.mixer[m.mixer_index] : 0xFF;
    case 0x0A:
      if (d.queue_count) {
        d.last_read = d.queue[d.queue_head];
        d.queue_head = static_cast<uint8_t>((d.queue_head + 1) % sizeof d.queue);
        --d.queue_count;
      }
      return d.last_read;
    case 0x0C:
      return 0x7F;  // always ready for a command
    case 0x0E:
      d.irq_pending = false;  // reading here acknowledges the 8-bit IRQ
      return d.queue_count ? 0xFF : 0x7F;
    default:
      return 0xFF;
  }
}

// It takes its bytes from DMA at the time-constant rate and raises its IRQ
// at the end of a block.
void dsp_advance(Machine& m, uint32_t clocks) {
  Dsp& d = m.dsp;
  if (!d.dma_on || d.paused) {
    d.phase = 0;
    return;
  }
  d.phase += static_cast<uint64_t>(clocks) * 1000000u;
  const int ch = m.config.sb_dma & 3;
  const bool stereo = has_mixer(m) && (m.mixer[0x0E] & 0x02);
  for (;;) {
    if (!d.dma_on || d.paused) break;
    uint64_t cost = static_cast<uint64_t>(256 - d.time_constant) * PIT_CLOCK_HZ;
    if (d.phase < cost) break;
    uint8_t byte;
    if (!dma_fetch(m, ch, byte)) {
      d.phase = cost;  // waits for the channel, ready the moment it serves
      break;
    }
    d.phase -= cost;
    if (!stereo) {
      d.out_left = d.out_right = byte;
    } else {
      (d.next_right ? d.out_right : d.out_left) = byte;
      d.next_right = !d.next_right;
    }
    if (--d.remaining == 0) {
      if (d.dma_auto)
        d.remaining = d.block_size;
      else
        d.dma_on = false;
      sb_raise_irq(m);  // its handler may start the next block at once
    }
  }
  if (!d.dma_on) d.phase = 0;
}

bool dsp_before_irq(const Machine& m, uint64_t clocks) {
  const Dsp& d = m.dsp;
  if (!d.dma_on || d.paused) return true;
  const uint64_t cost = static_cast<uint64_t>(256 - d.time_constant) * PIT_CLOCK_HZ;
  return (d.phase + clocks * 1000000u) / cost < d.remaining;
}

DeviceFrame sb_frame(const Machine& m) {
  if (!m.dsp.speaker) return {};
  return {m.dsp.out_left, m.dsp.out_right};
}

void sb_format(const Machine& m, StreamFormat& f) {
  if (!has_mixer(m)) return;
  f.channels = (m.mixer[0x0E] & 0x02) ? 2 : 1;
  uint8_t master = m.mixer[0x22], voice = m.mixer[0x04];
  f.gain_left = mixer_gain(master >> 4) * mixer_gain(voice >> 4);
  f.gain_right = mixer_gain(master & 15) * mixer_gain(voice & 15);
  f.low_pass = !(m.mixer[0x0E] & 0x20);
}

}  // namespace kv::hw
