#pragma once
// Console fonts in the PSF formats (versions 1 and 2, gzip-compressed or
// plain), as Debian's console-setup installs them, turned into the code page
// 437 fonts the window's adapter has in ROM.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kv {

struct PsfFont {
  int width = 0, height = 0, count = 0;
  std::vector<uint8_t> glyphs;  // count * height rows, bit 7 the leftmost pixel
  // Character -> glyph, sorted by character; empty when the file has no
  // Unicode table.
  std::vector<std::pair<char32_t, uint16_t>> unicode;
};

// Reads a PSF file image; every size and offset is checked against n.
bool psf_parse(const uint8_t* data, size_t n, PsfFont* out, std::string* error);
// Reads a file, gzip-compressed or not.
bool psf_load_file(const std::string& path, PsfFont* out, std::string* error);

// Glyph index that shows u, or -1.
int psf_glyph_for(const PsfFont& f, char32_t u);

// Fills out (256 glyphs, height bytes each) with the shapes of the code page
// 437 codes, taken from the first font that has the character: fonts of the
// asked height first, then the block elements drawn exactly, then the other
// fonts fitted to the height, then look-alikes. Returns how many codes got a
// shape; the others stay blank and are listed in *missing when given.
// (*used)[i] tells whether fonts[i] gave any shape.
int cp437_glyphs(const std::vector<const PsfFont*>& fonts, int height, uint8_t* out,
                 std::vector<int>* missing = nullptr, std::vector<bool>* used = nullptr);

// The ROM fonts of the window: 8x14 (3584 bytes) and 8x16 (4096 bytes) from
// the system's console fonts. dir "" means the usual place
// (/usr/share/consolefonts, or KORVELIN_FONT_DIR). *used names the files
// that gave shapes; *missing (optional) the codes left blank.
bool load_rom_fonts(const std::string& dir, std::vector<uint8_t>* f14, std::vector<uint8_t>* f16,
                    std::string* used, std::string* error, std::vector<int>* missing = nullptr);

}  // namespace kv
