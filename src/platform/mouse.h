#pragma once
// The mouse driver of the virtual PC (the interrupt 33h interface).
//
// Front ends report host motion and the left button; the driver keeps its
// own position in virtual-screen pixels (640 x 200 in text mode, 8 per cell),
// its motion counters (mickeys, one per pixel of the 640 x 25*char_height
// picture the window shows), its text cursor, and calls the program's event
// handler on the main thread, inside platform_poll, like the real driver did
// at interrupt time.
#include <cstdint>

#include "platform/cpu.h"

namespace kv {

using MouseHandler = void (*)(uint16_t events, uint16_t cx, uint16_t dx);

constexpr uint16_t MOUSE_MOVED = 0x01;
constexpr uint16_t MOUSE_LEFT_PRESSED = 0x02;
constexpr uint16_t MOUSE_LEFT_RELEASED = 0x04;

struct MouseState {
  bool present = false;       // a front end with a pointing device
  bool left = false;
  uint16_t x = 320, y = 96;   // driver coordinates (cell * 8)
  int16_t mickeys_x = 0, mickeys_y = 0;
  int cursor_level = -1;      // text cursor shown when >= 0
  uint16_t handler_mask = 0;
  MouseHandler handler = nullptr;
  // Wheel steps not yet taken, + toward the user (down). The DOS driver
  // had no wheel: no handler hears of it, the program reads it.
  int wheel = 0;
};

MouseState& mouse();

// AX=0 reset (AX=FFFFh and BX=2 when present, else AX=0), AX=1 show and AX=2
// hide the text cursor, AX=3 position and buttons, AX=0Bh read and zero the
// motion counters, AX=0Ch set the handler (CX = mask; the routine itself is
// given with set_mouse_handler, as there is no ES:DX on this machine).
void int33(Registers& r);
void set_mouse_handler(MouseHandler h);

bool mouse_text_cursor_visible();

// Front-end side. Cell position and mickeys of a motion, the left button.
void mouse_host_motion(int col, int row, int mickeys_x, int mickeys_y);
void mouse_host_button(bool left_down);
void mouse_set_present(bool present);
// Wheel steps (+ toward the user); and the program's side: the steps since
// the last take.
void mouse_host_wheel(int steps);
int mouse_take_wheel();

}  // namespace kv
