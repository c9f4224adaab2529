#include "platform/interrupts.h"

#include <array>

namespace kv {

namespace {
std::array<InterruptVector, 256>& vectors() {
  static std::array<InterruptVector, 256> v{};
  return v;
}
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
