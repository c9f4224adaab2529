#pragma once
// Front ends present the virtual PC's screen and feed host input into it.
// Nothing above the platform folder knows which one runs.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/video.h"

namespace kv {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual const char* name() const = 0;
  // What the program finds when it probes the adapter and the mouse.
  virtual Adapter adapter() const = 0;
  virtual bool has_mouse() const = 0;
  // Shows what changed in the text memory and font since the last call;
  // never faster than the display can show it.
  virtual void present() = 0;
  // Moves host input into the BIOS keyboard buffer and the mouse driver;
  // waits up to timeout_ms for input when none is pending.
  virtual void pump(int timeout_ms) = 0;
  // Gives the host display back (also called on a crash signal for the
  // terminal). Safe to call twice.
  virtual void close() {}
};

// "sdl", "term", "headless", or "" for the default: KORVELIN_DISPLAY, else
// the window when a display can be opened, else the terminal. Returns
// nullptr with a reason in *error when the asked one cannot start.
std::unique_ptr<FrontEnd> make_front_end(const std::string& which, std::string* error);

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

// SIGTERM and SIGHUP, or a host asking the program to end: noted here; the
// program's loops look at it and leave through the normal shut-down.
void platform_note_quit();
bool platform_quit_requested();
void platform_clear_quit();

// Milliseconds of a monotonic clock, for time-based repeats and waits.
uint32_t platform_millis();

}  // namespace kv
