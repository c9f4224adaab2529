// The programmable interval timer (counters 0 and 2) and the speaker gate at
// port 61h.
#include <algorithm>
#include <iterator>

#include "platform/interrupts.h"
#include "platform/sound/hardware_internal.h"

namespace kv {

namespace hw {

namespace {

// A latched value wins until pit_in has delivered its last byte; otherwise the reload value itself
// comes back, since no running count is kept here.
uint16_t pit_read_value(Machine& m, int ch) {
  if (m.pit_latched[ch]) return m.pit_latch[ch];
  return m.pit_reload[ch];
}

void pit_load(Machine& m, int ch, uint16_t value) {
  m.pit_reload[ch] = value;
  if (ch == 0) {
    // A count of 0 means 65536, which is why the divisor needs more than 16 bits. Writing the same
    // divisor again does not reach format_changed.
    uint32_t d = value ? value : 65536;
    if (d != m.divisor) {
      m.divisor = d;
      format_changed(m);
    }
  } else if (ch == 2) {
    // The flag travels in the same word as the count, so speaker_advance can tell a new write from
    // none. A second write before that call replaces the first.
    m.speaker_pending = (value ? value : 65536u) | SPEAKER_WRITTEN;
    if (m.in_timer_handler && (m.port61 & 3) == 3)
      hear(m, {HeardDevice::PC_SPEAKER, 0, 0});
  }
}

}  // namespace

void pit_out(Machine& m, uint16_t port, uint8_t value) {
  if (port == 0x43) {
    int ch = value >> 6;
    if (ch == 3) return;  // read-back command: not needed here
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {
      // Latching again before the value is read keeps the first latched value, because
      // pit_read_value returns it.
      m.pit_latch[ch] = pit_read_value(m, ch);
      m.pit_latched[ch] = true;
      m.pit_read_high[ch] = false;
      return;
    }
    m.pit_access[ch] = access;
    m.pit_mode[ch] = (value >> 1) & 7;
    // A new control word drops a half-finished write, so the next data byte counts as the low one.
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
      // Low byte first, and nothing is loaded until the high byte arrives: A9h then 04h loads
      // 04A9h, or 1193.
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

void speaker_gate_out(Machine& m, uint8_t value) {
  uint8_t old = m.port61;
  m.port61 = value;
  // Only the change to both bits on is reported; writing 3 over 3 is not.
  if ((value & 3) == 3 && (old & 3) != 3) hear(m, {HeardDevice::PC_SPEAKER, 0, 0});
}

uint8_t speaker_gate_in(Machine& m) {
  m.refresh_toggle = !m.refresh_toggle;
  bool out2 = m.speaker_low_left == 0;
  return static_cast<uint8_t>((m.port61 & 0x0F) | (m.refresh_toggle ? 0x10 : 0) | (out2 ? 0x20 : 0));
}

// The speaker cone follows counter 2's output while gate and data are on:
// low for the one-shot's count, then high until the next write. One frame is
// the share of the timer period it spends high.
uint32_t speaker_advance(Machine& m) {
  // A new count replaces whatever was left of the old one.
  if (m.speaker_pending & SPEAKER_WRITTEN) {
    m.speaker_low_left = m.speaker_pending & ~SPEAKER_WRITTEN;
    m.speaker_pending = 0;
  }
  // With a divisor of 100, a count of 250 gives 100, 100, 50, then 0 on successive calls.
  uint32_t low = std::min(m.speaker_low_left, m.divisor);
  m.speaker_low_left -= low;
  return low;
}

uint8_t speaker_level(Machine& m, uint32_t low) {
  if ((m.port61 & 3) != 3) return 0x80;
  const uint32_t d = m.divisor;
  // Rounded to nearest before truncation to whole steps: low must not exceed d, or the unsigned
  // subtraction wraps. For d = 100, low 0 gives 255 and low 100 gives 0.
  auto level = [d](uint32_t l) { return static_cast<uint8_t>(((d - l) * 255u + d / 2) / d); };
  // The division, once per divisor rather than once per frame.
  if (d >= std::size(m.speaker_levels)) return level(low);
  // The table holds d + 1 entries and stays valid until the divisor changes.
  if (m.speaker_levels_divisor != d) {
    for (uint32_t l = 0; l <= d; ++l) m.speaker_levels[l] = level(l);
    m.speaker_levels_divisor = d;
  }
  return m.speaker_levels[low];
}

}  // namespace hw

uint32_t timer_divisor() {
  InterruptLock lock;
  return hw::machine().divisor;
}

double timer_rate_hz() { return static_cast<double>(PIT_CLOCK_HZ) / timer_divisor(); }

}  // namespace kv
