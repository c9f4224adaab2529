// The emulated sound hardware: the port bus that leads each access to its
// device, installation, and which device is heard.
//
// All device state lives in one record and is touched only under the
// interrupt lock: the audio thread holds it while it runs a batch of timer
// interrupts, and every port access takes it too (re-taking the recursive
// lock on the thread that already holds it costs next to nothing, which is
// the case for every access made by an interrupt handler).
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/program_state.h"
#include "platform/sound/hardware_internal.h"

namespace kv {

namespace hw {

Machine& machine() {
  static Machine* m = new Machine();  // never destroyed: the audio thread may outlive statics
  return *m;
}

void switch_heard(Machine& m, HeardSelection s) {
  m.heard = s;
  format_changed(m);
}

DeviceFrame heard_frame(Machine& m) {
  uint32_t low = speaker_advance(m);  // the one-shot runs whatever is heard
  switch (m.heard.device) {
    case HeardDevice::PC_SPEAKER: {
      uint8_t v = speaker_level(m, low);
      return {v, v};
    }
    case HeardDevice::DA_MONO: {
      DeviceFrame f = lpt_pair(m, m.heard.port1, 0, false);
      return {f.left, f.left};
    }
    case HeardDevice::STEREO_DA_1PORT:
      return lpt_pair(m, m.heard.port1, m.heard.port1, true);
    case HeardDevice::STEREO_DA_2PORTS:
      return lpt_pair(m, m.heard.port1, m.heard.port2, false);
    case HeardDevice::SOUND_BLASTER:
      return sb_frame(m);
    case HeardDevice::ADLIB: {
      uint8_t v = adlib_level(m);
      return {v, v};
    }
    case HeardDevice::NONE:
      break;
  }
  return {};
}

StreamFormat current_format(const Machine& m) {
  StreamFormat f;
  f.divisor = m.divisor;
  f.device = m.heard.device;
  switch (m.heard.device) {
    case HeardDevice::STEREO_DA_1PORT:
    case HeardDevice::STEREO_DA_2PORTS:
      f.channels = 2;
      break;
    case HeardDevice::SOUND_BLASTER:
      sb_format(m, f);
      break;
    default:
      break;
  }
  return f;
}

namespace {

// Set while this thread runs the machine with the interrupt lock held: its
// port accesses (the interrupt handlers') need not take the lock again.
thread_local bool t_running_machine = false;

bool is_dma_port(uint16_t port) { return port <= 0x0F || (port >= 0x81 && port <= 0x87); }

bool is_sb_port(const SoundHardwareConfig& c, uint16_t port) {
  return c.sound_blaster && port >= c.sb_port && port <= c.sb_port + 0x0F;
}

}  // namespace

// The output routines' ports first: they are written every interrupt.
void machine_out(Machine& m, uint16_t port, uint8_t value) {
  const SoundHardwareConfig& c = m.config;
  if (port == 0x20) return;
  if (lpt_out(m, port, value)) return;
  if (port >= 0x40 && port <= 0x43) {
    pit_out(m, port, value);
  } else if (c.adlib && (port == 0x388 || port == 0x389)) {
    adlib_out(m, port == 0x389, value);
  } else if (is_dma_port(port)) {
    dma_out(m, port, value);
  } else if (port == 0x21) {
    pic_out(m, value);
  } else if (port == 0x61) {
    speaker_gate_out(m, value);
  } else if (is_sb_port(c, port)) {
    sb_out(m, port - c.sb_port, value);
  }
}

namespace {

class SoundPorts : public PortDevice {
 public:
  void out(uint16_t port, uint8_t value) override {
    // End of interrupt (every timer interrupt sends one) and the PIC's
    // initialisation words: nothing is held in service, nothing to do.
    if (port == 0x20) return;
    if (t_running_machine) {
      machine_out(machine(), port, value);
    } else {
      InterruptLock lock;
      machine_out(machine(), port, value);
    }
  }

  uint8_t in(uint16_t port) override {
    if (t_running_machine) return in_locked(machine(), port);
    InterruptLock lock;
    return in_locked(machine(), port);
  }

 private:
  static uint8_t in_locked(Machine& m, uint16_t port) {
    const SoundHardwareConfig& c = m.config;
    if (is_dma_port(port)) return dma_in(m, port);
    if (port == 0x20 || port == 0x21) return pic_in(m, port);
    if (port >= 0x40 && port <= 0x43) return pit_in(m, port);
    if (port == 0x61) return speaker_gate_in(m);
    if (c.adlib && (port == 0x388 || port == 0x389)) return adlib_in(m, port == 0x389);
    if (is_sb_port(c, port)) return sb_in(m, port - c.sb_port);
    if (uint8_t v; lpt_in(m, port, v)) return v;
    return 0xFF;
  }
};

SoundPorts& ports_device() {
  static SoundPorts* p = new SoundPorts();
  return *p;
}

// Every range the machine answers on; dev nullptr releases them.
void claim_machine_ports(const Machine& m, PortDevice* dev) {
  const SoundHardwareConfig& c = m.config;
  claim_ports(0x00, 0x0F, dev);
  claim_ports(0x20, 0x21, dev);
  claim_ports(0x40, 0x43, dev);
  claim_ports(0x61, 0x61, dev);
  claim_ports(0x81, 0x87, dev);
  if (c.adlib) claim_ports(0x388, 0x389, dev);
  if (c.sound_blaster) claim_ports(c.sb_port, static_cast<uint16_t>(c.sb_port + 0x0F), dev);
  for (const Lpt& l : m.lpt)
    if (l.base) claim_ports(l.base, static_cast<uint16_t>(l.base + 2), dev);
}

}  // namespace

bool owns_port(uint16_t port) { return port_owner(port) == &ports_device(); }

RunningMachine::RunningMachine() : was_(t_running_machine) { t_running_machine = true; }
RunningMachine::~RunningMachine() { t_running_machine = was_; }

}  // namespace hw

// ---------------------------------------------------------------- public

namespace {

// Every device in its power-on state. The BIOS tick count goes on (it is
// the machine's time, which the host clock keeps), and the stream sees a
// new format.
void power_on(hw::Machine& m) {
  const uint32_t ticks = m.bios_ticks;
  const uint32_t version = m.format_version;
  m = hw::Machine{};
  m.bios_ticks = ticks;
  m.format_version = version + 1;
}

// The program's reset: the machine as at power-on. The cards fitted stay
// fitted, with their ports (main() and the test fixtures choose them, as they
// choose the front end, before the program starts); a machine never
// installed stays without cards. A running audio device keeps running it.
void sound_hardware_reset() {
  InterruptLock lock;
  hw::Machine& m = hw::machine();
  if (m.installed) {
    const SoundHardwareConfig config = m.config;  // install rebuilds m.config
    sound_hardware_install(config);
  } else {
    power_on(m);
  }
}
const ProgramStateRecord machine_record{"sound hardware", StateLayer::PLATFORM, sound_hardware_reset};

}  // namespace

void sound_hardware_install(const SoundHardwareConfig& config) {
  using namespace hw;
  InterruptLock lock;
  Machine& m = machine();
  sound_hardware_remove();
  power_on(m);
  m.installed = true;
  m.config = config;
  m.config.sb_dma &= 3;
  mixer_reset(m);
  m.lpt[0].base = config.lpt1;
  m.lpt[0].loop_back = true;
  m.lpt[1].base = config.lpt2;

  claim_machine_ports(m, &ports_device());
  clock_install_vectors();
}

void sound_hardware_remove() {
  using namespace hw;
  InterruptLock lock;
  Machine& m = machine();
  if (!m.installed) return;
  m.installed = false;
  claim_machine_ports(m, nullptr);
}

void select_heard_device(HeardSelection s) {
  InterruptLock lock;
  hw::Machine& m = hw::machine();
  m.auto_heard = false;
  if (m.heard != s) {
    m.heard = s;
    hw::format_changed(m);
  }
}

void select_heard_device_auto() {
  InterruptLock lock;
  hw::machine().auto_heard = true;
}

HeardSelection heard_device() {
  InterruptLock lock;
  return hw::machine().heard;
}

}  // namespace kv
