#include "platform/frontend.h"

#include <atomic>
#include <chrono>

#include "platform/mouse.h"
#include "platform/video.h"

namespace kv {

namespace {
std::unique_ptr<FrontEnd>& current() {
  static std::unique_ptr<FrontEnd> fe;
  return fe;
}
std::atomic<bool> break_noted{false};
std::atomic<int> quit_noted{0};  // the signal number, 0 = none
std::atomic<bool> close_noted{false};
int unwind_armed = 0;
BreakHandler break_handler = nullptr;
}  // namespace

void platform_set_front_end(std::unique_ptr<FrontEnd> fe) {
  platform_close_front_end();
  current() = std::move(fe);
  if (current()) {
    video_set_adapter(current()->adapter());
    mouse_set_present(current()->has_mouse());
  }
}

FrontEnd* platform_front_end() { return current().get(); }

void platform_close_front_end() {
  if (current()) current()->close();
  current().reset();
}

void platform_poll(int timeout_ms) {
  if (FrontEnd* fe = current().get()) {
    fe->present();
    fe->pump(timeout_ms);
  }
  if (break_noted.exchange(false) && break_handler) break_handler();
  if (unwind_armed > 0) {
    if (int sig = quit_noted.load()) throw QuitUnwind{sig};
  }
}

void set_break_handler(BreakHandler h) { break_handler = h; }
void platform_note_break() { break_noted = true; }
void platform_note_quit(int signal) {
  int none = 0;
  quit_noted.compare_exchange_strong(none, signal > 0 ? signal : 1);  // the first reason counts
}
bool platform_quit_requested() { return quit_noted != 0; }
int platform_quit_signal() { return quit_noted; }
void platform_clear_quit() { quit_noted = 0; }

QuitUnwindArmed::QuitUnwindArmed() { ++unwind_armed; }
QuitUnwindArmed::~QuitUnwindArmed() { --unwind_armed; }
bool platform_quit_unwind_armed() { return unwind_armed > 0; }

void platform_note_close() { close_noted = true; }
bool platform_close_requested() { return close_noted; }
bool platform_take_close() { return close_noted.exchange(false); }

uint32_t platform_millis() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

}  // namespace kv
