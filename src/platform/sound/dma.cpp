// The 8-bit DMA controller (channels 0-3) and its page registers.
#include "platform/far_heap.h"
#include "platform/sound/hardware_internal.h"

namespace kv::hw {

namespace {

// Page register of each 8-bit DMA channel.
constexpr uint8_t DMA_PAGE_OF[4] = {0x87, 0x83, 0x81, 0x82};

}  // namespace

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

bool dma_gives_only(const Machine& m, int ch, uint8_t value) {
  const DmaChannel& c = m.dma[ch];
  // An auto-initialised read of a short buffer: its bytes, pass after pass.
  if ((c.mode & 0x0C) != 0x08 || !(c.mode & 0x10) || c.base_count >= 64) return false;
  const bool down = c.mode & 0x20;
  const uint32_t base_phys = (static_cast<uint32_t>(m.pages[DMA_PAGE_OF[ch] & 7]) << 16) | c.base_addr;
  for (int32_t k = 0; k <= c.base_count; ++k) {
    const int32_t off = static_cast<int32_t>(base_phys & 15) + (down ? -k : k);
    uint8_t byte = 0x80;
    if (off >= 0 && off <= 0xFFFF) {
      if (const uint8_t* p = far_resolve(static_cast<Segment>(base_phys >> 4), static_cast<uint16_t>(off)))
        byte = *p;
    }
    if (byte != value) return false;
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

}  // namespace kv::hw
