/*
 * Turns a display name into a running choice of front end. The caller's name comes first, then
 * KORVELIN_DISPLAY, and with neither set the window is tried before the terminal. A front end
 * asked for by name is never replaced by another: its failure gives nullptr, with the reason in
 * error if the caller passed one.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "platform/sdl/sdl_frontend.h"
#include "platform/term/term_frontend.h"

namespace kv {

std::unique_ptr<FrontEnd> make_front_end(const std::string& which_in, std::string* error) {
  std::string which = which_in;
  if (which.empty())
    if (const char* env = std::getenv("KORVELIN_DISPLAY")) which = env;
  std::string why;
  if (which == "headless") return std::make_unique<HeadlessFrontEnd>();
  if (which == "sdl" || which == "term") {
    auto fe = which == "sdl" ? make_sdl_front_end(&why) : make_term_front_end(&why);
    if (!fe && error) *error = why;
    return fe;
  }
  if (!which.empty()) {
    if (error) *error = "unknown display \"" + which + "\" (sdl, term or headless)";
    return nullptr;
  }
  if (auto fe = make_sdl_front_end(&why)) return fe;
  // With a display named, the window's reason is the one that matters most.
  const bool display_named = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  const std::string window_why = why;
  why.clear();
  auto fe = make_term_front_end(&why);
  // With neither DISPLAY nor WAYLAND_DISPLAY set, only the terminal's reason is reported.
  if (!fe && error) *error = display_named ? "window: " + window_why + "; terminal: " + why : why;
  return fe;
}

bool platform_started_without_terminal() { return !isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO); }

}  // namespace kv
