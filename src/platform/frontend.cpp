#include "platform/frontend.h"

#include <atomic>
#include <chrono>

#include "platform/bios.h"
#include "platform/mouse.h"
#include "platform/picture.h"
#include "platform/program_state.h"
#include "platform/video.h"

namespace kv {

namespace {

// Host side: the front end main() or a test fixture installed on purpose.
// The program's reset leaves it installed, and with it what it told the
// virtual PC (the adapter, the mouse, the ROM fonts); only its installer
// closes it.
std::unique_ptr<FrontEnd>& current() {
  static std::unique_ptr<FrontEnd> fe;
  return fe;
}
const ProgramStateRecord front_end_record{"installed front end", StateLayer::PLATFORM, nullptr};

// What the host asked of the program and the program's own handler. The
// notes are atomics: front ends and signal handlers set them on any thread.
struct PlatformNotes {
  std::atomic<bool> break_noted{false};
  std::atomic<int> quit_noted{0};  // the signal number, 0 = none
  std::atomic<bool> close_noted{false};
  BreakHandler break_handler = nullptr;
  // Counts the QuitUnwindArmed guards alive on the stack; their destructors
  // count it down, so no reset may touch it.
  int unwind_armed = 0;
};
constinit PlatformNotes notes;

// Requests noted before the reset are dropped (a signal that a front end has
// not handed on yet still comes at its next pump); stored one by one, since
// a signal may note one meanwhile.
void platform_notes_reset() {
  notes.break_noted = false;
  notes.quit_noted = 0;
  notes.close_noted = false;
  notes.break_handler = nullptr;
}
const ProgramStateRecord notes_record{"platform notes", StateLayer::PLATFORM, platform_notes_reset};

}  // namespace

void platform_set_front_end(std::unique_ptr<FrontEnd> fe) {
  platform_close_front_end();
  current() = std::move(fe);
  if (current()) {
    video_set_adapter(current()->adapter());
    mouse_set_present(current()->has_mouse());
  }
  picture_set_available(current() && current()->shows_pictures());
}

FrontEnd* platform_front_end() { return current().get(); }

bool FrontEnd::resume_after_child(int) {
  bios_flush_keys();
  return true;
}

void platform_close_front_end() {
  if (current()) current()->close();
  current().reset();
  picture_set_available(false);
}

void platform_poll(int timeout_ms) {
  if (FrontEnd* fe = current().get()) {
    fe->present();
    fe->pump(timeout_ms);
  }
  if (notes.break_noted.exchange(false) && notes.break_handler) notes.break_handler();
  if (notes.unwind_armed > 0) {
    if (int sig = notes.quit_noted.load()) throw QuitUnwind{sig};
  }
}

void set_break_handler(BreakHandler h) { notes.break_handler = h; }
void platform_note_break() { notes.break_noted = true; }
void platform_note_quit(int signal) {
  int none = 0;
  notes.quit_noted.compare_exchange_strong(none, signal > 0 ? signal : 1);  // the first reason counts
}
bool platform_quit_requested() { return notes.quit_noted != 0; }
int platform_quit_signal() { return notes.quit_noted; }
void platform_clear_quit() { notes.quit_noted = 0; }

QuitUnwindArmed::QuitUnwindArmed() { ++notes.unwind_armed; }
QuitUnwindArmed::~QuitUnwindArmed() { --notes.unwind_armed; }
bool platform_quit_unwind_armed() { return notes.unwind_armed > 0; }

void platform_note_close() { notes.close_noted = true; }
bool platform_close_requested() { return notes.close_noted; }
bool platform_take_close() { return notes.close_noted.exchange(false); }

uint32_t platform_millis() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

}  // namespace kv
