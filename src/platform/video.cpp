#include "platform/video.h"

#include <cstring>
#include <vector>

#include "platform/bios.h"
#include "platform/ports.h"
#include "platform/program_state.h"

namespace kv {

namespace {
// The adapter's own fonts, as the front end gave them: part of the hardware
// fitted, so the program's reset keeps them (as it keeps the adapter).
struct RomFonts {
  std::vector<uint8_t> f14, f16;
};
RomFonts& roms() {
  static RomFonts r;
  return r;
}
const ProgramStateRecord rom_fonts_record{"video rom fonts", StateLayer::PLATFORM, nullptr};

// Sequencer and graphics controller registers as far as plane 2 goes.
struct VgaRegisters {
  uint8_t seq_index = 0, gc_index = 0, map_mask = 3, read_map = 0;
};
constinit VgaRegisters vga_registers;

void load_rom_font(int height) {
  VideoState& v = video();
  const uint8_t* src = video_rom_font(height);
  v.font.fill(0);
  if (src)
    for (int c = 0; c < 256; ++c) std::memcpy(&v.font[c * 32], src + c * height, height);
  v.char_height = static_cast<uint8_t>(height);
}

void clear_text() {
  VideoState& v = video();
  for (size_t i = 0; i < v.text.size(); i += 2) {
    v.text[i] = 0x20;
    v.text[i + 1] = 0x07;
  }
}

class VgaPorts : public PortDevice {
 public:
  void out(uint16_t port, uint8_t value) override {
    VgaRegisters& r = vga_registers;
    switch (port) {
      case 0x3C4: r.seq_index = value; break;
      case 0x3C5:
        if (r.seq_index == 2) r.map_mask = value;
        update();
        break;
      case 0x3CE: r.gc_index = value; break;
      case 0x3CF:
        if (r.gc_index == 4) r.read_map = value;
        update();
        break;
      default: break;
    }
  }
  uint8_t in(uint16_t port) override { return 0xFF; }

 private:
  static void update() {
    video().font_plane_open = (vga_registers.map_mask == 4 && vga_registers.read_map == 2);
  }
};
}  // namespace

VideoState& video() {
  static VideoState v;
  return v;
}

namespace {
const ProgramStateRecord video_record{"video", StateLayer::PLATFORM, video_reset};
}  // namespace

uint8_t* text_memory(uint16_t segment) {
  (void)segment;  // colour and monochrome modes share the one buffer
  return video().text.data();
}

void video_set_adapter(Adapter a) {
  video().adapter = a;
  video().char_height = a == Adapter::EGA ? 14 : 16;
}

void video_set_rom_fonts(const uint8_t* font8x14, const uint8_t* font8x16) {
  roms().f14.assign(font8x14, font8x14 + 14 * 256);
  roms().f16.assign(font8x16, font8x16 + 16 * 256);
  load_rom_font(video().char_height);
}

const uint8_t* video_rom_font(int height) {
  const auto& f = height == 14 ? roms().f14 : roms().f16;
  return f.empty() ? nullptr : f.data();
}

bool cursor_visible() { return (video().cursor_start & 0x20) == 0; }

void video_reset() {
  // The adapter fitted stays: the front end chose it.
  VideoState& v = video();
  const Adapter adapter = v.adapter;
  reset_record(v);
  v.adapter = adapter;
  reset_record(vga_registers);
  load_rom_font(v.adapter == Adapter::EGA ? 14 : 16);
  clear_text();
  set_bios_byte(BDA_VIDEO_MODE, 3);
}

void int10(Registers& r) {
  VideoState& v = video();
  switch (r.ah()) {
    case 0x00:  // set mode: clears the screen, reloads the ROM font, blink on
      v.mode = r.al() & 0x7F;
      set_bios_byte(BDA_VIDEO_MODE, v.mode);
      v.bright_backgrounds = false;
      v.cursor_start = 6;
      v.cursor_end = 7;
      v.cursor_col = v.cursor_row = 0;
      load_rom_font(v.adapter == Adapter::EGA ? 14 : 16);
      if (!(r.al() & 0x80)) clear_text();
      break;
    case 0x01:
      v.cursor_start = r.ch();
      v.cursor_end = r.cl();
      break;
    case 0x02:
      v.cursor_row = r.dh();
      v.cursor_col = r.dl();
      break;
    case 0x03:
      r.set_dh(v.cursor_row);
      r.set_dl(v.cursor_col);
      r.set_ch(v.cursor_start);
      r.set_cl(v.cursor_end);
      break;
    case 0x05: v.page = r.al(); break;
    case 0x0F:
      r.set_al(v.mode);
      r.set_ah(80);
      r.set_bh(v.page);
      break;
    case 0x10:
      if (r.al() == 0x03 && v.adapter != Adapter::CGA) v.bright_backgrounds = (r.bl() == 0);
      break;
    case 0x11:
      if (v.adapter == Adapter::CGA) break;
      if (r.al() == 0x11 || r.al() == 0x01) load_rom_font(14);
      if (r.al() == 0x14 || r.al() == 0x04) load_rom_font(16);
      break;
    case 0x12:
      if (r.bl() == 0x10 && v.adapter != Adapter::CGA) {
        r.set_bh(0);     // colour
        r.set_bl(3);     // 256 KB
        r.set_cl(0x09);  // switch setting of an enhanced colour display
        r.set_ch(0);
      } else if (r.bl() == 0x33 && v.adapter == Adapter::VGA) {
        v.gray_summing = (r.al() == 0);
        r.set_al(0x12);
      }
      break;
    case 0x1A:
      if (r.al() == 0x00 && v.adapter == Adapter::VGA) {
        r.set_al(0x1A);
        r.set_bl(0x08);  // VGA with analogue colour display
        r.set_bh(0);
      }
      break;
    default: break;
  }
}

void video_install_ports() {
  static VgaPorts ports;  // no state of its own: the registers are in vga_registers
  claim_ports(0x3C4, 0x3C5, &ports);
  claim_ports(0x3CE, 0x3CF, &ports);
}

}  // namespace kv
