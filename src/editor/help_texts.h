#pragma once
// Texts of the desktop's help panel.
#include <cstdint>

namespace kv {

constexpr int INFO_LINES = 16;
constexpr int PANEL_WIDTH = 11;

// The 16 lines (nullptr = blank) explaining a parameter digit of a command:
// the first or the second digit; for the extended command's second digit the
// text of the sub-command in the parameter's high digit.
const char* const* effect_info_lines(uint8_t command, bool second_digit, uint8_t parameter);

// The notes panel; '?' stands for the octave digits (character 4 the base
// octave, character 10 the octave above).
extern const char* const NOTES_PANEL[12];

}  // namespace kv
