#include "platform/interrupts.h"

#include <array>

#include "platform/program_state.h"
#include "platform/sound/hardware_internal.h"

namespace kv {

namespace {
std::array<InterruptVector, 256>& vectors() {
  static std::array<InterruptVector, 256> v{};
  return v;
}

// The table as the BIOS leaves it: empty but for its own tick and clock
// handlers where the machine is fitted. Filled here and not only by the
// machine's own reset, so the result does not hang on which of the two runs
// first.
void power_on_vectors() {
  reset_vectors();
  hw::clock_power_on_vectors();
}
const ProgramStateRecord vectors_record{"interrupt vectors", StateLayer::PLATFORM, power_on_vectors};
}  // namespace

InterruptVector get_vector(uint8_t n) {
  InterruptLock lock;
  return vectors()[n];
}

void set_vector(uint8_t n, InterruptVector v) {
  InterruptLock lock;
  vectors()[n] = v;
}

bool raise_interrupt(uint8_t n, Registers& regs) {
  InterruptVector v = get_vector(n);
  if (!v.fn) return false;
  v.fn(regs, v.context);
  return true;
}

void reset_vectors() {
  InterruptLock lock;
  vectors().fill({});
}

std::recursive_mutex& interrupt_mutex() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace kv
