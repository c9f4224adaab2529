#pragma once
// The window's connection to its display (the X server, or the Wayland
// compositor) can go away under it: the server ends, an SSH link with a
// forwarded display drops. That is a lost terminal: the program ends
// through its one quit path (SIGHUP), never by Xlib's own exit and never
// by spinning on a dead connection.
struct SDL_Window;

namespace kv {

// Starts watching the connection of the window's display; nested calls
// are counted. Nothing happens on other video drivers.
void watch_display(SDL_Window* window);
void unwatch_display();
// True once the connection is gone; also notes the quit request (SIGHUP).
// From then on nothing may be asked of the display (no drawing, no
// events, no closing of the window).
bool display_lost();

// X protocol errors (a request about a window gone meanwhile: a drop
// sender's, one closed under a race at exit) are no reason to end the
// process; Xlib's default handler calls exit() from wherever the error
// shows, even from inside SDL's teardown. Installed before SDL starts its
// video, so SDL's own safety net hands errors on to it and SDL puts it
// back, not Xlib's default, before it closes the connection.
void ignore_x_protocol_errors();

}  // namespace kv
