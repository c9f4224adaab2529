/*
 * Finds a Sound Blaster by resetting the DSP at each candidate port, asks it for its version, and
 * then learns its IRQ and DMA channel by making it play one byte on each channel until an
 * interrupt arrives. The handlers and the probing code share one detection record, which is read
 * under the interrupt lock while probing. The mixer functions use the port left there by a
 * completed detection and return early while it is 0.
 */
#include "sound/sound_blaster.h"

#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/program_state.h"
#include "platform/sound/sound.h"

namespace kv {

namespace {

constexpr uint16_t SB_PORTS[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr uint16_t DSP_RESET = 0x06, DSP_READ = 0x0A, DSP_WRITE = 0x0C, DSP_DATA_READY = 0x0E;
constexpr uint16_t MIXER_INDEX = 0x04, MIXER_DATA = 0x05;
constexpr uint16_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;
constexpr uint8_t PIC_EOI = 0x20;
// IRQ 3, 5 and 7 enabled, the other lines as they were.
constexpr uint8_t PIC_OPEN_3_5_7 = 0x57;
constexpr uint16_t DMA_MASK = 0x0A, DMA_MODE = 0x0B, DMA_FLIP_FLOP = 0x0C;
// Indexed by channel number, since the page ports do not follow channel order: channel 1 has 0x83,
// channel 2 has 0x81.
constexpr uint16_t DMA_PAGE_PORT[4] = {0x87, 0x83, 0x81, 0x82};
// Single transfer, auto-initialise, memory to the card.
constexpr uint8_t DMA_MODE_PLAY = 0x58;
constexpr uint32_t IDLE_ROUNDS = 65536;

// probing is set before the first test interrupt can come, found_port only after the version and
// the IRQ search, so an unfinished probe never redirects the mixer access.
struct Detection {
  uint16_t found_port = 0;  // what the mixer talks to
  uint16_t probing = 0;     // the card the handlers acknowledge
  uint8_t irq_seen = 0;     // written by the handlers, interrupt lock held
};
Detection detection;
const ProgramStateRecord detection_record{"sound blaster detection", StateLayer::FEATURES,
                                          reset_sound_blaster_detection};

bool wait_data_ready(uint16_t p) {
  for (uint32_t i = 0; i < DSP_WAIT_LIMIT; ++i) {
    if (port_in(static_cast<uint16_t>(p + DSP_DATA_READY)) & 0x80) return true;
    machine_idle(1);
  }
  return false;
}

bool wait_write_ready(uint16_t p, bool in_interrupt = false) {
  for (uint32_t i = 0; i < DSP_WAIT_LIMIT; ++i) {
    if (!(port_in(static_cast<uint16_t>(p + DSP_WRITE)) & 0x80)) return true;
    // A handler lets no machine time pass: it would run the card inside
    // its own interrupt.
    if (!in_interrupt) machine_idle(1);
  }
  return false;
}

bool dsp_send(uint16_t p, uint8_t value) {
  if (!wait_write_ready(p)) return false;
  port_out(static_cast<uint16_t>(p + DSP_WRITE), value);
  return true;
}

bool dsp_receive(uint16_t p, uint8_t* value) {
  if (!wait_data_ready(p)) return false;
  *value = port_in(static_cast<uint16_t>(p + DSP_READ));
  return true;
}

// The reset line has to be raised, held for a while and dropped again; a DSP then reports 0xAA as
// its first data byte. A port where no data becomes ready within the wait limit counts as empty.
bool card_resets_at(uint16_t p) {
  port_out(static_cast<uint16_t>(p + DSP_RESET), 1);
  machine_idle(IDLE_ROUNDS);
  port_out(static_cast<uint16_t>(p + DSP_RESET), 0);
  if (!wait_data_ready(p)) return false;
  return port_in(static_cast<uint16_t>(p + DSP_READ)) == 0xAA;
}

template <uint8_t IRQ>
void on_card_irq(Registers&, void*) {
  detection.irq_seen = IRQ;
  port_in(static_cast<uint16_t>(detection.probing + DSP_DATA_READY));  // acknowledges the DSP
  wait_write_ready(detection.probing, true);
  // Without this end-of-interrupt the controller would keep holding back this line and those of
  // lower priority.
  port_out(PIC_COMMAND, PIC_EOI);
}

uint8_t irq_seen() {
  InterruptLock lock;  // the handlers may run on the audio thread
  return detection.irq_seen;
}

void program_dma_channel(uint8_t c) {
  // The channel stays masked while it is half programmed. Clearing the flip-flop makes the next
  // byte the low half of a pair. For channel 1 the mask gets 5, the mode 0x59, the address goes to
  // port 2 and the count to port 3; a count of 0 means one byte.
  port_out(DMA_MASK, static_cast<uint8_t>(c | 4));
  port_out(DMA_FLIP_FLOP, 0);
  port_out(DMA_MODE, static_cast<uint8_t>(c | DMA_MODE_PLAY));
  port_out(static_cast<uint16_t>(2 * c), 0);  // address 0
  port_out(static_cast<uint16_t>(2 * c), 0);
  port_out(DMA_PAGE_PORT[c], 0);
  port_out(static_cast<uint16_t>(2 * c + 1), 0);  // one byte
  port_out(static_cast<uint16_t>(2 * c + 1), 0);
  port_out(DMA_MASK, c);
}

// An 8-bit transfer of one byte at time constant 213: the card raises its
// interrupt at the end only when c is its channel.
void test_dma_channel(uint16_t p, uint8_t c) {
  program_dma_channel(c);
  const uint8_t bytes[] = {0x40, 0xD5, 0x14, 0x00, 0x00};
  for (uint8_t b : bytes)
    if (!dsp_send(p, b)) return;
  machine_idle(IDLE_ROUNDS);
}

void find_irq_and_dma(uint16_t p, uint8_t* irq, uint8_t* dma) {
  constexpr uint8_t VECTORS[3] = {0x0B, 0x0D, 0x0F};
  constexpr InterruptFn HANDLERS[3] = {on_card_irq<3>, on_card_irq<5>, on_card_irq<7>};
  InterruptVector saved[3];
  {
    // All three handlers are in place, and probing is set, before the mask opens the lines; an
    // interrupt arriving earlier would reach the old vectors.
    InterruptLock lock;
    detection.probing = p;
    detection.irq_seen = 0;
    for (int i = 0; i < 3; ++i) {
      saved[i] = get_vector(VECTORS[i]);
      set_vector(VECTORS[i], {HANDLERS[i], nullptr});
    }
  }
  const uint8_t saved_mask = port_in(PIC_MASK);
  port_out(PIC_MASK, static_cast<uint8_t>(saved_mask & PIC_OPEN_3_5_7));

  uint8_t channel = 0;
  // Stops at the first channel that brings an interrupt: a card on DMA 3 and IRQ 5 fails on 1 and
  // 2, then leaves channel 3 and irq_seen 5. If none answers, channel is also 3, which is why the
  // DMA result depends on the IRQ.
  for (uint8_t c = 1; c <= 3 && irq_seen() == 0; ++c) {
    channel = c;
    test_dma_channel(p, c);
  }

  // The lines are masked as before first, then the vectors go back, so no test interrupt lands in
  // a restored handler.
  port_out(PIC_MASK, saved_mask);
  InterruptLock lock;
  for (int i = 0; i < 3; ++i) set_vector(VECTORS[i], saved[i]);
  *irq = detection.irq_seen;
  *dma = *irq ? channel : 0;
}

bool mixer_reachable() { return detection.found_port != 0; }

uint8_t mixer_read(uint8_t reg) {
  port_out(static_cast<uint16_t>(detection.found_port + MIXER_INDEX), reg);
  return port_in(static_cast<uint16_t>(detection.found_port + MIXER_DATA));
}

void mixer_write(uint8_t reg, uint8_t value) {
  port_out(static_cast<uint16_t>(detection.found_port + MIXER_INDEX), reg);
  port_out(static_cast<uint16_t>(detection.found_port + MIXER_DATA), value);
}

}  // namespace

void detect_sound_blaster(uint16_t* port, uint8_t* irq, uint8_t* dma, uint8_t* dsp_major, uint8_t* dsp_minor) {
  uint16_t p = 0;
  for (uint16_t candidate : SB_PORTS) {
    if (card_resets_at(candidate)) {
      p = candidate;
      break;
    }
  }
  if (p == 0) return;

  // A card that resets but gives no version is taken as no card.
  uint8_t major = 0, minor = 0;
  if (!dsp_send(p, 0xE1) || !dsp_receive(p, &major) || !dsp_receive(p, &minor)) return;

  uint8_t found_irq = 0, found_dma = 0;
  find_irq_and_dma(p, &found_irq, &found_dma);

  detection.found_port = p;
  *port = p;
  *irq = found_irq;
  *dma = found_dma;
  *dsp_major = major;
  *dsp_minor = minor;
}

uint16_t detected_sb_port() { return detection.found_port; }

void reset_sound_blaster_detection() {
  InterruptLock lock;
  detection = Detection{};
}

void sbpro_write_volume(uint8_t reg, uint8_t left, uint8_t right) {
  if (!mixer_reachable()) return;
  // Left goes in the high four bits, right in the low four: 12 and 10 give 0xCA. Higher bits are
  // cut off, so 16 would become 0.
  mixer_write(reg, static_cast<uint8_t>((left & 0x0F) * 16 + (right & 0x0F)));
}

void sbpro_read_volume(uint8_t reg, uint8_t* left, uint8_t* right) {
  if (!mixer_reachable()) return;
  const uint8_t v = mixer_read(reg);
  *left = static_cast<uint8_t>(v >> 4);
  *right = static_cast<uint8_t>(v & 0x0F);
}

void sbpro_set_filter(uint8_t on) {
  if (!mixer_reachable()) return;
  const uint8_t old = mixer_read(SBPRO_OUTPUT_CONTROL);
  // Bit 5 set means the filter is off. With an old value of 0x22, switching on writes 0x02 and
  // switching off writes 0x22.
  mixer_write(SBPRO_OUTPUT_CONTROL, static_cast<uint8_t>(((on ? 0 : 1) * 32) | (old & 2)));
}

void sbpro_read_filter(uint8_t* on) {
  if (!mixer_reachable()) return;
  *on = static_cast<uint8_t>(((mixer_read(SBPRO_OUTPUT_CONTROL) >> 5) & 1) ^ 1);
}

}  // namespace kv
