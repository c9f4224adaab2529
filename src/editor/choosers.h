#pragma once
// The editor's small dialogs: choosing a sample, a command or a note, the
// active command parameter, a new pattern and going to a pattern.
#include <cstdint>

namespace kv {

// True, with the chosen sample (1..31) stored, when the dialog ended with
// Enter on the list or OK.
[[nodiscard]] bool choose_sample(uint8_t* sample, const char* title);
// The chosen command (255 for "<none>") or the value as it was.
void choose_command(uint8_t* command, const char* title, bool allow_none);
// A chosen note sets all three; a note that cannot be stored leaves them.
void choose_note(uint8_t* semitone, uint8_t* octave, uint8_t* has_note);

// Commands (Alt-A, Alt-C, Alt-R, Alt-N, Ctrl-G).
void choose_active_sample();
void choose_active_command();
void set_active_parameter();
void new_pattern();
void goto_pattern();

}  // namespace kv
