// The emulated sound hardware and the machine clock.
//
// All device state lives in one record and is touched only under the
// interrupt lock: the audio thread holds it while it runs a batch of timer
// interrupts, and every port access takes it too (re-taking the recursive
// lock on the thread that already holds it costs next to nothing, which is
// the case for every access made by an interrupt handler).
#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/far_heap.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/sound/sound.h"

namespace kv {

namespace {

constexpr uint8_t PIC_POWER_ON_MASK = 0xB8;  // timer, keyboard, cascade and diskette open
constexpr size_t BATCH_MAX = 1024;
constexpr size_t SEGMENTS_MAX = 16;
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

Machine& machine() {
  static Machine* m = new Machine();  // never destroyed: the audio thread may outlive statics
  return *m;
}

// Page register of each 8-bit DMA channel.
constexpr uint8_t DMA_PAGE_OF[4] = {0x87, 0x83, 0x81, 0x82};

void format_changed(Machine& m) { ++m.format_version; }

void hear(Machine& m, HeardSelection s) {
  if (!m.auto_heard || m.heard == s) return;
  m.heard = s;
  format_changed(m);
}

void mixer_reset(Machine& m) {
  std::fill(std::begin(m.mixer), std::end(m.mixer), 0);
  m.mixer[0x04] = 0xFF;  // voice
  m.mixer[0x22] = 0xFF;  // master
  m.mixer[0x0E] = 0x00;  // mono, output filter on
  format_changed(m);
}

// ------------------------------------------------------------------ timer

uint16_t pit_read_value(Machine& m, int ch) {
  if (m.pit_latched[ch]) return m.pit_latch[ch];
  return m.pit_reload[ch];
}

void pit_load(Machine& m, int ch, uint16_t value) {
  m.pit_reload[ch] = value;
  if (ch == 0) {
    uint32_t d = value ? value : 65536;
    if (d != m.divisor) {
      m.divisor = d;
      format_changed(m);
    }
  } else if (ch == 2) {
    m.speaker_pending = (value ? value : 65536u) | SPEAKER_WRITTEN;
    if (m.in_timer_handler && (m.port61 & 3) == 3)
      hear(m, {HeardDevice::PC_SPEAKER, 0, 0});
  }
}

void pit_out(Machine& m, uint16_t port, uint8_t value) {
  if (port == 0x43) {
    int ch = value >> 6;
    if (ch == 3) return;  // read-back command: not needed here
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {
      m.pit_latch[ch] = pit_read_value(m, ch);
      m.pit_latched[ch] = true;
      m.pit_read_high[ch] = false;
      return;
    }
    m.pit_access[ch] = access;
    m.pit_mode[ch] = (value >> 1) & 7;
    m.pit_write_high[ch] = false;
    m.pit_read_high[ch] = false;
    return;
  }
  int ch = port - 0x40;
  switch (m.pit_access[ch]) {
    case 1:
      pit_load(m, ch, value);
      break;
    case 2:
      pit_load(m, ch, static_cast<uint16_t>(value << 8));
      break;
    default:
      if (!m.pit_write_high[ch]) {
        m.pit_low_byte[ch] = value;
        m.pit_write_high[ch] = true;
      } else {
        m.pit_write_high[ch] = false;
        pit_load(m, ch, static_cast<uint16_t>(m.pit_low_byte[ch] | (value << 8)));
      }
  }
}

uint8_t pit_in(Machine& m, uint16_t port) {
  if (port == 0x43) return 0xFF;
  int ch = port - 0x40;
  uint16_t v = pit_read_value(m, ch);
  uint8_t access = m.pit_access[ch];
  uint8_t out;
  if (access == 1) {
    out = static_cast<uint8_t>(v);
    m.pit_latched[ch] = false;
  } else if (access == 2) {
    out = static_cast<uint8_t>(v >> 8);
    m.pit_latched[ch] = false;
  } else if (!m.pit_read_high[ch]) {
    out = static_cast<uint8_t>(v);
    m.pit_read_high[ch] = true;
  } else {
    out = static_cast<uint8_t>(v >> 8);
    m.pit_read_high[ch] = false;
    m.pit_latched[ch] = false;
  }
  return out;
}

// The speaker cone follows counter 2's output while gate and data are on:
// low for the one-shot's count, then high until the next write. One frame is
// the share of the timer period it spends high.
// Runs counter 2 for one timer period; returns the clocks it was low.
uint32_t speaker_advance(Machine& m) {
  if (m.speaker_pending & SPEAKER_WRITTEN) {
    m.speaker_low_left = m.speaker_pending & ~SPEAKER_WRITTEN;
    m.speaker_pending = 0;
  }
  uint32_t low = std::min(m.speaker_low_left, m.divisor);
  m.speaker_low_left -= low;
  return low;
}

uint8_t speaker_level(const Machine& m, uint32_t low) {
  if ((m.port61 & 3) != 3) return 0x80;
  uint32_t d = m.divisor;
  return static_cast<uint8_t>(((d - low) * 255u + d / 2) / d);
}

// -------------------------------------------------------------------- DMA

// One byte for a device on channel ch; false while the channel cannot
// serve (masked, or the controller disabled): the device then waits.
bool dma_fetch(Machine& m, int ch, uint8_t& byte) {
  DmaChannel& c = m.dma[ch];
  if (c.masked || (m.dma_command & 0x04)) return false;
  byte = 0x80;
  bool down = c.mode & 0x20;
  if ((c.mode & 0x0C) == 0x08) {  // read transfer: memory to the device
    // The buffer is addressed from the start the channel was given, so a
    // buffer at offset 0 of a far block is read within that block only.
    uint32_t base_phys = (static_cast<uint32_t>(m.pages[DMA_PAGE_OF[ch] & 7]) << 16) | c.base_addr;
    int32_t moved = down ? -static_cast<int32_t>(static_cast<uint16_t>(c.base_addr - c.cur_addr))
                         : static_cast<int32_t>(static_cast<uint16_t>(c.cur_addr - c.base_addr));
    int32_t off = static_cast<int32_t>(base_phys & 15) + moved;
    if (off >= 0 && off <= 0xFFFF) {
      if (const uint8_t* p = far_resolve(static_cast<Segment>(base_phys >> 4), static_cast<uint16_t>(off)))
        byte = *p;
    }
  }
  c.cur_addr = static_cast<uint16_t>(down ? c.cur_addr - 1 : c.cur_addr + 1);
  if (c.cur_count-- == 0) {  // terminal count
    m.dma_status |= static_cast<uint8_t>(1 << ch);
    if (c.mode & 0x10) {
      c.cur_addr = c.base_addr;
      c.cur_count = c.base_count;
    } else {
      c.masked = true;
    }
  }
  return true;
}

void dma_out(Machine& m, uint16_t port, uint8_t value) {
  if (port >= 0x80) {
    m.pages[port & 7] = value;
    return;
  }
  if (port < 8) {
    DmaChannel& c = m.dma[port >> 1];
    uint16_t& base = (port & 1) ? c.base_count : c.base_addr;
    uint16_t& cur = (port & 1) ? c.cur_count : c.cur_addr;
    if (!m.dma_flip)
      base = static_cast<uint16_t>((base & 0xFF00) | value);
    else
      base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
    cur = base;
    m.dma_flip = !m.dma_flip;
    return;
  }
  switch (port) {
    case 0x08:
      m.dma_command = value;
      break;
    case 0x0A:
      m.dma[value & 3].masked = value & 4;
      break;
    case 0x0B:
      m.dma[value & 3].mode = value;
      break;
    case 0x0C:
      m.dma_flip = false;
      break;
    case 0x0D:  // master clear
      m.dma_flip = false;
      m.dma_status = 0;
      m.dma_command = 0;
      for (DmaChannel& c : m.dma) c.masked = true;
      break;
    case 0x0E:
      for (DmaChannel& c : m.dma) c.masked = false;
      break;
    case 0x0F:
      for (int i = 0; i < 4; ++i) m.dma[i].masked = value & (1 << i);
      break;
    default:  // 09h request register: software requests are not needed
      break;
  }
}

uint8_t dma_in(Machine& m, uint16_t port) {
  if (port >= 0x80) return m.pages[port & 7];
  if (port < 8) {
    const DmaChannel& c = m.dma[port >> 1];
    uint16_t v = (port & 1) ? c.cur_count : c.cur_addr;
    uint8_t out = m.dma_flip ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
    m.dma_flip = !m.dma_flip;
    return out;
  }
  if (port == 0x08) {
    uint8_t s = m.dma_status;
    m.dma_status = 0;
    return s;
  }
  if (port == 0x0F) {
    uint8_t v = 0xF0;
    for (int i = 0; i < 4; ++i)
      if (m.dma[i].masked) v |= static_cast<uint8_t>(1 << i);
    return v;
  }
  return 0;
}

// -------------------------------------------------------------- the DSP

void dsp_queue(Dsp& d, uint8_t v) {
  if (d.queue_count == sizeof d.queue) return;
  d.queue[(d.queue_head + d.queue_count) % sizeof d.queue] = v;
  ++d.queue_count;
}

void sb_raise_irq(Machine& m) {
  m.dsp.irq_pending = true;
  uint8_t irq = m.config.sb_irq;
  if (irq >= 8 || (m.pic_mask & (1 << irq))) return;
  Registers regs;
  raise_interrupt(static_cast<uint8_t>(8 + irq), regs);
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

// Lets clocks of timer time pass for the DSP: it takes its bytes from DMA at
// the time-constant rate and raises its IRQ at the end of a block.
void dsp_advance(Machine& m, uint32_t clocks) {
  Dsp& d = m.dsp;
  if (!d.dma_on || d.paused) {
    d.phase = 0;
    return;
  }
  d.phase += static_cast<uint64_t>(clocks) * 1000000u;
  const int ch = m.config.sb_dma & 3;
  const bool stereo = m.config.dsp_major >= 3 && (m.mixer[0x0E] & 0x02);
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

// ------------------------------------------------------------------ AdLib

void adlib_out(Machine& m, bool data, uint8_t value) {
  if (!data) {
    m.adlib_index = value;
    return;
  }
  uint8_t reg = m.adlib_index;
  m.adlib[reg] = value;
  if (reg == 0x04) {
    // Timer control. A started timer is taken as run out at once: any
    // program that looks waits longer than its 80 us period anyway.
    if (value & 0x80) {
      m.adlib_flags = 0;
    } else {
      if ((value & 0x01) && !(value & 0x40)) m.adlib_flags |= 0x40;
      if ((value & 0x02) && !(value & 0x20)) m.adlib_flags |= 0x20;
    }
  } else if (reg == 0x40 && m.in_timer_handler) {
    hear(m, {HeardDevice::ADLIB, 0, 0});
  }
}

uint8_t adlib_status(const Machine& m) {
  uint8_t flags = m.adlib_flags;
  return static_cast<uint8_t>(0x06 | flags | (flags ? 0x80 : 0));
}

uint8_t adlib_level(const Machine& m) {
  unsigned tl = m.adlib[0x40] & 0x3F;
  return static_cast<uint8_t>((tl * 255 + 31) / 63);
}

// -------------------------------------------------------------- the ports

Lpt* lpt_of(Machine& m, uint16_t port, unsigned* index = nullptr) {
  for (unsigned i = 0; i < 2; ++i) {
    Lpt& l = m.lpt[i];
    if (l.base && port >= l.base && port <= l.base + 2) {
      if (index) *index = i;
      return &l;
    }
  }
  return nullptr;
}

void note_lpt_write(Machine& m, unsigned lpt, bool strobe) {
  if (!m.in_timer_handler || m.lpt_log_count == std::size(m.lpt_log)) return;
  m.lpt_log[m.lpt_log_count++] = {static_cast<uint8_t>(lpt), strobe};
}

// After a timer interrupt: what the handler wrote to the parallel ports
// tells which converter it drives.
void judge_lpt_writes(Machine& m) {
  int strobed = -1, first = -1, second = -1;
  for (uint8_t i = 0; i < m.lpt_log_count; ++i) {
    const LptWrite& w = m.lpt_log[i];
    if (w.strobe) {
      if (strobed < 0) strobed = w.lpt;
    } else if (first < 0) {
      first = w.lpt;
    } else if (w.lpt != first && second < 0) {
      second = w.lpt;
    }
  }
  m.lpt_log_count = 0;
  if (strobed >= 0)
    hear(m, {HeardDevice::STEREO_DA_1PORT, m.lpt[strobed].base, 0});
  else if (second >= 0)
    hear(m, {HeardDevice::STEREO_DA_2PORTS, m.lpt[first].base, m.lpt[second].base});
  else if (first >= 0)
    hear(m, {HeardDevice::DA_MONO, m.lpt[first].base, 0});
}

// Set while this thread runs the machine with the interrupt lock held: its
// port accesses (the interrupt handlers') need not take the lock again.
thread_local bool t_running_machine = false;

class SoundPorts : public PortDevice {
 public:
  void out(uint16_t port, uint8_t value) override {
    // End of interrupt (every timer interrupt sends one) and the PIC's
    // initialisation words: nothing is held in service, nothing to do.
    if (port == 0x20) return;
    if (t_running_machine) {
      out_locked(machine(), port, value);
    } else {
      InterruptLock lock;
      out_locked(machine(), port, value);
    }
  }

  uint8_t in(uint16_t port) override {
    if (t_running_machine) return in_locked(machine(), port);
    InterruptLock lock;
    return in_locked(machine(), port);
  }

 private:
  // The output routines' ports first: they are written every interrupt.
  static void out_locked(Machine& m, uint16_t port, uint8_t value) {
    const SoundHardwareConfig& c = m.config;
    if (unsigned i = 0; Lpt* l = lpt_of(m, port, &i)) {
      unsigned off = port - l->base;
      if (off == 0) {
        l->data = value;
        if (l->control & 1) l->left = value;
        if (l->control & 2) l->right = value;
        note_lpt_write(m, i, false);
      } else if (off == 2) {
        l->control = value;
        if (value & 1) l->left = l->data;
        if (value & 2) l->right = l->data;
        if (value & 3) note_lpt_write(m, i, true);
      }
    } else if (port >= 0x40 && port <= 0x43) {
      pit_out(m, port, value);
    } else if (c.adlib && (port == 0x388 || port == 0x389)) {
      adlib_out(m, port == 0x389, value);
    } else if (port <= 0x0F || (port >= 0x81 && port <= 0x87)) {
      dma_out(m, port, value);
    } else if (port == 0x21) {
      m.pic_mask = value;
    } else if (port == 0x61) {
      uint8_t old = m.port61;
      m.port61 = value;
      if ((value & 3) == 3 && (old & 3) != 3) hear(m, {HeardDevice::PC_SPEAKER, 0, 0});
    } else if (c.sound_blaster && port >= c.sb_port && port <= c.sb_port + 0x0F) {
      sb_out(m, port - c.sb_port, value);
    }
  }

  static uint8_t in_locked(Machine& m, uint16_t port) {
    const SoundHardwareConfig& c = m.config;
    if (port <= 0x0F || (port >= 0x81 && port <= 0x87)) return dma_in(m, port);
    if (port == 0x20) return 0x00;
    if (port == 0x21) return m.pic_mask;
    if (port >= 0x40 && port <= 0x43) return pit_in(m, port);
    if (port == 0x61) {
      m.refresh_toggle = !m.refresh_toggle;
      bool out2 = m.speaker_low_left == 0;
      return static_cast<uint8_t>((m.port61 & 0x0F) | (m.refresh_toggle ? 0x10 : 0) | (out2 ? 0x20 : 0));
    }
    if (c.adlib && port == 0x388) return adlib_status(m);
    if (c.adlib && port == 0x389) return 0xFF;
    if (c.sound_blaster && port >= c.sb_port && port <= c.sb_port + 0x0F) return sb_in(m, port - c.sb_port);
    if (Lpt* l = lpt_of(m, port)) {
      unsigned off = port - l->base;
      if (off == 0) return l->data;
      if (off == 2) return static_cast<uint8_t>(l->control | 0xE0);
      // Nothing answers on the printer lines but the stereo adapter's
      // loop-back, which shows data bit 7 inverted on the busy line.
      uint8_t status = 0x7F;
      if (l->loop_back && !(l->data & 0x80)) status |= 0x80;
      return status;
    }
    return 0xFF;
  }

  static bool has_mixer(const Machine& m) { return m.config.dsp_major >= 3; }

  static void sb_out(Machine& m, unsigned off, uint8_t value) {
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

  static uint8_t sb_in(Machine& m, unsigned off) {
    Dsp& d = m.dsp;
    switch (off) {
      case 0x00: case 0x02: case 0x08:
        return m.config.adlib ? adlib_status(m) : 0xFF;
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
};

struct RunningMachine {
  bool was = t_running_machine;
  RunningMachine() { t_running_machine = true; }
  ~RunningMachine() { t_running_machine = was; }
  RunningMachine(const RunningMachine&) = delete;
  RunningMachine& operator=(const RunningMachine&) = delete;
};

SoundPorts& ports_device() {
  static SoundPorts* p = new SoundPorts();
  return *p;
}

// ---------------------------------------------------------- device stream

DeviceFrame lpt_pair(const Machine& m, uint16_t port1, uint16_t port2, bool latches) {
  DeviceFrame f;
  for (const Lpt& l : m.lpt) {
    if (!l.base) continue;
    if (l.base == port1) f.left = latches ? l.left : l.data;
    if (l.base == port2) f.right = latches ? l.right : l.data;
  }
  return f;
}

DeviceFrame heard_frame(Machine& m) {
  uint32_t low = speaker_advance(m);  // the one-shot runs whatever is heard
  switch (m.heard.device) {
    case HeardDevice::PC_SPEAKER: {
      uint8_t v = speaker_level(m, low);
      return {v, v};
    }
    case HeardDevice::DA_MONO: {
      DeviceFrame f = lpt_pair(m, m.heard.port1, 0, false);
      return {f.left, f.left};
    }
    case HeardDevice::STEREO_DA_1PORT:
      return lpt_pair(m, m.heard.port1, m.heard.port1, true);
    case HeardDevice::STEREO_DA_2PORTS:
      return lpt_pair(m, m.heard.port1, m.heard.port2, false);
    case HeardDevice::SOUND_BLASTER:
      if (!m.dsp.speaker) return {};
      return {m.dsp.out_left, m.dsp.out_right};
    case HeardDevice::ADLIB: {
      uint8_t v = adlib_level(m);
      return {v, v};
    }
    case HeardDevice::NONE:
      break;
  }
  return {};
}

// The SB Pro's volume controls as gain: 2 dB a step below the top, 0 mutes.
float mixer_gain(unsigned nibble) {
  if (nibble == 0) return 0.0f;
  return static_cast<float>(std::pow(10.0, -2.0 * (15 - nibble) / 20.0));
}

StreamFormat current_format(const Machine& m) {
  StreamFormat f;
  f.divisor = m.divisor;
  f.device = m.heard.device;
  switch (m.heard.device) {
    case HeardDevice::STEREO_DA_1PORT:
    case HeardDevice::STEREO_DA_2PORTS:
      f.channels = 2;
      break;
    case HeardDevice::SOUND_BLASTER:
      if (m.config.dsp_major >= 3) {
        f.channels = (m.mixer[0x0E] & 0x02) ? 2 : 1;
        uint8_t master = m.mixer[0x22], voice = m.mixer[0x04];
        f.gain_left = mixer_gain(master >> 4) * mixer_gain(voice >> 4);
        f.gain_right = mixer_gain(master & 15) * mixer_gain(voice & 15);
        f.low_pass = !(m.mixer[0x0E] & 0x20);
      }
      break;
    default:
      break;
  }
  return f;
}

void bios_timer_handler(Registers&, void*) { ++machine().bios_ticks; }
void rtc_vector(Registers& regs, void*) { rtc_service(regs); }

uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

// ---------------------------------------------------------------- public

void sound_hardware_install(const SoundHardwareConfig& config) {
  InterruptLock lock;
  Machine& m = machine();
  sound_hardware_remove();
  uint32_t ticks = m.bios_ticks;
  uint32_t version = m.format_version;
  m = Machine{};
  m.bios_ticks = ticks;
  m.format_version = version + 1;
  m.installed = true;
  m.config = config;
  m.config.sb_dma &= 3;
  mixer_reset(m);
  m.lpt[0].base = config.lpt1;
  m.lpt[0].loop_back = true;
  m.lpt[1].base = config.lpt2;

  PortDevice* dev = &ports_device();
  claim_ports(0x00, 0x0F, dev);
  claim_ports(0x20, 0x21, dev);
  claim_ports(0x40, 0x43, dev);
  claim_ports(0x61, 0x61, dev);
  claim_ports(0x81, 0x87, dev);
  if (config.adlib) claim_ports(0x388, 0x389, dev);
  if (config.sound_blaster) claim_ports(config.sb_port, static_cast<uint16_t>(config.sb_port + 0x0F), dev);
  for (const Lpt& l : m.lpt)
    if (l.base) claim_ports(l.base, static_cast<uint16_t>(l.base + 2), dev);

  if (!get_vector(TIMER_VECTOR).fn) set_vector(TIMER_VECTOR, {bios_timer_handler, nullptr});
  if (!get_vector(0x1A).fn) set_vector(0x1A, {rtc_vector, nullptr});
}

void sound_hardware_remove() {
  InterruptLock lock;
  Machine& m = machine();
  if (!m.installed) return;
  m.installed = false;
  auto release = [](uint16_t first, uint16_t last) { claim_ports(first, last, nullptr); };
  release(0x00, 0x0F);
  release(0x20, 0x21);
  release(0x40, 0x43);
  release(0x61, 0x61);
  release(0x81, 0x87);
  if (m.config.adlib) release(0x388, 0x389);
  if (m.config.sound_blaster) release(m.config.sb_port, static_cast<uint16_t>(m.config.sb_port + 0x0F));
  for (const Lpt& l : m.lpt)
    if (l.base) release(l.base, static_cast<uint16_t>(l.base + 2));
}

void select_heard_device(HeardSelection s) {
  InterruptLock lock;
  Machine& m = machine();
  m.auto_heard = false;
  if (m.heard != s) {
    m.heard = s;
    format_changed(m);
  }
}

void select_heard_device_auto() {
  InterruptLock lock;
  machine().auto_heard = true;
}

HeardSelection heard_device() {
  InterruptLock lock;
  return machine().heard;
}

uint32_t timer_divisor() {
  InterruptLock lock;
  return machine().divisor;
}

double timer_rate_hz() { return static_cast<double>(PIT_CLOCK_HZ) / timer_divisor(); }

uint32_t bios_tick_count() {
  InterruptLock lock;
  return machine().bios_ticks;
}

uint8_t pic_mask() {
  InterruptLock lock;
  return machine().pic_mask;
}

void run_timer_interrupts(uint64_t n, DeviceSink* sink) {
  DeviceFrame frames[BATCH_MAX];
  std::pair<size_t, StreamFormat> segments[SEGMENTS_MAX];
  while (n) {
    size_t count = 0, nseg = 0;
    {
      InterruptLock lock;
      RunningMachine running;
      Machine& m = machine();
      uint64_t per_ms = std::max<uint64_t>(1, PIT_CLOCK_HZ / (static_cast<uint64_t>(m.divisor) * 1000));
      size_t batch = static_cast<size_t>(std::min<uint64_t>({n, per_ms, BATCH_MAX}));
      if (m.stream_version != m.format_version) {
        m.stream_format = current_format(m);
        m.stream_version = m.format_version;
      }
      segments[nseg++] = {0, m.stream_format};
      while (count < batch && nseg < SEGMENTS_MAX) {
        if (!(m.pic_mask & 1)) {
          m.in_timer_handler = true;
          m.lpt_log_count = 0;
          Registers regs;
          if (!raise_interrupt(TIMER_VECTOR, regs)) ++m.bios_ticks;
          m.in_timer_handler = false;
          if (m.lpt_log_count) judge_lpt_writes(m);
        }
        uint32_t period = m.divisor;
        dsp_advance(m, period);
        if (m.format_version != m.stream_version) {
          m.stream_version = m.format_version;
          StreamFormat f = current_format(m);
          if (!(f == m.stream_format)) {
            m.stream_format = f;
            if (segments[nseg - 1].first == count)
              segments[nseg - 1].second = f;
            else
              segments[nseg++] = {count, f};  // the loop ends when they are all used
          }
        }
        frames[count++] = heard_frame(m);
      }
    }
    n -= count;
    if (!sink) continue;
    for (size_t s = 0; s < nseg; ++s) {
      size_t begin = segments[s].first;
      size_t end = s + 1 < nseg ? segments[s + 1].first : count;
      if (end > begin) sink->write(segments[s].second, frames + begin, end - begin);
    }
  }
}

void machine_idle(uint32_t rounds) {
  InterruptLock lock;
  RunningMachine running;
  dsp_advance(machine(), rounds);
}

void rtc_service(Registers& regs) {
  switch (regs.ah()) {
    case 0x00: {
      uint32_t t = bios_tick_count();
      regs.cx = static_cast<uint16_t>(t >> 16);
      regs.dx = static_cast<uint16_t>(t);
      regs.set_al(0);
      regs.carry = false;
      break;
    }
    case 0x02: {
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      regs.set_ch(bcd(tm.tm_hour));
      regs.set_cl(bcd(tm.tm_min));
      regs.set_dh(bcd(std::min(tm.tm_sec, 59)));
      regs.set_dl(0);
      regs.carry = false;
      break;
    }
    default:
      regs.carry = true;
  }
}

void dos_set_time_service(Registers& regs) {
  bool valid = regs.ch() < 24 && regs.cl() < 60 && regs.dh() < 60 && regs.dl() < 100;
  regs.set_al(valid ? 0x00 : 0xFF);
}

}  // namespace kv
