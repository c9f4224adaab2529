#include "platform/sdl/console_font.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace kv {

namespace {

// 4 MiB, counted after unpacking, so a small compressed file cannot fill the memory.
constexpr size_t MAX_FILE = 4 << 20;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}

bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

void add_mapping(PsfFont* f, char32_t u, size_t glyph) {
  f->unicode.emplace_back(u, static_cast<uint16_t>(glyph));
}

// psf_glyph_for does a binary search, so the table must be sorted. The stable sort keeps equal
// characters in glyph order, which lets unique keep the first one.
void finish_table(PsfFont* f) {
  // The first glyph listed for a character wins, as the console does.
  std::stable_sort(f->unicode.begin(), f->unicode.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  f->unicode.erase(std::unique(f->unicode.begin(), f->unicode.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   f->unicode.end());
}

// Keeps the first byte of each row, its leftmost 8 pixels: a row 16 pixels wide has 2 bytes and
// loses the second. The caller must have checked that src holds count * height * bytes_per_row
// bytes.
void copy_glyphs(const uint8_t* src, int count, int height, int bytes_per_row, PsfFont* f) {
  f->glyphs.resize(static_cast<size_t>(count) * height);
  for (int g = 0; g < count; ++g)
    for (int y = 0; y < height; ++y)
      f->glyphs[static_cast<size_t>(g) * height + y] =
          src[(static_cast<size_t>(g) * height + y) * bytes_per_row];
}

bool parse_psf1(const uint8_t* d, size_t n, PsfFont* f, std::string* error) {
  if (n < 4) return fail(error, "truncated PSF header");
  uint8_t mode = d[2], size = d[3];
  if (size == 0) return fail(error, "PSF font with zero height");
  // Bit 0 doubles the glyph count: 512 glyphs of 16 rows take 8192 bytes.
  int count = (mode & 0x01) ? 512 : 256;
  size_t glyph_bytes = static_cast<size_t>(count) * size;
  if (n - 4 < glyph_bytes) return fail(error, "truncated PSF glyph data");
  f->width = 8;
  f->height = size;
  f->count = count;
  copy_glyphs(d + 4, count, size, 1, f);
  // Bit 1 or bit 2 announces a character table behind the glyphs: little-endian 16-bit values, one
  // list per glyph, ended by FFFFh. What follows FFFEh in a list are sequences of several
  // characters, which are skipped up to the end mark.
  if (mode & 0x06) {
    size_t p = 4 + glyph_bytes;
    for (int g = 0; g < count && p + 1 < n; ++g) {
      bool in_sequence = false;
      while (p + 1 < n) {
        uint16_t u = static_cast<uint16_t>(d[p] | (d[p + 1] << 8));
        p += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) in_sequence = true;
        else if (!in_sequence) add_mapping(f, u, g);
      }
    }
    finish_table(f);
  }
  return true;
}

bool parse_psf2(const uint8_t* d, size_t n, PsfFont* f, std::string* error) {
  if (n < 32) return fail(error, "truncated PSF2 header");
  uint32_t header = le32(d + 8), flags = le32(d + 12), count = le32(d + 16);
  uint32_t charsize = le32(d + 20), height = le32(d + 24), width = le32(d + 28);
  // Must come before the subtraction n - header below, which would wrap round for a header larger
  // than the file.
  if (header < 32 || header > n) return fail(error, "bad PSF2 header size");
  // At most 65536 glyphs keeps the highest index, 65535, within the 16 bits that add_mapping
  // stores.
  if (width == 0 || width > 64 || height == 0 || height > 64 || count == 0 || count > 65536)
    return fail(error, "PSF2 font of an unusable size");
  uint32_t bytes_per_row = (width + 7) / 8;
  // Rows are padded to whole bytes: a glyph of 8 by 16 takes 16 bytes, one of 9 by 16 takes 32.
  if (charsize != bytes_per_row * height) return fail(error, "PSF2 glyph size does not match");
  size_t glyph_bytes = static_cast<size_t>(count) * charsize;
  if (n - header < glyph_bytes) return fail(error, "truncated PSF2 glyph data");
  f->width = static_cast<int>(width);
  f->height = static_cast<int>(height);
  f->count = static_cast<int>(count);
  copy_glyphs(d + header, f->count, f->height, static_cast<int>(bytes_per_row), f);
  if (flags & 1) {
    size_t p = header + glyph_bytes;
    for (uint32_t g = 0; g < count && p < n; ++g) {
      bool in_sequence = false;
      while (p < n) {
        uint8_t b = d[p];
        // FFh and FEh never occur in UTF-8, so they can mark the end of a glyph's list and the
        // start of its sequences.
        if (b == 0xFF) {
          ++p;
          break;
        }
        if (b == 0xFE) {
          in_sequence = true;
          ++p;
          continue;
        }
        char32_t u;
        int used = utf8_decode(reinterpret_cast<const char*>(d + p), static_cast<int>(n - p), &u);
        if (used == 0) {
          // Text that cannot be decoded ends the whole table, since both loops stop at n. The
          // mappings read so far are kept.
          p = n;
          break;
        }
        p += used;
        if (!in_sequence && u != 0xFFFD) add_mapping(f, u, g);
      }
    }
    finish_table(f);
  }
  return true;
}

// Stand-ins for codes a font lacks: near shapes first, then a blank.
struct StandIn {
  uint8_t code;
  // Tried in order; places left at 0 are skipped.
  char16_t alt[3];
};
constexpr StandIn STAND_INS[] = {
    {0x00, {0x0020}},         {0xFF, {0x0020}},         {0xE1, {0x03B2}},
    {0xE6, {0x03BC}},         {0xEA, {0x2126}},         {0xED, {0x03D5, 0x2205}},
    {0xEE, {0x2208}},         {0xF9, {0x00B7, 0x2022}}, {0xFA, {0x2219}},
    {0x07, {0x2219, 0x00B7}}, {0xE4, {0x2211}},         {0x0F, {0x00A4}},
    {0xFE, {0x25AA}},         {0x16, {0x2582}},
};

}  // namespace

// The readers make all their checks before they fill in a field, so a failed parse leaves *out an
// empty font.
bool psf_parse(const uint8_t* data, size_t n, PsfFont* out, std::string* error) {
  *out = PsfFont{};
  if (n >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86)
    return parse_psf2(data, n, out, error);
  if (n >= 2 && data[0] == 0x36 && data[1] == 0x04) return parse_psf1(data, n, out, error);
  return fail(error, "not a PSF font");
}

bool psf_load_file(const std::string& path, PsfFont* out, std::string* error) {
  // gzopen also reads a file that is not compressed, just as it is.
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t buf[16384];
  int got;
  while ((got = gzread(gz, buf, sizeof buf)) > 0) {
    data.insert(data.end(), buf, buf + got);
    // Stops within one buffer of passing the limit; the size test below then turns the file down.
    if (data.size() > MAX_FILE) break;
  }
  bool read_error = got < 0;
  gzclose(gz);
  if (read_error || data.size() > MAX_FILE) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::string why;
  if (!psf_parse(data.data(), data.size(), out, &why)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  return true;
}

int psf_glyph_for(const PsfFont& f, char32_t u) {
  auto it = std::lower_bound(f.unicode.begin(), f.unicode.end(), u,
                             [](const auto& e, char32_t v) { return e.first < v; });
  if (it == f.unicode.end() || it->first != u) return -1;
  return it->second < f.count ? it->second : -1;
}

namespace {

int glyph_in(const PsfFont& f, uint8_t code) {
  if (f.unicode.empty()) return code < f.count ? code : -1;  // no table: code page order
  return psf_glyph_for(f, cp437_to_unicode(code));
}

// A taller source loses rows evenly at both ends; a shorter one gets its
// edge rows repeated, so that box-drawing lines still meet.
void fit(const uint8_t* src, int from, uint8_t* dst, int to) {
  // From 16 rows to 14 the offset is 1 and rows 1 to 14 are copied; from 14 to 16 it is -1, and
  // rows 0 and 13 each appear twice.
  int offset = (from - to) / 2;
  for (int y = 0; y < to; ++y) dst[y] = src[std::clamp(y + offset, 0, from - 1)];
}

// Shapes simple enough to draw for any height: the block elements, and the
// two pointer triangles that the fonts lack (they map them to arrows).
bool block_element(uint8_t code, int height, uint8_t* dst) {
  if (code == 0x10 || code == 0x11) {
    static const uint8_t TRIANGLE[] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFE, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
    // Puts the 11 rows at 2 to 12 of a 14-row cell, or at 3 to 13 of a 16-row one.
    int top = (height - 11) / 2 + 1;
    for (int y = 0; y < height; ++y) {
      int i = y - top;
      uint8_t v = i >= 0 && i < 11 ? TRIANGLE[i] : 0;
      if (code == 0x11) {  // the mirror image
        uint8_t m = 0;
        // Bit 7 is the leftmost pixel, so mirroring reverses the bits: C0h becomes 03h.
        for (int b = 0; b < 8; ++b)
          if (v & (1 << b)) m = static_cast<uint8_t>(m | (0x80 >> b));
        v = m;
      }
      dst[y] = v;
    }
    return true;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t v;
    switch (code) {
      // The three shades light 2, 4 and 6 of the 8 pixels, with the pattern shifted on every other
      // row.
      case 0xB0: v = (y & 1) ? 0x44 : 0x11; break;
      case 0xB1: v = (y & 1) ? 0xAA : 0x55; break;
      case 0xB2: v = (y & 1) ? 0x77 : 0xDD; break;
      case 0xDB: v = 0xFF; break;
      case 0xDC: v = y >= height / 2 ? 0xFF : 0x00; break;
      case 0xDD: v = 0xF0; break;
      case 0xDE: v = 0x0F; break;
      case 0xDF: v = y < height / 2 ? 0xFF : 0x00; break;
      // Reached on the first row, before dst is written, so the caller's blank cell stays blank.
      default: return false;
    }
    dst[y] = v;
  }
  return true;
}

}  // namespace

// out must hold 256 * height bytes, with code c starting at c * height. Returns how many codes
// were filled, code 0 included; the others stay blank and are listed in missing.
int cp437_glyphs(const std::vector<const PsfFont*>& fonts, int height, uint8_t* out, std::vector<int>* missing,
                 std::vector<bool>* used) {
  int found = 0;
  if (used) used->assign(fonts.size(), false);
  if (missing) missing->clear();
  for (int c = 0; c < 256; ++c) {
    uint8_t* dst = out + c * height;
    std::memset(dst, 0, height);
    if (c == 0) {  // blank on every adapter
      ++found;
      continue;
    }
    // Takes the code from the first font that has it, looking either at fonts of the wanted height
    // or at all the others.
    auto take = [&](bool same_height) {
      for (size_t i = 0; i < fonts.size(); ++i) {
        const PsfFont* f = fonts[i];
        if ((f->height == height) != same_height) continue;
        int g = glyph_in(*f, static_cast<uint8_t>(c));
        if (g < 0) continue;
        const uint8_t* src = &f->glyphs[static_cast<size_t>(g) * f->height];
        // Some fonts list characters they only have an empty cell for.
        if (c != 0x20 && c != 0xFF && std::all_of(src, src + f->height, [](uint8_t b) { return b == 0; })) continue;
        fit(src, f->height, dst, height);
        if (used) (*used)[i] = true;
        return true;
      }
      return false;
    };
    // A glyph of the right height comes first. A block drawn to size goes before one that fit
    // would have to crop or stretch.
    bool ok = take(true) || block_element(static_cast<uint8_t>(c), height, dst) || take(false);
    for (const StandIn& s : STAND_INS) {
      if (ok || s.code != c) continue;
      for (char16_t a : s.alt)
        for (size_t i = 0; i < fonts.size(); ++i) {
          // Each alternative is looked up in all fonts before the next one: for EDh that is 03D5h,
          // then 2205h. Once ok is set g stays -1, so the remaining rounds do nothing.
          int g = a && !ok ? psf_glyph_for(*fonts[i], a) : -1;
          if (g < 0) continue;
          fit(&fonts[i]->glyphs[static_cast<size_t>(g) * fonts[i]->height], fonts[i]->height, dst, height);
          if (used) (*used)[i] = true;
          ok = true;
        }
    }
    if (ok)
      ++found;
    else if (missing)
      missing->push_back(c);
  }
  return found;
}

bool load_rom_fonts(const std::string& dir_in, std::vector<uint8_t>* f14, std::vector<uint8_t>* f16,
                    std::string* used, std::string* error, std::vector<int>* missing) {
  std::string dir = dir_in;
  if (dir.empty()) {
    const char* env = std::getenv("KORVELIN_FONT_DIR");
    dir = env && *env ? env : "/usr/share/consolefonts";
  }
  // The VGA shapes, most complete first. No one file has all of code page
  // 437 in both heights (the 16-row ones lack the card suits and the half
  // blocks), so each code comes from the first file that has it.
  static const char* const NAMES[] = {"Uni2-VGA16.psf.gz",  "Uni2-VGA14.psf.gz",  "Uni1-VGA16.psf.gz",
                                      "Uni1-VGA14.psf.gz",  "Lat15-VGA16.psf.gz", "Lat15-VGA14.psf.gz",
                                      "Uni2-Fixed16.psf.gz", "Uni2-Fixed14.psf.gz"};
  std::vector<PsfFont> loaded;
  std::vector<std::string> names;
  for (const char* n : NAMES) {
    PsfFont f;
    // Other widths are left out because copy_glyphs keeps one byte per row. The reason for a
    // failure is dropped, as a missing file does not matter while another one loads.
    if (!psf_load_file(dir + "/" + n, &f, nullptr) || f.width != 8) continue;
    loaded.push_back(std::move(f));
    names.push_back(n);
  }
  if (loaded.empty()) {
    if (error) *error = "no VGA console font in " + dir + " (package console-setup-linux)";
    return false;
  }
  std::vector<const PsfFont*> fonts;
  // The pointers are taken only after loaded has stopped growing, since a push_back may move the
  // fonts and leave them dangling.
  for (const PsfFont& f : loaded) fonts.push_back(&f);
  f14->assign(256 * 14, 0);
  f16->assign(256 * 16, 0);
  std::vector<int> m14, m16;
  std::vector<bool> u14, u16;
  cp437_glyphs(fonts, 14, f14->data(), &m14, &u14);
  cp437_glyphs(fonts, 16, f16->data(), &m16, &u16);
  if (missing) {
    *missing = m16;
    // A code missing at both heights is listed once; those missing only at 14 rows follow the
    // 16-row ones.
    for (int c : m14)
      if (std::find(m16.begin(), m16.end(), c) == m16.end()) missing->push_back(c);
  }
  // Names the files that gave a glyph at either height, not every file that loaded.
  if (used) {
    used->clear();
    for (size_t i = 0; i < names.size(); ++i)
      if (u14[i] || u16[i]) *used += (used->empty() ? "" : ", ") + dir + "/" + names[i];
  }
  return true;
}

}  // namespace kv
