// The machine clock: timer interrupts that run the cards and hand on the
// heard device's frames, the BIOS tick count, and the real-time clock.
#include <algorithm>
#include <ctime>
#include <utility>

#include "platform/interrupts.h"
#include "platform/sound/hardware_internal.h"

namespace kv {

namespace {

constexpr size_t BATCH_MAX = 1024;
constexpr size_t SEGMENTS_MAX = 16;

void bios_timer_handler(Registers&, void*) { ++hw::machine().bios_ticks; }
void rtc_vector(Registers& regs, void*) { rtc_service(regs); }

uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

void hw::clock_install_vectors() {
  if (!get_vector(TIMER_VECTOR).fn) set_vector(TIMER_VECTOR, {bios_timer_handler, nullptr});
  if (!get_vector(0x1A).fn) set_vector(0x1A, {rtc_vector, nullptr});
}

void hw::clock_power_on_vectors() {
  InterruptLock lock;
  if (machine().installed) clock_install_vectors();
}

uint32_t bios_tick_count() {
  InterruptLock lock;
  return hw::machine().bios_ticks;
}

void run_timer_interrupts(uint64_t n, DeviceSink* sink) {
  using namespace hw;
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
        if (irq_unmasked(m, 0)) {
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
  hw::RunningMachine running;
  hw::dsp_advance(hw::machine(), rounds);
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
