#pragma once
// The picture layer beside the text memory: what a text screen cannot show
// (waveforms, scopes). The program opens a cell-aligned area and draws dots
// into it, PICTURE_DOTS_X x PICTURE_DOTS_Y dots a cell (the pixels of a VGA
// cell), one colour for the dots of each cell on the background of the
// cell's text attribute. Front ends show it their own way: the window as
// pixels, a UTF-8 terminal as braille (2 x 4 dots a cell, each standing for
// 4 x 4 of the layer's), headless not at all (tests read the dots).
//
// An area covers the cells the program filled with PICTURE_BLANK (a
// character no window writes, a blank glyph) in the attribute whose
// background the dots lie on, and only while they hold that text as it was
// when the area was last shown: a window opened over the area writes its
// own text there and is seen; closing it puts the text back and the
// picture with it. Other text inside an area (labels) stays text. Overlay
// characters (the graphical mouse pointer's cells) keep the picture and
// are drawn over its dots.
//
// All of it is main-thread work: the program draws, the front ends read it
// at the next poll. A changed area bumps the generation of its rows, so
// front ends draw only where the picture changed.
#include <cstdint>
#include <vector>

#include "platform/video.h"

namespace kv {

constexpr int PICTURE_DOTS_X = 8;
constexpr int PICTURE_DOTS_Y = 16;
constexpr int PICTURE_AREAS = 4;
constexpr uint8_t PICTURE_BLANK = 0x00;

// Whether the installed front end shows pictures at all (a terminal without
// UTF-8 does not); where it does not, areas do not open and the program
// keeps its text.
bool picture_available();

// The program's side: one area, closed with the object.
class PictureArea {
 public:
  PictureArea() = default;
  ~PictureArea() { close(); }
  PictureArea(const PictureArea&) = delete;
  PictureArea& operator=(const PictureArea&) = delete;

  // Cells col..col+w-1, row..row+h-1 of the screen, clipped to it. False
  // (and closed) when pictures are not shown here or all areas are in use.
  bool open(int col, int row, int w, int h);
  void close();
  bool is_open() const;
  int dots_wide() const { return w_ * PICTURE_DOTS_X; }
  int dots_high() const { return h_ * PICTURE_DOTS_Y; }

  // Drawing goes into a page of its own until show().
  void clear();
  void dot(int x, int y);
  // Dots x, y0..y1 (either order), clipped.
  void column(int x, int y0, int y1);
  // Dot colour (0..15) of the area's cell (col, row), or of all of them.
  void colour(int col, int row, uint8_t c);
  void colour_all(uint8_t c);
  bool dot_at(int x, int y) const;  // of the page being drawn

  // Takes the text now under the area as the text it covers and shows the
  // page drawn. Nothing changes for the front ends when neither did.
  void show();

 private:
  int slot_ = -1;
  uint32_t serial_ = 0;
  int col_ = 0, row_ = 0, w_ = 0, h_ = 0;
  std::vector<uint8_t> dots_;
  std::vector<uint8_t> colours_;
};

// The front ends' side.
void picture_set_available(bool on);  // by platform_set_front_end
// Characters drawn over a picture instead of hiding it.
void picture_set_overlay_chars(const uint8_t* codes, int n);
bool picture_overlay_char(uint8_t code);
// Bumped by every visible change; a row's or column's own is that of its
// last change.
uint64_t picture_generation();
uint64_t picture_row_generation(int row);
uint64_t picture_col_generation(int col);
// Whether any area is open (a quick way past all of it).
bool picture_any();

// A cell the picture covers now: its 8 x 16 dots (one byte each, nonzero =
// set, row by row, `stride` bytes apart) and their colour.
struct PictureCell {
  const uint8_t* dots = nullptr;
  int stride = 0;
  uint8_t colour = 15;
  bool dot(int x, int y) const { return dots[y * stride + x] != 0; }
};
bool picture_cell(const VideoState& v, int col, int row, PictureCell* out);
// The braille pattern (U+2800 + the result) of a cell: a braille dot is set
// when any of its 4 x 4 dots is.
uint8_t picture_braille(const PictureCell& c);
// The dot shown at screen dot (x, y) (x < 640, y < 400), for tests.
bool picture_dot_shown(int x, int y);

// Closes every area (the program's reset).
void picture_reset();

}  // namespace kv
