#include "platform/keys.h"

#include "platform/bios.h"
#include "platform/mouse.h"

namespace kv {

namespace {

// Words of scan << 8 | character for normal, Shift, Ctrl and Alt; 0 = none.
struct Row {
  uint16_t normal, shift, ctrl, alt;
};

constexpr Row KEYS[0x59] = {
    /* 00 */ {0, 0, 0, 0},
    /* 01 Esc */ {0x011B, 0x011B, 0x011B, 0x0100},
    /* 02 1 */ {0x0231, 0x0221, 0, 0x7800},
    /* 03 2 */ {0x0332, 0x0340, 0x0300, 0x7900},
    /* 04 3 */ {0x0433, 0x0423, 0, 0x7A00},
    /* 05 4 */ {0x0534, 0x0524, 0, 0x7B00},
    /* 06 5 */ {0x0635, 0x0625, 0, 0x7C00},
    /* 07 6 */ {0x0736, 0x075E, 0x071E, 0x7D00},
    /* 08 7 */ {0x0837, 0x0826, 0, 0x7E00},
    /* 09 8 */ {0x0938, 0x092A, 0, 0x7F00},
    /* 0A 9 */ {0x0A39, 0x0A28, 0, 0x8000},
    /* 0B 0 */ {0x0B30, 0x0B29, 0, 0x8100},
    /* 0C - */ {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    /* 0D = */ {0x0D3D, 0x0D2B, 0, 0x8300},
    /* 0E Backspace */ {0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    /* 0F Tab */ {0x0F09, 0x0F00, 0x9400, 0xA500},
    /* 10 Q */ {0x1071, 0x1051, 0x1011, 0x1000},
    /* 11 W */ {0x1177, 0x1157, 0x1117, 0x1100},
    /* 12 E */ {0x1265, 0x1245, 0x1205, 0x1200},
    /* 13 R */ {0x1372, 0x1352, 0x1312, 0x1300},
    /* 14 T */ {0x1474, 0x1454, 0x1414, 0x1400},
    /* 15 Y */ {0x1579, 0x1559, 0x1519, 0x1500},
    /* 16 U */ {0x1675, 0x1655, 0x1615, 0x1600},
    /* 17 I */ {0x1769, 0x1749, 0x1709, 0x1700},
    /* 18 O */ {0x186F, 0x184F, 0x180F, 0x1800},
    /* 19 P */ {0x1970, 0x1950, 0x1910, 0x1900},
    /* 1A [ */ {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    /* 1B ] */ {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    /* 1C Enter */ {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    /* 1D Ctrl */ {0, 0, 0, 0},
    /* 1E A */ {0x1E61, 0x1E41, 0x1E01, 0x1E00},
    /* 1F S */ {0x1F73, 0x1F53, 0x1F13, 0x1F00},
    /* 20 D */ {0x2064, 0x2044, 0x2004, 0x2000},
    /* 21 F */ {0x2166, 0x2146, 0x2106, 0x2100},
    /* 22 G */ {0x2267, 0x2247, 0x2207, 0x2200},
    /* 23 H */ {0x2368, 0x2348, 0x2308, 0x2300},
    /* 24 J */ {0x246A, 0x244A, 0x240A, 0x2400},
    /* 25 K */ {0x256B, 0x254B, 0x250B, 0x2500},
    /* 26 L */ {0x266C, 0x264C, 0x260C, 0x2600},
    /* 27 ; */ {0x273B, 0x273A, 0, 0x2700},
    /* 28 ' */ {0x2827, 0x2822, 0, 0x2800},
    /* 29 ` */ {0x2960, 0x297E, 0, 0x2900},
    /* 2A left Shift */ {0, 0, 0, 0},
    /* 2B \ */ {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    /* 2C Z */ {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},
    /* 2D X */ {0x2D78, 0x2D58, 0x2D18, 0x2D00},
    /* 2E C */ {0x2E63, 0x2E43, 0x2E03, 0x2E00},
    /* 2F V */ {0x2F76, 0x2F56, 0x2F16, 0x2F00},
    /* 30 B */ {0x3062, 0x3042, 0x3002, 0x3000},
    /* 31 N */ {0x316E, 0x314E, 0x310E, 0x3100},
    /* 32 M */ {0x326D, 0x324D, 0x320D, 0x3200},
    /* 33 , */ {0x332C, 0x333C, 0, 0x3300},
    /* 34 . */ {0x342E, 0x343E, 0, 0x3400},
    /* 35 / */ {0x352F, 0x353F, 0, 0x3500},
    /* 36 right Shift */ {0, 0, 0, 0},
    /* 37 keypad * */ {0x372A, 0x372A, 0x9600, 0x3700},
    /* 38 Alt */ {0, 0, 0, 0},
    /* 39 Space */ {0x3920, 0x3920, 0x3920, 0x3920},
    /* 3A Caps Lock */ {0, 0, 0, 0},
    /* 3B F1 */ {0x3B00, 0x5400, 0x5E00, 0x6800},
    /* 3C F2 */ {0x3C00, 0x5500, 0x5F00, 0x6900},
    /* 3D F3 */ {0x3D00, 0x5600, 0x6000, 0x6A00},
    /* 3E F4 */ {0x3E00, 0x5700, 0x6100, 0x6B00},
    /* 3F F5 */ {0x3F00, 0x5800, 0x6200, 0x6C00},
    /* 40 F6 */ {0x4000, 0x5900, 0x6300, 0x6D00},
    /* 41 F7 */ {0x4100, 0x5A00, 0x6400, 0x6E00},
    /* 42 F8 */ {0x4200, 0x5B00, 0x6500, 0x6F00},
    /* 43 F9 */ {0x4300, 0x5C00, 0x6600, 0x7000},
    /* 44 F10 */ {0x4400, 0x5D00, 0x6700, 0x7100},
    /* 45 Num Lock */ {0, 0, 0, 0},
    /* 46 Scroll Lock */ {0, 0, 0, 0},
    // Keypad: the Shift column holds the digits that Num Lock gives.
    /* 47 Home 7 */ {0x4700, 0x4737, 0x7700, 0},
    /* 48 Up 8 */ {0x4800, 0x4838, 0x8D00, 0},
    /* 49 PgUp 9 */ {0x4900, 0x4939, 0x8400, 0},
    /* 4A keypad - */ {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    /* 4B Left 4 */ {0x4B00, 0x4B34, 0x7300, 0},
    /* 4C 5 */ {0x4C00, 0x4C35, 0x8F00, 0},
    /* 4D Right 6 */ {0x4D00, 0x4D36, 0x7400, 0},
    /* 4E keypad + */ {0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    /* 4F End 1 */ {0x4F00, 0x4F31, 0x7500, 0},
    /* 50 Down 2 */ {0x5000, 0x5032, 0x9100, 0},
    /* 51 PgDn 3 */ {0x5100, 0x5133, 0x7600, 0},
    /* 52 Ins 0 */ {0x5200, 0x5230, 0x9200, 0},
    /* 53 Del . */ {0x5300, 0x532E, 0x9300, 0},
    /* 54 */ {0, 0, 0, 0},
    /* 55 */ {0, 0, 0, 0},
    /* 56 the key left of Z on 102-key boards */ {0x565C, 0x567C, 0, 0},
    /* 57 F11 */ {0x8500, 0x8700, 0x8900, 0x8B00},
    /* 58 F12 */ {0x8600, 0x8800, 0x8A00, 0x8C00},
};

struct GreyRow {
  uint8_t position;
  Row r;
};

// The enhanced keyboard's own cursor block is stored with character E0h so
// that a program can tell it from the keypad; the keypad's / and Enter carry
// E0h as their scan code instead.
constexpr GreyRow GREY[] = {
    {0x47, {0x47E0, 0x47E0, 0x77E0, 0x9700}}, {0x48, {0x48E0, 0x48E0, 0x8DE0, 0x9800}},
    {0x49, {0x49E0, 0x49E0, 0x84E0, 0x9900}}, {0x4B, {0x4BE0, 0x4BE0, 0x73E0, 0x9B00}},
    {0x4D, {0x4DE0, 0x4DE0, 0x74E0, 0x9D00}}, {0x4F, {0x4FE0, 0x4FE0, 0x75E0, 0x9F00}},
    {0x50, {0x50E0, 0x50E0, 0x91E0, 0xA000}}, {0x51, {0x51E0, 0x51E0, 0x76E0, 0xA100}},
    {0x52, {0x52E0, 0x52E0, 0x92E0, 0xA200}}, {0x53, {0x53E0, 0x53E0, 0x93E0, 0xA300}},
    {0x35, {0xE02F, 0xE02F, 0x9500, 0xA400}}, {0x1C, {0xE00D, 0xE00D, 0xE00A, 0xA600}},
};

bool is_keypad_number(uint8_t p) { return p >= 0x47 && p <= 0x53 && p != 0x4A && p != 0x4E; }

}  // namespace

bool bios_key(uint8_t position, bool grey, unsigned mods, bool num_lock, BiosKey* out) {
  const Row* row = nullptr;
  if (grey) {
    for (const GreyRow& g : GREY)
      if (g.position == position) row = &g.r;
  } else if (position < sizeof(KEYS) / sizeof(KEYS[0])) {
    row = &KEYS[position];
  }
  if (!row) return false;
  uint16_t w;
  if (mods & KEY_ALT)
    w = row->alt;
  else if (mods & KEY_CTRL)
    w = row->ctrl;
  else if (!grey && is_keypad_number(position))
    w = (num_lock != ((mods & KEY_SHIFT) != 0)) ? row->shift : row->normal;
  else if (mods & KEY_SHIFT)
    w = row->shift;
  else
    w = row->normal;
  if (w == 0) return false;
  out->character = static_cast<uint8_t>(w);
  out->scan = static_cast<uint8_t>(w >> 8);
  return true;
}

bool us_key_for_char(uint8_t ch, uint8_t* position, bool* shift) {
  if (ch < 0x20 || ch > 0x7E) return false;
  for (uint8_t p = 1; p < 0x40; ++p) {
    const Row& r = KEYS[p];
    if ((r.normal & 0xFF) == ch) {
      *position = p;
      *shift = false;
      return true;
    }
    if ((r.shift & 0xFF) == ch) {
      *position = p;
      *shift = true;
      return true;
    }
  }
  return false;
}

bool is_letter_position(uint8_t p) {
  return (p >= 0x02 && p <= 0x0B) || (p >= 0x10 && p <= 0x19) || (p >= 0x1E && p <= 0x26) ||
         (p >= 0x2C && p <= 0x32);
}

void InputQueue::key(BiosKey k, int shift_flags) {
  Event e{};
  e.kind = Event::KEY;
  e.k = k;
  e.flags = shift_flags;
  events_.push_back(e);
}

void InputQueue::motion(int col, int row, int mx, int my) {
  // Consecutive motions merge, so a slow program sees where the mouse is
  // rather than where it was.
  if (!events_.empty() && events_.back().kind == Event::MOTION) {
    Event& b = events_.back();
    b.col = col;
    b.row = row;
    b.mx += mx;
    b.my += my;
    return;
  }
  Event e{};
  e.kind = Event::MOTION;
  e.col = col;
  e.row = row;
  e.mx = mx;
  e.my = my;
  events_.push_back(e);
}

void InputQueue::button(bool left_down) {
  Event e{};
  e.kind = Event::BUTTON;
  e.left = left_down;
  events_.push_back(e);
}

void InputQueue::wheel(int steps) {
  if (steps == 0) return;
  Event e{};
  e.kind = Event::WHEEL;
  e.mx = steps;
  events_.push_back(e);
}

bool InputQueue::deliver() {
  bool any = false;
  while (!events_.empty()) {
    Event& e = events_.front();
    switch (e.kind) {
      case Event::KEY:
        if (!bios_store_key(e.k.character, e.k.scan)) return any;
        if (e.flags >= 0)
          set_bios_byte(BDA_SHIFT_FLAGS, static_cast<uint8_t>((bios_byte(BDA_SHIFT_FLAGS) & 0xF0) | (e.flags & 0x0F)));
        break;
      case Event::MOTION: mouse_host_motion(e.col, e.row, e.mx, e.my); break;
      case Event::BUTTON:
        if (button_changed_) return any;
        mouse_host_button(e.left);
        button_changed_ = true;
        break;
      case Event::WHEEL: mouse_host_wheel(e.mx); break;
    }
    events_.pop_front();
    any = true;
  }
  return any;
}

}  // namespace kv
