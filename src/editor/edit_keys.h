#pragma once
// Keys and clicks that reach the desktop: cursor movement and cell edits.
#include <cstdint>

#include "ui/keyboard.h"

namespace kv {

// The four key handlers in the order the main loop calls them; each acts
// only on its own keys and returns whether the key was one of them.
bool cursor_keys(KeyCode key);
bool editor_commands(KeyCode key);
bool entry_keys(KeyCode key);
bool insert_delete_keys(KeyCode key);
// A left click at the pointer's cell.
void editor_mouse();
// Wheel steps (+ toward the user) with the pointer over the pattern view:
// one Up or Down each; elsewhere nothing.
void editor_wheel(int steps);

// encode_cell for the cursor's cell, then its redraw and the cursor.
void commit_cell();
// The cursor down skip_lines rows, as the Down key moves it.
void advance_after_entry();
// With stereo_edit, the cursor changes to the paired track (0-1, 2-3).
void stereo_switch();
// The cursor one row down (the Down key).
void cursor_down();
// A piano key: its semitone and octave (base_octave + the key's offset);
// false when the key is none or the note cannot be stored. `scan` is the
// key's BIOS scan code when it came from the keyboard (0 otherwise).
bool lookup_note_key(KeyCode key, uint8_t* semitone, uint8_t* octave, uint8_t scan = 0);
// The scan code of the key read last from the BIOS keyboard buffer, when
// its character is `key`'s; 0 otherwise.
uint8_t last_key_scan(KeyCode key);
// Sounds a cell at once: written into the play buffer at the row the
// driver plays next.
void play_cell(uint8_t track, uint8_t semitone, uint8_t octave, uint8_t sample, uint8_t command,
               uint8_t parameter);
void clear_cell(uint8_t row, uint8_t track);
void toggle_track(uint8_t track);
// The change becomes a step that undo takes back and work_saved = 0; an
// edit that left the song as it was does neither.
void mark_changed();

}  // namespace kv
