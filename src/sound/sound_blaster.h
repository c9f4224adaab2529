#pragma once
// The program's own look at a Sound Blaster: where it is, which DSP it has,
// which IRQ and DMA channel it uses, and the Sound Blaster Pro mixer's
// volume and filter registers. Independent of the player driver, which
// drives the card with its own routines.
#include <cstdint>

namespace kv {

constexpr uint8_t SBPRO_MASTER_VOLUME = 0x22;
constexpr uint8_t SBPRO_VOICE_VOLUME = 0x04;
constexpr uint8_t SBPRO_OUTPUT_CONTROL = 0x0E;

// Reads of a DSP status port before a wait gives up: a port that answers
// the reset but never gets ready must not hang the start.
constexpr uint32_t DSP_WAIT_LIMIT = 65536;

// Looks for the card at 210h..260h. When one answers, the five places get
// port, IRQ (3, 5, 7; 0 when no interrupt came), DMA (1..3; 0 with IRQ 0)
// and the DSP version; when none does, nothing is written. Takes the
// vectors of IRQ 3, 5 and 7 and the interrupt-controller mask only while it
// runs. Main thread, before the player driver takes the timer.
void detect_sound_blaster(uint16_t* port, uint8_t* irq, uint8_t* dma, uint8_t* dsp_major, uint8_t* dsp_minor);

// The port the last detection found (0 = none). Mixer access goes there,
// whatever port the user gives the outputs.
uint16_t detected_sb_port();
// Forgets the detection (tests).
void reset_sound_blaster_detection();

// Mixer registers of the detected card; without one, writes do nothing and
// reads leave the places as they are.
void sbpro_write_volume(uint8_t reg, uint8_t left, uint8_t right);
void sbpro_read_volume(uint8_t reg, uint8_t* left, uint8_t* right);
// Filter on (1) or off (0); the stereo bit of register 0Eh is kept.
void sbpro_set_filter(uint8_t on);
void sbpro_read_filter(uint8_t* on);

}  // namespace kv
