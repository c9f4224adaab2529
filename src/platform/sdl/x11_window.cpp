#include "platform/sdl/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/program_state.h"

namespace kv {

namespace {

bool x11_of(SDL_Window* window, Display** display, Window* xwindow) {
  if (!window) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display != nullptr;
}

// A window named by a property may be gone meanwhile: its error is no
// reason to end (SDL's handler would pass it on to Xlib's, which exits).
// Host side, and set only within one call.
struct ErrorTrap {
  bool caught = false;
};
ErrorTrap error_trap;
const ProgramStateRecord error_trap_record{"X error trap", StateLayer::PLATFORM, nullptr};
int catch_error(Display*, XErrorEvent*) {
  error_trap.caught = true;
  return 0;
}

// One window id from a property of type WINDOW; 0 when there is none.
Window window_property(Display* d, Window w, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  Window found = 0;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &left, &data) == Success &&
      data) {
    if (type == XA_WINDOW && format == 32 && items == 1) found = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  return found;
}

}  // namespace

bool x11_window_size(SDL_Window* window, int* w, int* h) {
  Display* d = nullptr;
  Window xw = 0;
  if (!x11_of(window, &d, &xw)) return false;
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, xw, &root, &x, &y, &width, &height, &border, &depth)) return false;
  *w = static_cast<int>(width);
  *h = static_cast<int>(height);
  return true;
}

bool x11_window_manager_does_full_screen(SDL_Window* window) {
  Display* d = nullptr;
  Window xw = 0;
  if (!x11_of(window, &d, &xw)) return false;
  const Window root = DefaultRootWindow(d);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  XSync(d, False);
  error_trap.caught = false;
  XErrorHandler old = XSetErrorHandler(catch_error);
  // A running manager names a window of its own, which names itself.
  const Window wm = window_property(d, root, check);
  bool running = wm != 0 && window_property(d, wm, check) == wm;
  XSync(d, False);
  running = running && !error_trap.caught;
  bool does = false;
  if (running) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &items, &left, &data) ==
            Success &&
        data) {
      if (type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items && !does; ++i) does = atoms[i] == fullscreen;
      }
      XFree(data);
    }
  }
  XSync(d, False);
  XSetErrorHandler(old);
  return does;
}

}  // namespace kv
