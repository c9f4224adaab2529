/*
 * Turns SDL key presses and modifier states into PC key positions, key pairs and shift flags,
 * keeping no state between calls. translate_sdl_key first settles presses with a meaning of their
 * own, such as Ctrl-Pause and Alt-Enter, then asks sdl_key_position for the position and drops
 * modifier and lock keys. What is left is either stored at once with the pair from bios_key or
 * marked TYPED, so that the caller waits for the layout's text. The order of the tests matters,
 * because later ones rely on earlier ones having returned.
 */
#include "platform/sdl/sdl_keys.h"

#include "platform/bios.h"

namespace kv {

namespace {

// Indexed by letter, A first, so an offset from SDL_SCANCODE_A and one from the key code 'a' both
// find their entry: B is index 1 and gives 0x30.
constexpr uint8_t LETTER_POSITIONS[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The cursor block shares these positions with the keypad, and the grey flag alone tells them
// apart: Home and keypad 7 are both 0x47. Keypad minus (0x4A) and plus (0x4E) fall inside the
// range too.
bool is_keypad_position(uint8_t p, bool grey) { return !grey && p >= 0x47 && p <= 0x53; }

// Keys whose character comes from the layout (and so from the text event).
bool types_text(uint8_t p, bool grey, bool keypad_digits) {
  if (grey) return false;
  if (is_letter_position(p)) return true;
  switch (p) {
    case 0x0C: case 0x0D: case 0x1A: case 0x1B: case 0x27: case 0x28: case 0x29:
    case 0x2B: case 0x33: case 0x34: case 0x35: case 0x39: case 0x56:
    case 0x37: case 0x4A: case 0x4E:
      return true;
    default: break;
  }
  return is_keypad_position(p, grey) && keypad_digits;
}

}  // namespace

// When the result is false, *position is left unwritten, so callers must test the result before
// using it.
bool sdl_key_position(SDL_Scancode sc, uint8_t* position, bool* grey) {
  *grey = false;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    *position = LETTER_POSITIONS[sc - SDL_SCANCODE_A];
    return true;
  }
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) {
    *position = static_cast<uint8_t>(0x02 + (sc - SDL_SCANCODE_1));
    return true;
  }
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    *position = static_cast<uint8_t>(0x3B + (sc - SDL_SCANCODE_F1));
    return true;
  }
  uint8_t p = 0;
  bool g = false;
  switch (sc) {
    case SDL_SCANCODE_RETURN: p = 0x1C; break;
    case SDL_SCANCODE_ESCAPE: p = 0x01; break;
    case SDL_SCANCODE_BACKSPACE: p = 0x0E; break;
    case SDL_SCANCODE_TAB: p = 0x0F; break;
    case SDL_SCANCODE_SPACE: p = 0x39; break;
    case SDL_SCANCODE_MINUS: p = 0x0C; break;
    case SDL_SCANCODE_EQUALS: p = 0x0D; break;
    case SDL_SCANCODE_LEFTBRACKET: p = 0x1A; break;
    case SDL_SCANCODE_RIGHTBRACKET: p = 0x1B; break;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: p = 0x2B; break;
    case SDL_SCANCODE_SEMICOLON: p = 0x27; break;
    case SDL_SCANCODE_APOSTROPHE: p = 0x28; break;
    case SDL_SCANCODE_GRAVE: p = 0x29; break;
    case SDL_SCANCODE_COMMA: p = 0x33; break;
    case SDL_SCANCODE_PERIOD: p = 0x34; break;
    case SDL_SCANCODE_SLASH: p = 0x35; break;
    case SDL_SCANCODE_NONUSBACKSLASH: p = 0x56; break;
    case SDL_SCANCODE_CAPSLOCK: p = 0x3A; break;
    case SDL_SCANCODE_F11: p = 0x57; break;
    case SDL_SCANCODE_F12: p = 0x58; break;
    case SDL_SCANCODE_SCROLLLOCK: p = 0x46; break;
    case SDL_SCANCODE_NUMLOCKCLEAR: p = 0x45; break;
    case SDL_SCANCODE_LCTRL: p = 0x1D; break;
    case SDL_SCANCODE_RCTRL: p = 0x1D; g = true; break;
    case SDL_SCANCODE_LSHIFT: p = 0x2A; break;
    case SDL_SCANCODE_RSHIFT: p = 0x36; break;
    case SDL_SCANCODE_LALT: p = 0x38; break;
    case SDL_SCANCODE_RALT: p = 0x38; g = true; break;
    case SDL_SCANCODE_INSERT: p = 0x52; g = true; break;
    case SDL_SCANCODE_DELETE: p = 0x53; g = true; break;
    case SDL_SCANCODE_HOME: p = 0x47; g = true; break;
    case SDL_SCANCODE_END: p = 0x4F; g = true; break;
    case SDL_SCANCODE_PAGEUP: p = 0x49; g = true; break;
    case SDL_SCANCODE_PAGEDOWN: p = 0x51; g = true; break;
    case SDL_SCANCODE_UP: p = 0x48; g = true; break;
    case SDL_SCANCODE_DOWN: p = 0x50; g = true; break;
    case SDL_SCANCODE_LEFT: p = 0x4B; g = true; break;
    case SDL_SCANCODE_RIGHT: p = 0x4D; g = true; break;
    case SDL_SCANCODE_KP_DIVIDE: p = 0x35; g = true; break;
    case SDL_SCANCODE_KP_ENTER: p = 0x1C; g = true; break;
    case SDL_SCANCODE_KP_MULTIPLY: p = 0x37; break;
    case SDL_SCANCODE_KP_MINUS: p = 0x4A; break;
    case SDL_SCANCODE_KP_PLUS: p = 0x4E; break;
    case SDL_SCANCODE_KP_7: p = 0x47; break;
    case SDL_SCANCODE_KP_8: p = 0x48; break;
    case SDL_SCANCODE_KP_9: p = 0x49; break;
    case SDL_SCANCODE_KP_4: p = 0x4B; break;
    case SDL_SCANCODE_KP_5: p = 0x4C; break;
    case SDL_SCANCODE_KP_6: p = 0x4D; break;
    case SDL_SCANCODE_KP_1: p = 0x4F; break;
    case SDL_SCANCODE_KP_2: p = 0x50; break;
    case SDL_SCANCODE_KP_3: p = 0x51; break;
    case SDL_SCANCODE_KP_0: p = 0x52; break;
    case SDL_SCANCODE_KP_PERIOD: p = 0x53; break;
    default: return false;
  }
  *position = p;
  *grey = g;
  return true;
}

SdlKey translate_sdl_key(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod) {
  SdlKey r;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  // Right Alt is AltGr on many layouts (SDL cannot tell): it types the
  // layout's third character where there is one, and is Alt otherwise.
  const bool alt = (mod & KMOD_LALT) != 0;
  const bool alt_gr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool num_lock = (mod & KMOD_NUM) != 0;

  // Pause has no entry in sdl_key_position, so it has to be caught before that call; without Ctrl
  // it stays IGNORE.
  if (sc == SDL_SCANCODE_PAUSE) {
    if (ctrl) r.kind = SdlKey::BREAK;
    return r;
  }
  if (sc == SDL_SCANCODE_RETURN && (alt || alt_gr) && !ctrl) {
    r.kind = SdlKey::TOGGLE_FULLSCREEN;
    return r;
  }
  uint8_t pos;
  bool grey;
  if (!sdl_key_position(sc, &pos, &grey)) return r;
  switch (pos) {
    case 0x1D: case 0x2A: case 0x36: case 0x38: case 0x3A: case 0x45: case 0x46:
      return r;  // shift and lock keys only change the flags
    default: break;
  }
  // Keypad 1 is 0x4F, entry 8 of the table, which gives digit 1. Minus and plus are let through to
  // the Alt handling below, and the grey cursor keys do not match.
  if ((alt || alt_gr) && !ctrl && is_keypad_position(pos, grey) && pos != 0x4A && pos != 0x4E) {
    static const int8_t DIGIT[] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
    int d = DIGIT[pos - 0x47];
    if (d >= 0) {
      r.kind = SdlKey::ALT_NUMPAD;
      r.key.character = static_cast<uint8_t>(d);
      return r;
    }
    return r;  // Alt with keypad '.' stores nothing
  }
  // The layout's letter for Ctrl and Alt combinations, so that Alt-A is the
  // key labelled A; other keys stay where they are.
  uint8_t letter_pos = pos;
  // On a layout with Z where the PC has Y, position 0x15 arrives with sym 'z' and letter_pos
  // becomes 0x2C.
  if (sym >= 'a' && sym <= 'z') letter_pos = LETTER_POSITIONS[sym - 'a'];

  unsigned mods = shift ? KEY_SHIFT : 0;
  // Shift reverses Num Lock on the keypad: digits come when exactly one of the two is on.
  const bool keypad_digits = num_lock != shift;
  if (ctrl || alt) {
    if (alt) mods |= KEY_ALT;
    if (ctrl) mods |= KEY_CTRL;
    if (!bios_key(alt ? letter_pos : pos, grey, mods, num_lock, &r.key)) return r;
    // Ctrl alone keeps the physical position and takes just the character from the labelled
    // letter: a key at 0x10 labelled A is looked up at 0x10, then gets the character of 0x1E. Alt
    // needs no such step, as it looked up letter_pos directly.
    if (ctrl && !alt && letter_pos != pos && is_letter_position(letter_pos)) {
      BiosKey as_letter;
      if (bios_key(letter_pos, false, KEY_CTRL, num_lock, &as_letter)) r.key.character = as_letter.character;
    }
    r.kind = SdlKey::STORE;
    return r;
  }
  if (types_text(pos, grey, keypad_digits)) {
    r.kind = SdlKey::TYPED;
    r.scan = pos;
    if (alt_gr) {
      // The Alt pair is tried first and kept as the fallback for a key without a third character.
      // If there is no Alt pair, the key's ordinary pair takes its place and a missing text stores
      // nothing.
      r.store_without_text = bios_key(letter_pos, grey, mods | KEY_ALT, num_lock, &r.key);
      if (!r.store_without_text) bios_key(pos, grey, mods, num_lock, &r.key);
      else r.plain = sym;  // this text means the key had no third character
    } else {
      bios_key(pos, grey, mods, num_lock, &r.key);
      // The keypad has no dead keys: its key counts even when no text comes.
      r.store_without_text = is_keypad_position(pos, grey) || pos == 0x37;
    }
    return r;
  }
  // Keys that reach this point wait for no text, so right Alt has no third character to select and
  // counts as plain Alt.
  if (alt_gr) mods |= KEY_ALT;
  if (!bios_key(pos, grey, mods, num_lock, &r.key)) return r;
  r.kind = SdlKey::STORE;
  return r;
}

uint8_t sdl_shift_flags(uint16_t mod, bool insert_on) {
  uint8_t f = 0;
  if (mod & KMOD_RSHIFT) f |= SHIFT_RIGHT;
  if (mod & KMOD_LSHIFT) f |= SHIFT_LEFT;
  if (mod & KMOD_CTRL) f |= SHIFT_CTRL;
  // Either Alt key sets this bit, although translate_sdl_key treats the right one separately.
  if (mod & KMOD_ALT) f |= SHIFT_ALT;
  if (mod & KMOD_SCROLL) f |= 0x10;
  if (mod & KMOD_NUM) f |= 0x20;
  if (mod & KMOD_CAPS) f |= 0x40;
  if (insert_on) f |= 0x80;
  return f;
}

}  // namespace kv
