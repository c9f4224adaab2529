#pragma once
// Interrupt vectors and the interrupt lock of the virtual PC.
//
// A vector holds a handler and a context pointer. Hardware interrupts (the
// timer at 08h, a Sound Blaster IRQ at IRQ + 8) are raised by the emulated
// hardware on the audio thread; software interrupts (the player gate 60h, the
// driver's event 61h) are raised by whoever calls raise_interrupt. Every
// hardware interrupt runs with the interrupt lock held, which is also what the
// program takes where it would have disabled interrupts.
#include <cstdint>
#include <mutex>

#include "platform/cpu.h"

namespace kv {

using InterruptFn = void (*)(Registers& regs, void* context);

struct InterruptVector {
  InterruptFn fn = nullptr;
  void* context = nullptr;
  bool operator==(const InterruptVector&) const = default;
};

constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint8_t PLAYER_INT = 0x60;
constexpr uint8_t EVENT_INT = 0x61;

InterruptVector get_vector(uint8_t n);
void set_vector(uint8_t n, InterruptVector v);
// Calls the handler in vector n, if any. Returns false when the vector is empty.
bool raise_interrupt(uint8_t n, Registers& regs);
// Clears all vectors (tests and a fresh start).
void reset_vectors();

// "Interrupts disabled": a recursive lock shared by the audio thread (which
// holds it while it runs interrupt handlers) and the foreground.
std::recursive_mutex& interrupt_mutex();

class InterruptLock {
 public:
  InterruptLock() : guard_(interrupt_mutex()) {}
  InterruptLock(const InterruptLock&) = delete;
  InterruptLock& operator=(const InterruptLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> guard_;
};

}  // namespace kv
