#pragma once
// Stacked windows: framed rectangles that save what they cover, move the
// drawing origin to their interior, may bring their own status line and
// decide whether the menus stay active. Also the message box, the Yes/No
// question and the two file helpers that report disk errors by a flag.
#include <cstdint>

#include "platform/far_heap.h"
#include "platform/video.h"

namespace kv {

struct StatusLine;

constexpr uint8_t WINDOW_SHADOW = 0x01, WINDOW_CLOSE_BOX = 0x02, WINDOW_SCROLL_BAR = 0x04,
                  WINDOW_PLAIN_FRAME = 0x08, WINDOW_MODAL = 0x10, WINDOW_DRAW_ONLY = 0x20,
                  WINDOW_NO_STATUS = 0x40;
// What dialogs, message boxes and the help viewer are opened with.
constexpr uint8_t WINDOW_DIALOG = WINDOW_SHADOW | WINDOW_CLOSE_BOX | WINDOW_MODAL;

constexpr int WINDOW_STACK_SIZE = 5;
constexpr uint32_t WINDOW_SAVE_BYTES = 4000;

struct Window {
  uint8_t x = 0, y = 0;        // top-left frame corner
  uint8_t cols = 0, rows = 0;  // saved area: frame, scroll bar and shadow included
  uint8_t flags = 0;
  uint8_t* save_buffer = nullptr;
  const StatusLine* saved_status = nullptr;
  uint16_t saved_help_topic = 0;
  uint16_t saved_cursor_pos = 0;    // row high, column low
  uint16_t saved_cursor_shape = 0;  // start scan line high, end low
};

struct WindowState {
  // Entry 0 is the whole screen.
  Window stack[WINDOW_STACK_SIZE] = {{.cols = TEXT_COLS, .rows = TEXT_ROWS}};
  uint8_t window_depth = 1;
  bool menus_enabled = true;
  bool close_requested = false;
  bool hard_error = false;  // set by the critical-error handler
  // Opens that were refused (full stack, larger than the screen), counted
  // at the depth they were made at, so that their close_window calls are
  // refused too and the pairing of the real windows stays intact.
  uint8_t refused_opens[WINDOW_STACK_SIZE + 1] = {};
};
extern WindowState ui_windows;
// The save buffers back to the far heap, depth back to 1 and the flags to
// their start (the record "ui windows"). Safe with nothing allocated, and
// twice.
void reset_windows();
// A save buffer for every window of the stack; none kept when memory ran out.
[[nodiscard]] MemoryResult allocate_window_buffers();
void free_window_buffers();

// The window on top (entry 0, the whole screen, when none is open).
const Window& top_window();

// w x h is the interior. w = 0 centres horizontally with x as the interior
// width, h = 0 vertically with y as the interior height. Colours: close box
// and scroll bar, title, frame, interior. A window that does not fit or a
// full stack is refused (nothing drawn).
void open_window(int x, int y, int w, int h, const char* title, uint8_t mark_colour,
                 uint8_t title_colour, uint8_t frame_colour, uint8_t fill_colour, uint8_t flags,
                 const StatusLine* status);
void close_window();
// A window of width x height inside, centred on the screen, in the common
// colours; style is its flags.
void open_centred_window(int width, int height, const char* title, uint8_t style = WINDOW_DIALOG,
                         const StatusLine* status = nullptr);

// A centred window (as open_centred_window) that closes when the scope
// ends: at its end, on an early return, or when a quit unwinds through it,
// and then with whatever the unwinding left open above it. A refused open
// is paired all the same.
class WindowScope {
 public:
  WindowScope(int width, int height, const char* title, uint8_t style = WINDOW_DIALOG,
              const StatusLine* status = nullptr);
  // The same at a place of its own (x, y, w, h as open_window).
  WindowScope(int x, int y, int w, int h, const char* title, uint8_t style, const StatusLine* status = nullptr);
  ~WindowScope() { close(); }
  WindowScope(const WindowScope&) = delete;
  WindowScope& operator=(const WindowScope&) = delete;
  // False when the open was refused (a full stack): nothing may be drawn
  // into the window below then.
  bool opened() const { return opened_; }
  // Closes it before the scope ends; only once.
  void close();

 private:
  uint8_t depth_;  // the stack's depth before it opened
  bool opened_;
  bool open_ = true;
};

// Runs a command of the menus, the hot keys or the status line. A window on
// top that leaves the menus on (the go-to window) still has the keyboard
// when the command returns, so it is shown again over whatever the command
// drew on the desktop, and what the command drew there becomes the screen
// that closing the window puts back.
void run_command(void (*command)());

void message_box(const char* title, const char* message);
// True when Yes was chosen (not No, Esc or the close box).
[[nodiscard]] bool confirm_yes_no(const char* title, const char* question);

}  // namespace kv
