#pragma once
// The front end tests drive: nothing is shown; input comes from a script of
// keys and mouse events that the test queues. When the script is empty and
// the program waits for input, the starved callback runs (a test may push
// more keys there, request a quit, or fail).
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace kv {

class HeadlessFrontEnd : public FrontEnd {
 public:
  struct Event {
    enum Kind { KEY, MOTION, BUTTON, BREAK, CALL, WHEEL, DROP };
    Kind kind = KEY;
    uint8_t character = 0, scan = 0;
    int col = 0, row = 0, mickeys_x = 0, mickeys_y = 0;
    bool left = false;
    std::function<void()> call;
    int wheel = 0;
    std::string path;  // DROP
    uint32_t ticket = 0;  // DROP: the sender's, for its answer
  };

  explicit HeadlessFrontEnd(Adapter adapter = Adapter::VGA, bool mouse = true, bool pictures = true)
      : adapter_(adapter), mouse_(mouse), pictures_(pictures) {}

  const char* name() const override { return "headless"; }
  Adapter adapter() const override { return adapter_; }
  bool has_mouse() const override { return mouse_; }
  // The picture layer is kept (tests read its dots) unless told otherwise.
  bool shows_pictures() const override { return pictures_; }
  void present() override { ++presents_; }
  void pump(int timeout_ms) override;
  // A program run meanwhile gets no input, and the script waits for it.
  bool lends_terminal() const override { return false; }
  bool shown_during_child() const override { return false; }
  bool resume_after_child(int) override { return true; }

  // Script. Keys are BIOS pairs; key() takes a KeyCode as the program reads it
  // (1..255 a character with scan 0, above 128 scan = code - 128).
  void key(uint8_t character, uint8_t scan);
  void key_code(uint16_t code);
  void text(const std::string& s);
  void motion(int col, int row, int mickeys_x = 0, int mickeys_y = 0);
  void button(bool left_down);
  void click(int col, int row);
  void ctrl_break();
  // Wheel steps (+ toward the user) and a file dropped on the window.
  void wheel(int steps);
  void drop(const std::string& path, uint32_t ticket = 0);
  void call(std::function<void()> fn);

  std::function<void()> on_starved;
  size_t pending() const { return script_.size(); }
  // Events still queued that do something: an empty call() only separates
  // two keys, so one left after the last key is no step.
  size_t steps_left() const {
    size_t n = 0;
    for (const Event& e : script_) n += e.kind != Event::CALL || e.call;
    return n;
  }
  uint64_t presents() const { return presents_; }
  // How long the program let the latest pump wait for input (the script
  // never waits; tests read what a real front end would have slept).
  int last_timeout() const { return last_timeout_; }

 private:
  Adapter adapter_;
  bool mouse_;
  bool pictures_;
  std::deque<Event> script_;
  uint64_t presents_ = 0;
  int last_timeout_ = 0;
};

// Screen rows of the virtual PC as text (characters only, code page 437
// bytes), for tests.
std::string screen_row(int row);
std::string screen_text(int col, int row, int width);
uint8_t screen_attr(int col, int row);

}  // namespace kv
