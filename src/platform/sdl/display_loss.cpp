#include "platform/sdl/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "platform/frontend.h"
#include "platform/program_state.h"

namespace kv {

namespace {

// Host side: the connection belongs to the process, not to the program,
// so the program's reset leaves it.
struct DisplayWatch {
  std::atomic<bool> lost{false};
  int watchers = 0;
  Display* x = nullptr;  // SDL's connection, on which Xlib's calls fail once lost
  XIOErrorHandler old_x_handler = nullptr;
  wl_display* wayland = nullptr;
  int (*wayland_error)(wl_display*) = nullptr;
  std::thread::id main_thread;
};
DisplayWatch watch;
const ProgramStateRecord display_watch_record{"display watch", StateLayer::PLATFORM, nullptr};

void note_lost() {
  watch.lost = true;
  platform_note_quit(SIGHUP);
}

// Xlib calls this on the thread whose call found the connection broken,
// and ends the process when it returns, unless the connection's exit
// handler returns too: then every later call on it just fails.
int on_x_io_error(Display* display) {
  note_lost();
  if (display != watch.x && std::this_thread::get_id() != watch.main_thread) {
    // SDL's second connection (it wakes the main thread from others):
    // its exit handler is Xlib's own. Wait while the main thread, which
    // finds its own connection broken too, writes the copy and ends.
    for (int i = 0; i < 500; ++i) usleep(10000);
  }
  return 0;
}

void on_x_io_exit(Display*, void*) {}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

void watch_display(SDL_Window* window) {
  if (watch.watchers++ > 0 || !window) return;
  watch.main_thread = std::this_thread::get_id();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return;
  if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    watch.x = info.info.x11.display;
    XSetIOErrorExitHandler(watch.x, on_x_io_exit, nullptr);
    watch.old_x_handler = XSetIOErrorHandler(on_x_io_error);
  } else if (info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display) {
    // SDL keeps its Wayland library to itself; the one function needed
    // comes from the copy it loaded.
    if (void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD)) {
      watch.wayland_error = reinterpret_cast<int (*)(wl_display*)>(dlsym(lib, "wl_display_get_error"));
      dlclose(lib);  // still loaded by SDL
      if (watch.wayland_error) watch.wayland = info.info.wl.display;
    }
  }
}

void unwatch_display() {
  if (watch.watchers == 0 || --watch.watchers > 0) return;
  if (watch.x && !watch.lost) {
    XSetIOErrorHandler(watch.old_x_handler);
    XSetIOErrorExitHandler(watch.x, nullptr, nullptr);
  }
  watch.x = nullptr;
  watch.old_x_handler = nullptr;
  watch.wayland = nullptr;
  watch.wayland_error = nullptr;
}

bool display_lost() {
  if (!watch.lost && watch.wayland && watch.wayland_error(watch.wayland) != 0) note_lost();
  if (watch.lost) platform_note_quit(SIGHUP);
  return watch.lost;
}

void ignore_x_protocol_errors() {
  static const bool installed = (XSetErrorHandler(ignore_x_error), true);
  (void)installed;
}

}  // namespace kv
