// Key translation shared by the front ends, and the window's SDL key table.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/keys.h"
#include "platform/mouse.h"
#include "platform/sdl/sdl_keys.h"

namespace {

using kv::BiosKey;
using kv::SdlKey;

// The KeyCode the program's read_key makes of a stored pair.
int key_code(BiosKey k) { return (k.character == 0 || k.character == 0xE0) ? k.scan + 128 : k.character; }

struct SdlCase {
  const char* name;
  SDL_Scancode sc;
  SDL_Keycode sym;
  uint16_t mod;
  BiosKey want;
};

TEST(FrontendKeys, SdlKeysGiveTheBiosPairs) {
  const SdlCase cases[] = {
      {"Up (grey)", SDL_SCANCODE_UP, SDLK_UP, 0, {0xE0, 0x48}},
      {"keypad Up, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, {0x00, 0x48}},
      {"Alt-X", SDL_SCANCODE_X, 'x', KMOD_LALT, {0x00, 0x2D}},
      {"Ctrl-Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL, {0xE0, 0x74}},
      {"Ctrl-Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_RCTRL, {0xE0, 0x73}},
      {"Ctrl-Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LCTRL, {0xE0, 0x77}},
      {"Ctrl-End", SDL_SCANCODE_END, SDLK_END, KMOD_LCTRL, {0xE0, 0x75}},
      {"Ctrl-PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL, {0xE0, 0x84}},
      {"Ctrl-PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_LCTRL, {0xE0, 0x76}},
      {"Shift-Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, {0x00, 0x0F}},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, {0x00, 0x3B}},
      {"Shift-F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_RSHIFT, {0x00, 0x54}},
      {"Alt-F5", SDL_SCANCODE_F5, SDLK_F5, KMOD_LALT, {0x00, 0x6C}},
      {"Ctrl-F5", SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL, {0x00, 0x62}},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, {0x00, 0x44}},
      {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, {0x00, 0x85}},
      {"Ctrl-F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_LCTRL, {0x00, 0x8A}},
      {"Alt-1", SDL_SCANCODE_1, '1', KMOD_LALT, {0x00, 0x78}},
      {"Alt-0", SDL_SCANCODE_0, '0', KMOD_LALT, {0x00, 0x81}},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, {0x0D, 0x1C}},
      {"Ctrl-Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, {0x0A, 0x1C}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, {0x0D, 0xE0}},
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, {0x1B, 0x01}},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, {0x08, 0x0E}},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, {0x09, 0x0F}},
      {"Del (grey)", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, {0xE0, 0x53}},
      {"Ins (grey)", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, {0xE0, 0x52}},
      {"keypad Del, Num Lock off", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, {0x00, 0x53}},
      {"Ctrl-A", SDL_SCANCODE_A, 'a', KMOD_LCTRL, {0x01, 0x1E}},
      {"Ctrl-U", SDL_SCANCODE_U, 'u', KMOD_LCTRL, {0x15, 0x16}},
      // AZERTY: the key labelled A sits where Q is on a US board. Alt takes
      // the letter, Ctrl the letter's control code with the key's position.
      {"Alt-A on AZERTY", SDL_SCANCODE_Q, 'a', KMOD_LALT, {0x00, 0x1E}},
      {"Ctrl-A on AZERTY", SDL_SCANCODE_Q, 'a', KMOD_LCTRL, {0x01, 0x10}},
  };
  for (const SdlCase& c : cases) {
    SdlKey k = kv::translate_sdl_key(c.sc, c.sym, c.mod);
    EXPECT_EQ(k.kind, SdlKey::STORE) << c.name;
    EXPECT_EQ(k.key, c.want) << c.name << ": got " << int(k.key.character) << "," << int(k.key.scan);
  }
}

TEST(FrontendKeys, KeyCodesTheProgramReads) {
  // The values the toolkit and the editor test, from the pairs above.
  struct Case {
    SDL_Scancode sc;
    SDL_Keycode sym;
    uint16_t mod;
    int code;
  } cases[] = {
      {SDL_SCANCODE_UP, SDLK_UP, 0, 200},          {SDL_SCANCODE_X, 'x', KMOD_LALT, 173},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL, 244}, {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, 143},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, 212}, {SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT, 232},
      {SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL, 226}, {SDL_SCANCODE_F5, SDLK_F5, KMOD_LALT, 236},
      {SDL_SCANCODE_1, '1', KMOD_LALT, 248},       {SDL_SCANCODE_9, '9', KMOD_LALT, 256},
      {SDL_SCANCODE_0, '0', KMOD_LALT, 257},       {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL, 260},
      {SDL_SCANCODE_F10, SDLK_F10, 0, 196},        {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 211},
  };
  for (const Case& c : cases) EXPECT_EQ(key_code(kv::translate_sdl_key(c.sc, c.sym, c.mod).key), c.code) << c.code;
  // A grey arrow reads like the keypad arrow.
  EXPECT_EQ(key_code(kv::translate_sdl_key(SDL_SCANCODE_LEFT, SDLK_LEFT, 0).key),
            key_code(kv::translate_sdl_key(SDL_SCANCODE_KP_4, SDLK_KP_4, 0).key));
}

TEST(FrontendKeys, TypingKeysWaitForTheirText) {
  // Letters, digits and punctuation type what the layout says: the press
  // only brings the scan code of the key's position.
  SdlKey z = kv::translate_sdl_key(SDL_SCANCODE_Z, 'w', 0);  // Z position, AZERTY 'w'
  EXPECT_EQ(z.kind, SdlKey::TYPED);
  EXPECT_EQ(z.scan, 0x2C);
  EXPECT_FALSE(z.store_without_text);  // a dead key types nothing by itself
  EXPECT_EQ(z.key, (BiosKey{'z', 0x2C}));  // used when the text is not in code page 437

  SdlKey shifted = kv::translate_sdl_key(SDL_SCANCODE_2, '2', KMOD_LSHIFT);
  EXPECT_EQ(shifted.kind, SdlKey::TYPED);
  EXPECT_EQ(shifted.key, (BiosKey{'@', 0x03}));

  // Keypad digits with Num Lock type; they count even without text.
  SdlKey kp = kv::translate_sdl_key(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM);
  EXPECT_EQ(kp.kind, SdlKey::TYPED);
  EXPECT_TRUE(kp.store_without_text);
  EXPECT_EQ(kp.key, (BiosKey{'7', 0x47}));
  // Shift turns them back into movement keys.
  SdlKey kp_shift = kv::translate_sdl_key(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM | KMOD_LSHIFT);
  EXPECT_EQ(kp_shift.kind, SdlKey::STORE);
  EXPECT_EQ(kp_shift.key, (BiosKey{0, 0x47}));

  // AltGr types the layout's third character when it has one, else is Alt.
  SdlKey altgr = kv::translate_sdl_key(SDL_SCANCODE_Q, 'q', KMOD_RALT);
  EXPECT_EQ(altgr.kind, SdlKey::TYPED);
  EXPECT_TRUE(altgr.store_without_text);
  EXPECT_EQ(altgr.key, (BiosKey{0, 0x10}));
  EXPECT_EQ(altgr.plain, 'q');
}

TEST(FrontendKeys, SpecialKeysOfTheWindow) {
  EXPECT_EQ(kv::translate_sdl_key(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL).kind, SdlKey::BREAK);
  EXPECT_EQ(kv::translate_sdl_key(SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0).kind, SdlKey::IGNORE);
  EXPECT_EQ(kv::translate_sdl_key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT).kind, SdlKey::TOGGLE_FULLSCREEN);
  EXPECT_EQ(kv::translate_sdl_key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT).kind, SdlKey::IGNORE);
  EXPECT_EQ(kv::translate_sdl_key(SDL_SCANCODE_LGUI, SDLK_LGUI, 0).kind, SdlKey::IGNORE);
  SdlKey alt_kp = kv::translate_sdl_key(SDL_SCANCODE_KP_2, SDLK_KP_2, KMOD_LALT);
  EXPECT_EQ(alt_kp.kind, SdlKey::ALT_NUMPAD);
  EXPECT_EQ(alt_kp.key.character, 2);

  EXPECT_EQ(kv::sdl_shift_flags(KMOD_LSHIFT | KMOD_RCTRL | KMOD_NUM, false),
            kv::SHIFT_LEFT | kv::SHIFT_CTRL | 0x20);
  EXPECT_EQ(kv::sdl_shift_flags(KMOD_RSHIFT | KMOD_LALT | KMOD_CAPS, true),
            kv::SHIFT_RIGHT | kv::SHIFT_ALT | 0x40 | 0x80);
}

TEST(FrontendKeys, BiosTableCornerCases) {
  BiosKey k;
  EXPECT_FALSE(kv::bios_key(0x02, false, kv::KEY_CTRL, false, &k));  // Ctrl-1 stores nothing
  EXPECT_FALSE(kv::bios_key(0x48, false, kv::KEY_ALT, false, &k));   // Alt with keypad Up
  EXPECT_FALSE(kv::bios_key(0x30, true, 0, false, &k));              // no grey B
  EXPECT_FALSE(kv::bios_key(0x7F, false, 0, false, &k));
  ASSERT_TRUE(kv::bios_key(0x03, false, kv::KEY_CTRL, false, &k));  // Ctrl-2 is NUL
  EXPECT_EQ(k, (BiosKey{0, 0x03}));
  ASSERT_TRUE(kv::bios_key(0x48, true, kv::KEY_ALT, false, &k));     // Alt-grey Up
  EXPECT_EQ(k, (BiosKey{0, 0x98}));
  ASSERT_TRUE(kv::bios_key(0x35, true, 0, false, &k));               // keypad /
  EXPECT_EQ(k, (BiosKey{'/', 0xE0}));

  // Every printable ASCII character has a US key that types it back.
  for (int c = 0x20; c < 0x7F; ++c) {
    uint8_t pos;
    bool shift;
    ASSERT_TRUE(kv::us_key_for_char(static_cast<uint8_t>(c), &pos, &shift)) << c;
    ASSERT_TRUE(kv::bios_key(pos, false, shift ? kv::KEY_SHIFT : 0, false, &k)) << c;
    EXPECT_EQ(k.character, c);
    EXPECT_EQ(k.scan, pos);
  }
}

TEST(FrontendKeys, InputQueueKeepsOrderWhenTheBufferIsFull) {
  kv::bios_reset();
  kv::mouse_set_present(true);
  kv::InputQueue q;
  // The BIOS buffer holds 15 keys; the rest wait, and a mouse event behind
  // them waits too, so nothing overtakes.
  for (int i = 0; i < 20; ++i) q.key({static_cast<uint8_t>('a' + i), 0x1E}, kv::SHIFT_CTRL);
  q.button(true);
  EXPECT_TRUE(q.deliver());
  EXPECT_FALSE(kv::mouse().left);
  EXPECT_FALSE(q.empty());
  EXPECT_EQ(kv::bios_byte(kv::BDA_SHIFT_FLAGS) & 0x0F, kv::SHIFT_CTRL);
  int read = 0;
  auto take = [&] {
    uint16_t head = kv::bios_word(kv::BDA_KBD_HEAD);
    uint8_t c = kv::bios_byte(head);
    head = static_cast<uint16_t>(head + 2);
    if (head >= kv::bios_word(kv::BDA_KBD_END)) head = kv::bios_word(kv::BDA_KBD_START);
    kv::set_bios_word(kv::BDA_KBD_HEAD, head);
    return c;
  };
  while (kv::bios_key_waiting()) EXPECT_EQ(take(), 'a' + read++);
  EXPECT_EQ(read, 15);
  q.deliver();
  while (kv::bios_key_waiting()) EXPECT_EQ(take(), 'a' + read++);
  EXPECT_EQ(read, 20);
  EXPECT_TRUE(kv::mouse().left);
  EXPECT_TRUE(q.empty());
  kv::mouse_host_button(false);
  kv::mouse_set_present(false);
  kv::bios_reset();
}

// Every change of the button in one batch is seen for at least one turn of
// the program (one pump: new_turn, deliver, deliver), whatever else
// the batch holds; nothing is lost or reordered.
TEST(FrontendKeys, InputQueueShowsEveryClickForATurn) {
  struct Case {
    const char* batch;  // p press, r release, k a key, m a motion
    const char* seen;   // the button after each turn, until the queue is empty
  };
  const Case cases[] = {
      {"pr", "10"},       // a quick click
      {"prpr", "1010"},   // a double click
      {"mprk", "10"},     // the key behind the release waits with it
      {"p", "1"},         // held on
      {"rp", "01"},       // released, then pressed again
  };
  for (const Case& c : cases) {
    kv::bios_reset();
    kv::mouse_set_present(true);
    kv::mouse_host_button(std::string(c.batch).find('r') == 0);
    kv::InputQueue q;
    int keys = 0;
    for (const char* b = c.batch; *b; ++b) {
      if (*b == 'p' || *b == 'r') q.button(*b == 'p');
      if (*b == 'm') q.motion(3, 4, 24, 32);
      if (*b == 'k') {
        q.key({'a', 0x1E});
        ++keys;
      }
    }
    std::string seen;
    for (int turn = 0; turn < 8 && (!q.empty() || seen.empty()); ++turn) {
      q.new_turn();
      q.deliver();
      q.deliver();
      seen += kv::mouse().left ? '1' : '0';
    }
    EXPECT_EQ(seen, c.seen) << c.batch;
    EXPECT_TRUE(q.empty()) << c.batch;
    EXPECT_EQ(kv::bios_key_waiting(), keys > 0) << c.batch;
    kv::mouse_host_button(false);
  }
  kv::mouse_set_present(false);
  kv::bios_reset();
}

}  // namespace
