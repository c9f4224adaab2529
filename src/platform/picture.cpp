/*
 * Holds the dots shown over text cells in a small fixed set of slots, shared by the drawing side
 * and the front ends. A PictureArea claims a slot in open(), draws into pages of its own, and
 * show() copies those pages into the slot along with the text then under the area. picture_cell()
 * compares that remembered text with the current text memory, so a cell drops out when other text
 * is written there and returns when the old text does. show() and the closing of a slot stamp the
 * rows and columns concerned with a growing generation number.
 */
#include "platform/picture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/program_state.h"

namespace kv {

namespace {

struct ShownArea {
  bool open = false;
  uint32_t serial = 0;  // which PictureArea owns the slot
  int col = 0, row = 0, w = 0, h = 0;
  std::vector<uint8_t> dots;      // (w * 8) x (h * 16), as last shown
  std::vector<uint8_t> colours;   // w x h
  // The attribute is the high byte: a blank cell in attribute 17h is 1700h. FFFFh means show() has
  // not taken the cell yet.
  std::vector<uint16_t> covered;  // the text (character, attribute) each cell covers
};

struct PictureLayer {
  std::array<ShownArea, PICTURE_AREAS> areas;
  uint32_t next_serial = 1;
  uint64_t generation = 1;
  std::array<uint64_t, TEXT_ROWS> row_generation{};
  std::array<uint64_t, TEXT_COLS> col_generation{};
  int open_count = 0;
};
// Never destroyed: areas in the program's static records close themselves
// at exit, whatever order the statics go in.
PictureLayer& layer = *new PictureLayer;

// Host side, like the front end that sets them: the program's reset keeps
// them.
struct PictureHost {
  bool available = false;
  std::array<bool, 256> overlay{};
};
PictureHost host;

// Rows and columns get the same new number: row 5 with h 3 stamps rows 5, 6 and 7. The clamps keep
// the loops inside the arrays.
void mark_cells(int col, int w, int row, int h) {
  ++layer.generation;
  for (int r = std::max(row, 0); r < std::min(row + h, TEXT_ROWS); ++r) layer.row_generation[r] = layer.generation;
  for (int c = std::max(col, 0); c < std::min(col + w, TEXT_COLS); ++c) layer.col_generation[c] = layer.generation;
}

// Marks the cells first, because the assignment at the end wipes the position. The early return
// keeps open_count from being lowered twice for one slot.
void close_slot(ShownArea& a) {
  if (!a.open) return;
  mark_cells(a.col, a.w, a.row, a.h);
  --layer.open_count;
  a = ShownArea{};
}

const ProgramStateRecord picture_record{"picture layer", StateLayer::PLATFORM, picture_reset};
const ProgramStateRecord picture_host_record{"picture host", StateLayer::PLATFORM, nullptr};

}  // namespace

// PictureArea objects outlive this and keep their old slot_. next_serial is not rewound, so such
// an object cannot match a slot's later owner.
void picture_reset() {
  for (ShownArea& a : layer.areas) close_slot(a);
  layer.open_count = 0;
}

bool picture_available() { return host.available; }
void picture_set_available(bool on) { host.available = on; }

void picture_set_overlay_chars(const uint8_t* codes, int n) {
  host.overlay.fill(false);
  for (int i = 0; i < n; ++i) host.overlay[codes[i]] = true;
}
bool picture_overlay_char(uint8_t code) { return host.overlay[code]; }

uint64_t picture_generation() { return layer.generation; }
uint64_t picture_row_generation(int row) { return row >= 0 && row < TEXT_ROWS ? layer.row_generation[row] : 0; }
uint64_t picture_col_generation(int col) { return col >= 0 && col < TEXT_COLS ? layer.col_generation[col] : 0; }
bool picture_any() { return layer.open_count > 0; }

// Gives back the object's own slot first, so reopening works even with every slot taken. No cells
// are marked, as nothing is visible before show(). With 80 columns, col 70 and w 20 leave w 10.
bool PictureArea::open(int col, int row, int w, int h) {
  close();
  col = std::max(col, 0);
  row = std::max(row, 0);
  w = std::min(w, TEXT_COLS - col);
  h = std::min(h, TEXT_ROWS - row);
  if (!host.available || w <= 0 || h <= 0) return false;
  for (int i = 0; i < PICTURE_AREAS; ++i) {
    ShownArea& a = layer.areas[i];
    if (a.open) continue;
    a.open = true;
    a.serial = layer.next_serial++;
    a.col = col;
    a.row = row;
    a.w = w;
    a.h = h;
    a.dots.assign(static_cast<size_t>(w) * PICTURE_DOTS_X * h * PICTURE_DOTS_Y, 0);
    a.colours.assign(static_cast<size_t>(w) * h, 15);
    // Covers nothing until shown.
    a.covered.assign(static_cast<size_t>(w) * h, 0xFFFF);
    ++layer.open_count;
    slot_ = i;
    serial_ = a.serial;
    col_ = col;
    row_ = row;
    w_ = w;
    h_ = h;
    dots_.assign(a.dots.size(), 0);
    colours_.assign(a.colours.size(), 15);
    return true;
  }
  return false;
}

// After a reset the slot may belong to another object; the serial tells the two apart.
bool PictureArea::is_open() const {
  return slot_ >= 0 && layer.areas[slot_].open && layer.areas[slot_].serial == serial_;
}

void PictureArea::close() {
  if (is_open()) close_slot(layer.areas[slot_]);
  slot_ = -1;
  w_ = h_ = 0;
  dots_.clear();
  colours_.clear();
}

void PictureArea::clear() { std::fill(dots_.begin(), dots_.end(), 0); }

void PictureArea::dot(int x, int y) {
  if (x < 0 || y < 0 || x >= dots_wide() || y >= dots_high()) return;
  dots_[static_cast<size_t>(y) * dots_wide() + x] = 1;
}

// Sorting has to come before clamping. In an area 16 dots high, 40..12 becomes 12..15 and sets
// four dots; 20..30 becomes 20..15 and the loop does not run.
void PictureArea::column(int x, int y0, int y1) {
  if (x < 0 || x >= dots_wide()) return;
  if (y0 > y1) std::swap(y0, y1);
  y0 = std::max(y0, 0);
  y1 = std::min(y1, dots_high() - 1);
  const int stride = dots_wide();
  for (uint8_t* p = dots_.data() + static_cast<size_t>(y0) * stride + x; y0 <= y1; ++y0, p += stride) *p = 1;
}

void PictureArea::colour(int col, int row, uint8_t c) {
  if (col < 0 || row < 0 || col >= w_ || row >= h_) return;
  colours_[static_cast<size_t>(row) * w_ + col] = c & 0x0F;
}

void PictureArea::colour_all(uint8_t c) { std::fill(colours_.begin(), colours_.end(), static_cast<uint8_t>(c & 0x0F)); }

bool PictureArea::dot_at(int x, int y) const {
  if (x < 0 || y < 0 || x >= dots_wide() || y >= dots_high()) return false;
  return dots_[static_cast<size_t>(y) * dots_wide() + x] != 0;
}

// The program must have written its PICTURE_BLANK cells before this call, since whatever text is
// there now is recorded as covered. If a window lies over the area, its text is recorded, and
// those cells show no picture until a later show() finds the blanks again.
void PictureArea::show() {
  if (!is_open()) return;
  ShownArea& a = layer.areas[slot_];
  const VideoState& v = video();
  bool changed = false;
  for (int r = 0; r < h_; ++r)
    for (int c = 0; c < w_; ++c) {
      const size_t cell = (static_cast<size_t>(row_ + r) * TEXT_COLS + col_ + c) * 2;
      uint16_t text = static_cast<uint16_t>(v.text[cell] | v.text[cell + 1] << 8);
      // The pointer standing on the area is not the area's text: what is
      // under it is.
      uint16_t& covered = a.covered[static_cast<size_t>(r) * w_ + c];
      // Keeps the earlier text when only the character has changed to an overlay one. Recording
      // the pointer's character would make the cell count as a label once the pointer moved off.
      if (picture_overlay_char(v.text[cell]) && covered != 0xFFFF && (covered >> 8) == v.text[cell + 1]) continue;
      if (covered != text) {
        covered = text;
        changed = true;
      }
    }
  if (a.dots != dots_ || a.colours != colours_) {
    a.dots = dots_;
    a.colours = colours_;
    changed = true;
  }
  if (changed) mark_cells(col_, w_, row_, h_);
}

// The caller must pass a cell on the screen, as the index is not checked. The first matching slot
// wins, and out is left alone on false. out->dots points into the slot's own page, so use it
// before the next show() or close.
bool picture_cell(const VideoState& v, int col, int row, PictureCell* out) {
  if (layer.open_count == 0) return false;
  const size_t cell = (static_cast<size_t>(row) * TEXT_COLS + col) * 2;
  const uint8_t ch = v.text[cell], attr = v.text[cell + 1];
  for (const ShownArea& a : layer.areas) {
    if (!a.open || col < a.col || row < a.row || col >= a.col + a.w || row >= a.row + a.h) continue;
    const int c = col - a.col, r = row - a.row;
    const uint16_t covered = a.covered[static_cast<size_t>(r) * a.w + c];
    if (covered == 0xFFFF) continue;
    if ((covered & 0xFF) != PICTURE_BLANK) continue;
    const bool own = ch == PICTURE_BLANK || picture_overlay_char(ch);
    // With 1700h covered, character 00h or an overlay character in attribute 17h keeps the
    // picture; an "A", or any other attribute, hides it.
    if (!own || (covered >> 8) != attr) continue;
    out->stride = a.w * PICTURE_DOTS_X;
    // For cell (3, 1) of an area 10 cells wide the stride is 80, and the offset is 1 * 16 * 80 + 3
    // * 8 = 1304.
    out->dots = a.dots.data() + static_cast<size_t>(r) * PICTURE_DOTS_Y * out->stride + c * PICTURE_DOTS_X;
    out->colour = a.colours[static_cast<size_t>(r) * a.w + c];
    return true;
  }
  return false;
}

// Dividing by 4 maps each dot to its braille dot: (5, 13) falls in column 1, row 3 and sets 80h.
uint8_t picture_braille(const PictureCell& c) {
  // Braille dot numbers 1-8 by (column, row) of the 2 x 4 grid.
  static constexpr uint8_t BIT[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  uint8_t bits = 0;
  for (int y = 0; y < PICTURE_DOTS_Y; ++y)
    for (int x = 0; x < PICTURE_DOTS_X; ++x)
      if (c.dot(x, y)) bits |= BIT[x / 4][y / 4];
  return bits;
}

bool picture_dot_shown(int x, int y) {
  if (x < 0 || y < 0 || x >= TEXT_COLS * PICTURE_DOTS_X || y >= TEXT_ROWS * PICTURE_DOTS_Y) return false;
  PictureCell c;
  if (!picture_cell(video(), x / PICTURE_DOTS_X, y / PICTURE_DOTS_Y, &c)) return false;
  return c.dot(x % PICTURE_DOTS_X, y % PICTURE_DOTS_Y);
}

}  // namespace kv
