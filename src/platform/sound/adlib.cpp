// The AdLib: a register file, the status port's timer flags, and operator
// 1's total level as the output.
#include "platform/sound/hardware_internal.h"

namespace kv::hw {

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

uint8_t adlib_in(const Machine& m, bool data) {
  if (data) return 0xFF;
  uint8_t flags = m.adlib_flags;
  return static_cast<uint8_t>(0x06 | flags | (flags ? 0x80 : 0));
}

uint8_t adlib_level(const Machine& m) {
  unsigned tl = m.adlib[0x40] & 0x3F;
  return static_cast<uint8_t>((tl * 255 + 31) / 63);
}

}  // namespace kv::hw
