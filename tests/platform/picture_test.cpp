// The picture layer: areas, what they cover, their damage, and the braille a
// terminal shows of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/picture.h"
#include "platform/term/term_output.h"
#include "platform/video.h"

namespace {

void put(int col, int row, uint8_t ch, uint8_t attr) {
  kv::video().text[(row * 80 + col) * 2] = ch;
  kv::video().text[(row * 80 + col) * 2 + 1] = attr;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::video_reset();
    kv::picture_reset();
    kv::picture_set_available(true);
    // The program's blank for pictures everywhere.
    for (size_t i = 0; i < kv::video().text.size(); i += 2) kv::video().text[i] = kv::PICTURE_BLANK;
  }
  void TearDown() override {
    kv::picture_reset();
    kv::picture_set_available(false);
    kv::picture_set_overlay_chars(nullptr, 0);
    kv::video_reset();
  }
};

TEST_F(PictureTest, AnAreaShowsItsDotsOverTheTextItCovers) {
  kv::PictureArea a;
  for (int c = 10; c < 14; ++c) put(c, 3, kv::PICTURE_BLANK, 0x70);
  ASSERT_TRUE(a.open(10, 3, 4, 1));
  EXPECT_EQ(a.dots_wide(), 32);
  EXPECT_EQ(a.dots_high(), 16);
  a.dot(0, 0);
  a.column(31, 15, 4);  // either order
  a.dot(32, 0);         // outside: dropped
  a.colour(1, 0, 12);
  put(12, 3, 'L', 0x70);  // a label inside the area
  a.dot(2 * 8, 0);
  // Nothing is shown before show().
  EXPECT_FALSE(kv::picture_dot_shown(80, 48));
  const uint64_t before = kv::picture_generation();
  a.show();
  EXPECT_GT(kv::picture_row_generation(3), before);
  EXPECT_LE(kv::picture_row_generation(2), before);
  EXPECT_TRUE(kv::picture_dot_shown(80, 48));
  EXPECT_FALSE(kv::picture_dot_shown(81, 48));
  for (int y = 4; y < 16; ++y) EXPECT_TRUE(kv::picture_dot_shown(80 + 31, 48 + y)) << y;
  EXPECT_FALSE(kv::picture_dot_shown(80 + 31, 48 + 3));
  EXPECT_FALSE(kv::picture_dot_shown(80 + 32, 48));
  kv::PictureCell cell;
  ASSERT_TRUE(kv::picture_cell(kv::video(), 11, 3, &cell));
  EXPECT_EQ(cell.colour, 12);
  ASSERT_TRUE(kv::picture_cell(kv::video(), 10, 3, &cell));
  EXPECT_EQ(cell.colour, 15);
  EXPECT_FALSE(kv::picture_cell(kv::video(), 14, 3, &cell));
  EXPECT_FALSE(kv::picture_cell(kv::video(), 12, 3, &cell)) << "a label stays text";
  EXPECT_FALSE(kv::picture_dot_shown(12 * 8, 48));

  // The same page again is no change for the front ends.
  const uint64_t shown = kv::picture_generation();
  a.show();
  EXPECT_EQ(kv::picture_generation(), shown);

  // A window written over a cell hides the picture there; the text put
  // back shows it again.
  put(10, 3, 'X', 0x1F);
  EXPECT_FALSE(kv::picture_cell(kv::video(), 10, 3, &cell));
  EXPECT_FALSE(kv::picture_dot_shown(80, 48));
  put(10, 3, kv::PICTURE_BLANK, 0x1F);  // the same character in other colours is other text
  EXPECT_FALSE(kv::picture_cell(kv::video(), 10, 3, &cell));
  put(10, 3, ' ', 0x70);  // a window's blank in the same colours too
  EXPECT_FALSE(kv::picture_cell(kv::video(), 10, 3, &cell));
  put(10, 3, kv::PICTURE_BLANK, 0x70);
  EXPECT_TRUE(kv::picture_dot_shown(80, 48));

  // The graphical pointer's cells keep the picture under them.
  const uint8_t pointer[] = {0xDD, 0xD3};
  kv::picture_set_overlay_chars(pointer, 2);
  put(10, 3, 0xDD, 0x70);
  EXPECT_TRUE(kv::picture_dot_shown(80, 48));
  // ... and showing again while it stands there keeps what the area covers.
  a.show();
  put(10, 3, kv::PICTURE_BLANK, 0x70);
  EXPECT_TRUE(kv::picture_dot_shown(80, 48));

  // Closing takes it away and marks its rows.
  const uint64_t open_gen = kv::picture_generation();
  a.close();
  EXPECT_FALSE(kv::picture_any());
  EXPECT_GT(kv::picture_row_generation(3), open_gen);
  EXPECT_FALSE(kv::picture_dot_shown(80, 48));
}

TEST_F(PictureTest, AreasOpenOnlyWherePicturesAreShownAndClipToTheScreen) {
  kv::PictureArea a, b[kv::PICTURE_AREAS];
  kv::picture_set_available(false);
  EXPECT_FALSE(a.open(0, 0, 10, 2));
  EXPECT_FALSE(a.is_open());
  kv::picture_set_available(true);
  ASSERT_TRUE(a.open(75, 23, 10, 5));
  EXPECT_EQ(a.dots_wide(), 5 * 8);
  EXPECT_EQ(a.dots_high(), 2 * 16);
  for (int i = 0; i < kv::PICTURE_AREAS - 1; ++i) EXPECT_TRUE(b[i].open(0, i, 1, 1));
  EXPECT_FALSE(b[kv::PICTURE_AREAS - 1].open(0, 9, 1, 1));  // all in use
  // The program's reset closes them all; the objects then know it.
  kv::picture_reset();
  EXPECT_FALSE(a.is_open());
  EXPECT_FALSE(kv::picture_any());
  a.show();  // harmless
  EXPECT_TRUE(b[kv::PICTURE_AREAS - 1].open(0, 9, 1, 1));
}

TEST_F(PictureTest, BrailleStandsForBlocksOfFourByFourDots) {
  struct Case {
    int x0, y0, x1, y1;  // a filled rectangle of dots, inclusive
    uint8_t braille;
  } cases[] = {
      {0, 0, 0, 0, 0x01},    // top left dot: braille dot 1
      {3, 3, 3, 3, 0x01},    // still the first block
      {4, 0, 4, 0, 0x08},    // top right: dot 4
      {0, 4, 0, 4, 0x02},    // dot 2
      {0, 8, 0, 8, 0x04},    // dot 3
      {0, 12, 3, 15, 0x40},  // bottom left: dot 7
      {7, 15, 7, 15, 0x80},  // bottom right: dot 8
      {0, 0, 7, 15, 0xFF},   // all
      {0, 0, 3, 15, 0x47},   // the left column
      {4, 8, 7, 9, 0x20},    // dot 6
  };
  kv::PictureArea a;
  for (const Case& c : cases) {
    ASSERT_TRUE(a.open(0, 0, 1, 1));
    for (int y = c.y0; y <= c.y1; ++y)
      for (int x = c.x0; x <= c.x1; ++x) a.dot(x, y);
    a.show();
    kv::PictureCell cell;
    ASSERT_TRUE(kv::picture_cell(kv::video(), 0, 0, &cell));
    EXPECT_EQ(kv::picture_braille(cell), c.braille) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    a.close();
  }
  EXPECT_EQ(kv::braille_utf8(0x00), "\xe2\xa0\x80");
  EXPECT_EQ(kv::braille_utf8(0x47), "\xe2\xa1\x87");
  EXPECT_EQ(kv::braille_utf8(0xFF), "\xe2\xa3\xbf");
}

TEST(PictureTerm, PictureCellsGoOutAsBrailleInTheirColour) {
  kv::TermScreen s;
  kv::TermCells cells;
  cells.fill({' ', 0x07});
  s.update(cells, false, false, 0, 0);
  cells[2 * 80 + 4] = {' ', 0x1C, true, 0x47};  // light red dots on blue
  cells[2 * 80 + 5] = {' ', 0x1C, true, 0x00};
  EXPECT_EQ(s.update(cells, false, false, 0, 0), "\x1b[3;5H\x1b[0;91;44m\xe2\xa1\x87\xe2\xa0\x80\x1b[0m");
  EXPECT_EQ(s.update(cells, false, false, 0, 0), "");
  // The same text without the picture is a change.
  cells[2 * 80 + 5].picture = false;
  EXPECT_EQ(s.update(cells, false, false, 0, 0), "\x1b[3;6H\x1b[0;91;44m \x1b[0m");
  // The blank glyph 0 goes out as a blank, never as a NUL byte.
  cells[2 * 80 + 5] = {0, 0x1C};
  cells[2 * 80 + 6] = {'x', 0x1C};
  EXPECT_EQ(s.update(cells, false, false, 0, 0), "\x1b[3;6H\x1b[0;91;44m x\x1b[0m");
}

TEST(PictureTerm, UnicodeLocalesShowPictures) {
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, true},         {nullptr, nullptr, "en_GB.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},    {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},        {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {"C", nullptr, "en_GB.UTF-8", false},      {nullptr, "C.UTF-8", "C", true},
      {"", "", "fr_FR.UTF-8", true},             {"en_US.UTF-8", "C", "C", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kv::term_locale_utf8(c.all, c.ctype, c.lang), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
  // The Linux console's fonts have no braille, whatever the locale.
  EXPECT_TRUE(kv::term_shows_braille("xterm-256color", nullptr, nullptr, "en_GB.UTF-8"));
  EXPECT_TRUE(kv::term_shows_braille(nullptr, nullptr, nullptr, "en_GB.UTF-8"));
  EXPECT_FALSE(kv::term_shows_braille("linux", nullptr, nullptr, "en_GB.UTF-8"));
  EXPECT_FALSE(kv::term_shows_braille("screen", nullptr, nullptr, "C"));
}

}  // namespace
