#pragma once
// The two-row piano of the PC keyboard.
#include <cstdint>

namespace kv {

struct NoteKey {
  char key;               // upper case, as on a US keyboard
  uint8_t octave_offset;  // added to the base octave
  uint8_t semitone;       // 0 = C .. 11 = B
};

constexpr int NOTE_KEY_COUNT = 37;
extern const NoteKey NOTE_KEYS[NOTE_KEY_COUNT];

// The character a key stands for on the piano. A key typed on the keyboard
// carries its physical position (the BIOS scan code); it is read as the key
// at that position on a US keyboard, so the piano keeps its shape on any
// layout. Keys without a real position (scan 0, or 1 for keys pushed by the
// program itself) are taken by their character. Returns 0 for control keys.
char piano_character(uint8_t character, uint8_t scan);

// Searches NOTE_KEYS for a piano character (converted to upper case).
const NoteKey* find_note_key(char c);

}  // namespace kv
