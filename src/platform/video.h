#pragma once
// The display adapter of the virtual PC: 80 x 25 text memory, the character
// generator's plane 2 (256 glyphs, 32 bytes each) and the BIOS video service
// (interrupt 10h) subset the program uses. Front ends only read this state.
// What goes beyond text (waveforms, scopes) is the picture layer beside it
// (platform/picture.h).
#include <array>
#include <cstdint>

#include "platform/cpu.h"

namespace kv {

enum class Adapter : uint8_t { CGA = 0, EGA = 1, VGA = 2 };

constexpr int TEXT_COLS = 80;
constexpr int TEXT_ROWS = 25;
constexpr uint16_t COLOUR_TEXT_SEGMENT = 0xB800;
constexpr uint16_t MONO_TEXT_SEGMENT = 0xB000;

struct VideoState {
  // Character, attribute pairs, row-major: the memory at B800:0000 (and
  // B000:0000 in mode 7).
  std::array<uint8_t, TEXT_COLS * TEXT_ROWS * 2> text{};
  // Plane 2: glyph c at c * 32, one byte a pixel row, bit 7 leftmost.
  std::array<uint8_t, 256 * 32> font{};
  Adapter adapter = Adapter::CGA;
  uint8_t mode = 3;
  uint8_t char_height = 16;       // rows of the loaded font
  bool bright_backgrounds = false; // attribute bit 7 is a bright background, not blink
  bool gray_summing = false;
  uint8_t cursor_col = 0, cursor_row = 0;
  uint8_t cursor_start = 6, cursor_end = 7;  // start bit 5 set = hidden
  bool font_plane_open = false;   // plane 2 mapped for the CPU at A000h
  uint8_t page = 0;
};

VideoState& video();

// Text memory as the program addresses it: seg B800h or B000h, byte offset.
uint8_t* text_memory(uint16_t segment);

// Front ends tell what they can show before the program starts, and give
// the adapter's built-in 8x14 and 8x16 fonts (256 glyphs, 14 and 16 bytes
// each) when they draw glyphs themselves.
void video_set_adapter(Adapter a);
void video_set_rom_fonts(const uint8_t* font8x14, const uint8_t* font8x16);
const uint8_t* video_rom_font(int height);  // nullptr when none was given

bool cursor_visible();

// Interrupt 10h: AH=00h set mode (03h, 07h), 01h cursor shape, 02h cursor
// position, 03h read cursor, 05h page, 0Fh get mode, 10h/03h blink or bright,
// 11h/14h and 11h/11h reload the ROM font, 12h/BL=10h EGA information,
// 12h/BL=33h gray-scale summing, 1Ah/00h display combination.
void int10(Registers& r);

// The sequencer (3C4h/3C5h) and graphics controller (3CEh/3CFh) ports as far
// as opening and closing plane 2 goes; installed on the port bus.
void video_install_ports();

// Puts the adapter in its power-on state (mode 3, ROM font, blank screen).
void video_reset();

}  // namespace kv
