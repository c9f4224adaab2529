#pragma once
// The driver's constant tables.
#include <array>
#include <cstdint>

namespace kv {

// Period change for 0..15 semitones up, by period range (period >> 7).
extern const std::array<std::array<int16_t, 16>, 16> SEMITONE_DELTAS;
// Vibrato and tremolo shapes: sine, ramp down, square, random, ramp up,
// triangle.
constexpr uint8_t WAVEFORM_COUNT = 6;
extern const std::array<std::array<int8_t, 64>, WAVEFORM_COUNT> WAVEFORMS;
// Compression curves of the two quality modes (decreasing, 255 to 1).
extern const std::array<uint8_t, 512> CURVE_512;
extern const std::array<uint8_t, 1024> CURVE_1024;
// PC speaker pulse counts, indexed by a signed sample taken as a byte.
extern const std::array<uint8_t, 256> SPEAKER_TABLE;
// AdLib register/value pairs that make channel 1 a held level.
extern const std::array<std::array<uint8_t, 2>, 13> ADLIB_SETUP;
// DMA page-register ports of channels 0..3.
extern const std::array<uint8_t, 4> DMA_PAGE_PORTS;

}  // namespace kv
