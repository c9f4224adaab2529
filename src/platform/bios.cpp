/*
 * Keeps the virtual PC's BIOS data area as one 256-byte array and runs the keyboard ring buffer
 * inside it. The ring's pointers live in that array too, so a raw write through bios_data can
 * redirect the key functions. Storing a key moves the tail; flushing moves the head.
 */
#include "platform/bios.h"

#include <array>

#include "platform/program_state.h"

namespace kv {

namespace {

// The data area as the BIOS leaves it at power-on.
constexpr std::array<uint8_t, 256> power_on_area() {
  std::array<uint8_t, 256> a{};
  auto word = [&a](uint16_t off, uint16_t v) {
    a[off] = static_cast<uint8_t>(v);
    a[off + 1] = static_cast<uint8_t>(v >> 8);
  };
  word(BDA_LPT_PORTS + 0, 0x378);
  word(BDA_LPT_PORTS + 2, 0x278);
  word(BDA_KBD_START, 0x1E);
  word(BDA_KBD_END, 0x3E);
  word(BDA_KBD_HEAD, 0x1E);
  word(BDA_KBD_TAIL, 0x1E);
  a[BDA_VIDEO_MODE] = 3;
  return a;
}

// Constant-initialised: in its power-on state before any code runs.
struct BiosDataArea {
  std::array<uint8_t, 256> bytes = power_on_area();
};
constinit BiosDataArea bios_area;

const ProgramStateRecord bios_area_record{"bios data area", StateLayer::PLATFORM, bios_reset};

std::array<uint8_t, 256>& area() { return bios_area.bytes; }

}  // namespace

uint8_t* bios_data() { return area().data(); }
uint8_t bios_byte(uint16_t off) { return area()[off & 0xFF]; }
uint16_t bios_word(uint16_t off) {
  // Low byte first; each offset is masked, so a word at 0xFF takes its high byte from offset 0.
  return static_cast<uint16_t>(area()[off & 0xFF] | (area()[(off + 1) & 0xFF] << 8));
}
void set_bios_byte(uint16_t off, uint8_t v) { area()[off & 0xFF] = v; }
void set_bios_word(uint16_t off, uint16_t v) {
  area()[off & 0xFF] = static_cast<uint8_t>(v);
  area()[(off + 1) & 0xFF] = static_cast<uint8_t>(v >> 8);
}

void bios_reset() { reset_record(bios_area); }

bool bios_store_key(uint8_t character, uint8_t scan) {
  uint16_t tail = bios_word(BDA_KBD_TAIL);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  // With the power-on bounds, tail 0x3C gives 0x3E, the end, which wraps to 0x1E.
  if (next >= bios_word(BDA_KBD_END)) next = bios_word(BDA_KBD_START);
  // Equal pointers mean empty, so one entry stays unused: 16 entries hold 15 keys.
  if (next == bios_word(BDA_KBD_HEAD)) return false;
  set_bios_byte(tail, character);
  set_bios_byte(static_cast<uint16_t>(tail + 1), scan);
  set_bios_word(BDA_KBD_TAIL, next);
  return true;
}

bool bios_key_waiting() { return bios_word(BDA_KBD_HEAD) != bios_word(BDA_KBD_TAIL); }

// The old pairs stay in the buffer until overwritten.
void bios_flush_keys() { set_bios_word(BDA_KBD_HEAD, bios_word(BDA_KBD_TAIL)); }

}  // namespace kv
