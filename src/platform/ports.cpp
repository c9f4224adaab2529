#include "platform/ports.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/program_state.h"

namespace kv {

namespace {
// Zero at start in static storage: only the pages of claimed ports are ever
// touched.
std::array<PortDevice*, 65536> port_map;

struct Bus {
  std::array<PortDevice*, 65536>& map = port_map;
  std::atomic<bool> recording{false};
  std::mutex log_mutex;
  std::vector<PortAccess> log;
};
Bus& bus() {
  static Bus* b = new Bus();  // lives as long as the audio thread may
  return *b;
}
// The program's reset stops a recording and drops its log. The claims stay:
// they are the devices fitted, which claim and release their own ports (the
// sound hardware's reset claims the same ranges again).
void port_bus_reset() {
  Bus& b = bus();
  std::lock_guard<std::mutex> g(b.log_mutex);
  b.recording = false;
  b.log.clear();
}
const ProgramStateRecord port_bus_record{"port bus", StateLayer::PLATFORM, port_bus_reset};

void note(uint16_t port, uint8_t value, bool write) {
  Bus& b = bus();
  if (!b.recording.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> g(b.log_mutex);
  b.log.push_back({port, value, write});
}
}  // namespace

void port_out(uint16_t port, uint8_t value) {
  note(port, value, true);
  if (PortDevice* d = bus().map[port]) d->out(port, value);
}

uint8_t port_in(uint16_t port) {
  PortDevice* d = bus().map[port];
  uint8_t v = d ? d->in(port) : 0xFF;
  note(port, v, false);
  return v;
}

void port_out_word(uint16_t port, uint16_t value) {
  port_out(port, static_cast<uint8_t>(value));
  port_out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void claim_ports(uint16_t first, uint16_t last, PortDevice* dev) {
  for (uint32_t p = first; p <= last; ++p) bus().map[p] = dev;
}

PortDevice* port_owner(uint16_t port) { return bus().map[port]; }

bool port_recording() { return bus().recording.load(std::memory_order_relaxed); }

void record_ports(bool on) {
  Bus& b = bus();
  std::lock_guard<std::mutex> g(b.log_mutex);
  if (on) b.log.clear();
  b.recording = on;
}

std::vector<PortAccess> take_port_log() {
  Bus& b = bus();
  std::lock_guard<std::mutex> g(b.log_mutex);
  std::vector<PortAccess> out;
  out.swap(b.log);
  return out;
}

}  // namespace kv
