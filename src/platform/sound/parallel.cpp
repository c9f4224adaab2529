// The parallel ports as the D/A converters see them: data latches, and on
// LPT1 the stereo adapter's loop-back. Which converter plays is told by the
// timer handler's writes.
#include <iterator>

#include "platform/sound/hardware_internal.h"

namespace kv::hw {

namespace {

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

}  // namespace

bool lpt_out(Machine& m, uint16_t port, uint8_t value) {
  unsigned i = 0;
  Lpt* l = lpt_of(m, port, &i);
  if (!l) return false;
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
  return true;
}

bool lpt_in(Machine& m, uint16_t port, uint8_t& value) {
  Lpt* l = lpt_of(m, port);
  if (!l) return false;
  unsigned off = port - l->base;
  if (off == 0) {
    value = l->data;
  } else if (off == 2) {
    value = static_cast<uint8_t>(l->control | 0xE0);
  } else {
    // Nothing answers on the printer lines but the stereo adapter's
    // loop-back, which shows data bit 7 inverted on the busy line.
    value = 0x7F;
    if (l->loop_back && !(l->data & 0x80)) value |= 0x80;
  }
  return true;
}

// One data port = mono, two = stereo on two ports with the first written as
// left, a strobe = stereo on one port.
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

DeviceFrame lpt_pair(const Machine& m, uint16_t port1, uint16_t port2, bool latches) {
  DeviceFrame f;
  for (const Lpt& l : m.lpt) {
    if (!l.base) continue;
    if (l.base == port1) f.left = latches ? l.left : l.data;
    if (l.base == port2) f.right = latches ? l.right : l.data;
  }
  return f;
}

}  // namespace kv::hw
