#include "editor/note_keys.h"

#include <gtest/gtest.h>

namespace {

using kv::find_note_key;
using kv::piano_character;

TEST(NoteKeys, TableCoversThreeRowsOfThePiano) {
  struct Case {
    char key;
    int octave_offset, semitone;
  } cases[] = {
      {'Z', 0, 0}, {'M', 0, 11}, {'Q', 1, 0}, {'U', 1, 11}, {'I', 2, 0}, {']', 2, 7},
      {',', 1, 0}, {';', 1, 3},  {'\\', 1, 5}, {'2', 1, 1}, {'0', 2, 3}, {'=', 2, 6},
      {'z', 0, 0},  // compared in upper case
  };
  for (const Case& c : cases) {
    const kv::NoteKey* k = find_note_key(c.key);
    ASSERT_NE(k, nullptr) << c.key;
    EXPECT_EQ(k->octave_offset, c.octave_offset) << c.key;
    EXPECT_EQ(k->semitone, c.semitone) << c.key;
  }
  for (char c : {'A', 'F', 'K', '1', '4', '8', '-', '/', ' ', '\''}) EXPECT_EQ(find_note_key(c), nullptr) << c;
}

TEST(NoteKeys, PianoFollowsThePhysicalKey) {
  // An AZERTY keyboard types 'a' on the key where a US keyboard has Q, and
  // 'w' where it has Z: the piano plays by position.
  EXPECT_EQ(piano_character('a', 0x10), 'Q');
  EXPECT_EQ(piano_character('w', 0x2C), 'Z');
  EXPECT_EQ(piano_character(0x82, 0x03), '2');  // e acute on the 2 key
  // Without a real position (scripted or pushed keys) the character counts.
  EXPECT_EQ(piano_character('q', 0), 'Q');
  EXPECT_EQ(piano_character('x', 1), 'X');
  // Control characters are no piano keys, whatever the position.
  EXPECT_EQ(piano_character(26, 0x2C), 0);  // Ctrl-Z
  EXPECT_EQ(piano_character(0, 0x2C), 0);   // Alt-Z
  EXPECT_EQ(piano_character(13, 0x1C), 0);  // Enter
}

}  // namespace
