/*
 * Writes text, frames and colours into the text screen's memory and sets up and takes down the
 * whole user interface around it. The drawing primitives turn coordinates into a byte offset with
 * cell_offset, keep the mouse pointer out of the way with a PointerOff guard, and store through
 * helpers that ignore offsets outside the screen. ui_screen carries the origin, glyph mode, cell
 * height and saved font that drawing, font loading and the pointer code share. ui_startup
 * allocates the buffers before it touches the video mode, and ui_restore_screen undoes the set-up,
 * freeing the buffers last because the saved font is still needed.
 */
#include "ui/screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/picture.h"
#include "platform/cpu.h"
#include "platform/far_heap.h"
#include "platform/frontend.h"
#include "platform/mouse.h"
#include "platform/ports.h"
#include "platform/program_state.h"
#include "ui/dos_files.h"
#include "ui/glyphs.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/window.h"

namespace kv {

// One list fills both tables, so the working colours equal the defaults from the start and
// reset_ui_colours can bring them back after a change.
#define KV_DEFAULT_COLOURS                                                                      \
  0x0F, 0xF0, 0x7F, 0x70, 0xF0, 0xF4, 0xA0, 0xA4, 0xF7, 0x07, 0x70, 0x7F, 0xB0, 0xB7, 0xBE, 0xBF, \
      0x7E, 0x7E, 0x20, 0x2F, 0x2E, 0x2E, 0x70, 0x1F, 0x2F, 0x90, 0x2F, 0x9E, 0x9F, 0x70, 0xF0,   \
      0xF4, 0x1F, 0x70, 0x7E, 0x1E

const uint8_t UI_COLOURS_DEFAULT[UI_COLOUR_COUNT] = {KV_DEFAULT_COLOURS};
uint8_t ui_colours[UI_COLOUR_COUNT] = {KV_DEFAULT_COLOURS};
#undef KV_DEFAULT_COLOURS

ScreenState ui_screen;

void reset_ui_colours() { std::memcpy(ui_colours, UI_COLOURS_DEFAULT, sizeof ui_colours); }

namespace {
const ProgramStateRecord ui_colours_record{"ui colours", StateLayer::CORE, reset_ui_colours};
const ProgramStateRecord ui_screen_record{"ui screen", StateLayer::CORE, reset_screen_state};
}  // namespace

// Clears the bright-background bit of each attribute, which would mean blinking where it is not
// switched to intensity: 0xF0 becomes 0x70, 0x9E becomes 0x1E.
void ui_colours_eight_backgrounds() {
  for (uint8_t& c : ui_colours) c &= 0x7F;
}

void reset_screen_state() {
  remove_critical_error_handler();
  // Freed before the record is reset, which would lose the only pointer to the buffer.
  far_free(ui_screen.font_save);
  reset_record(ui_screen);
}

namespace {

constexpr int SCREEN_BYTES = TEXT_COLS * TEXT_ROWS * 2;

// Keeps the pointer's borrowed codes out of what a primitive writes.
class PointerOff {
 public:
  // The graphical pointer borrows character codes only, so writing attributes can leave it in
  // place; the driver's text cursor also alters the attribute and has to go. was_ remembers
  // whether this guard did the hiding, so a pointer that was already hidden stays hidden.
  explicit PointerOff(bool attributes_only = false) {
    was_ = ui_mouse.pointer_drawn && (!attributes_only || ui_mouse.text_mouse);
    if (was_) hide_pointer();
  }
  ~PointerOff() {
    if (was_) show_pointer();
  }
  PointerOff(const PointerOff&) = delete;
  PointerOff& operator=(const PointerOff&) = delete;

 private:
  bool was_;
};

// The limit is the whole screen, not the row: text running past the right edge goes on at the
// start of the next row. Offsets are those of a character byte, so they are even and off + 1 is
// still inside.
inline void store_char(uint8_t* mem, int off, uint8_t c) {
  if (off >= 0 && off < SCREEN_BYTES) mem[off] = c;
}
inline void store_attr(uint8_t* mem, int off, uint8_t a) {
  if (off >= 0 && off < SCREEN_BYTES) mem[off + 1] = a;
}
inline void store_cell(uint8_t* mem, int off, uint8_t c, uint8_t a) {
  if (off >= 0 && off < SCREEN_BYTES) {
    mem[off] = c;
    mem[off + 1] = a;
  }
}

// The front end is closed before the message is printed. A null or empty message prints nothing.
void default_exit(const char* message, int code) {
  platform_close_front_end();
  if (message && *message) std::printf("%s\n", message);
  std::fflush(stdout);
  std::exit(code);
}

struct ExitState {
  ExitHook hook = default_exit;
};
ExitState exit_state;
const ProgramStateRecord exit_record{"ui exit hook", StateLayer::CORE, [] { reset_record(exit_state); }};

}  // namespace

uint8_t* screen_memory() { return text_memory(ui_screen.screen_segment); }

bool pictures_shown() { return picture_available() && !ui_screen.opt_normal_charset; }

// With origin (10, 5) and relative coordinates on, cell (3, 2) is column 13, row 7, and on 80
// columns its offset is (7 * 80 + 13) * 2 = 1146. Nothing is range-checked here; the store helpers
// do that.
int cell_offset(int x, int y, bool absolute) {
  if (!absolute && ui_screen.relative_coords) {
    x += ui_screen.origin_x;
    y += ui_screen.origin_y;
  }
  return (y * TEXT_COLS + x) * 2;
}

void put_string(int x, int y, const char* s, uint8_t attr) {
  if (!s) return;
  PointerOff off_;
  uint8_t* mem = screen_memory();
  int off = cell_offset(x, y);
  const bool substitute = ui_screen.glyph_mode == GLYPHS_NONE;
  for (; *s; ++s, off += 2) {
    // The cast keeps codes above 127 from becoming negative table indexes where char is signed.
    uint8_t c = static_cast<uint8_t>(*s);
    store_cell(mem, off, substitute ? TEXT_SUBSTITUTES[c] : c, attr);
  }
}

// A window of 40 columns and a text of 10 characters give column 13, two to the left of the plain
// middle because of the 4 taken off.
void put_string_centred(int y, const char* s, uint8_t attr) {
  if (!s) return;
  int w = top_window().cols;
  int len = static_cast<int>(std::strlen(s));
  put_string((w - len - 4) / 2, y, s, attr);
}

namespace {

// w and h are the size of the inside, which is left untouched: w = 10 and h = 3 cover 12 by 5
// cells.
void frame_with(int x, int y, int w, int h, uint8_t attr, const uint8_t pieces[8]) {
  // pieces: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left
  PointerOff off_;
  uint8_t* mem = screen_memory();
  int top = cell_offset(x, y);
  store_cell(mem, top, pieces[0], attr);
  for (int i = 1; i <= w; ++i) store_cell(mem, top + i * 2, pieces[1], attr);
  store_cell(mem, top + (w + 1) * 2, pieces[2], attr);
  for (int r = 1; r <= h; ++r) {
    int row = cell_offset(x, y + r);
    store_cell(mem, row, pieces[7], attr);
    store_cell(mem, row + (w + 1) * 2, pieces[3], attr);
  }
  int bottom = cell_offset(x, y + h + 1);
  store_cell(mem, bottom, pieces[6], attr);
  for (int i = 1; i <= w; ++i) store_cell(mem, bottom + i * 2, pieces[5], attr);
  store_cell(mem, bottom + (w + 1) * 2, pieces[4], attr);
}

}  // namespace

void draw_frame_plain(int x, int y, int w, int h, uint8_t attr) {
  static const uint8_t plain[8] = {CHAR_TOP_LEFT, CHAR_HLINE,        CHAR_TOP_RIGHT,   CHAR_VLINE,
                                   CHAR_BOTTOM_RIGHT, CHAR_HLINE, CHAR_BOTTOM_LEFT, CHAR_VLINE};
  frame_with(x, y, w, h, attr, plain);
}

// The thin frame pieces need the program's own font, so without it the frame falls back to the
// standard line characters.
void draw_frame(int x, int y, int w, int h, uint8_t attr) {
  static const uint8_t thin[8] = {GLYPH_FRAME_TOP_LEFT,     GLYPH_FRAME_TOP,    GLYPH_FRAME_TOP_RIGHT,
                                  GLYPH_FRAME_RIGHT,        GLYPH_FRAME_BOTTOM_RIGHT,
                                  GLYPH_FRAME_BOTTOM,       GLYPH_FRAME_BOTTOM_LEFT, GLYPH_FRAME_LEFT};
  if (ui_screen.glyph_mode == GLYPHS_NONE)
    draw_frame_plain(x, y, w, h, attr);
  else
    frame_with(x, y, w, h, attr, thin);
}

// The buffer must hold w * h * 2 bytes. Cells off the screen are stored as 0 instead of being
// skipped, so that restore_rect finds every byte at the same place. The pointer is hidden first,
// or its borrowed codes would be saved as text.
void save_rect(int x, int y, int w, int h, uint8_t* buffer) {
  if (!buffer) return;
  PointerOff off_;
  const uint8_t* mem = screen_memory();
  for (int r = 0; r < h; ++r) {
    int off = cell_offset(x, y + r);
    for (int i = 0; i < w * 2; ++i, ++off)
      *buffer++ = (off >= 0 && off < SCREEN_BYTES) ? mem[off] : 0;
  }
}

void restore_rect(int x, int y, int w, int h, const uint8_t* buffer) {
  if (!buffer) return;
  PointerOff off_;
  uint8_t* mem = screen_memory();
  for (int r = 0; r < h; ++r) {
    int off = cell_offset(x, y + r);
    // The buffer advances for off-screen cells too, which keeps it in step with the layout
    // save_rect wrote.
    for (int i = 0; i < w * 2; ++i, ++off, ++buffer)
      if (off >= 0 && off < SCREEN_BYTES) mem[off] = *buffer;
  }
}

void fill_rect(int x, int y, int w, int h, uint8_t character, uint8_t attr) {
  if (w <= 0 || h <= 0) return;
  PointerOff off_;
  uint8_t* mem = screen_memory();
  for (int r = 0; r < h; ++r) {
    int off = cell_offset(x, y + r);
    for (int i = 0; i < w; ++i, off += 2) store_cell(mem, off, character, attr);
  }
}

void paint_rect(int x, int y, int w, int h, uint8_t attr) {
  if (w <= 0 || h <= 0) return;
  PointerOff off_(true);
  uint8_t* mem = screen_memory();
  for (int r = 0; r < h; ++r) {
    int off = cell_offset(x, y + r);
    for (int i = 0; i < w; ++i, off += 2) store_attr(mem, off, attr);
  }
}

void fill_chars(int x, int y, int w, int h, uint8_t character) {
  if (w <= 0 || h <= 0) return;
  PointerOff off_;
  uint8_t* mem = screen_memory();
  for (int r = 0; r < h; ++r) {
    int off = cell_offset(x, y + r);
    for (int i = 0; i < w; ++i, off += 2) store_char(mem, off, character);
  }
}

void paint_cell(int x, int y, uint8_t attr) {
  PointerOff off_(true);
  store_attr(screen_memory(), cell_offset(x, y), attr);
}

void put_char(int x, int y, uint8_t character) {
  PointerOff off_;
  store_char(screen_memory(), cell_offset(x, y), character);
}

void put_cell(int x, int y, uint8_t character, uint8_t attr) {
  PointerOff off_;
  store_cell(screen_memory(), cell_offset(x, y), character, attr);
}

// Cursor shapes as start and end scan line (the BIOS scales them).
namespace {
// Bit 5 of the start line, 0x20 in the high byte, switches the cursor off.
constexpr uint16_t CURSOR_NORMAL = 0x0607, CURSOR_BLOCK = 0x0007, CURSOR_HIDDEN = 0x2000;
void cursor_shape(uint16_t shape) {
  Registers r;
  r.set_ah(0x01);
  r.cx = shape;
  int10(r);
}
}  // namespace

// Adds the origin itself instead of using cell_offset, as the BIOS wants row and column
// separately.
void cursor_to(int x, int y) {
  if (ui_screen.relative_coords) {
    x += ui_screen.origin_x;
    y += ui_screen.origin_y;
  }
  Registers r;
  r.set_ah(0x02);
  r.set_bh(0);
  r.set_dh(static_cast<uint8_t>(y));
  r.set_dl(static_cast<uint8_t>(x));
  int10(r);
}
void cursor_normal() { cursor_shape(CURSOR_NORMAL); }
void cursor_block() { cursor_shape(CURSOR_BLOCK); }
void cursor_hide() { cursor_shape(CURSOR_HIDDEN); }

// A VGA BIOS answers function 1A00h with 1Ah in AL. For the EGA query the registers are preset to
// values the test rejects, so a BIOS that ignores the call leaves GLYPHS_NONE; so does an EGA in
// monochrome mode, which reports BH = 1.
uint8_t detect_adapter() {
  Registers r;
  r.ax = 0x1A00;
  int10(r);
  if (r.al() == 0x1A) return GLYPHS_VGA;
  r = Registers{};
  r.set_ah(0x12);
  r.set_bl(0x10);
  r.set_bh(0xFF);
  r.set_cl(0x0F);
  int10(r);
  if (r.cl() < 12 && r.bl() <= 3 && r.bh() == 0) return GLYPHS_EGA;
  return GLYPHS_NONE;
}

// Each word carries the register index in its low byte and the value in its high byte. Text memory
// is unreachable at its usual address until close_font_plane, so no cell should be written in
// between.
void open_font_plane() {
  port_out_word(0x3C4, 0x0402);  // map mask: plane 2
  port_out_word(0x3C4, 0x0704);  // sequential, extended memory
  port_out_word(0x3CE, 0x0204);  // read map: plane 2
  port_out_word(0x3CE, 0x0005);  // no odd/even
  port_out_word(0x3CE, 0x0406);  // memory at A000h, 64 KB
}

// Back to text access: planes 0 and 1 with odd/even addressing, memory at B800h.
void close_font_plane() {
  port_out_word(0x3C4, 0x0302);
  port_out_word(0x3C4, 0x0304);
  port_out_word(0x3CE, 0x0004);
  port_out_word(0x3CE, 0x1005);
  port_out_word(0x3CE, 0x0E06);
}

// Null unless the plane is open, so callers fetch it between open_font_plane and close_font_plane
// and test it.
uint8_t* font_plane() { return video().font_plane_open ? video().font.data() : nullptr; }

// Glyphs lie 32 bytes apart in the plane but are packed 16 bytes apart in the buffer, which must
// hold 4096 bytes.
void save_font(uint8_t* buffer) {
  open_font_plane();
  if (const uint8_t* plane = font_plane())
    for (int c = 0; c < 256; ++c) std::memcpy(buffer + c * 16, plane + c * 32, 16);
  close_font_plane();
}

// glyphs is packed at height bytes a character: at height 14, character 65 is copied from offset
// 910 to plane offset 2080. Lines below height keep their old contents.
void load_font(const uint8_t* glyphs, int height) {
  open_font_plane();
  if (uint8_t* plane = font_plane())
    for (int c = 0; c < 256; ++c) std::memcpy(plane + c * 32, glyphs + c * height, static_cast<size_t>(height));
  close_font_plane();
}

void screen_init() {
  Registers r;
  r.set_ah(0x0F);
  int10(r);
  // Read before the switch to mode 3, so that ui_restore_screen can go back to it.
  ui_screen.saved_video_mode = r.al();
  r = Registers{};
  r.ax = 0x0003;
  int10(r);

  ui_screen.glyph_mode = detect_adapter();
  // The EGA's cells are 14 rows high whether or not our font goes in; the
  // pointer needs the real height.
  ui_screen.char_height = ui_screen.glyph_mode == GLYPHS_EGA ? 14 : 16;
  // Declining the font on an EGA or VGA turns glyph_mode off but leaves text_mouse alone, so the
  // graphical pointer can still be used there.
  if (ui_screen.opt_normal_charset || ui_screen.glyph_mode == GLYPHS_NONE) {
    if (ui_screen.glyph_mode == GLYPHS_NONE) ui_mouse.text_mouse = true;
    ui_screen.glyph_mode = GLYPHS_NONE;
  }
  if (ui_screen.glyph_mode != GLYPHS_NONE) {
    // Saved before load_font overwrites it. font_loaded is set only if there was a buffer to save
    // into, since it promises that the old font can be put back.
    if (ui_screen.font_save) save_font(ui_screen.font_save);
    uint8_t font[256 * 16];
    int height = ui_screen.glyph_mode == GLYPHS_EGA ? 14 : 16;
    build_font(height, font);
    load_font(font, height);
    ui_screen.char_height = static_cast<uint8_t>(height);
    ui_screen.font_loaded = ui_screen.font_save != nullptr;
  }
  cursor_hide();
  r = Registers{};
  // Makes attribute bit 7 select bright backgrounds instead of blinking, which the default colours
  // rely on.
  r.ax = 0x1003;
  r.set_bl(0);
  int10(r);
  r = Registers{};
  r.ax = 0x0500;
  int10(r);
  install_critical_error_handler();
}

void set_exit_hook(ExitHook hook) { exit_state.hook = hook ? hook : default_exit; }

void fatal_exit(const char* message, int code) {
  {
    AbsoluteCoords abs_;
    fill_rect(0, 0, TEXT_COLS, TEXT_ROWS, ' ', 0x07);
    Registers r;
    r.set_ah(0x02);
    int10(r);
    put_string(0, 0, message, 0x07);
  }
  exit_state.hook(message, code);
  // Reached if the hook returns, so that fatal_exit itself never does.
  std::exit(code);
}

namespace {

// The pointers are set to null so that another call cannot free the same block twice.
void free_ui_buffers() {
  free_window_buffers();
  far_free(ui_screen.font_save);
  ui_screen.font_save = nullptr;
  far_free(ui_help.index_buffer);
  far_free(ui_help.text_buffer);
  ui_help.index_buffer = ui_help.text_buffer = nullptr;
}

// A failure part way leaves the buffers obtained so far in place; ui_startup frees them.
[[nodiscard]] MemoryResult allocate_ui_buffers() {
  free_ui_buffers();
  if (allocate_window_buffers() != MemoryResult::OK) return MemoryResult::NO_MEMORY;
  ui_screen.font_save = static_cast<uint8_t*>(far_alloc(256 * 16));
  ui_help.index_buffer = static_cast<uint8_t*>(far_alloc(HELP_INDEX_BYTES));
  ui_help.text_buffer = static_cast<uint8_t*>(far_alloc(HELP_TEXT_BYTES));
  const bool ok = ui_screen.font_save && ui_help.index_buffer && ui_help.text_buffer;
  return ok ? MemoryResult::OK : MemoryResult::NO_MEMORY;
}

}  // namespace

void ui_startup(const char* out_of_memory_message) {
  if (allocate_ui_buffers() != MemoryResult::OK) {
    free_ui_buffers();
    fatal_exit(out_of_memory_message, 1);
  }
  video_install_ports();
  detect_mouse();
  screen_init();
  ui_mouse.pointer_x = 320;
  ui_mouse.pointer_y = static_cast<uint16_t>(12 * ui_screen.char_height);
  ui_mouse.pointer_col = 40;
  ui_mouse.pointer_row = 12;
  // Follows screen_init, which settles text_mouse and the cell height that drawing the pointer
  // depends on.
  install_mouse();
  if (ui_screen.glyph_mode == GLYPHS_NONE) ui_colours_eight_backgrounds();
}

void ui_restore_screen() {
  hide_pointer();
  Registers r;
  r.ax = ui_screen.saved_video_mode;  // AH = 0: set mode
  int10(r);
  // The height is 16 on an EGA too, because save_font always packs 16 bytes a glyph.
  if (ui_screen.font_loaded && ui_screen.font_save) load_font(ui_screen.font_save, 16);
  ui_screen.font_loaded = false;
  remove_mouse();
  remove_critical_error_handler();
  free_ui_buffers();
}

void ui_shutdown(const char* message) {
  ui_restore_screen();
  fatal_exit(message, 0);
}

void ui_reset() {
  reset_mouse_ui();
  // Removes whatever handler is left, while reset_mouse_ui on its own clears just the toolkit's.
  set_mouse_handler(nullptr);
  reset_screen_state();
  reset_ui_colours();
  reset_windows();
  reset_keyboard();
  reset_menus();
  reset_status_line();
  reset_help();
}

}  // namespace kv
