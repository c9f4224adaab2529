/*
 * Keeps one driver record that two sides share: the front end puts in motion, button state and
 * wheel steps, and the program reads them through int33 or mouse_take_wheel. Motion and button
 * changes are stored first and only then offered to the program's handler, so it already sees the
 * new state. While no mouse is present, the host's motion, button and wheel calls change nothing.
 */
#include "platform/mouse.h"

#include <algorithm>

#include "platform/program_state.h"

namespace kv {

MouseState& mouse() {
  static MouseState m;
  return m;
}

namespace {
// Back to the driver's state at power-on. Whether a mouse is there is the
// front end's to say (it told the driver when it was installed, and it stays
// installed), so that is kept.
void mouse_reset() {
  MouseState& m = mouse();
  const bool present = m.present;
  reset_record(m);
  m.present = present;
}
const ProgramStateRecord mouse_record{"mouse driver", StateLayer::PLATFORM, mouse_reset};
}  // namespace

void set_mouse_handler(MouseHandler h) { mouse().handler = h; }

bool mouse_text_cursor_visible() { return mouse().present && mouse().cursor_level >= 0; }

void int33(Registers& r) {
  MouseState& m = mouse();
  switch (r.ax) {
    case 0x00:
      if (!m.present) {
        r.ax = 0;
        break;
      }
      m.cursor_level = -1;
      m.mickeys_x = m.mickeys_y = 0;
      m.x = 320;
      m.y = 96;
      // With no event bits left in the mask, the handler stays silent until function 0Ch sets one
      // again.
      m.handler_mask = 0;
      r.ax = 0xFFFF;
      r.bx = 2;
      break;
    case 0x01:
      // Hides add up but shows stop at 0: after two hides the level is -2 and takes two shows to
      // bring the cursor back.
      if (m.cursor_level < 0) ++m.cursor_level;
      break;
    case 0x02: --m.cursor_level; break;
    case 0x03:
      r.bx = m.left ? 1 : 0;
      r.cx = m.x;
      r.dx = m.y;
      break;
    case 0x0B:
      r.cx = static_cast<uint16_t>(m.mickeys_x);
      r.dx = static_cast<uint16_t>(m.mickeys_y);
      m.mickeys_x = m.mickeys_y = 0;
      break;
    case 0x0C: m.handler_mask = r.cx; break;
    default: break;
  }
}

namespace {
void deliver(uint16_t events) {
  MouseState& m = mouse();
  uint16_t e = events & m.handler_mask;
  if (e && m.handler) m.handler(e, m.x, m.y);
}
}  // namespace

void mouse_host_motion(int col, int row, int mickeys_x, int mickeys_y) {
  MouseState& m = mouse();
  if (!m.present) return;
  // Cell 79, 24 gives 632, 192. A pointer beyond the edge stays on the edge cell, but its mickeys
  // still count.
  m.x = static_cast<uint16_t>(std::clamp(col, 0, 79) * 8);
  m.y = static_cast<uint16_t>(std::clamp(row, 0, 24) * 8);
  m.mickeys_x = static_cast<int16_t>(m.mickeys_x + mickeys_x);
  m.mickeys_y = static_cast<int16_t>(m.mickeys_y + mickeys_y);
  deliver(MOUSE_MOVED);
}

void mouse_host_button(bool left_down) {
  MouseState& m = mouse();
  // A repeated report of the same state is dropped, so the handler hears one event for each
  // change.
  if (!m.present || m.left == left_down) return;
  m.left = left_down;
  deliver(left_down ? MOUSE_LEFT_PRESSED : MOUSE_LEFT_RELEASED);
}

void mouse_set_present(bool present) { mouse().present = present; }

void mouse_host_wheel(int steps) {
  MouseState& m = mouse();
  if (!m.present) return;
  m.wheel = std::clamp(m.wheel + steps, -1000, 1000);
}

int mouse_take_wheel() {
  MouseState& m = mouse();
  const int w = m.wheel;
  m.wheel = 0;
  return w;
}

}  // namespace kv
