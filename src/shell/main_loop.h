#pragma once

namespace kv {

// The program's loop after start-up: waits for a key or a click (sleeping
// on host events), lets next_key serve the menus and hot keys, keeps the
// desktop's fields in step with the cursor, draws the volume bars and the
// change marker while idle, and hands every other key to the editor's key
// handlers and every left click to its mouse handler. Returns when
// quit_requested is set, or at once from any window when the host asks the
// program to end (platform_quit_signal() then tells why).
void main_loop();

// A message for the help line when the main loop starts (the user should
// see it once, for example that there is no audio device); it stays until
// the first key or click, then the desktop's status line comes back.
void set_start_message(const char* text);
// A "Warning" box shown over the desktop when the main loop starts, before
// anything else (the module named on the command line is of another kind).
void set_start_warning(const char* text);

}  // namespace kv
