// The editor's dialogs, driven by scripted keys.
#include "editor/choosers.h"

#include "editor_fixture.h"

namespace {

using kv::editor;

// Each dialog keeps control until it closes, so a test queues the keys and screen checks in fe
// first and only then makes the call that opens the dialog, which works through them in order. A
// key or check queued after that call would come too late for it.
class ChooserTest : public kvtest::EditorTest {
 protected:
  void add_patterns(int count) {
    // Starts at the present count, so patterns already allocated are left alone. A failed ASSERT
    // leaves only this helper, before pattern_count is raised, and the test itself runs on.
    for (int p = kv::the_module.pattern_count; p < count; ++p)
      ASSERT_EQ(kv::allocate_pattern(static_cast<uint8_t>(p)), kv::MemoryResult::OK);
    kv::the_module.pattern_count = static_cast<uint8_t>(count);
  }
  static bool screen_has(const std::string& s) {
    for (int row = 0; row < 25; ++row)
      if (kv::screen_row(row).find(s) != std::string::npos) return true;
    return false;
  }
  // Notes what the screen shows at this point of the script.
  void expect_on_screen(const std::string& s) {
    // The text is captured by value because the check runs later, from inside the dialog, when the
    // caller's temporary string is gone.
    fe->call([s] { EXPECT_TRUE(screen_has(s)) << s; });
  }
};

TEST_F(ChooserTest, GotoPatternNumbers) {
  add_patterns(20);
  struct Case {
    const char* typed;
    kv::KeyCode end;
    int pattern;
  } cases[] = {
      {"20", kv::KEY_ENTER, 19},   // the first beyond the last: the last
      {"10h", kv::KEY_ENTER, 16},
      {"3", kv::KEY_ESC, 16},      // Esc: the number accepted last time
      {"4", kv::KEY_ENTER, 4},
  };
  // The cases share state and depend on their order: 10h is hexadecimal 16, and the Esc case after
  // it lands on 16 only because that number was accepted just before.
  for (const Case& c : cases) {
    fe->text(c.typed);
    fe->key_code(c.end);
    kv::goto_pattern();
    EXPECT_EQ(editor.current_pattern, c.pattern) << c.typed;
    EXPECT_EQ(kv::view_pattern, c.pattern) << c.typed;
  }
  EXPECT_EQ(text(35, 1, 16), "Pattern: 4 of 20");
}

TEST_F(ChooserTest, GotoPatternFirstEscGoesToZero) {
  add_patterns(3);
  // Starting away from 0 makes the jump visible: with no number accepted yet, Esc does not stay on
  // pattern 2.
  editor.current_pattern = 2;
  fe->key_code(kv::KEY_ESC);
  press(7);  // Ctrl-G
  EXPECT_EQ(editor.current_pattern, 0);
}

TEST_F(ChooserTest, GotoPatternKeepsTheTypedText) {
  add_patterns(8);
  fe->text("7");
  fe->key_code(kv::KEY_ENTER);
  kv::goto_pattern();
  expect_on_screen("enter pattern number:  7");
  fe->key_code(kv::KEY_ESC);
  kv::goto_pattern();
  EXPECT_EQ(editor.current_pattern, 7);
}

TEST_F(ChooserTest, ActiveParameterTakesLowEightBits) {
  struct Case {
    const char* typed;
    int value;
  } cases[] = {{"FFh", 255}, {"300", 44}, {"12", 12}};
  // Only the low byte is kept: 300 - 256 = 44. The last case leaves 12, which the checks after the
  // loop rely on.
  for (const Case& c : cases) {
    fe->text(c.typed);
    fe->key_code(kv::KEY_ENTER);
    kv::set_active_parameter();
    EXPECT_EQ(editor.active_parameter, c.value) << c.typed;
  }
  // The field starts with the value in decimal; Esc keeps the parameter.
  expect_on_screen("active commnad parameter:    12");
  fe->text("99");
  fe->key_code(kv::KEY_ESC);
  kv::set_active_parameter();
  EXPECT_EQ(editor.active_parameter, 12);
  EXPECT_EQ(text(66, 2, 12), "Param  : 0ch");
}

TEST_F(ChooserTest, NewPattern) {
  expect_on_screen("New pattern created. Number of patterns = 2");
  fe->key_code(kv::KEY_ENTER);
  kv::new_pattern();
  EXPECT_EQ(kv::the_module.pattern_count, 2);
  EXPECT_NE(kv::pattern_data(1), nullptr);
  EXPECT_EQ(kv::the_module.work_saved, 0);
  EXPECT_EQ(kv::the_module.song_length, 1);  // not put into the sequence
  EXPECT_EQ(text(35, 1, 15), "Pattern: 0 of 2");
}

TEST_F(ChooserTest, NewPatternAtTheLimit) {
  add_patterns(128);
  // Set after the patterns are added, so a refused request that marked the module as changed would
  // show up below.
  kv::the_module.work_saved = 1;
  expect_on_screen("You can use only 128 patterns");
  fe->key_code(kv::KEY_ENTER);
  kv::new_pattern();
  EXPECT_EQ(kv::the_module.pattern_count, 128);
  EXPECT_EQ(kv::the_module.work_saved, 1);
}

TEST_F(ChooserTest, NewPatternOutOfMemory) {
  kv::set_far_heap_budget(0);
  expect_on_screen("There's no memory to allocate new pattern");
  fe->key_code(kv::KEY_ENTER);
  kv::new_pattern();
  // The zero budget would otherwise stay in force for later allocations.
  kv::set_far_heap_budget(64ull << 20);
  EXPECT_EQ(kv::the_module.pattern_count, 1);
}

TEST_F(ChooserTest, ChooseSampleSoundsNoteKeysAndChoosesTheHighlight) {
  std::strcpy(kv::the_module.samples[1].name, "snare");
  expect_on_screen("02: snare");
  fe->key_code(kv::KEY_DOWN);
  fe->text("q");  // sounds sample 2 one octave above the base octave
  // Runs between the q and the Enter, while the dialog is still open. The sounded note is read
  // from row current_row(), track 0 of the scratch pattern, with the low digit of the sample
  // number in the upper half of byte 2.
  fe->call([] {
    kv::Cell c = kv::pattern_data(kv::SCRATCH_PATTERN)->cells[kv::current_row()][0];
    EXPECT_EQ(c.bytes[1], 0xD6);  // C-3
    EXPECT_EQ(c.bytes[2] >> 4, 2);
  });
  fe->key_code(kv::KEY_ENTER);
  uint8_t sample = 9;
  EXPECT_TRUE(kv::choose_sample(&sample, "Choose Sample"));
  EXPECT_EQ(sample, 2);
  // Cancel keeps the variable.
  fe->key_code(kv::KEY_ESC);
  EXPECT_FALSE(kv::choose_sample(&sample, "Choose Sample"));
  EXPECT_EQ(sample, 2);
}

TEST_F(ChooserTest, EnterOnTheSampleDigitsChoosesForTheCell) {
  editor.cursor_column = 4;
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_ENTER);
  // This Enter goes to the editor and opens the dialog, which then takes the queued keys. From the
  // empty cell the highlight starts at sample 1, so two Downs give 3.
  press(kv::KEY_ENTER);
  EXPECT_EQ(view(0, 0).sample, 3);
  EXPECT_EQ(cursor_row(), 1);
  fe->key_code(kv::KEY_ESC);
  press(kv::KEY_ENTER);
  EXPECT_EQ(cursor_row(), 1);  // cancelled: no advance
}

TEST_F(ChooserTest, ChooseCommandWithAndWithoutNone) {
  uint8_t command = 4;
  // Sixteen Downs are enough to reach the last entry from any start. With the extra entry allowed,
  // that is the one after commands 0 to 15.
  for (int i = 0; i < 16; ++i) fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_ENTER);
  kv::choose_command(&command, "Choose Actice Command", true);
  EXPECT_EQ(command, kv::NO_COMMAND);
  for (int i = 0; i < 16; ++i) fe->key_code(kv::KEY_DOWN);  // the list ends at 15
  fe->key_code(kv::KEY_ENTER);
  kv::choose_command(&command, "Choose Command", false);
  EXPECT_EQ(command, 15);
  fe->key_code(kv::KEY_ESC);
  kv::choose_command(&command, "Choose Command", false);
  EXPECT_EQ(command, 15);
  // Alt-C shows the choice in the status panel.
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_ENTER);
  kv::choose_active_command();
  EXPECT_EQ(text(66, 1, 13), "Command: PR\x18 ");
}

TEST_F(ChooserTest, ChooseNoteFromTheNoteColumn) {
  editor.base_octave = 9;
  // Twelve steps from C-9 reach the next octave's C and the thirteenth its C#.
  for (int i = 0; i < 13; ++i) fe->key_code(kv::KEY_DOWN);
  expect_on_screen("   C#0");  // the octave above 9 is shown as 0
  fe->key_code(kv::KEY_ENTER);
  press(kv::KEY_ENTER);
  EXPECT_EQ(view(0, 0).note, 1);
  EXPECT_EQ(view(0, 0).octave, 0);
  EXPECT_EQ(view(0, 0).has_note, 1);
  // 1616 is 6 * 256 + 80, so byte 1 holds 80, the low eight bits of the period.
  EXPECT_EQ(stored(0, 0, 0).bytes[1], 1616 & 0xFF);
  EXPECT_EQ(cursor_row(), 1);
}

TEST_F(ChooserTest, ChooseNoteRefusesNotesThatCannotBeStored) {
  editor.base_octave = 7;
  put_note(0, 0, 4, 2);
  fe->key_code(kv::KEY_DOWN);  // C#7
  fe->key_code(kv::KEY_ENTER);
  // The list opens at C of the base octave, not at the note passed in, so one Down is C#7. That
  // choice is refused and the variables keep 4 and 2.
  uint8_t note = 4, octave = 2, has_note = 1;
  kv::choose_note(&note, &octave, &has_note);
  EXPECT_EQ(note, 4);
  EXPECT_EQ(octave, 2);
  // D-7 exists.
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_DOWN);
  fe->key_code(kv::KEY_ENTER);
  kv::choose_note(&note, &octave, &has_note);
  EXPECT_EQ(note, 2);
  EXPECT_EQ(octave, 7);
}

}  // namespace
