/*
 * Checks start-up, font loading, the drawing calls and the ways the program ends, mostly by
 * reading back the emulated video memory. Text memory holds two bytes per cell, character then
 * attribute, in rows of 80 cells. Calling start with other options brings the interface up again
 * on another adapter or character set. Drawing coordinates count from the origin in ui_screen
 * unless relative_coords is false, so tests that use screen positions switch it off first. Calls
 * that end the program throw kvtest::Exited here, which lets a test look at the message, the exit
 * code and the final screen.
 */
#include <array>
#include <vector>

#include "platform/far_heap.h"
#include "ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiTest;

TEST_F(UiTest, StartUpDetectsTheAdapterAndLoadsTheMatchingFont) {
  struct Case {
    Adapter adapter;
    bool normal_charset;
    uint8_t glyph_mode, char_height;
    bool text_mouse;
  };
  const Case cases[] = {
      {Adapter::VGA, false, GLYPHS_VGA, 16, false},
      {Adapter::EGA, false, GLYPHS_EGA, 14, false},
      {Adapter::CGA, false, GLYPHS_NONE, 16, true},
      {Adapter::VGA, true, GLYPHS_NONE, 16, false},
  };
  for (const Case& c : cases) {
    // Gives each row its own number in failure messages: the tens hold the adapter, the last digit
    // the character set flag.
    SCOPED_TRACE(static_cast<int>(c.adapter) * 10 + c.normal_charset);
    kvtest::StartOptions o;
    o.adapter = c.adapter;
    o.normal_charset = c.normal_charset;
    start(o);
    EXPECT_EQ(ui_screen.glyph_mode, c.glyph_mode);
    EXPECT_EQ(ui_screen.char_height, c.char_height);
    EXPECT_EQ(ui_mouse.text_mouse, c.text_mouse);
    EXPECT_FALSE(cursor_visible());
    EXPECT_FALSE(video().font_plane_open);
    if (c.adapter != Adapter::CGA) {
      EXPECT_TRUE(video().bright_backgrounds);
    }
    // The frame's top-left piece is in the font exactly when a font was loaded.
    const uint8_t* glyph = &video().font[GLYPH_FRAME_TOP_LEFT * 32];
    // Font memory reserves 32 bytes per character even though a glyph has only 14 or 16 rows. The
    // rows FF FF C0 identify the toolkit's frame corner.
    const bool loaded = c.glyph_mode != GLYPHS_NONE;
    EXPECT_EQ(glyph[0] == 0xFF && glyph[1] == 0xFF && glyph[2] == 0xC0, loaded);
  }
}

TEST_F(UiTest, EightBackgroundsWithoutALoadableFontOnly) {
  struct Case {
    Adapter adapter;
    bool normal_charset;
    uint8_t title;
  };
  const Case cases[] = {{Adapter::VGA, false, 0xF0}, {Adapter::EGA, false, 0xF0},
                        {Adapter::CGA, false, 0x70}, {Adapter::VGA, true, 0x70}};
  for (const Case& c : cases) {
    kvtest::StartOptions o;
    o.adapter = c.adapter;
    o.normal_charset = c.normal_charset;
    start(o);
    // Clearing bit 7 turns 0xF0 into 0x70.
    EXPECT_EQ(ui_colours[COLOUR_TITLE], c.title);
    EXPECT_EQ(ui_colours[COLOUR_INTERIOR], 0x70);  // entries without bit 7 never change
  }
  reset_ui_colours();
  ui_colours_eight_backgrounds();
  for (int i = 0; i < UI_COLOUR_COUNT; ++i) EXPECT_EQ(ui_colours[i], UI_COLOURS_DEFAULT[i] & 0x7F) << i;
}

TEST_F(UiTest, TheFontIsTheRomFontWithTheToolkitPiecesOverIt) {
  std::vector<uint8_t> rom14(14 * 256), rom16(16 * 256);
  // The two fonts follow different patterns, so a glyph copied from the wrong one, or from a wrong
  // offset, does not match.
  for (size_t i = 0; i < rom16.size(); ++i) rom16[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < rom14.size(); ++i) rom14[i] = static_cast<uint8_t>(i * 5 + 3);
  video_set_rom_fonts(rom14.data(), rom16.data());
  for (int height : {16, 14}) {
    // build_font packs glyphs at height bytes each, unlike the 32-byte steps of font memory: at
    // height 14, 'A' (65) starts at byte 910.
    std::vector<uint8_t> font(256 * 16);
    build_font(height, font.data());
    const std::vector<uint8_t>& rom = height == 16 ? rom16 : rom14;
    EXPECT_TRUE(std::equal(font.begin() + 'A' * height, font.begin() + ('A' + 1) * height, rom.begin() + 'A' * height));
    for (const GlyphBitmap& g : TOOLKIT_GLYPHS) {
      const uint8_t* rows = height == 16 ? g.rows16 : g.rows14;
      EXPECT_TRUE(std::equal(rows, rows + height, font.begin() + g.code * height)) << int(g.code) << " " << height;
    }
    // The VGA font keeps the pointer cells blank; the EGA font keeps its shapes.
    bool blank = true;
    for (int r = 0; r < height; ++r) blank = blank && font[GLYPH_POINTER_TOP_LEFT * height + r] == 0;
    EXPECT_EQ(blank, height == 16);
  }
}

TEST_F(UiTest, RestoringTheScreenPutsTheAdaptersFontBack) {
  std::vector<uint8_t> rom14(14 * 256, 0x11), rom16(16 * 256, 0x22);
  video_set_rom_fonts(rom14.data(), rom16.data());
  // Starts again after the ROM fonts are set, so that the loaded font is built from them. Each
  // font is filled with a single value, and 0x22 therefore points to the 16-row one.
  start(kvtest::StartOptions{});
  ASSERT_EQ(video().font[GLYPH_FRAME_TOP * 32 + 2], 0x00);  // our piece
  ui_restore_screen();
  EXPECT_EQ(video().font[GLYPH_FRAME_TOP * 32 + 2], 0x22);
  EXPECT_EQ(video().font['A' * 32], 0x22);
  EXPECT_TRUE(cursor_visible());
  // The mouse must not keep calling a handler once the interface has been taken down.
  EXPECT_EQ(mouse().handler, nullptr);
}

TEST_F(UiTest, CoordinatesFollowTheOriginUnlessAbsolute) {
  ui_screen.origin_x = 10;
  ui_screen.origin_y = 5;
  put_string(0, 0, "Hi", 0x1E);
  EXPECT_EQ(screen_text(10, 5, 2), "Hi");
  EXPECT_EQ(at(11, 5), 0x1E);
  EXPECT_EQ(cell_offset(0, 0), (5 * 80 + 10) * 2);
  // The third argument ignores the origin for this one call; relative_coords does the same for
  // every call that follows.
  EXPECT_EQ(cell_offset(3, 2, true), (2 * 80 + 3) * 2);
  ui_screen.relative_coords = false;
  EXPECT_EQ(cell_offset(3, 2), (2 * 80 + 3) * 2);
}

TEST_F(UiTest, RectanglesTouchOnlyTheirCells) {
  ui_screen.relative_coords = false;
  fill_pattern();
  const auto before = video().text;
  // A width or height of zero draws nothing, not a single cell or line.
  fill_rect(5, 5, 0, 3, 'X', 0x12);
  fill_rect(5, 5, 3, 0, 'X', 0x12);
  EXPECT_EQ(video().text, before);

  // fill_rect writes characters and attributes, paint_rect attributes alone and fill_chars
  // characters alone. The loop below visits every cell, so a stray write anywhere is caught.
  fill_rect(2, 3, 3, 2, 'X', 0x12);
  paint_rect(2, 6, 2, 1, 0x34);
  fill_chars(2, 8, 2, 1, 'Y');
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      const int o = (y * 80 + x) * 2;
      const bool in_fill = x >= 2 && x < 5 && y >= 3 && y < 5;
      const bool in_paint = x >= 2 && x < 4 && y == 6;
      const bool in_chars = x >= 2 && x < 4 && y == 8;
      EXPECT_EQ(video().text[o], in_fill ? 'X' : in_chars ? 'Y' : before[o]) << x << "," << y;
      EXPECT_EQ(video().text[o + 1], in_fill ? 0x12 : in_paint ? 0x34 : before[o + 1]) << x << "," << y;
    }

  const auto snapshot = video().text;
  std::vector<uint8_t> saved(4 * 3 * 2);
  save_rect(10, 10, 4, 3, saved.data());
  fill_rect(10, 10, 4, 3, ' ', 0);
  restore_rect(10, 10, 4, 3, saved.data());
  EXPECT_EQ(video().text, snapshot);
  // The buffer holds rows without gaps, so its first 8 bytes are the 4 cells of row 10, starting
  // at offset (10 * 80 + 10) * 2 = 1620 in text memory.
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 8, snapshot.begin() + (10 * 80 + 10) * 2));
}

TEST_F(UiTest, DrawingNeverLeavesTheScreen) {
  // Whatever the caller's coordinates, nothing is written past the text memory.
  ui_screen.relative_coords = false;
  // An overrun would land in the font, so comparing it with this copy shows whether any call wrote
  // too far.
  const auto font = video().font;  // the font plane lies right behind the text memory
  put_string(78, 24, "a long string that runs off the end of the screen", 0x07);
  fill_rect(70, 20, 40, 40, '#', 0x07);
  draw_frame(75, 22, 20, 10, 0x07);
  put_string(-5, -5, "before the start", 0x07);
  // The fill covered the string's two visible cells, and the frame after it leaves its interior
  // alone, so both # characters are still there.
  EXPECT_EQ(screen_text(78, 24, 2), "##");
  EXPECT_EQ(video().font, font);
}

TEST_F(UiTest, FramesCoverInteriorPlusTwoInEachDirection) {
  ui_screen.relative_coords = false;
  fill_rect(0, 0, 80, 25, '.', 0x07);
  // An interior of 4 by 2 gives a frame of 6 by 4: columns 10 to 15, rows 5 to 8. Row 9 must stay
  // as it was.
  draw_frame(10, 5, 4, 2, 0x7F);
  EXPECT_EQ(screen_text(10, 5, 6), "\xC3\xC5\xC5\xC5\xC5\xC6");
  EXPECT_EQ(screen_text(10, 6, 6), "\xCB....\xC7");
  EXPECT_EQ(screen_text(10, 8, 6), "\xCA\xC9\xC9\xC9\xC9\xC8");
  EXPECT_EQ(screen_text(10, 9, 6), "......");
  EXPECT_EQ(at(15, 8), 0x7F);
  EXPECT_EQ(at(11, 6), 0x07);  // the interior is not touched

  // The mode is looked at on each call, so changing it here takes effect without a restart.
  ui_screen.glyph_mode = GLYPHS_NONE;  // the same call falls back to box characters
  draw_frame(10, 5, 4, 2, 0x7F);
  EXPECT_EQ(screen_text(10, 5, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(screen_text(10, 7, 6), "\xB3....\xB3");
  EXPECT_EQ(screen_text(10, 8, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
}

// In each case one code becomes one character, so text keeps its width and columns stay aligned
// whether or not glyphs are loaded.
TEST_F(UiTest, WithoutGlyphsThePiecesBecomeTextSubstitutes) {
  kvtest::StartOptions o;
  o.normal_charset = true;
  start(o);
  ui_screen.relative_coords = false;
  struct Case {
    const char* codes;
    const char* shown;
  };
  const Case cases[] = {
      {"\xCE\xCC\xE1", "(\x07)"}, {"\xCE\xCD\xE1", "( )"},  {"\xD2\xD0\xE2", "[x]"},
      {"\xD2\xD1\xE2", "[ ]"},    {"\xC1\xC2", "[]"},       {"\xD4\xD5\xD6\xD7", "\x18\x18\x19\x19"},
      {" \xC7", "  "},            {"\xDB\xC4\xDD", "\xDB\xC4\xDD"},  // codes without a substitute stay
  };
  for (const Case& c : cases) {
    put_string(0, 3, c.codes, 0x07);
    EXPECT_EQ(screen_text(0, 3, static_cast<int>(std::strlen(c.shown))), c.shown);
  }
  ui_screen.glyph_mode = GLYPHS_VGA;  // with glyphs the codes go in as they are
  put_string(0, 4, "\xCE\xCC\xE1", 0x07);
  EXPECT_EQ(screen_text(0, 4, 3), "\xCE\xCC\xE1");
}

TEST_F(UiTest, CentredTextUsesTheTopWindowsFullWidth) {
  ui_screen.relative_coords = false;
  put_string_centred(2, "1234", 0x07);  // desktop: (80 - 4 - 4) / 2
  EXPECT_EQ(screen_text(36, 2, 4), "1234");
  open_window(30, 5, 0, 0, "T", 0x0F, 0xF0, 0x7F, 0x70, WINDOW_DIALOG, nullptr);  // 30 + 2 + 2 shadow
  put_string_centred(1, "1234", 0x07);
  // The full width is 30 + 2 + 2 = 34, which gives (34 - 4 - 4) / 2 = 13, counted from the
  // window's origin.
  EXPECT_EQ(screen_text(ui_screen.origin_x + 13, ui_screen.origin_y + 1, 4), "1234");
  close_window();
}

TEST_F(UiTest, FatalExitClearsTheScreenAndEndsWithTheCode) {
  fill_pattern();
  try {
    fatal_exit("Bye", 3);
    // Reached only if fatal_exit comes back; callers depend on it never doing so.
    FAIL() << "fatal_exit returned";
  } catch (const kvtest::Exited& e) {
    EXPECT_EQ(e.message, "Bye");
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_EQ(screen_text(0, 0, 5), "Bye  ");
  EXPECT_EQ(at(0, 0), 0x07);
  EXPECT_EQ(screen_row(24), std::string(80, ' '));
  EXPECT_EQ(at(79, 24), 0x07);
}

TEST_F(UiTest, StartUpWithoutMemoryEndsWithCodeOne) {
  // Takes down the interface set up by the fixture, so that ui_startup has to allocate again under
  // the small budget.
  ui_reset();
  set_far_heap_budget(1000);
  try {
    ui_startup("There's no enough memory to run!");
    // The budget is restored before FAIL, which leaves the test at once; otherwise later tests
    // would run short of memory. The catch block does the same on the expected path.
    set_far_heap_budget(64ull << 20);
    FAIL() << "ui_startup returned";
  } catch (const kvtest::Exited& e) {
    set_far_heap_budget(64ull << 20);
    EXPECT_EQ(e.message, "There's no enough memory to run!");
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(screen_text(0, 0, 5), "There");
}

TEST_F(UiTest, ShutdownGivesTheScreenBackAndEndsWithCodeZero) {
  try {
    ui_shutdown("Sorry! There's not enough memory to run!");
    FAIL();
  } catch (const kvtest::Exited& e) {
    // Although it is given a message, this is a normal end with code 0, unlike the failed
    // start-up, which ends with 1.
    EXPECT_EQ(e.code, 0);
  }
  // The window's saved screen is released and its pointer cleared, so nothing can restore from it
  // afterwards.
  EXPECT_EQ(ui_windows.stack[1].save_buffer, nullptr);
  EXPECT_EQ(mouse().handler, nullptr);
}

}  // namespace
