#pragma once
// Files dropped on the window: the front end notes each one's host path,
// the program takes them in order where it can use them and forgets them
// where it cannot (a drop is no key to be kept for later). The sender of a
// drop hears whether it was taken: the program answers each drop it takes,
// and one it forgets, or never takes, is refused.
#include <cstdint>
#include <string>

namespace kv {

// ticket: how the front end knows the drop again when its answer comes
// (0: its sender needs no answer).
void platform_note_drop(const char* path, uint32_t ticket = 0);
// The oldest drop not yet taken; false when there is none. The drop taken
// waits for platform_answer_drop.
bool platform_take_drop(std::string* path);
// The drop taken last was used (a song or a sample loaded) or not.
void platform_answer_drop(bool taken);
// Refuses every drop not taken yet, and the one taken if not answered.
void platform_forget_drops();
// Refuses every drop not taken yet; the one taken is still being loaded
// (its questions and messages wait for input too) and is answered when done.
void platform_forget_waiting_drops();
// For the front end: the next answer for a ticket; false when none waits.
bool platform_take_drop_answer(uint32_t* ticket, bool* taken);

// The first local file of a text/uri-list ("file:///music/a%20b.mod",
// "file://localhost/..."), as a host path; false when it names none (other
// schemes, other hosts, broken escapes).
bool first_file_of_uri_list(const std::string& list, std::string* path);

}  // namespace kv
