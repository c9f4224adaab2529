#pragma once
#include <signal.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/sdl/screen_render.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/x11_drops.h"

namespace kv {

// nullptr, with the reason in *error, when it cannot start here.
std::unique_ptr<FrontEnd> make_sdl_front_end(std::string* error);

// The window: a VGA with a mouse. It draws the text memory from the font
// RAM, so the program's own glyphs and graphical pointer show as on the PC.
// Alt-Enter switches between window and full screen (the program has no
// use for it); closing the window types Alt-X.
class SdlFrontEnd : public FrontEnd {
 public:
  // How frames reach the window. AUTO: through SDL's renderer when it draws
  // on a graphics card, else straight into the window's own surface (only
  // the rows that changed, scaled here), which costs a software renderer
  // far less. KORVELIN_WINDOW_PATH=renderer|surface overrides AUTO.
  enum class Path { AUTO, RENDERER, SURFACE };
  static std::unique_ptr<SdlFrontEnd> open(std::string* error, Path path = Path::AUTO);
  ~SdlFrontEnd() override;

  const char* name() const override { return "sdl"; }
  Adapter adapter() const override { return Adapter::VGA; }
  bool has_mouse() const override { return true; }
  bool shows_pictures() const override { return true; }
  void present() override;
  void pump(int timeout_ms) override;
  void close() override;

  // The last picture drawn (640 x picture_height() pixels, 0xAARRGGBB) and
  // the window's pixels as shown; for tests and screenshots.
  const std::vector<uint32_t>& picture() const { return picture_; }
  int picture_height() const { return picture_h_; }
  bool read_window(std::vector<uint32_t>* pixels, int* w, int* h);
  PictureRect picture_rect() const { return dst_; }
  bool draws_on_surface() const { return surface_path_; }
  SDL_Window* sdl_window() const { return window_; }
  uint64_t frames() const { return frames_; }
  const std::string& font_files() const { return font_files_; }

 private:
  // Text rows first_row..last_row, columns first_col..last_col.
  struct CellSpan {
    int first_row = 0, last_row = TEXT_ROWS - 1, first_col = 0, last_col = TEXT_COLS - 1;
    bool empty() const { return first_row > last_row || first_col > last_col; }
  };

  SdlFrontEnd() = default;
  bool start(std::string* error, Path path);
  void output_size(int* w, int* h);
  using Spans = std::vector<CellSpan>;  // top to bottom, none overlapping
  void present_renderer(const Spans& spans, int pic_h);
  bool present_surface(const Spans& spans, int pic_h, bool whole);
  void handle(const SDL_Event& e);
  bool drain();
  void finish_batch();
  void key_down(const SDL_KeyboardEvent& k);
  void key_up(const SDL_KeyboardEvent& k);
  void text_input(const char* text);
  void wheel(const SDL_MouseWheelEvent& w);
  void drop(const SDL_DropEvent& d);  // takes the file name SDL gave
  bool mouse_at(int x, int y);  // true when (x, y) is on the picture
  void present_frame(bool force);
  void toggle_full_screen();
  void check_real_size();
  void forward_signals();

  // Everything that decides the picture; a frame is drawn only when it
  // differs from the last one shown.
  struct Look {
    std::array<uint8_t, TEXT_COLS * TEXT_ROWS * 2> text{};
    std::array<uint8_t, 256 * 32> font{};
    uint8_t char_height = 0;
    bool bright = false, gray = false;
    ScreenLook screen;
    uint8_t cursor_col = 0, cursor_row = 0, cursor_start = 0, cursor_end = 0;
    bool blinks = false;  // the blink phases matter (not compared)
    uint64_t picture_gen = 0;  // of the picture layer
    bool operator==(const Look& o) const;
  };
  void capture(Look* l, uint32_t now) const;
  // The cells whose pixels differ between two looks: each row's changed
  // columns, rows of the same columns together (none when nothing
  // changed); left as they are when every cell may differ.
  static void changed_cells(const Look& was, const Look& now, Spans* spans);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool surface_path_ = false;
  SDL_Surface* surface_ = nullptr;  // the window's, as last drawn on
  int surface_w_ = 0, surface_h_ = 0;
  std::vector<uint32_t> scaled_row_;
  std::vector<SDL_Rect> rects_;  // of the surface, drawn this frame
  std::vector<CellSpan> spans_;  // changed this frame
  bool video_started_ = false;
  bool closing_ = false;  // inside close(): an exit from within it must not close again
  bool display_watched_ = false;
  std::unique_ptr<X11Drops> x11_drops_;  // drops under X, answered to their senders
  // Full screen where no window manager gives it: the window covers its
  // display, and goes back to covered_from_.
  bool covering_ = false;
  SDL_Rect covered_from_{};
  // The size changed (or full screen was asked for): SDL's idea of it is
  // checked against the server's once the events are in.
  bool check_size_ = false;
  uint32_t check_size_from_ = 0;
  std::string font_files_;
  std::vector<uint32_t> picture_;
  int picture_h_ = 0;
  PictureRect dst_;
  std::unique_ptr<Look> shown_, next_;
  bool window_dirty_ = true;
  bool frame_pending_ = false;
  bool blinking_ = false;  // the last frame had something that blinks
  uint32_t last_frame_ms_ = 0;
  uint64_t frames_ = 0;

  InputQueue queue_;
  bool has_pending_ = false;  // a key press waiting for its text
  SdlKey pending_;
  bool swallow_text_ = false;  // the key press just before stored its own pair
  bool insert_on_ = false;
  int alt_value_ = 0, alt_digits_ = 0;
  bool have_mouse_pos_ = false;
  int mouse_px_ = 0, mouse_py_ = 0;
  bool host_cursor_shown_ = true;
  bool drop_batch_ = false, drop_taken_ = false;  // between SDL_DROPBEGIN and SDL_DROPCOMPLETE

  struct sigaction old_int_ {}, old_term_ {}, old_hup_ {};
  bool signals_installed_ = false;
};

}  // namespace kv
