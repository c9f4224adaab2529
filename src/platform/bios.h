#pragma once
// The BIOS data area (segment 0040h) of the virtual PC and the keyboard
// services that live in it.
//
// Keyboard type-ahead buffer: words at 0x1A (head), 0x1C (tail), 0x80 (buffer
// start) and 0x82 (buffer end), entries of (character, scan code) at 40h:head.
// Front ends store keys with bios_store_key, like the keyboard interrupt.
#include <cstdint>

namespace kv {

constexpr uint16_t BDA_LPT_PORTS = 0x08;    // four words, 0 = no port
constexpr uint16_t BDA_SHIFT_FLAGS = 0x17;  // bit 0 right shift, 1 left shift, 2 ctrl, 3 alt
constexpr uint16_t BDA_KBD_HEAD = 0x1A;
constexpr uint16_t BDA_KBD_TAIL = 0x1C;
constexpr uint16_t BDA_VIDEO_MODE = 0x49;
constexpr uint16_t BDA_KBD_START = 0x80;
constexpr uint16_t BDA_KBD_END = 0x82;

constexpr uint8_t SHIFT_RIGHT = 0x01, SHIFT_LEFT = 0x02, SHIFT_CTRL = 0x04, SHIFT_ALT = 0x08;

// The 256 bytes at 0040:0000. Touched on the main thread only.
uint8_t* bios_data();
uint8_t bios_byte(uint16_t off);
uint16_t bios_word(uint16_t off);
void set_bios_byte(uint16_t off, uint8_t v);
void set_bios_word(uint16_t off, uint16_t v);

// Puts the data area in its power-on state: empty 16-entry keyboard buffer,
// video mode 3, LPT1 378h and LPT2 278h.
void bios_reset();

// The keyboard interrupt's store: appends a pair; returns false (the key is
// lost, as the BIOS beeps) when the buffer is full.
bool bios_store_key(uint8_t character, uint8_t scan);
bool bios_key_waiting();
// Removes all waiting keys.
void bios_flush_keys();

}  // namespace kv
