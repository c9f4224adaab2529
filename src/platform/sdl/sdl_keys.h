#pragma once
// SDL key events as the PC's keyboard interrupt would store them. Pure
// functions over SDL's key codes, so they run without a display.
#include <SDL.h>

#include <cstdint>

#include "platform/keys.h"

namespace kv {

// The PC key at an SDL scan code (the physical key); false for keys the PC
// has not (GUI, media keys...). Modifier and lock keys have positions too.
bool sdl_key_position(SDL_Scancode sc, uint8_t* position, bool* grey);

struct SdlKey {
  enum Kind : uint8_t {
    IGNORE,             // nothing to store
    STORE,              // store key now
    TYPED,              // a key that types: wait for its text event
    BREAK,              // Ctrl-Break
    ALT_NUMPAD,         // a keypad digit held with Alt: key.character is the digit
    TOGGLE_FULLSCREEN,  // Alt-Enter, kept by the window
  };
  Kind kind = IGNORE;
  // STORE: the pair. TYPED: the pair stored when the text has no code page
  // 437 character, or when no text comes and store_without_text is set.
  BiosKey key;
  uint8_t scan = 0;  // TYPED: the scan code stored beside the typed character
  bool store_without_text = false;
  // TYPED with AltGr: the key's own character; text that is only this
  // character (in either case) means Alt with the key, stored as key.
  SDL_Keycode plain = 0;
};

// sym is the layout's key code (used for the letter of Ctrl and Alt
// combinations), mod SDL's modifier state at the key press.
SdlKey translate_sdl_key(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod);

// The BIOS shift flags (0040:0017) for SDL's modifier state; bit 7 (insert
// mode) is passed through from insert_on.
uint8_t sdl_shift_flags(uint16_t mod, bool insert_on);

}  // namespace kv
