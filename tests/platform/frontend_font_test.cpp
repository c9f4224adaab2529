// Code page 437 and the console fonts that give the window its ROM fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/sdl/console_font.h"
#include "support/test_support.h"

namespace {

TEST(FrontendFont, Cp437AndUnicodeGoBothWays) {
  for (int c = 1; c < 256; ++c) {
    char32_t u = kv::cp437_to_unicode(static_cast<uint8_t>(c));
    EXPECT_EQ(kv::unicode_to_cp437(u), c) << c;
    // The UTF-8 text decodes to the same character.
    const char* t = kv::cp437_utf8(static_cast<uint8_t>(c));
    char32_t back;
    int n = kv::utf8_decode(t, static_cast<int>(std::strlen(t)), &back);
    EXPECT_EQ(n, static_cast<int>(std::strlen(t)));
    EXPECT_EQ(back, u) << c;
  }
  EXPECT_EQ(kv::cp437_to_unicode(0x01), U'\u263A');  // the smiley, not a control
  EXPECT_EQ(kv::cp437_to_unicode(0xC4), U'\u2500');
  EXPECT_EQ(kv::cp437_to_unicode(0xE1), U'\u00DF');
  EXPECT_STREQ(kv::cp437_utf8(0), " ");
  EXPECT_EQ(kv::unicode_to_cp437(U'\u03B2'), 0xE1);  // beta typed finds sharp s
  EXPECT_EQ(kv::unicode_to_cp437(U'\u20AC'), -1);    // no euro sign
}

TEST(FrontendFont, Utf8DecodingRejectsBrokenInput) {
  char32_t u;
  EXPECT_EQ(kv::utf8_decode("\xe2\x94", 2, &u), 0);  // incomplete: wait for more
  EXPECT_EQ(kv::utf8_decode("\xff", 1, &u), 1);
  EXPECT_EQ(u, U'\uFFFD');
  EXPECT_EQ(kv::utf8_decode("\xc0\xaf", 2, &u), 1);  // overlong
  EXPECT_EQ(u, U'\uFFFD');
  EXPECT_EQ(kv::utf8_decode("\xed\xa0\x80", 3, &u), 1);  // a surrogate
  EXPECT_EQ(u, U'\uFFFD');
  EXPECT_EQ(kv::utf8_decode("\xe2x", 2, &u), 1);
  EXPECT_EQ(u, U'\uFFFD');
  EXPECT_EQ(kv::utf8_decode("\xf0\x9f\x8e\xb5", 4, &u), 4);
  EXPECT_EQ(u, U'\U0001F3B5');
}

bool blank(const uint8_t* g, int h) {
  for (int y = 0; y < h; ++y)
    if (g[y]) return false;
  return true;
}

TEST(FrontendFont, InstalledConsoleFontsCoverCodePage437) {
  std::vector<uint8_t> f14, f16;
  std::string used, error;
  std::vector<int> missing;
  ASSERT_TRUE(kv::load_rom_fonts("", &f14, &f16, &used, &error, &missing)) << error;
  ASSERT_EQ(f14.size(), 256u * 14);
  ASSERT_EQ(f16.size(), 256u * 16);
  EXPECT_TRUE(missing.empty()) << missing.size() << " codes without a shape, first " << missing[0];
  EXPECT_NE(used.find("VGA16"), std::string::npos) << used;
  for (int h : {14, 16}) {
    const uint8_t* f = h == 14 ? f14.data() : f16.data();
    for (int c = 1; c < 256; ++c) {
      if (c == 0x20 || c == 0xFF) continue;
      EXPECT_FALSE(blank(f + c * h, h)) << "code " << c << " height " << h;
    }
    EXPECT_TRUE(blank(f + 0x00 * h, h));
    EXPECT_TRUE(blank(f + 0x20 * h, h));
    // Box-drawing lines run through the whole cell so that they meet.
    for (int c : {0xB3, 0xBA, 0xC5, 0xCE, 0xD8, 0xDB}) {
      EXPECT_NE(f[c * h], 0) << "code " << c << " top row, height " << h;
      EXPECT_NE(f[c * h + h - 1], 0) << "code " << c << " bottom row, height " << h;
    }
    for (int c : {0xC4, 0xCD, 0xDA, 0xBF}) EXPECT_TRUE(f[c * h] == 0 && !blank(f + c * h, h)) << c;
    // The half blocks are exact halves.
    for (int y = 0; y < h; ++y) {
      EXPECT_EQ(f[0xDC * h + y], y >= h / 2 ? 0xFF : 0x00);
      EXPECT_EQ(f[0xDF * h + y], y < h / 2 ? 0xFF : 0x00);
      EXPECT_EQ(f[0xDD * h + y], 0xF0);
      EXPECT_EQ(f[0xDE * h + y], 0x0F);
    }
  }
  EXPECT_FALSE(kv::load_rom_fonts("/nonexistent", &f14, &f16, &used, &error));
  EXPECT_NE(error.find("console-setup"), std::string::npos);
}

// A small PSF2 image: 8 x rows glyphs, a Unicode table of UTF-8 strings.
std::vector<uint8_t> psf2(int count, int rows, const std::vector<std::string>& table) {
  std::vector<uint8_t> d = {0x72, 0xB5, 0x4A, 0x86};
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(0);
  u32(32);
  u32(table.empty() ? 0 : 1);
  u32(static_cast<uint32_t>(count));
  u32(static_cast<uint32_t>(rows));
  u32(static_cast<uint32_t>(rows));
  u32(8);
  for (int g = 0; g < count; ++g)
    for (int y = 0; y < rows; ++y) d.push_back(static_cast<uint8_t>(g * 16 + y));
  for (const std::string& t : table) {
    d.insert(d.end(), t.begin(), t.end());
    d.push_back(0xFF);
  }
  return d;
}

TEST(FrontendFont, Psf2WithUnicodeTable) {
  // Glyph 1 shows 'A'; glyph 2 the horizontal line, also reached by a
  // sequence that must not count; glyph 3 shows both e-acute and 'e'.
  auto d = psf2(4, 4, {"", "A", "\xe2\x94\x80\xfe" "a\xcc\x81", "\xc3\xa9" "e"});
  kv::PsfFont f;
  std::string error;
  ASSERT_TRUE(kv::psf_parse(d.data(), d.size(), &f, &error)) << error;
  EXPECT_EQ(f.count, 4);
  EXPECT_EQ(f.height, 4);
  EXPECT_EQ(kv::psf_glyph_for(f, U'A'), 1);
  EXPECT_EQ(kv::psf_glyph_for(f, U'\u2500'), 2);
  EXPECT_EQ(kv::psf_glyph_for(f, U'a'), -1);  // only inside a sequence
  EXPECT_EQ(kv::psf_glyph_for(f, U'\u00E9'), 3);
  EXPECT_EQ(kv::psf_glyph_for(f, U'e'), 3);

  // Taken into code page order at a taller height: the edge rows repeat.
  std::vector<uint8_t> out(256 * 6);
  std::vector<int> missing;
  int found = kv::cp437_glyphs({&f}, 6, out.data(), &missing);
  EXPECT_EQ(out[0x41 * 6 + 0], 0x10);
  EXPECT_EQ(out[0x41 * 6 + 1], 0x10);
  EXPECT_EQ(out[0x41 * 6 + 4], 0x13);
  EXPECT_EQ(out[0x41 * 6 + 5], 0x13);
  EXPECT_EQ(out[0xC4 * 6 + 2], 0x21);
  EXPECT_EQ(out[0x82 * 6 + 2], 0x31);
  EXPECT_EQ(out[0xDB * 6 + 3], 0xFF);  // block elements are drawn, not looked up
  // Everything else is blank and reported.
  EXPECT_TRUE(std::find(missing.begin(), missing.end(), 'B') != missing.end());
  EXPECT_EQ(found + static_cast<int>(missing.size()), 256);
}

TEST(FrontendFont, Psf1WithoutTableIsInCodePageOrder) {
  std::vector<uint8_t> d = {0x36, 0x04, 0x00, 2};
  for (int g = 0; g < 256; ++g) {
    d.push_back(static_cast<uint8_t>(g));
    d.push_back(0x80);
  }
  kvtest::TempDir dir;
  kvtest::write_bytes(dir / "plain.psf", d);  // not compressed: read as it is
  kv::PsfFont f;
  std::string error;
  ASSERT_TRUE(kv::psf_load_file((dir / "plain.psf").string(), &f, &error)) << error;
  EXPECT_EQ(f.count, 256);
  EXPECT_TRUE(f.unicode.empty());
  std::vector<uint8_t> out(256 * 2);
  EXPECT_EQ(kv::cp437_glyphs({&f}, 2, out.data()), 256);
  EXPECT_EQ(out[0x41 * 2], 0x41);
  EXPECT_EQ(out[0x41 * 2 + 1], 0x80);
}

TEST(FrontendFont, DamagedFilesAreRefused) {
  auto good = psf2(4, 4, {"", "A", "B", "C"});
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"not a font", {'h', 'e', 'l', 'l', 'o'}});
  cases.push_back({"PSF1 header only", {0x36, 0x04}});
  cases.push_back({"PSF1 glyphs cut", {0x36, 0x04, 0x00, 16, 1, 2, 3}});
  cases.push_back({"PSF1 zero height", {0x36, 0x04, 0x00, 0}});
  cases.push_back({"PSF2 header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
  cases.push_back({"PSF2 glyphs cut", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
  auto bad_size = good;
  bad_size[20] = 5;  // bytes per glyph that do not match the height
  cases.push_back({"PSF2 glyph size", bad_size});
  auto bad_header = good;
  bad_header[9] = 0x7F;  // a header longer than the file
  cases.push_back({"PSF2 header size", bad_header});
  auto huge = good;
  huge[19] = 0x40;  // a billion glyphs
  cases.push_back({"PSF2 glyph count", huge});
  for (const Case& c : cases) {
    kv::PsfFont f;
    std::string error;
    EXPECT_FALSE(kv::psf_parse(c.data.data(), c.data.size(), &f, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // A Unicode table cut short keeps what was complete.
  auto cut = psf2(4, 4, {"", "A", "\xe2\x94\x80", "C"});
  cut.resize(cut.size() - 5);
  kv::PsfFont f;
  std::string error;
  ASSERT_TRUE(kv::psf_parse(cut.data(), cut.size(), &f, &error)) << error;
  EXPECT_EQ(kv::psf_glyph_for(f, U'A'), 1);
  EXPECT_EQ(kv::psf_glyph_for(f, U'C'), -1);
  // A missing file is an error, not a crash.
  EXPECT_FALSE(kv::psf_load_file("/nonexistent/font.psf.gz", &f, &error));
}

}  // namespace
