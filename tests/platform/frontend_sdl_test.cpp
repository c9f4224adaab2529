// The window front end, drawn through SDL's offscreen video driver.
#include <SDL.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/drops.h"
#include "platform/frontend.h"
#include "platform/mouse.h"
#include "platform/picture.h"
#include "platform/sdl/picture_render.h"
#include "platform/sdl/screen_render.h"
#include "platform/sdl/sdl_frontend.h"
#include "platform/video.h"

namespace {

constexpr uint32_t BLUE = 0xFF0000AA, YELLOW = 0xFFFFFF55, RED = 0xFFAA0000, LIGHT_RED = 0xFFFF5555,
                   GREY = 0xFFAAAAAA, BLACK = 0xFF000000, WHITE = 0xFFFFFFFF;

void put(int col, int row, uint8_t ch, uint8_t attr) {
  kv::video().text[(row * 80 + col) * 2] = ch;
  kv::video().text[(row * 80 + col) * 2 + 1] = attr;
}

// Checks that a cell shows its glyph from the font RAM in fg on bg.
void expect_cell(const std::vector<uint32_t>& pic, int col, int row, uint8_t ch, uint32_t fg, uint32_t bg) {
  const int h = kv::video().char_height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 8; ++x) {
      bool on = kv::video().font[ch * 32 + y] & (0x80 >> x);
      ASSERT_EQ(pic[(row * h + y) * kv::PICTURE_WIDTH + col * 8 + x], on ? fg : bg)
          << "cell " << col << "," << row << " pixel " << x << "," << y;
    }
}

class SdlFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // SDL's own software renderer: the GL drivers keep memory past exit,
    // which the leak checker of the sanitizer build would report.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    std::string error;
    fe = kv::SdlFrontEnd::open(&error);
    ASSERT_TRUE(fe) << error;
    kv::bios_reset();
    kv::video_set_adapter(fe->adapter());
    kv::video_reset();
    kv::video().cursor_start = 0x20;
    kv::mouse() = kv::MouseState{};
    kv::mouse_set_present(true);
  }
  void TearDown() override {
    if (fe) fe->close();
    kv::mouse() = kv::MouseState{};
    kv::bios_reset();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  }
  // The surface path (fe) and the renderer path (other) at a whole scale of
  // the 640 x 400 picture, each window told it was uncovered, both drawn.
  void show_both_at(kv::SdlFrontEnd& other, int scale) {
    SDL_SetWindowSize(fe->sdl_window(), 640 * scale, 400 * scale);
    SDL_SetWindowSize(other.sdl_window(), 640 * scale, 400 * scale);
    fe->pump(0);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&e);
    other.pump(0);
    SDL_Delay(17);
    fe->present();
    other.present();
  }
  // A frame, past the frame-rate cap.
  void frame() {
    SDL_Delay(17);
    fe->present();
  }
  void push_key(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod, const char* text = nullptr) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    if (text) push_text(text);
  }
  void push_text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  std::vector<std::pair<int, int>> keys() {
    std::vector<std::pair<int, int>> k;
    while (kv::bios_key_waiting()) {
      uint16_t head = kv::bios_word(kv::BDA_KBD_HEAD);
      k.push_back({kv::bios_byte(head), kv::bios_byte(head + 1)});
      head = static_cast<uint16_t>(head + 2);
      if (head >= kv::bios_word(kv::BDA_KBD_END)) head = kv::bios_word(kv::BDA_KBD_START);
      kv::set_bios_word(kv::BDA_KBD_HEAD, head);
    }
    return k;
  }
  std::unique_ptr<kv::SdlFrontEnd> fe;
};

TEST_F(SdlFrontEndTest, DrawsGlyphsFromTheFontRamInTheAttributeColours) {
  EXPECT_EQ(fe->adapter(), kv::Adapter::VGA);
  EXPECT_TRUE(fe->has_mouse());
  // The ROM font came from the console fonts.
  ASSERT_NE(kv::video_rom_font(16), nullptr);
  ASSERT_NE(kv::video_rom_font(14), nullptr);
  EXPECT_FALSE(fe->font_files().empty());
  put(3, 2, 'A', 0x1E);
  put(79, 24, 0xC4, 0x4F);
  frame();
  ASSERT_EQ(fe->picture_height(), 400);
  expect_cell(fe->picture(), 3, 2, 'A', YELLOW, BLUE);
  expect_cell(fe->picture(), 79, 24, 0xC4, WHITE, RED);
  expect_cell(fe->picture(), 0, 0, ' ', GREY, BLACK);

  // The window shows the same picture, scaled by a whole factor.
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(fe->read_window(&px, &w, &h));
  kv::PictureRect r = fe->picture_rect();
  ASSERT_EQ(r, kv::fit_picture(w, h, 640, 400));
  ASSERT_EQ(r.w % 640, 0);
  const int s = r.w / 640;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t want = fe->picture()[(2 * 16 + y) * 640 + 3 * 8 + x];
      EXPECT_EQ(px[(r.y + (2 * 16 + y) * s + s - 1) * w + r.x + (3 * 8 + x) * s], want) << x << "," << y;
    }
}

TEST_F(SdlFrontEndTest, TheWindowSurfaceShowsWhatTheRendererShows) {
  // The software render driver gives the window surface; a second window
  // draws the same screen through the renderer.
  ASSERT_TRUE(fe->draws_on_surface());
  std::string error;
  auto other = kv::SdlFrontEnd::open(&error, kv::SdlFrontEnd::Path::RENDERER);
  ASSERT_TRUE(other) << error;
  ASSERT_FALSE(other->draws_on_surface());
  kv::video().bright_backgrounds = true;  // no blink phase to differ between the two
  for (int i = 0; i < kv::TEXT_COLS * kv::TEXT_ROWS; ++i) put(i % 80, i / 80, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7));
  kv::mouse().cursor_level = 0;  // the driver's text cursor on a cell
  kv::mouse_host_motion(30, 7, 0, 0);

  auto same_window = [&](const char* what) {
    SDL_Delay(17);
    fe->present();
    other->present();
    std::vector<uint32_t> a, b;
    int aw = 0, ah = 0, bw = 0, bh = 0;
    ASSERT_TRUE(fe->read_window(&a, &aw, &ah)) << what;
    ASSERT_TRUE(other->read_window(&b, &bw, &bh)) << what;
    ASSERT_EQ(aw, bw) << what;
    ASSERT_EQ(ah, bh) << what;
    EXPECT_EQ(fe->picture_rect(), other->picture_rect()) << what;
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    EXPECT_EQ(differ, 0u) << what << ", " << aw << " x " << ah;
  };
  const struct {
    int w, h;
  } sizes[] = {{1280, 800}, {640, 400}, {1000, 700}, {1920, 1200}};
  for (const auto& size : sizes) {
    SDL_SetWindowSize(fe->sdl_window(), size.w, size.h);
    SDL_SetWindowSize(other->sdl_window(), size.w, size.h);
    // Both windows' events come in one queue: the first pump takes them
    // all, so the second window is told to draw again on its own.
    fe->pump(0);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&e);
    other->pump(0);
    same_window("whole frame");
    // One row and the mouse cell change: only they are drawn again.
    put(5, 20, 'Z', 0x4E);
    kv::mouse_host_motion(60, 3, 0, 0);
    same_window("changed rows");
  }
  other->close();
}

TEST_F(SdlFrontEndTest, EveryPixelOfThePictureShowsAtAWholeScale) {
  // Rows that differ from their neighbours: a dropped or doubled row shows.
  int min_w = 0, min_h = 0;
  SDL_GetWindowMinimumSize(fe->sdl_window(), &min_w, &min_h);
  EXPECT_EQ(min_w, 640);
  EXPECT_EQ(min_h, 400);
  std::string error;
  auto other = kv::SdlFrontEnd::open(&error, kv::SdlFrontEnd::Path::RENDERER);
  ASSERT_TRUE(other) << error;
  kv::video().bright_backgrounds = true;
  for (int i = 0; i < kv::TEXT_COLS * kv::TEXT_ROWS; ++i)
    put(i % 80, i / 80, static_cast<uint8_t>('0' + i % 43), static_cast<uint8_t>(i * 5));
  const struct {
    int w, h, scale;
  } sizes[] = {{1000, 700, 1}, {1300, 900, 2}, {1279, 799, 1}, {600, 380, 1}};
  for (kv::SdlFrontEnd* f : {fe.get(), other.get()}) {
    // As a window manager that ignores the minimum size would.
    SDL_SetWindowMinimumSize(f->sdl_window(), 1, 1);
    for (const auto& size : sizes) {
      SDL_SetWindowSize(f->sdl_window(), size.w, size.h);
      f->pump(0);
      SDL_Delay(17);
      f->present();
      std::vector<uint32_t> px;
      int w = 0, h = 0;
      ASSERT_TRUE(f->read_window(&px, &w, &h));
      ASSERT_EQ(w, size.w);
      const kv::PictureRect r = f->picture_rect();
      ASSERT_EQ(r.w, 640 * size.scale) << size.w << "x" << size.h;
      ASSERT_EQ(r.h, 400 * size.scale);
      size_t differ = 0;
      for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y)
        for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x)
          differ += px[y * w + x] != f->picture()[(y - r.y) / size.scale * 640 + (x - r.x) / size.scale];
      EXPECT_EQ(differ, 0u) << (f->draws_on_surface() ? "surface " : "renderer ") << size.w << "x" << size.h;
    }
  }
  other->close();
}

TEST_F(SdlFrontEndTest, PicturesShowTheirDotsAsPixelsOnBothPathsAtEveryScale) {
  std::string error;
  auto other = kv::SdlFrontEnd::open(&error, kv::SdlFrontEnd::Path::RENDERER);
  ASSERT_TRUE(other) << error;
  ASSERT_TRUE(fe->draws_on_surface());
  EXPECT_TRUE(fe->shows_pictures());
  kv::video().bright_backgrounds = true;
  for (int c = 0; c < 80; ++c)
    for (int r = 0; r < 25; ++r) put(c, r, 'x', 0x1E);
  for (int c = 20; c < 30; ++c)
    for (int r = 5; r < 8; ++r) put(c, r, kv::PICTURE_BLANK, 0x10);  // the area's own blank text
  kv::picture_set_available(true);
  kv::PictureArea area;
  ASSERT_TRUE(area.open(20, 5, 10, 3));
  // A diagonal, a square wave's edges and a filled cell.
  for (int x = 0; x < area.dots_wide(); ++x) {
    area.dot(x, x * area.dots_high() / area.dots_wide());
    area.dot(x, (x / 10) % 2 ? 2 : area.dots_high() - 3);
  }
  area.column(4, 0, 47);
  area.colour(3, 1, 12);
  area.show();

  auto check = [&](kv::SdlFrontEnd& f, const char* what, size_t least_set = 100) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(f.read_window(&px, &w, &h)) << what;
    const kv::PictureRect r = f.picture_rect();
    ASSERT_EQ(r.w % 640, 0) << what;
    const int s = r.w / 640;
    size_t wrong = 0, set = 0;
    for (int y = 5 * 16; y < 8 * 16; ++y)
      for (int x = 20 * 8; x < 30 * 8; ++x) {
        const bool dot = kv::picture_dot_shown(x, y);
        set += dot;
        const uint32_t want = !dot ? BLUE : (x / 8 == 23 && y / 16 == 6) ? LIGHT_RED : WHITE;
        for (int j = 0; j < s; ++j)
          for (int i = 0; i < s; ++i) wrong += px[static_cast<size_t>(r.y + y * s + j) * w + r.x + x * s + i] != want;
      }
    EXPECT_GE(set, least_set) << what;
    EXPECT_EQ(wrong, 0u) << what << " at scale " << s;
    // The text beside the area is drawn as text.
    EXPECT_EQ(px[static_cast<size_t>(r.y + (5 * 16 + 8) * s) * w + r.x + (19 * 8 + 5) * s], BLUE) << what;
  };
  for (int scale : {1, 2}) {
    show_both_at(*other, scale);
    check(*fe, "surface");
    check(*other, "renderer");
  }
  // Only the area's rows change when its dots do, and they are drawn again.
  area.clear();
  area.dot(0, 0);
  area.show();
  SDL_Delay(17);
  fe->present();
  other->present();
  check(*fe, "surface, redrawn", 1);
  check(*other, "renderer, redrawn", 1);
  // A window over it hides it: its text shows.
  put(20, 5, 'A', 0x4F);
  SDL_Delay(17);
  fe->present();
  expect_cell(fe->picture(), 20, 5, 'A', WHITE, RED);
  area.close();
  kv::picture_set_available(false);
  other->close();
}

TEST_F(SdlFrontEndTest, AChangeInAFewColumnsRedrawsThemAndLeavesTheRest) {
  // Only the changed columns of the changed rows are drawn again: the
  // window must still show every pixel of the whole screen as it is now.
  std::string error;
  auto other = kv::SdlFrontEnd::open(&error, kv::SdlFrontEnd::Path::RENDERER);
  ASSERT_TRUE(other) << error;
  ASSERT_TRUE(fe->draws_on_surface());
  kv::video().bright_backgrounds = true;
  for (int i = 0; i < kv::TEXT_COLS * kv::TEXT_ROWS; ++i)
    put(i % 80, i / 80, static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(0x10 + i % 7));
  for (int c = 40; c < 60; ++c)
    for (int r = 10; r < 14; ++r) put(c, r, kv::PICTURE_BLANK, 0x70);
  kv::picture_set_available(true);
  kv::PictureArea area;
  ASSERT_TRUE(area.open(40, 10, 20, 4));
  auto wave = [&](int phase) {
    area.clear();
    for (int x = 0; x < area.dots_wide(); ++x) area.dot(x, (x * 3 + phase) % area.dots_high());
    area.colour_all(1);
    area.show();
  };
  wave(0);

  auto matches = [&](kv::SdlFrontEnd& f, const std::string& what) {
    std::vector<uint32_t> want(static_cast<size_t>(640) * 400);
    kv::render_screen(kv::video(), kv::ScreenLook{}, want.data(), 640);
    kv::render_picture_rows(kv::video(), kv::ScreenLook{}, want.data(), 640, 0, kv::TEXT_ROWS - 1);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(f.read_window(&px, &w, &h)) << what;
    const kv::PictureRect r = f.picture_rect();
    ASSERT_EQ(r.w % 640, 0) << what;
    const int s = r.w / 640;
    size_t wrong = 0;
    for (int y = 0; y < 400 * s; ++y)
      for (int x = 0; x < 640 * s; ++x)
        wrong += px[static_cast<size_t>(r.y + y) * w + r.x + x] != want[static_cast<size_t>(y / s) * 640 + x / s];
    EXPECT_EQ(wrong, 0u) << what << " at scale " << s;
    EXPECT_EQ(f.picture(), want) << what;
  };
  const struct {
    const char* what;
    void (*change)();
  } changes[] = {
      {"one cell", [] { put(7, 3, '#', 0x4E); }},
      {"a few columns of a few rows", [] {
         for (int r = 15; r < 19; ++r)
           for (int c = 70; c < 73; ++c) put(c, r, '*', 0x2F);
       }},
      {"the first and last columns", [] {
         put(0, 0, '<', 0x5F);
         put(79, 24, '>', 0x3E);
       }},
      {"nothing", [] {}},
  };
  for (int scale : {1, 2}) {
    show_both_at(*other, scale);
    matches(*fe, "surface, whole");
    matches(*other, "renderer, whole");
    int phase = scale;
    for (const auto& c : changes) {
      c.change();
      SDL_Delay(17);
      fe->present();
      other->present();
      matches(*fe, std::string("surface, ") + c.what);
      matches(*other, std::string("renderer, ") + c.what);
      // The picture's dots move as the scopes' do, with text beside them.
      wave(++phase * 5);
      put(39, 11, static_cast<uint8_t>('0' + phase), 0x1F);
      SDL_Delay(17);
      fe->present();
      other->present();
      matches(*fe, std::string("surface, picture after ") + c.what);
      matches(*other, std::string("renderer, picture after ") + c.what);
    }
  }
  area.close();
  SDL_Delay(17);
  fe->present();
  other->present();
  matches(*fe, "surface, picture closed");
  matches(*other, "renderer, picture closed");
  kv::picture_set_available(false);
  other->close();
}

TEST_F(SdlFrontEndTest, RedefinedGlyphsShowAtOnce) {
  // The program rewrites glyphs for its frames and its pointer: a changed
  // font alone is a new frame.
  put(10, 5, 0xD3, 0x07);
  frame();
  const uint64_t frames = fe->frames();
  for (int y = 0; y < 16; ++y) kv::video().font[0xD3 * 32 + y] = y % 2 ? 0xAA : 0x55;
  frame();
  EXPECT_EQ(fe->frames(), frames + 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(fe->picture()[(5 * 16 + y) * 640 + 80 + x], ((y + x) % 2) ? GREY : BLACK) << x << "," << y;
  // Nothing changed: nothing drawn.
  frame();
  EXPECT_EQ(fe->frames(), frames + 1);
}

TEST_F(SdlFrontEndTest, FourteenRowFontMakesAShorterPicture) {
  kv::Registers r;
  r.ax = 0x1111;  // the 8x14 ROM font
  kv::int10(r);
  ASSERT_EQ(kv::video().char_height, 14);
  put(0, 24, 0xDB, 0x0F);
  frame();
  EXPECT_EQ(fe->picture_height(), 350);
  expect_cell(fe->picture(), 0, 24, 0xDB, WHITE, BLACK);
}

TEST_F(SdlFrontEndTest, KeysMergeWithTheirText) {
  push_key(SDL_SCANCODE_Z, 'z', 0, "z");                 // one key, one entry
  push_key(SDL_SCANCODE_Q, 'a', KMOD_LSHIFT, "A");       // AZERTY: A where Q is
  push_key(SDL_SCANCODE_LEFTBRACKET, SDLK_UNKNOWN, 0);   // a dead key: nothing yet
  push_key(SDL_SCANCODE_E, 'e', 0, "\xc3\xaa");          // ...then e-circumflex
  push_key(SDL_SCANCODE_X, 'x', 0, "\xd0\xb6");          // Cyrillic: not in code page 437
  push_key(SDL_SCANCODE_A, 'a', KMOD_LALT, "a");         // Alt-A, its text dropped
  push_key(SDL_SCANCODE_UP, SDLK_UP, 0);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  SDL_PushEvent(&motion);
  push_text("\xc3\xa9");                                 // from an input method
  push_key(SDL_SCANCODE_Q, 'q', KMOD_RALT, "@");         // AltGr-Q on a German board
  push_key(SDL_SCANCODE_X, 'x', KMOD_RALT, "x");         // right Alt on a US board: Alt-X
  push_key(SDL_SCANCODE_X, 'x', KMOD_RALT | KMOD_LSHIFT, "X");
  fe->pump(0);
  auto k = keys();
  std::vector<std::pair<int, int>> want = {{'z', 0x2C}, {'A', 0x10}, {0x88, 0x12}, {'x', 0x2D},
                                           {0x00, 0x1E}, {0xE0, 0x48}, {0x82, 0x00}, {'@', 0x10},
                                           {0x00, 0x2D}, {0x00, 0x2D}};
  EXPECT_EQ(k, want);
}

TEST_F(SdlFrontEndTest, ShiftFlagsAndInsertFollowTheKeys) {
  push_key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT | KMOD_NUM);
  fe->pump(0);
  EXPECT_EQ(kv::bios_byte(kv::BDA_SHIFT_FLAGS), kv::SHIFT_LEFT | 0x20);
  SDL_Event up{};
  up.type = SDL_KEYUP;
  up.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
  up.key.keysym.mod = KMOD_NUM;
  SDL_PushEvent(&up);
  push_key(SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NUM);
  fe->pump(0);
  EXPECT_EQ(kv::bios_byte(kv::BDA_SHIFT_FLAGS), 0x20 | 0x80);
  EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{0xE0, 0x52}}));
}

TEST_F(SdlFrontEndTest, AltWithKeypadDigitsTypesThatCode) {
  push_key(SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_LALT);
  push_key(SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_LALT);
  push_key(SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_LALT);
  SDL_Event up{};
  up.type = SDL_KEYUP;
  up.key.keysym.scancode = SDL_SCANCODE_LALT;
  SDL_PushEvent(&up);
  fe->pump(0);
  EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{130, 0}}));
}

TEST_F(SdlFrontEndTest, CtrlBreakAndClosingTheWindow) {
  static int breaks;
  breaks = 0;
  kv::set_break_handler([] { ++breaks; });
  push_key(SDL_SCANCODE_A, 'a', 0, "a");
  fe->pump(0);
  push_key(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL);
  fe->pump(0);
  kv::platform_poll(0);
  EXPECT_EQ(breaks, 1);
  // The BIOS empties the buffer before it stores the break.
  EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{0, 0}}));
  kv::set_break_handler(nullptr);

  // The close button is a request the toolkit answers (Esc for what is
  // open, Alt-X at the desktop), not a key typed into whatever waits.
  kv::platform_take_close();
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  fe->pump(0);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(kv::platform_take_close());
  EXPECT_FALSE(kv::platform_quit_requested());
}

// A signal the test program was started with ignored stays ignored by
// the front ends (as their parent wished): nothing to test with it.
bool inherited_ignored(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

// Signals that would end the process are quits in the window too; SIGUSR1
// is the snapshot, and without KORVELIN_SNAPSHOT it does nothing.
TEST_F(SdlFrontEndTest, SignalsThatWouldEndTheProcessAreQuits) {
  kv::platform_clear_quit();
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR2, SIGALRM, SIGPWR}) {
    if (inherited_ignored(sig)) continue;
    raise(sig);
    fe->pump(0);
    EXPECT_EQ(kv::platform_quit_signal(), sig) << strsignal(sig);
    kv::platform_clear_quit();
  }
  raise(SIGUSR1);
  fe->pump(0);
  EXPECT_FALSE(kv::platform_quit_requested());
}

TEST_F(SdlFrontEndTest, MouseFollowsTheHostPointerOneToOne) {
  frame();
  kv::PictureRect r = fe->picture_rect();
  ASSERT_GT(r.w, 0);
  auto move = [&](int px, int py) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = r.x + px * r.w / 640;
    e.motion.y = r.y + py * r.h / 400;
    SDL_PushEvent(&e);
    fe->pump(0);
  };
  move(200, 150);
  EXPECT_EQ(kv::mouse().x, 25 * 8);
  EXPECT_EQ(kv::mouse().y, 9 * 8);  // driver coordinates: 8 per cell
  // Mickeys are picture pixels, counted from the middle of the screen
  // where the program's pointer starts.
  EXPECT_EQ(kv::mouse().mickeys_x, 200 - 320);
  EXPECT_EQ(kv::mouse().mickeys_y, 150 - 192);
  move(260, 100);
  EXPECT_EQ(kv::mouse().mickeys_x, 260 - 320);
  EXPECT_EQ(kv::mouse().mickeys_y, 100 - 192);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_LEFT;
  b.button.x = r.x + 260 * r.w / 640;
  b.button.y = r.y + 100 * r.h / 400;
  SDL_PushEvent(&b);
  fe->pump(0);
  EXPECT_TRUE(kv::mouse().left);
  b.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&b);
  fe->pump(0);
  EXPECT_FALSE(kv::mouse().left);

  // The driver's text cursor inverts its cell.
  kv::mouse().cursor_level = 0;
  put(32, 6, 'M', 0x1E);  // the cell under (260, 100)
  frame();
  expect_cell(fe->picture(), 32, 6, 'M', 0xFF0000AA, 0xFFAA5500);  // 1Eh becomes 61h
}

TEST_F(SdlFrontEndTest, WheelStepsCountTowardTheUser) {
  auto wheel = [&](int y, uint32_t direction) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    SDL_PushEvent(&e);
  };
  wheel(1, SDL_MOUSEWHEEL_NORMAL);   // away from the user: up
  wheel(1, SDL_MOUSEWHEEL_NORMAL);
  fe->pump(0);
  EXPECT_EQ(kv::mouse_take_wheel(), -2);
  wheel(-3, SDL_MOUSEWHEEL_NORMAL);
  wheel(1, SDL_MOUSEWHEEL_FLIPPED);  // "natural" scrolling reports the other sign
  fe->pump(0);
  EXPECT_EQ(kv::mouse_take_wheel(), 4);
  EXPECT_FALSE(kv::bios_key_waiting());  // no key: the wheel is for those who ask for it
}

TEST_F(SdlFrontEndTest, DroppedFilesAreNotedOneADrop) {
  auto push = [](uint32_t type, const char* file) {
    SDL_Event e{};
    e.type = type;
    e.drop.file = file ? SDL_strdup(file) : nullptr;  // the handler frees it, as SDL's own
    SDL_PushEvent(&e);
  };
  kv::platform_forget_drops();
  push(SDL_DROPFILE, "/music/one.mod");  // an old SDL: no begin and end around it
  fe->pump(0);
  // Several files in one drop: the first of them.
  push(SDL_DROPBEGIN, nullptr);
  push(SDL_DROPFILE, "/music/two.wav");
  push(SDL_DROPFILE, "/music/three.wav");
  push(SDL_DROPCOMPLETE, nullptr);
  push(SDL_DROPTEXT, "some text");  // dragged text is no file
  fe->pump(0);
  std::string path;
  ASSERT_TRUE(kv::platform_take_drop(&path));
  EXPECT_EQ(path, "/music/one.mod");
  ASSERT_TRUE(kv::platform_take_drop(&path));
  EXPECT_EQ(path, "/music/two.wav");
  EXPECT_FALSE(kv::platform_take_drop(&path));
}

TEST(FrontendRender, BlinkBrightBackgroundsAndGray) {
  kv::VideoState v;
  v.char_height = 16;
  for (int c = 0; c < 256; ++c)
    for (int y = 0; y < 16; ++y) v.font[c * 32 + y] = 0xF0;  // left half lit
  v.text[0] = 'x';
  v.text[1] = 0xC7;  // bit 7, red background, grey foreground
  std::vector<uint32_t> pic(640 * 400);
  auto pixel = [&](int x, int y) { return pic[y * 640 + x]; };
  kv::ScreenLook look;

  v.bright_backgrounds = true;
  kv::render_screen(v, look, pic.data(), 640);
  EXPECT_EQ(pixel(0, 0), GREY);
  EXPECT_EQ(pixel(7, 0), LIGHT_RED);

  v.bright_backgrounds = false;  // blinking: the foreground goes in the off phase
  kv::render_screen(v, look, pic.data(), 640);
  EXPECT_EQ(pixel(0, 0), GREY);
  EXPECT_EQ(pixel(7, 0), RED);
  look.blink_on = false;
  kv::render_screen(v, look, pic.data(), 640);
  EXPECT_EQ(pixel(0, 0), RED);

  v.gray_summing = true;  // 30% red, 59% green, 11% blue
  kv::render_screen(v, look, pic.data(), 640);
  EXPECT_EQ(pixel(0, 0), 0xFF333333u);
  kv::Palette g = kv::vga_palette(true);
  EXPECT_EQ(g[1], 0xFF131313u);
  EXPECT_EQ(g[14], 0xFFECECECu);
  EXPECT_EQ(g[15], WHITE);

  // The blink rates of the VGA: characters 16 frames of 70 Hz on, 16 off;
  // the cursor twice as fast.
  EXPECT_TRUE(kv::vga_blink_on(0));
  EXPECT_TRUE(kv::vga_blink_on(220));
  EXPECT_FALSE(kv::vga_blink_on(240));
  EXPECT_TRUE(kv::vga_blink_on(460));
  EXPECT_FALSE(kv::vga_cursor_on(120));
}

TEST(FrontendRender, TextCursor) {
  kv::VideoState v;
  v.char_height = 16;
  v.cursor_col = 2;
  v.cursor_row = 1;
  v.text[(80 + 2) * 2 + 1] = 0x0E;
  struct Case {
    uint8_t start, end, height;
    bool shown;
    int first, last;
  } cases[] = {
      {6, 7, 16, true, 13, 14},   // the CGA underline, at the bottom of a VGA cell
      {6, 7, 14, true, 11, 12},
      {0, 7, 16, true, 0, 14},    // a block
      {13, 15, 16, true, 13, 15}, // VGA values as they are
      {0x26, 7, 16, false, 0, 0}, // bit 5: hidden
      {7, 6, 16, false, 0, 0},    // an inverted shape shows nothing
  };
  for (const Case& c : cases) {
    v.cursor_start = c.start;
    v.cursor_end = c.end;
    v.char_height = c.height;
    int first = -1, last = -1;
    bool shown = (c.start & 0x20) == 0 && kv::cursor_lines(v, &first, &last);
    EXPECT_EQ(shown, c.shown) << int(c.start) << "-" << int(c.end);
    if (c.shown) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(last, c.last);
    }
  }
  v.cursor_start = 6;
  v.cursor_end = 7;
  v.char_height = 16;
  std::vector<uint32_t> pic(640 * 400);
  kv::ScreenLook look;
  look.show_cursor = true;
  kv::render_screen(v, look, pic.data(), 640);
  EXPECT_EQ(pic[(16 + 13) * 640 + 16 + 3], YELLOW);  // in the cell's colour
  EXPECT_EQ(pic[(16 + 12) * 640 + 16 + 3], BLACK);
  look.cursor_on = false;  // the blink's off phase
  kv::render_screen(v, look, pic.data(), 640);
  EXPECT_EQ(pic[(16 + 13) * 640 + 16 + 3], BLACK);
}

TEST(FrontendRender, BlinkWaitEndsAtTheNextPhaseChange) {
  // The window sleeps until then: too early wakes for nothing, too late
  // shows a blink late.
  for (uint32_t ms = 0; ms < 3000; ++ms) {
    const uint32_t w = kv::vga_blink_wait(ms);
    ASSERT_GE(w, 1u);
    EXPECT_EQ(kv::vga_cursor_on(ms + w - 1), kv::vga_cursor_on(ms)) << ms;
    EXPECT_EQ(kv::vga_blink_on(ms + w - 1), kv::vga_blink_on(ms)) << ms;
    EXPECT_NE(kv::vga_cursor_on(ms + w), kv::vga_cursor_on(ms)) << ms;
  }
  EXPECT_GT(kv::vga_blink_wait(UINT32_MAX - 200), 0u);
}

TEST(FrontendRender, PictureFitsTheWindow) {
  struct Case {
    int out_w, out_h, pic_w, pic_h;
    kv::PictureRect want;
  } cases[] = {
      {1280, 800, 640, 400, {0, 0, 1280, 800}},
      {1300, 900, 640, 400, {10, 50, 1280, 800}},    // centred, whole factor
      {1920, 1080, 640, 350, {0, 15, 1920, 1050}},   // 14-row font
      {2560, 1600, 640, 400, {0, 0, 2560, 1600}},    // a HiDPI output
      {1279, 799, 640, 400, {319, 199, 640, 400}},   // just short of twice: once
      {1920, 1080, 640, 400, {320, 140, 1280, 800}},
      {1000, 300, 640, 350, {180, 0, 640, 350}},     // too low: cut at the bottom
      {500, 400, 640, 400, {0, 0, 640, 400}},        // too narrow: cut at the right, no row dropped
      {640, 200, 640, 400, {0, 0, 640, 400}},
      {0, 0, 640, 400, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::fit_picture(c.out_w, c.out_h, c.pic_w, c.pic_h), c.want) << c.out_w << "x" << c.out_h;
}

TEST(FrontendSelect, WindowFailsQuietlyWithoutADisplay) {
  // Saved and cleared: no display of any kind.
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
    unsetenv(names[i]);
  }
  std::string error;
  EXPECT_EQ(kv::make_front_end("sdl", &error), nullptr);
  EXPECT_NE(error.find("no display"), std::string::npos) << error;
  for (int i = 0; i < 3; ++i)
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
}

}  // namespace
