#pragma once
// The I/O port bus of the virtual PC. Emulated devices claim port ranges;
// a write or read on an unclaimed port does nothing (reads give 0xFF).
// Traffic can be recorded in order for tests.
#include <cstdint>
#include <vector>

namespace kv {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual void out(uint16_t port, uint8_t value) = 0;
  virtual uint8_t in(uint16_t port) = 0;
};

void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);
// A 16-bit OUT: the low byte to port, the high byte to port + 1.
void port_out_word(uint16_t port, uint16_t value);

// Claims [first, last] for dev (nullptr releases). Later claims win.
void claim_ports(uint16_t first, uint16_t last, PortDevice* dev);
// The device that answers on port now (nullptr: none).
PortDevice* port_owner(uint16_t port);

struct PortAccess {
  uint16_t port;
  uint8_t value;
  bool write;
  bool operator==(const PortAccess&) const = default;
};

// Recording: while on, every access is appended to the log.
void record_ports(bool on);
bool port_recording();
std::vector<PortAccess> take_port_log();

}  // namespace kv
