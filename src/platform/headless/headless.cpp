/*
 * Plays a queued script of input into the virtual PC, and reads its text screen back for checks.
 * The small methods append events to the end of the script; pump takes them from the front and
 * hands each to the BIOS keyboard, the mouse, the drop list or the break note. Order is kept
 * throughout, so a test reads like a user's actions in sequence.
 */
#include "platform/headless/headless.h"

#include "platform/bios.h"
#include "platform/drops.h"
#include "platform/mouse.h"
#include "platform/video.h"

namespace kv {

void HeadlessFrontEnd::pump(int timeout_ms) {
  last_timeout_ = timeout_ms;
  // Runs before the loop, so whatever the callback queues is already delivered by this same pump.
  if (script_.empty() && on_starved) on_starved();
  // One input event per pump, like a real user who is slower than the loop:
  // keys are stored while the buffer has room.
  while (!script_.empty()) {
    Event e = std::move(script_.front());
    // Off the queue before it is handled: a CALL may queue more events or pump again, and must not
    // meet itself there.
    script_.pop_front();
    switch (e.kind) {
      case Event::KEY:
        if (!bios_store_key(e.character, e.scan)) {
          // The keyboard buffer is full: the key goes back to the front and is tried again at the
          // next pump, ahead of all later events.
          script_.push_front(std::move(e));
          return;
        }
        break;
      case Event::MOTION: mouse_host_motion(e.col, e.row, e.mickeys_x, e.mickeys_y); break;
      case Event::BUTTON: mouse_host_button(e.left); break;
      case Event::BREAK: platform_note_break(); break;
      case Event::WHEEL: mouse_host_wheel(e.wheel); break;
      case Event::DROP: platform_note_drop(e.path.c_str(), e.ticket); break;
      case Event::CALL:
        if (e.call) e.call();
        break;
    }
    if (e.kind != Event::KEY) return;  // let the program see each mouse event
    // A run of keys ends before the next event of another kind. For key, key, motion the first
    // pump stores both keys and the second moves the mouse.
    if (script_.empty() || script_.front().kind != Event::KEY) return;
  }
}

void HeadlessFrontEnd::key(uint8_t character, uint8_t scan) {
  Event e;
  e.kind = Event::KEY;
  e.character = character;
  e.scan = scan;
  script_.push_back(std::move(e));
}

void HeadlessFrontEnd::key_code(uint16_t code) {
  // Code 65 becomes character 65 with scan 0; code 200 becomes character 0 with scan 72.
  if (code >= 1 && code <= 255 && code != 0xE0 && code < 128)
    key(static_cast<uint8_t>(code), 0);
  else if (code == 128)
    key(0, 0);
  else
    key(0, static_cast<uint8_t>(code - 128));
}

void HeadlessFrontEnd::text(const std::string& s) {
  for (unsigned char c : s) key(c, 0);
}

void HeadlessFrontEnd::motion(int col, int row, int mx, int my) {
  Event e;
  e.kind = Event::MOTION;
  e.col = col;
  e.row = row;
  e.mickeys_x = mx;
  e.mickeys_y = my;
  script_.push_back(std::move(e));
}

void HeadlessFrontEnd::button(bool left_down) {
  Event e;
  e.kind = Event::BUTTON;
  e.left = left_down;
  script_.push_back(std::move(e));
}

void HeadlessFrontEnd::click(int col, int row) {
  motion(col, row);
  button(true);
  button(false);
}

void HeadlessFrontEnd::ctrl_break() { Event e;
  e.kind = Event::BREAK;
  script_.push_back(std::move(e)); }

void HeadlessFrontEnd::wheel(int steps) {
  Event e;
  e.kind = Event::WHEEL;
  e.wheel = steps;
  script_.push_back(std::move(e));
}

void HeadlessFrontEnd::drop(const std::string& path, uint32_t ticket) {
  Event e;
  e.kind = Event::DROP;
  e.path = path;
  e.ticket = ticket;
  script_.push_back(std::move(e));
}

void HeadlessFrontEnd::call(std::function<void()> fn) {
  Event e;
  e.kind = Event::CALL;
  e.call = std::move(fn);
  script_.push_back(std::move(e));
}

std::string screen_text(int col, int row, int width) {
  std::string s;
  const auto& t = video().text;
  // Each cell is two bytes, character then attribute: column 3 of row 0 has its character at byte
  // 6 and its attribute at byte 7. Text past the right edge is cut off, not wrapped.
  for (int x = col; x < col + width && x < TEXT_COLS; ++x) s += static_cast<char>(t[(row * TEXT_COLS + x) * 2]);
  return s;
}

std::string screen_row(int row) { return screen_text(0, row, TEXT_COLS); }

uint8_t screen_attr(int col, int row) { return video().text[(row * TEXT_COLS + col) * 2 + 1]; }

}  // namespace kv
