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

}  // namespace kv
