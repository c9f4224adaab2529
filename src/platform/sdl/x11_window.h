#pragma once
// What the window needs to ask the X server itself, beside SDL. Every call
// answers false where the window is not on X (Wayland, tests' drivers).
struct SDL_Window;

namespace kv {

// The window's size as the server has it. SDL's own idea can differ for
// good: it takes the size of full screen as soon as it asks for it, and
// without a window manager nobody gives it.
bool x11_window_size(SDL_Window* window, int* w, int* h);
// A window manager runs that makes windows full screen when asked
// (_NET_WM_STATE_FULLSCREEN).
bool x11_window_manager_does_full_screen(SDL_Window* window);

}  // namespace kv
