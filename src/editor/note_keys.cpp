#include "editor/note_keys.h"

#include <cctype>

namespace kv {

const NoteKey NOTE_KEYS[NOTE_KEY_COUNT] = {
    {'Z', 0, 0},  {'S', 0, 1},  {'X', 0, 2},  {'D', 0, 3},  {'C', 0, 4},  {'V', 0, 5},
    {'G', 0, 6},  {'B', 0, 7},  {'H', 0, 8},  {'N', 0, 9},  {'J', 0, 10}, {'M', 0, 11},
    {'Q', 1, 0},  {'2', 1, 1},  {'W', 1, 2},  {'3', 1, 3},  {'E', 1, 4},  {'R', 1, 5},
    {'5', 1, 6},  {'T', 1, 7},  {'6', 1, 8},  {'Y', 1, 9},  {'7', 1, 10}, {'U', 1, 11},
    {'I', 2, 0},  {'9', 2, 1},  {'O', 2, 2},  {'0', 2, 3},  {'P', 2, 4},  {'[', 2, 5},
    {'=', 2, 6},  {']', 2, 7},  {',', 1, 0},  {'L', 1, 1},  {'.', 1, 2},  {';', 1, 3},
    {'\\', 1, 5},
};

namespace {
// Unshifted characters of the US keyboard by scan code (set 1), for the
// keys of the main block that type a character.
constexpr char US_BY_SCAN[0x36] = {
    0,   0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0,   0,     // 00-0F
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '[', ']', 0,   0,   'A', 'S',  // 10-1F
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', '\'', '`', 0,  '\\', 'Z', 'X', 'C', 'V', // 20-2F
    'B', 'N', 'M', ',', '.', '/',                                                     // 30-35
};
}  // namespace

char piano_character(uint8_t character, uint8_t scan) {
  if (character < 32 || character == 127) return 0;  // control keys and keys without a character
  if (scan > 1 && scan < sizeof(US_BY_SCAN) && US_BY_SCAN[scan]) return US_BY_SCAN[scan];
  return static_cast<char>(std::toupper(character));
}

const NoteKey* find_note_key(char c) {
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const NoteKey& k : NOTE_KEYS)
    if (k.key == c) return &k;
  return nullptr;
}

}  // namespace kv
