#include "platform/sdl/sdl_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/drops.h"
#include "platform/mouse.h"
#include "platform/picture.h"
#include "platform/program_state.h"
#include "platform/quit_signals.h"
#include "platform/sdl/console_font.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/x11_drops.h"
#include "platform/sdl/x11_window.h"
#include "platform/sdl/picture_render.h"
#include "platform/video.h"

namespace kv {

namespace {


// What the window's signal handlers caught, until the next pump hands it on
// to the platform's notes. Host side: the program's reset leaves it, so a
// signal that arrives around a reset still reaches the program.
struct SdlSignals {
  // The handlers do no more than store a flag, as little else is allowed inside a signal handler;
  // forward_signals and present_frame act on it later.
  volatile sig_atomic_t got_break = 0;
  volatile sig_atomic_t got_quit = 0;
  volatile sig_atomic_t got_snapshot = 0;
};
constinit SdlSignals sdl_signals;
const ProgramStateRecord sdl_signals_record{"window signals", StateLayer::PLATFORM, nullptr};

void on_break_signal(int) { sdl_signals.got_break = 1; }
void on_quit_signal(int sig) { sdl_signals.got_quit = sig; }
void on_snapshot_signal(int) { sdl_signals.got_snapshot = 1; }
// Every other signal that would end the process is a quit request too;
// SIGUSR1 is the snapshot, or ignored without KORVELIN_SNAPSHOT.
QuitSignals window_quit_signals;

// KORVELIN_SNAPSHOT=file.bmp: SIGUSR1 saves the picture as the window shows
// it (at 1x) into that file, for bug reports and the window smoke test.
void save_snapshot(const std::vector<uint32_t>& picture, int h) {
  const char* path = std::getenv("KORVELIN_SNAPSHOT");
  if (!path || !*path || picture.empty()) return;
  // The surface borrows the picture's memory instead of copying it, so freeing it below leaves the
  // pixels alone.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(picture.data()), PICTURE_WIDTH, h, 32,
                                                      PICTURE_WIDTH * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  std::string tmp = std::string(path) + ".part";
  // Written under another name and then renamed, so that whoever waits for the file never sees
  // half a picture.
  if (SDL_SaveBMP(s, tmp.c_str()) == 0) std::rename(tmp.c_str(), path);
  SDL_FreeSurface(s);
}

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool SdlFrontEnd::Look::operator==(const Look& o) const {
  return char_height == o.char_height && bright == o.bright && gray == o.gray &&
         screen.blink_on == o.screen.blink_on && screen.cursor_on == o.screen.cursor_on &&
         screen.show_cursor == o.screen.show_cursor && screen.mouse_col == o.screen.mouse_col &&
         screen.mouse_row == o.screen.mouse_row && cursor_col == o.cursor_col && cursor_row == o.cursor_row &&
         cursor_start == o.cursor_start && cursor_end == o.cursor_end && picture_gen == o.picture_gen && text == o.text &&
         font == o.font;
}

void SdlFrontEnd::changed_cells(const Look& was, const Look& now, Spans* spans) {
  if (was.char_height != now.char_height || was.bright != now.bright || was.gray != now.gray ||
      was.screen.blink_on != now.screen.blink_on || was.font != now.font)
    return;  // every cell
  std::array<CellSpan, TEXT_ROWS> rows;
  for (int r = 0; r < TEXT_ROWS; ++r) rows[r] = CellSpan{r, r, TEXT_COLS, -1};
  auto mark = [&](int row, int col0, int col1) {
    if (row < 0 || row >= TEXT_ROWS || col0 > col1) return;
    rows[row].first_col = std::min(rows[row].first_col, std::max(col0, 0));
    rows[row].last_col = std::max(rows[row].last_col, std::min(col1, TEXT_COLS - 1));
  };
  for (int row = 0; row < TEXT_ROWS; ++row) {
    const uint8_t* a = was.text.data() + static_cast<size_t>(row) * TEXT_COLS * 2;
    const uint8_t* b = now.text.data() + static_cast<size_t>(row) * TEXT_COLS * 2;
    if (std::memcmp(a, b, TEXT_COLS * 2) == 0) continue;
    int lo = 0, hi = TEXT_COLS - 1;
    while (a[lo * 2] == b[lo * 2] && a[lo * 2 + 1] == b[lo * 2 + 1]) ++lo;
    while (a[hi * 2] == b[hi * 2] && a[hi * 2 + 1] == b[hi * 2 + 1]) --hi;
    mark(row, lo, hi);
  }
  if (was.screen.mouse_col != now.screen.mouse_col || was.screen.mouse_row != now.screen.mouse_row) {
    mark(was.screen.mouse_row, was.screen.mouse_col, was.screen.mouse_col);
    mark(now.screen.mouse_row, now.screen.mouse_col, now.screen.mouse_col);
  }
  if (was.screen.show_cursor != now.screen.show_cursor || was.screen.cursor_on != now.screen.cursor_on ||
      was.cursor_col != now.cursor_col || was.cursor_row != now.cursor_row ||
      was.cursor_start != now.cursor_start || was.cursor_end != now.cursor_end) {
    mark(was.cursor_row, was.cursor_col, was.cursor_col);
    mark(now.cursor_row, now.cursor_col, now.cursor_col);
  }
  if (was.picture_gen != now.picture_gen) {
    int lo = TEXT_COLS, hi = -1;
    for (int col = 0; col < TEXT_COLS; ++col)
      if (picture_col_generation(col) > was.picture_gen) {
        lo = std::min(lo, col);
        hi = col;
      }
    for (int row = 0; row < TEXT_ROWS; ++row)
      if (picture_row_generation(row) > was.picture_gen) mark(row, lo, hi);
  }
  spans->clear();
  for (const CellSpan& r : rows) {
    if (r.empty()) continue;
    if (!spans->empty() && spans->back().last_row == r.first_row - 1 && spans->back().first_col == r.first_col &&
        spans->back().last_col == r.last_col)
      spans->back().last_row = r.last_row;
    else
      spans->push_back(r);
  }
}

std::unique_ptr<FrontEnd> make_sdl_front_end(std::string* error) { return SdlFrontEnd::open(error); }

// start may fail halfway, and close then releases what it had got. The error goes through a local
// string because start writes to its pointer unchecked, while callers here may pass null.
std::unique_ptr<SdlFrontEnd> SdlFrontEnd::open(std::string* error, Path path) {
  std::unique_ptr<SdlFrontEnd> fe(new SdlFrontEnd);
  std::string why;
  if (!fe->start(&why, path)) {
    fe->close();
    if (error) *error = why;
    return nullptr;
  }
  return fe;
}

SdlFrontEnd::~SdlFrontEnd() { close(); }

namespace {

// A path given by the caller wins over the environment, and an unknown value there leaves AUTO in
// force.
SdlFrontEnd::Path path_asked(SdlFrontEnd::Path path) {
  if (path != SdlFrontEnd::Path::AUTO) return path;
  const char* v = std::getenv("KORVELIN_WINDOW_PATH");
  if (v && std::strcmp(v, "renderer") == 0) return SdlFrontEnd::Path::RENDERER;
  if (v && std::strcmp(v, "surface") == 0) return SdlFrontEnd::Path::SURFACE;
  return path;
}

// Tells whether the renderer draws on the CPU, in which case start prefers to write the window's
// surface directly. What cannot be found out counts as hardware.
bool renderer_in_software(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) || (info.name && std::strcmp(info.name, "software") == 0)) return true;
  if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
  // A GL renderer may still be Mesa drawing on the CPU; its context is
  // current here, just made.
  using GetString = const unsigned char* (*)(unsigned);
  // Looked up through SDL at run time, so the program needs no link to a GL library.
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const auto* name = get_string ? reinterpret_cast<const char*>(get_string(0x1F01 /* GL_RENDERER */)) : nullptr;
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// A display server that is there can still drop a new connection during
// its greeting when the machine is busy (seen with Xvfb: the first reply
// is an end of file or a reset); a display asked for by name gets a few
// more tries before the window is given up.
bool init_video(bool display_named) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  if (!display_named) return false;
  for (const uint32_t pause_ms : {20u, 50u, 100u, 200u}) {
    SDL_Delay(pause_ms);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  return false;
}

}  // namespace

bool SdlFrontEnd::start(std::string* error, Path path) {
  // Fail fast and quietly where there is no display at all, before SDL
  // tries every video driver it knows.
  const bool x11 = env_set("DISPLAY"), wayland = env_set("WAYLAND_DISPLAY");
  if (!env_set("SDL_VIDEODRIVER")) {
    if (!x11 && !wayland) {
      *error = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
  }
  std::vector<uint8_t> f14, f16;
  if (!load_rom_fonts("", &f14, &f16, &font_files_, error)) return false;

  // Signals are the program's business (break and quit), not window closes.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  ignore_x_protocol_errors();
  if (!init_video(x11 || wayland)) {
    std::string where;
    if (x11) where += std::string(" DISPLAY=") + std::getenv("DISPLAY");
    if (wayland) where += std::string(" WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY");
    *error = "cannot open the display" + (where.empty() ? "" : " (" + where.substr(1) + ")") + ": " + SDL_GetError();
    return false;
  }
  video_started_ = true;

  int scale = 2;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
    scale = std::clamp(std::min(usable.w * 9 / 10 / PICTURE_WIDTH, usable.h * 9 / 10 / 400), 1, 4);
  window_ = SDL_CreateWindow("Korvelin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, PICTURE_WIDTH * scale,
                             400 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  watch_display(window_);
  display_watched_ = true;
  // One whole picture at scale 1 (25 rows of the 16-row font): smaller
  // would drop pixel rows.
  SDL_SetWindowMinimumSize(window_, PICTURE_WIDTH, TEXT_ROWS * 16);
  path = path_asked(path);
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool software_asked = driver && std::strcmp(driver, "software") == 0;
  if (path == Path::AUTO && !software_asked) {
    // No vsync: a blocked swap (a hidden window on some compositors) must
    // never stall the program; frames are capped by time instead.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ && renderer_in_software(renderer_)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    } else if (renderer_) {
      path = Path::RENDERER;
    }
  }
  if (path != Path::RENDERER) {
    // The window's own pixels, shown as they are: not through a texture of
    // a (software) GL renderer again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    surface_path_ = SDL_GetWindowSurface(window_) != nullptr;
  }
  if (!surface_path_ && !renderer_) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer_ && !surface_path_) {
    *error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  SDL_StartTextInput();
  // Once the renderer is made: a GL renderer makes the X window anew.
  x11_drops_ = X11Drops::open(window_);

  video_set_rom_fonts(f14.data(), f16.data());

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_break_signal;
  sigaction(SIGINT, &sa, &old_int_);
  sa.sa_handler = on_quit_signal;
  sigaction(SIGTERM, &sa, &old_term_);
  sigaction(SIGHUP, &sa, &old_hup_);
  window_quit_signals.take(on_quit_signal, env_set("KORVELIN_SNAPSHOT") ? on_snapshot_signal : nullptr);
  signals_installed_ = true;
  return true;
}

void SdlFrontEnd::close() {
  if (signals_installed_) {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGHUP, &old_hup_, nullptr);
    window_quit_signals.give_back();
    signals_installed_ = false;
  }
  if (display_lost()) {
    // Nothing more can be said to a display that is gone: closing the
    // window would wait for its answer for ever. The process ends.
    x11_drops_.reset();
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    surface_ = nullptr;
    surface_path_ = false;
    video_started_ = false;
    return;
  }
  if (closing_) return;  // an exit handler run from inside the teardown
  closing_ = true;
  x11_drops_.reset();  // while the window it answers for is there
  if (display_watched_) unwatch_display();
  display_watched_ = false;
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  surface_ = nullptr;
  surface_path_ = false;
  if (video_started_) {
    SDL_StopTextInput();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last one out lets SDL free what it keeps for all (its D-Bus link).
    if (SDL_WasInit(0) == 0) SDL_Quit();
    video_started_ = false;
  }
  closing_ = false;
}

void SdlFrontEnd::capture(Look* l, uint32_t now) const {
  const VideoState& v = video();
  l->text = v.text;
  l->font = v.font;
  l->char_height = v.char_height;
  l->bright = v.bright_backgrounds;
  l->gray = v.gray_summing;
  l->cursor_col = v.cursor_col;
  l->cursor_row = v.cursor_row;
  l->cursor_start = v.cursor_start;
  l->cursor_end = v.cursor_end;
  l->picture_gen = picture_generation();
  l->screen.show_cursor = cursor_visible() && v.cursor_col < TEXT_COLS && v.cursor_row < TEXT_ROWS;
  if (mouse_text_cursor_visible()) {
    l->screen.mouse_col = std::min(mouse().x / 8, TEXT_COLS - 1);
    l->screen.mouse_row = std::min(mouse().y / 8, TEXT_ROWS - 1);
  } else {
    l->screen.mouse_col = l->screen.mouse_row = -1;
  }
  // Blink phases count only where something blinks, so that an idle screen
  // is never redrawn.
  bool blink_cells = false;
  if (!v.bright_backgrounds)
    for (size_t i = 1; i < v.text.size() && !blink_cells; i += 2) blink_cells = (v.text[i] & 0x80) != 0;
  l->screen.blink_on = blink_cells ? vga_blink_on(now) : true;
  l->screen.cursor_on = l->screen.show_cursor ? vga_cursor_on(now) : true;
  l->blinks = blink_cells || l->screen.show_cursor;
}

void SdlFrontEnd::present() { present_frame(false); }

void SdlFrontEnd::present_frame(bool force) {
  if ((!renderer_ && !surface_path_) || display_lost()) return;
  const uint32_t now = platform_millis();
  if (!next_) next_ = std::make_unique<Look>();
  Look* look = next_.get();
  capture(look, now);
  const bool snapshot = sdl_signals.got_snapshot;
  if (snapshot) force = true;
  if (!force && !window_dirty_ && shown_ && *look == *shown_) {
    frame_pending_ = false;
    return;
  }
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) {
    window_dirty_ = true;  // drawn when it shows again
    return;
  }
  if (!snapshot && frames_ > 0 && now - last_frame_ms_ < FRONT_END_FRAME_MS) {
    frame_pending_ = true;
    return;
  }
  const VideoState& v = video();
  const int pic_h = TEXT_ROWS * v.char_height;
  // Only the cells that changed are drawn again (the scopes redraw a few
  // columns of many rows at the screen's rate), when nothing that concerns
  // every cell (font, colours, blink phase, cell height) changed.
  const bool whole = pic_h != picture_h_ || !shown_ || window_dirty_ || snapshot;
  spans_.assign(1, CellSpan{});
  if (!whole) changed_cells(*shown_, *look, &spans_);
  if (pic_h != picture_h_) {
    picture_h_ = pic_h;
    picture_.assign(static_cast<size_t>(PICTURE_WIDTH) * pic_h, 0);
  }
  for (const CellSpan& span : spans_) {
    render_screen_rows(v, look->screen, picture_.data(), PICTURE_WIDTH, span.first_row, span.last_row,
                       span.first_col, span.last_col);
    render_picture_rows(v, look->screen, picture_.data(), PICTURE_WIDTH, span.first_row, span.last_row,
                        span.first_col, span.last_col);
  }
  if (surface_path_) {
    if (!present_surface(spans_, pic_h, whole)) return;
  } else {
    present_renderer(spans_, pic_h);
    if (!texture_) return;
  }
  if (snapshot) {
    sdl_signals.got_snapshot = 0;
    save_snapshot(picture_, pic_h);
  }
  blinking_ = look->blinks;
  std::swap(shown_, next_);
  window_dirty_ = false;
  frame_pending_ = false;
  last_frame_ms_ = now;
  ++frames_;
}

void SdlFrontEnd::present_renderer(const Spans& changed, int pic_h) {
  static const Spans every{CellSpan{}};
  const Spans* spans = &changed;
  int tex_h = 0;
  if (texture_) SDL_QueryTexture(texture_, nullptr, nullptr, nullptr, &tex_h);
  if (!texture_ || tex_h != pic_h) {
    spans = &every;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, PICTURE_WIDTH,
                                 pic_h);
    if (!texture_) return;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  }
  const int ch = pic_h / TEXT_ROWS;
  for (const CellSpan& span : *spans) {
    const SDL_Rect r{span.first_col * 8, span.first_row * ch, (span.last_col - span.first_col + 1) * 8,
                     (span.last_row - span.first_row + 1) * ch};
    SDL_UpdateTexture(texture_, &r, picture_.data() + static_cast<size_t>(r.y) * PICTURE_WIDTH + r.x,
                      PICTURE_WIDTH * 4);
  }
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  dst_ = fit_picture(out_w, out_h, PICTURE_WIDTH, pic_h);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_Rect d{dst_.x, dst_.y, dst_.w, dst_.h};
  SDL_RenderCopy(renderer_, texture_, nullptr, &d);
  SDL_RenderPresent(renderer_);
}

bool SdlFrontEnd::present_surface(const Spans& changed, int pic_h, bool whole) {
  SDL_Surface* s = SDL_GetWindowSurface(window_);  // made again after a resize
  if (!s) return false;
  if (s != surface_ || s->w != surface_w_ || s->h != surface_h_) {
    whole = true;
    surface_ = s;
    surface_w_ = s->w;
    surface_h_ = s->h;
  }
  dst_ = fit_picture(s->w, s->h, PICTURE_WIDTH, pic_h);
  if (dst_.w <= 0 || dst_.h <= 0) return false;
  static const Spans every{CellSpan{}};
  const Spans& spans = whole ? every : changed;
  if (spans.empty()) return true;
  const int ch = pic_h / TEXT_ROWS;
  // A whole multiple k of the picture: every picture pixel is a k x k block.
  // Only what lies inside the surface is drawn (an undersized window).
  const int k = dst_.w / PICTURE_WIDTH;
  const bool direct = s->format->format == SDL_PIXELFORMAT_ARGB8888 || s->format->format == SDL_PIXELFORMAT_RGB888;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
  if (whole) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  auto* base = static_cast<uint8_t*>(s->pixels);
  const int bpp = s->format->BytesPerPixel;
  rects_.clear();
  for (const CellSpan& span : spans) {
    const int x0 = std::max(0, dst_.x + span.first_col * 8 * k);
    const int x1 = std::min(s->w, dst_.x + (span.last_col + 1) * 8 * k);
    const int y0 = std::max(0, dst_.y + span.first_row * ch * k);
    const int y1 = std::min(s->h, dst_.y + (span.last_row + 1) * ch * k);
    if (x0 >= x1 || y0 >= y1) continue;
    scaled_row_.resize(static_cast<size_t>(x1 - x0));
    int scaled_from = -1;
    for (int oy = y0; oy < y1; ++oy) {
      const int py = (oy - dst_.y) / k;
      if (py != scaled_from) {
        const uint32_t* src = picture_.data() + static_cast<size_t>(py) * PICTURE_WIDTH;
        if (k == 1) {
          std::memcpy(scaled_row_.data(), src + (x0 - dst_.x), scaled_row_.size() * 4);
        } else {
          // Runs of k, the first one cut where the window cuts the picture.
          uint32_t* out = scaled_row_.data();
          int px = (x0 - dst_.x) / k;
          int run = k - (x0 - dst_.x - px * k);
          for (int ox = x0; ox < x1; ox += run, run = k, ++px) {
            run = std::min(run, x1 - ox);
            for (int i = 0; i < run; ++i) *out++ = src[px];
          }
        }
        scaled_from = py;
      }
      uint8_t* to = base + static_cast<size_t>(oy) * s->pitch + static_cast<size_t>(x0) * bpp;
      if (direct)
        std::memcpy(to, scaled_row_.data(), scaled_row_.size() * 4);
      else
        SDL_ConvertPixels(x1 - x0, 1, SDL_PIXELFORMAT_ARGB8888, scaled_row_.data(), (x1 - x0) * 4,
                          s->format->format, to, s->pitch);
    }
    rects_.push_back(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  if (whole) return SDL_UpdateWindowSurface(window_) == 0;
  if (rects_.empty()) return true;
  return SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size())) == 0;
}

// Gives the window's contents as ARGB in output pixels, borders included, by whichever path is in
// use.
bool SdlFrontEnd::read_window(std::vector<uint32_t>* pixels, int* w, int* h) {
  if (surface_path_) {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s) return false;
    *w = s->w;
    *h = s->h;
    pixels->assign(static_cast<size_t>(*w) * *h, 0);
    return SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ARGB8888,
                             pixels->data(), *w * 4) == 0;
  }
  if (!renderer_) return false;
  SDL_GetRendererOutputSize(renderer_, w, h);
  pixels->assign(static_cast<size_t>(*w) * *h, 0);
  return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(), *w * 4) == 0;
}

void SdlFrontEnd::output_size(int* w, int* h) {
  if (renderer_) {
    SDL_GetRendererOutputSize(renderer_, w, h);
  } else if (surface_ && surface_w_ > 0) {
    *w = surface_w_;  // the pixels the picture was drawn in
    *h = surface_h_;
  } else {
    SDL_GetWindowSizeInPixels(window_, w, h);
  }
}

void SdlFrontEnd::forward_signals() {
  if (sdl_signals.got_break) {
    // Cleared before the note is passed on, so a break that arrives during the call is kept for
    // the next turn.
    sdl_signals.got_break = 0;
    platform_note_break();
  }
  if (sdl_signals.got_quit) {
    platform_note_quit(sdl_signals.got_quit);
    sdl_signals.got_quit = 0;
  }
}

void SdlFrontEnd::pump(int timeout_ms) {
  forward_signals();
  if (display_lost()) {
    // The quit is noted; until it is acted on, the wait is a plain sleep.
    SDL_Delay(static_cast<uint32_t>(std::max(timeout_ms, 1)));
    return;
  }
  if (x11_drops_) x11_drops_->pump();
  queue_.new_turn();
  queue_.deliver();
  const uint32_t start = platform_millis();
  if (!drain()) {
    for (;;) {
      const uint32_t now = platform_millis();
      int left = timeout_ms - static_cast<int>(now - start);
      if (left <= 0) break;
      int wait = left;
      if (frame_pending_) wait = std::min<int>(wait, std::max<int>(0, FRONT_END_FRAME_MS - (now - last_frame_ms_)));
      if (blinking_) wait = std::min<int>(wait, static_cast<int>(vga_blink_wait(now)));
      // A drag over the window: its sender waits for each answer.
      if (x11_drops_ && x11_drops_->busy()) wait = std::min(wait, 20);
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, wait)) {
        handle(e);
        drain();
        break;
      }
      // A dead connection may end the wait at once, again and again.
      if (display_lost()) break;
      if (frame_pending_ || blinking_) present_frame(false);
    }
  }
  if (check_size_ && !display_lost() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) check_real_size();
  if (x11_drops_) x11_drops_->pump();
  finish_batch();
  queue_.deliver();
  forward_signals();
}

bool SdlFrontEnd::drain() {
  bool any = false;
  SDL_Event e;
  while (!display_lost() && SDL_PollEvent(&e)) {
    handle(e);
    any = true;
  }
  return any;
}

void SdlFrontEnd::finish_batch() {
  // A key press whose text never came was a dead key (it types with the
  // next one), unless it counts without text.
  if (has_pending_ && pending_.store_without_text) queue_.key(pending_.key);
  has_pending_ = false;
  // Otherwise a key that sends no text would swallow the text of a later one.
  swallow_text_ = false;
}

void SdlFrontEnd::handle(const SDL_Event& e) {
  // A key press and its text come as neighbours; anything else between
  // them settles the press.
  if (e.type != SDL_TEXTINPUT) finish_batch();
  switch (e.type) {
    case SDL_KEYDOWN: key_down(e.key); break;
    case SDL_KEYUP: key_up(e.key); break;
    case SDL_TEXTINPUT: text_input(e.text.text); break;
    case SDL_MOUSEMOTION: mouse_at(e.motion.x, e.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) {
        // A press beside the picture hits nothing; a release always counts,
        // so that a drag may end anywhere.
        bool inside = mouse_at(e.button.x, e.button.y);
        if (inside || e.type == SDL_MOUSEBUTTONUP) queue_.button(e.type == SDL_MOUSEBUTTONDOWN);
      }
      break;
    case SDL_MOUSEWHEEL: wheel(e.wheel); break;
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
    case SDL_DROPFILE:
    case SDL_DROPTEXT: drop(e.drop); break;
    case SDL_QUIT:
      // Wayland's last word on a lost connection is a quit event.
      if (!display_lost()) platform_note_close();  // Esc for what is open, then Alt-X
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: break;  // SDL_QUIT follows for the only window
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          set_bios_byte(BDA_SHIFT_FLAGS, sdl_shift_flags(SDL_GetModState(), insert_on_));
          window_dirty_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Keys let go elsewhere never come back as releases.
          set_bios_byte(BDA_SHIFT_FLAGS, static_cast<uint8_t>(bios_byte(BDA_SHIFT_FLAGS) & 0xF0));
          alt_value_ = alt_digits_ = 0;
          break;
        case SDL_WINDOWEVENT_LEAVE:
          if (!host_cursor_shown_) SDL_ShowCursor(SDL_ENABLE);
          host_cursor_shown_ = true;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
          // Drawn at the size the server really gives the window.
          if (!check_size_) check_size_from_ = platform_millis();
          check_size_ = true;
          window_dirty_ = true;
          break;
        default: window_dirty_ = true; break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: window_dirty_ = true; break;
    default: break;
  }
}

void SdlFrontEnd::wheel(const SDL_MouseWheelEvent& w) {
  // SDL counts away from the user; the driver toward the user (down).
  const int steps = w.direction == SDL_MOUSEWHEEL_FLIPPED ? w.y : -w.y;
  // One notch toward the user is y = -1 and gives 1.
  queue_.wheel(steps);
}

void SdlFrontEnd::drop(const SDL_DropEvent& d) {
  // Several files dropped at once are one drop: the first of them counts.
  if (d.type == SDL_DROPBEGIN) {
    drop_batch_ = true;
    drop_taken_ = false;
  } else if (d.type == SDL_DROPCOMPLETE) {
    drop_batch_ = drop_taken_ = false;
  } else if (d.type == SDL_DROPFILE && d.file && !(drop_batch_ && drop_taken_)) {
    platform_note_drop(d.file);
    // Stays false outside a batch, so files that come without a begin event each count.
    drop_taken_ = drop_batch_;
  }
  // SDL hands over ownership of this string, for ignored files and dropped text as well.
  if (d.file) SDL_free(d.file);
}

void SdlFrontEnd::key_down(const SDL_KeyboardEvent& k) {
  set_bios_byte(BDA_SHIFT_FLAGS, sdl_shift_flags(k.keysym.mod, insert_on_));
  SdlKey t = translate_sdl_key(k.keysym.scancode, k.keysym.sym, k.keysym.mod);
  switch (t.kind) {
    case SdlKey::TYPED:
      has_pending_ = true;
      pending_ = t;
      return;
    case SdlKey::STORE:
      if (t.key.scan == 0x52 && !(k.keysym.mod & (KMOD_CTRL | KMOD_ALT)) && !k.repeat) {
        insert_on_ = !insert_on_;  // the BIOS keeps the insert state
        set_bios_byte(BDA_SHIFT_FLAGS, sdl_shift_flags(k.keysym.mod, insert_on_));
      }
      queue_.key(t.key);
      break;
    case SdlKey::BREAK:
      // The BIOS empties the buffer, then stores the break key.
      queue_.clear();
      bios_flush_keys();
      queue_.key({0, 0});
      platform_note_break();
      break;
    case SdlKey::ALT_NUMPAD:
      if (!k.repeat) {
        alt_value_ = (alt_value_ * 10 + t.key.character) % 1000;
        ++alt_digits_;
      }
      break;
    case SdlKey::TOGGLE_FULLSCREEN:
      if (!k.repeat) toggle_full_screen();
      break;
    case SdlKey::IGNORE: break;
  }
  swallow_text_ = true;
}

void SdlFrontEnd::toggle_full_screen() {
  window_dirty_ = true;
  if (covering_) {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, covered_from_.w, covered_from_.h);
    SDL_SetWindowPosition(window_, covered_from_.x, covered_from_.y);
    covering_ = false;
  } else if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(window_, 0);
  } else if (x11_window_size(window_, &covered_from_.w, &covered_from_.h) &&
             !x11_window_manager_does_full_screen(window_)) {
    // Nobody would make the window full screen (SDL would only believe
    // it is): it covers its display itself, without a frame.
    SDL_Rect display;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) != 0) return;
    SDL_GetWindowPosition(window_, &covered_from_.x, &covered_from_.y);
    SDL_GetWindowSize(window_, &covered_from_.w, &covered_from_.h);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
    covering_ = true;
  } else {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  check_size_from_ = platform_millis();
  check_size_ = true;
}

void SdlFrontEnd::check_real_size() {
  // The server's size, then the events it sent before it: SDL has taken
  // every size the server told it of.
  int real_w = 0, real_h = 0;
  if (!x11_window_size(window_, &real_w, &real_h)) {
    check_size_ = false;
    return;
  }
  SDL_PumpEvents();
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (w == real_w && h == real_h) {
    check_size_ = false;
    return;
  }
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
    // The window manager may still be at it; after a second it will not.
    if (platform_millis() - check_size_from_ < 1000) return;
    SDL_SetWindowFullscreen(window_, 0);
  }
  check_size_ = false;
  // Below the minimum SDL cannot be told; the picture is cut off there.
  if (real_w < PICTURE_WIDTH || real_h < TEXT_ROWS * 16) return;
  SDL_SetWindowSize(window_, real_w, real_h);
  window_dirty_ = true;
}

void SdlFrontEnd::key_up(const SDL_KeyboardEvent& k) {
  set_bios_byte(BDA_SHIFT_FLAGS, sdl_shift_flags(k.keysym.mod, insert_on_));
  if ((k.keysym.scancode == SDL_SCANCODE_LALT || k.keysym.scancode == SDL_SCANCODE_RALT) && alt_digits_ > 0) {
    // Alt with keypad digits types the character of that code.
    uint8_t c = static_cast<uint8_t>(alt_value_);
    // The value was cut to its low 8 bits, so 321 types code 65; 0 types nothing.
    if (c != 0) queue_.key({c, 0});
    alt_value_ = alt_digits_ = 0;
  }
}

// The first character answers the pending press if there is one; further characters are stored
// with scan code 0. Decoding stops at bytes that are not valid UTF-8.
void SdlFrontEnd::text_input(const char* text) {
  int n = static_cast<int>(std::strlen(text));
  bool first = true;
  while (n > 0) {
    char32_t u;
    int used = utf8_decode(text, n, &u);
    if (used <= 0) break;
    text += used;
    n -= used;
    int c = unicode_to_cp437(u);
    // 0 and E0h would read as scan-code keys; such characters cannot be typed.
    bool typeable = c > 0 && c != 0xE0;
    if (first && has_pending_) {
      const char32_t lower = u >= 'A' && u <= 'Z' ? u + 32 : u;
      const bool plain = pending_.plain && lower == static_cast<char32_t>(pending_.plain);
      // Text that is just the key's plain letter, in either case, keeps the pair already worked
      // out. Another character replaces it but keeps the scan code: ä on a key whose plain letter
      // is a gives 84h with that key's scan. Text that cannot be typed falls back to the key's own
      // pair.
      queue_.key(typeable && !plain ? BiosKey{static_cast<uint8_t>(c), pending_.scan} : pending_.key);
      has_pending_ = false;
    } else if (first && swallow_text_) {
      swallow_text_ = false;
      return;  // the text of a key that stored its own pair
    } else if (typeable) {
      queue_.key({static_cast<uint8_t>(c), 0});  // composed or from an input method
    }
    first = false;
  }
}

// Maps a window position to the picture, queues the motion and tells whether the point was inside.
// It also hides the host's pointer over the picture, where the program draws its own.
bool SdlFrontEnd::mouse_at(int x, int y) {
  int win_w = 0, win_h = 0, out_w = 0, out_h = 0;
  SDL_GetWindowSize(window_, &win_w, &win_h);
  output_size(&out_w, &out_h);
  const int ch = video().char_height;
  const int pic_h = TEXT_ROWS * ch;
  PictureRect r = fit_picture(out_w, out_h, PICTURE_WIDTH, pic_h);
  if (win_w <= 0 || win_h <= 0 || r.w <= 0 || r.h <= 0) return false;
  // Window units to output pixels (HiDPI), then to picture pixels.
  int64_t ox = static_cast<int64_t>(x) * out_w / win_w - r.x;
  int64_t oy = static_cast<int64_t>(y) * out_h / win_h - r.y;
  bool inside = ox >= 0 && oy >= 0 && ox < r.w && oy < r.h;
  // The host pointer should show exactly when the mouse is outside, so equal values mean it must
  // be switched.
  if (inside == host_cursor_shown_) {
    SDL_ShowCursor(inside ? SDL_DISABLE : SDL_ENABLE);
    host_cursor_shown_ = !inside;
  }
  // Positions outside are held at the nearest edge, so a drag keeps reporting. In a 1280-unit
  // window with 2560 output pixels, x = 640 becomes 1280 and then picture column 320.
  int px = static_cast<int>(std::clamp<int64_t>(ox * PICTURE_WIDTH / r.w, 0, PICTURE_WIDTH - 1));
  int py = static_cast<int>(std::clamp<int64_t>(oy * pic_h / r.h, 0, pic_h - 1));
  if (!have_mouse_pos_) {
    // The program's pointer starts in the middle of the screen.
    mouse_px_ = PICTURE_WIDTH / 2;
    mouse_py_ = 12 * ch;
    have_mouse_pos_ = true;
  }
  if (px != mouse_px_ || py != mouse_py_) {
    // Sends the text cell and the pixel distance since the last report; moves within one picture
    // pixel are not sent.
    queue_.motion(px / 8, py / ch, px - mouse_px_, py - mouse_py_);
    mouse_px_ = px;
    mouse_py_ = py;
  }
  return inside;
}

}  // namespace kv
