#pragma once
// Front ends present the virtual PC's screen and feed host input into it.
// Nothing above the platform folder knows which one runs.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/video.h"

namespace kv {

// The shortest time between two frames a front end shows: at most about 60
// frames a second, the rate of most screens.
constexpr uint32_t FRONT_END_FRAME_MS = 16;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual const char* name() const = 0;
  // What the program finds when it probes the adapter and the mouse.
  virtual Adapter adapter() const = 0;
  virtual bool has_mouse() const = 0;
  // Whether it shows the picture layer (platform/picture.h).
  virtual bool shows_pictures() const { return false; }
  // Shows what changed in the text memory and font since the last call;
  // never faster than the display can show it.
  virtual void present() = 0;
  // Moves host input into the BIOS keyboard buffer and the mouse driver;
  // waits up to timeout_ms for input when none is pending.
  virtual void pump(int timeout_ms) = 0;
  // Gives the host display back (also called on a crash signal for the
  // terminal). Safe to call twice.
  virtual void close() {}

  // While a program runs on the user's terminal (platform/run_program.h).
  // Whether it gets that terminal; without it (headless) it runs with no
  // input.
  virtual bool lends_terminal() const { return true; }
  // Whether this front end draws on that terminal itself: it gives it back
  // for the run, and after a quit request meanwhile it is not taken again.
  virtual bool owns_terminal() const { return false; }
  // Whether it is still presented and pumped during the run (the window
  // keeps answering its host).
  virtual bool shown_during_child() const { return true; }
  // Before the program starts: gives the terminal back as it was.
  virtual void suspend_for_child() {}
  // After it ended, on tty (-1 without one): takes the display again.
  // False when it cannot, and nothing is left to show the program on. By
  // default what was typed into the window meanwhile is dropped.
  virtual bool resume_after_child(int tty);
};

// "sdl", "term", "headless", or "" for the default: KORVELIN_DISPLAY, else
// the window when a display can be opened, else the terminal. Returns
// nullptr with a reason in *error when the asked one cannot start.
std::unique_ptr<FrontEnd> make_front_end(const std::string& which, std::string* error);

// True when neither standard input nor standard output is a terminal: the
// program was started by a desktop or a file manager, where nobody reads
// what it prints.
bool platform_started_without_terminal();

// Installs a front end: tells the adapter and the mouse to the virtual PC.
void platform_set_front_end(std::unique_ptr<FrontEnd> fe);
FrontEnd* platform_front_end();
// Closes and removes the front end.
void platform_close_front_end();

// One round of the host side: present the screen, take input (waiting up to
// timeout_ms when there is none), hand a noted break to the break handler.
// Every wait of the program for input goes through here.
void platform_poll(int timeout_ms = 10);

// Break (Ctrl-Break in the window, Ctrl-C or SIGINT in a terminal): noted by
// the front end or a signal, handled on the main thread at the next poll.
using BreakHandler = void (*)();
void set_break_handler(BreakHandler h);
void platform_note_break();

// Quit requests: SIGTERM, SIGHUP, or the terminal gone (noted as SIGHUP).
// Noted by a front end or a signal; once the program has armed the unwind,
// the next platform_poll on the main thread throws QuitUnwind, so every
// loop that waits for input ends at once, however deeply it is nested, and
// the program goes on with its normal shut-down where it caught it.
struct QuitUnwind {
  int signal;
};
void platform_note_quit(int signal);
bool platform_quit_requested();
// The signal of the request, 0 when there is none.
int platform_quit_signal();
void platform_clear_quit();
// While armed, platform_poll throws QuitUnwind for a noted request. The
// guard arms for its lifetime (the main loop's); nesting is counted.
class QuitUnwindArmed {
 public:
  QuitUnwindArmed();
  ~QuitUnwindArmed();
  QuitUnwindArmed(const QuitUnwindArmed&) = delete;
  QuitUnwindArmed& operator=(const QuitUnwindArmed&) = delete;
};
bool platform_quit_unwind_armed();

// The window's close button: not a signal but a user's request, which the
// toolkit turns into Esc for whatever is open and into Alt-X at the
// desktop. Taken (and cleared) by whoever acts on it.
void platform_note_close();
bool platform_close_requested();
bool platform_take_close();

// Milliseconds of a monotonic clock, for time-based repeats and waits.
uint32_t platform_millis();

}  // namespace kv
