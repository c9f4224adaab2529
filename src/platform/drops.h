#pragma once
// Files dropped on the window: the front end notes each one's host path,
// the program takes them in order where it can use them and forgets them
// where it cannot (a drop is no key to be kept for later).
#include <string>

namespace kv {

void platform_note_drop(const char* path);
// The oldest drop not yet taken; false when there is none.
bool platform_take_drop(std::string* path);
void platform_forget_drops();

}  // namespace kv
