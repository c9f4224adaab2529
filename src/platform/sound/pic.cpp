// The interrupt controller: only its mask matters here. End of interrupt
// and the initialisation words hold nothing in service.
#include "platform/interrupts.h"
#include "platform/sound/hardware_internal.h"

namespace kv {

namespace hw {

// Lines 8 and above would be on a second controller, which this PC lacks.
bool irq_unmasked(const Machine& m, uint8_t irq) { return irq < 8 && !(m.pic_mask & (1 << irq)); }

void raise_irq(const Machine& m, uint8_t irq) {
  if (!irq_unmasked(m, irq)) return;
  Registers regs;
  raise_interrupt(static_cast<uint8_t>(8 + irq), regs);
}

void pic_out(Machine& m, uint8_t value) { m.pic_mask = value; }

uint8_t pic_in(const Machine& m, uint16_t port) { return port == 0x21 ? m.pic_mask : 0x00; }

}  // namespace hw

uint8_t pic_mask() {
  InterruptLock lock;
  return hw::machine().pic_mask;
}

}  // namespace kv
