#pragma once
// Where and how the player driver sounds: the output settings record, what
// the Sound Blaster detection found, the device table with its presence
// tests, and the program-side calls that hand the settings to the driver
// and the Sound Blaster Pro mixer.
#include <cstdint>

#include "player/driver.h"

namespace kv {

constexpr uint16_t MIXING_SPEED_MIN = 5000;  // the timer divisor must fit in 8 bits
constexpr uint16_t ADLIB_PORT = 0x388;

struct OutputSettings {
  uint8_t quality = QUALITY_NORMAL;
  uint8_t surround = SURROUND_1;
  uint8_t device = DEVICE_PC_SPEAKER;
  uint16_t port1 = 0x378;
  uint16_t port2 = 0x378;
  uint8_t irq = 7;
  uint8_t dma = 1;
  uint16_t mixing_speed = 16000;
  uint16_t dos_shell_mixing_speed = 12000;
  uint8_t master_left = 15, master_right = 15;
  uint8_t voice_left = 15, voice_right = 15;
  uint8_t filter = 0;
};
extern OutputSettings output_settings;

// The values around the record: the playing tempo, the Sound Blaster the
// user names (0 = the detected one, "DET"), the DSP version the detection
// found (major 0 = no card) and the parallel ports the BIOS lists.
struct SoundState {
  uint8_t tempo = 20;
  uint16_t sb_port = 0;
  uint8_t dsp_major = 0;
  uint8_t dsp_minor = 0;
  uint8_t lpt_count = 0;
};
extern SoundState sound_state;

// Both records back to their defaults (tests, and the start).
void reset_output_settings();

struct OutputDevice {
  const char* name;
  const char* used_values;
};
extern const OutputDevice OUTPUT_DEVICES[DEVICE_COUNT];

// Counts the non-zero BIOS parallel-port addresses into lpt_count.
uint8_t count_parallel_ports();
// The presence tests of the device table, with lpt_count as counted last.
bool device_present(uint8_t code);
// Present, and startable: a Sound Blaster output needs IRQ 3, 5 or 7 (any
// other line would take over a vector that is not the card's, IRQ 0 being
// the timer's own).
bool device_usable(uint8_t code);

// The Sound Blaster port an output is started with: sb_port, or the
// detected card's when sb_port is 0.
uint16_t effective_sb_port();

// Hands device, quality, surround, ports, IRQ and DMA to the driver. A
// device that cannot be started becomes the PC speaker. The Sound Blaster
// Pro start switches the filter off, and the record says so afterwards.
void apply_current_output();

// Sound Blaster Pro mixer, with the values of the record.
void apply_master_volume();
void apply_voice_volume();
void apply_filter();
// Start-up: the card's mixer values into the record.
void read_mixer_settings();

}  // namespace kv
