#include "ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiTest;

const uint8_t* glyph(uint8_t code) { return &video().font[code * 32]; }

TEST_F(UiTest, TheGraphicalPointerStartsInTheMiddleOverFourCells) {
  EXPECT_TRUE(ui_mouse.pointer_drawn);
  EXPECT_EQ(ui_mouse.pointer_col, 40);
  EXPECT_EQ(ui_mouse.pointer_row, 12);
  EXPECT_EQ(ch(40, 12), GLYPH_POINTER_TOP_LEFT);
  EXPECT_EQ(ch(41, 12), GLYPH_POINTER_TOP_RIGHT);
  EXPECT_EQ(ch(40, 13), GLYPH_POINTER_BOTTOM_LEFT);
  EXPECT_EQ(ch(41, 13), GLYPH_POINTER_BOTTOM_RIGHT);
  hide_pointer();
  EXPECT_EQ(screen_text(40, 12, 2), "  ");
  EXPECT_EQ(screen_text(40, 13, 2), "  ");
  hide_pointer();  // a second hide gives nothing back twice
  EXPECT_EQ(screen_text(40, 12, 2), "  ");
}

TEST_F(UiTest, PointerGlyphsAreTheCellsUnderItWithTheArrowMaskedIn) {
  // Over blank cells at a cell corner the glyph rows are the OR table.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(glyph(GLYPH_POINTER_TOP_LEFT)[i], POINTER_OR[i] & 0xFF) << i;
    EXPECT_EQ(glyph(GLYPH_POINTER_TOP_RIGHT)[i], 0) << i;
  }
  // Three pixels right and five down: the shape shifts into the right-hand
  // and the lower cells.
  fe->call([] { mouse_host_motion(40, 12, 3, 5); });
  pump_all();
  EXPECT_EQ(ui_mouse.pointer_x, 323);
  EXPECT_EQ(ui_mouse.pointer_y, 12 * 16 + 5);
  for (int i = 0; i < 16; ++i) {
    const int row = 5 + i;
    const uint8_t left = row < 16 ? GLYPH_POINTER_TOP_LEFT : GLYPH_POINTER_BOTTOM_LEFT;
    const uint8_t right = row < 16 ? GLYPH_POINTER_TOP_RIGHT : GLYPH_POINTER_BOTTOM_RIGHT;
    const uint16_t word = static_cast<uint16_t>((POINTER_OR[i] >> 3) | (POINTER_OR[i] << 13));
    EXPECT_EQ(glyph(left)[row % 16], word & 0xFF) << i;
    EXPECT_EQ(glyph(right)[row % 16], word >> 8) << i;
  }
  EXPECT_EQ(glyph(GLYPH_POINTER_TOP_LEFT)[0], 0);  // rows above the tip stay as the cell was
}

TEST_F(UiTest, PointerGlyphsKeepTheCharacterUnderneath) {
  hide_pointer();
  ui_screen.relative_coords = false;
  put_string(40, 12, "\xC3", 0x07);  // a frame corner: FF FF C0 C0 ...
  show_pointer();
  for (int i = 0; i < 16; ++i) {
    const uint8_t corner = TOOLKIT_GLYPHS[2].rows16[i];
    EXPECT_EQ(glyph(GLYPH_POINTER_TOP_LEFT)[i], (corner & (POINTER_AND[i] & 0xFF)) | (POINTER_OR[i] & 0xFF)) << i;
  }
  hide_pointer();
  EXPECT_EQ(ch(40, 12), 0xC3);
}

TEST_F(UiTest, AtTheRightAndBottomEdgesOnlyThePartsOnScreenAreWritten) {
  hide_pointer();
  ui_screen.relative_coords = false;
  fill_rect(0, 0, 80, 25, '.', 0x07);
  show_pointer();
  move_to(79, 10);
  pump_all();
  EXPECT_EQ(ui_mouse.pointer_col, 79);
  EXPECT_EQ(ch(79, 10), GLYPH_POINTER_TOP_LEFT);
  EXPECT_EQ(ch(0, 11), '.');  // the next row's first cell is not the pointer's right half
  EXPECT_EQ(ch(79, 11), GLYPH_POINTER_BOTTOM_LEFT);
  move_to(20, 24);
  pump_all();
  EXPECT_EQ(ch(79, 10), '.');
  EXPECT_EQ(ch(79, 11), '.');
  EXPECT_EQ(ch(20, 24), GLYPH_POINTER_TOP_LEFT);
  EXPECT_EQ(ch(21, 24), GLYPH_POINTER_TOP_RIGHT);
  move_to(79, 24);
  pump_all();
  EXPECT_EQ(ch(79, 24), GLYPH_POINTER_TOP_LEFT);
  EXPECT_EQ(ch(21, 24), '.');
  hide_pointer();
  for (int y = 0; y < 25; ++y) EXPECT_EQ(screen_row(y), std::string(80, '.')) << y;
}

TEST_F(UiTest, MotionIsClampedToThePicture) {
  fe->call([] { mouse_host_motion(79, 24, 5000, 5000); });
  pump_all();
  EXPECT_EQ(ui_mouse.pointer_x, 639);
  EXPECT_EQ(ui_mouse.pointer_y, 399);
  EXPECT_EQ(ui_mouse.pointer_row, 24);
  fe->call([] { mouse_host_motion(0, 0, -5000, -5000); });
  pump_all();
  EXPECT_EQ(ui_mouse.pointer_x, 0);
  EXPECT_EQ(ui_mouse.pointer_y, 0);

  kvtest::StartOptions ega;
  ega.adapter = Adapter::EGA;
  start(ega);
  EXPECT_EQ(ui_mouse.pointer_y, 12 * 14);
  fe->call([] { mouse_host_motion(79, 24, 0, 5000); });
  pump_all();
  EXPECT_EQ(ui_mouse.pointer_y, 349);
  EXPECT_EQ(ui_mouse.pointer_row, 24);
}

TEST_F(UiTest, DrawingUnderThePointerKeepsTheNewText) {
  ui_screen.relative_coords = false;
  put_string(39, 12, "ABCD", 0x07);
  EXPECT_EQ(ch(40, 12), GLYPH_POINTER_TOP_LEFT);  // still drawn on top
  hide_pointer();
  EXPECT_EQ(screen_text(39, 12, 4), "ABCD");
}

TEST_F(UiTest, TheTextMouseFollowsTheDriversPosition) {
  kvtest::StartOptions o;
  o.text_mouse = true;
  start(o);
  EXPECT_TRUE(mouse_text_cursor_visible());
  fe->motion(7, 3);
  pump_all();
  EXPECT_EQ(ui_mouse.pointer_col, 7);
  EXPECT_EQ(ui_mouse.pointer_row, 3);
  put_string(0, 0, "x", 0x07);  // drawing hides and shows the driver's cursor
  EXPECT_TRUE(mouse_text_cursor_visible());
  EXPECT_EQ(mouse().cursor_level, 0);
  EXPECT_EQ(ch(7, 3), ' ');  // nothing is borrowed from the text
}

TEST_F(UiTest, WithoutAMouseEveryHitTestMisses) {
  kvtest::StartOptions o;
  o.mouse = false;
  start(o);
  EXPECT_TRUE(ui_mouse.no_mouse);
  EXPECT_FALSE(ui_mouse.pointer_drawn);
  EXPECT_EQ(pointer_in_rect(0, 0, 80, 25), -1);
  EXPECT_EQ(screen_text(40, 12, 2), "  ");

  start(kvtest::StartOptions{});
  EXPECT_EQ(pointer_in_rect(40, 10, 1, 5), 2);
  disable_mouse();  // -NOMOUSE after start-up
  EXPECT_EQ(pointer_in_rect(0, 0, 80, 25), -1);
  EXPECT_EQ(screen_text(40, 12, 2), "  ");
}

TEST_F(UiTest, HitTestsAreRelativeToTheOrigin) {
  ui_screen.origin_x = 30;
  ui_screen.origin_y = 10;
  EXPECT_EQ(pointer_in_rect(10, 1, 2, 3), 1);
  EXPECT_EQ(pointer_in_rect(9, 2, 2, 3), 0);
  EXPECT_EQ(pointer_in_rect(11, 3, 2, 3), -1);
  EXPECT_EQ(pointer_in_rect(8, 1, 2, 3), -1);
}

TEST_F(UiTest, AReleaseOnTheCloseBoxGoesNowhereElse) {
  // A non-modal window keeps the menus on, so a release would reach them.
  open_window(10, 5, 20, 5, "Go", ui_colours[COLOUR_CLOSE_BOX], ui_colours[COLOUR_TITLE], ui_colours[COLOUR_FRAME],
              ui_colours[COLOUR_INTERIOR], WINDOW_SHADOW | WINDOW_CLOSE_BOX, nullptr);
  press_at(11, 5);
  pump_all();
  EXPECT_TRUE(ui_mouse.left_down);
  EXPECT_FALSE(ui_menu.menu_keys);  // the press went to the menu logic
  fe->button(false);
  pump_all();
  EXPECT_TRUE(ui_windows.close_requested);
  EXPECT_FALSE(ui_mouse.left_down);
  EXPECT_FALSE(ui_menu.menu_keys);  // the release did not
  press_at(12, 5);  // the next press clears it at its release
  fe->button(false);
  pump_all();
  EXPECT_FALSE(ui_windows.close_requested);
  close_window();
}

TEST_F(UiTest, APressWhileTheMenusAreOffIsDeferred) {
  open_window(10, 5, 20, 5, "Modal", 0, 0, 0, 0, WINDOW_DIALOG, nullptr);
  click_at(3, 0);
  pump_all();
  EXPECT_TRUE(ui_mouse.deferred_menu_press);
  close_window();
}

}  // namespace
