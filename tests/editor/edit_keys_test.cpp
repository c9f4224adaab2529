// The editing keys and the mouse on the desktop.
#include "editor_fixture.h"

namespace {

using kvtest::EditorTest;
using kv::DecodedCell;
using kv::editor;

// The Alt digits run on from ALT_1, so ALT_1 + 6 is Alt-7, and Alt-0 at 257 follows Alt-9 at 256.
constexpr kv::KeyCode CTRL_ENTER = 10, CTRL_PGUP = 260, CTRL_PGDN = 246, CTRL_HOME = 247,
                      CTRL_END = 245, ALT_K = 165, ALT_G = 162, ALT_1 = 248, ALT_0 = 257;

// Compares the raw bytes, so one check covers the note, octave, sample, command, parameter and
// has_note. This holds only while DecodedCell has no padding between or after its fields.
bool same(const DecodedCell& a, const DecodedCell& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(EditorTest, NoteEntryFillsTheCellAndMovesDown) {
  editor.active_sample = 5;
  // With the base octave at its starting value of 2, the Q row adds one, hence the octave 3
  // expected below.
  press('q');  // C in the octave above the base
  EXPECT_TRUE(same(view(0, 0), DecodedCell{0, 3, 5, 0, 0, 1}));
  EXPECT_EQ(cursor_row(), 1);
  // The fixture sets work_saved to 1, so 0 here shows that the edit itself marked the module as
  // changed.
  EXPECT_EQ(kv::the_module.work_saved, 0);
  // Written back to the module's pattern at once.
  EXPECT_EQ(stored(0, 0, 0).bytes[0], 0x00);  // period 214 = 0x0D6
  EXPECT_EQ(stored(0, 0, 0).bytes[1], 0xD6);
  // The high nibble of byte 2 is the low nibble of the sample number, 5; the low nibble is the
  // command, 0.
  EXPECT_EQ(stored(0, 0, 0).bytes[2], 0x50);
  EXPECT_EQ(text(4, 5, 15), " C-3 05 ... 00 ");
  EXPECT_EQ(attr(5, 6), 0x20);  // the cursor on the next row
  // The note is sounded: the play buffer holds it at the row the driver plays next.
  EXPECT_EQ(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[kv::current_row()][0].bytes[1], 0xD6);
}

TEST_F(EditorTest, NoteEntryWithActiveCommandReplacesAllFields) {
  // The old sample 9, command 3 and parameter 44h all differ from the active values, so a field
  // left unreplaced would show. The sample becomes 1, the active sample at start.
  put_note(0, 1, 5, 1, 9, 3, 0x44);
  editor.cursor_track = 1;
  editor.active_command = 12;
  editor.active_parameter = 0x20;
  editor.play_note_on_entry = 0;
  press('z');
  EXPECT_TRUE(same(view(0, 1), DecodedCell{0, 2, 1, 12, 0x20, 1}));
  EXPECT_EQ(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[0][1].bytes[1], 0);  // not sounded
}

TEST_F(EditorTest, SkipLinesAndTheLastRow) {
  editor.skip_lines = 0;
  press('z');
  EXPECT_EQ(cursor_row(), 0);
  editor.skip_lines = 3;
  press('z');
  EXPECT_EQ(cursor_row(), 3);
  editor.skip_lines = 1;
  editor.top_row = 46;
  editor.cursor_row = 17;
  kv::draw_track_area();
  press('z');
  EXPECT_EQ(cursor_row(), 63);
  EXPECT_EQ(view(63, 0).has_note, 1);
}

TEST_F(EditorTest, NoteKeysRefuseNotesTheTableCannotHold) {
  // Both keys lie one octave above the base, in octave 7. A refused key must leave the cell, the
  // cursor and work_saved as they were.
  editor.base_octave = 6;
  press('2');  // C#7 does not exist
  EXPECT_EQ(view(0, 0).has_note, 0);
  EXPECT_EQ(cursor_row(), 0);
  EXPECT_EQ(kv::the_module.work_saved, 1);
  press('w');  // D-7 does
  EXPECT_TRUE(same(view(0, 0), DecodedCell{2, 7, 1, 0, 0, 1}));
}

TEST_F(EditorTest, PianoKeyByPosition) {
  // An AZERTY keyboard types 'a' on the US Q key: the BIOS pair carries the
  // position, and the note is the one of the key's place.
  kv::bios_store_key('a', 0x10);
  // The key goes through the keyboard buffer because a bare 'a' handed to press would carry no key
  // position.
  press(kv::read_key());
  EXPECT_TRUE(same(view(0, 0), DecodedCell{0, 3, 1, 0, 0, 1}));
}

// The key works as a toggle: it raises a natural to its sharp and lowers a sharp back. Where the
// table has no such neighbour, the cell, the cursor and work_saved all stay unchanged.
TEST_F(EditorTest, SharpKey) {
  struct Case {
    uint8_t note, octave;
    uint8_t after;
    bool moves;
  } cases[] = {
      {0, 3, 1, true},    // C-3 -> C#3
      {1, 3, 0, true},    // C#3 -> C-3
      {11, 3, 11, false}, // B stays
      {4, 3, 4, false},   // E stays
      {5, 7, 5, false},   // F-7: F#7 cannot be stored
      {9, 2, 10, true},
  };
  for (const Case& c : cases) {
    // Each accepted case moves the cursor down and clears work_saved, so both are put back before
    // the next one; otherwise a refused case would inherit the result of the case before it.
    editor.cursor_row = 0;
    editor.cursor_column = 1;
    put_note(0, 0, c.note, c.octave);
    kv::the_module.work_saved = 1;
    press('#');
    EXPECT_EQ(view(0, 0).note, c.after) << int(c.note);
    EXPECT_EQ(cursor_row(), c.moves ? 1 : 0) << int(c.note);
    EXPECT_EQ(kv::the_module.work_saved, c.moves ? 0 : 1) << int(c.note);
  }
  // No note, no sharp.
  kv::clear_cell(0, 0);
  editor.cursor_row = 0;
  press('#');
  EXPECT_EQ(view(0, 0).has_note, 0);
}

TEST_F(EditorTest, OctaveDigit) {
  editor.cursor_column = 2;
  press('5');  // no note: nothing
  EXPECT_EQ(cursor_row(), 0);
  // A C#2 becomes C#5: the digit changes the octave and keeps the semitone. The same note with 7
  // is refused below, and then the cursor does not advance either.
  put_note(0, 0, 1, 2);
  press('5');
  EXPECT_EQ(view(0, 0).octave, 5);
  EXPECT_EQ(cursor_row(), 1);
  put_note(1, 0, 1, 2);  // C#7 cannot be stored
  press('7');
  EXPECT_EQ(view(1, 0).octave, 2);
  EXPECT_EQ(cursor_row(), 1);
}

// Column 3 takes the tens and column 4 the units. Each digit replaces its own place, and only the
// units digit moves the cursor down and back to the tens.
TEST_F(EditorTest, SampleDigits) {
  editor.cursor_column = 3;
  press('1');
  EXPECT_EQ(editor.cursor_column, 4);
  EXPECT_EQ(cursor_row(), 0);
  press('5');
  EXPECT_EQ(view(0, 0).sample, 15);
  EXPECT_EQ(editor.cursor_column, 3);
  EXPECT_EQ(cursor_row(), 1);
  // Sample 27 with a 0 typed over the tens becomes 07, which shows that the units digit survives.
  put_note(1, 0, 0, 2, 27);
  press('0');
  EXPECT_EQ(view(1, 0).sample, 7);
  press('7');
  EXPECT_EQ(cursor_row(), 2);
  press('9');
  press('9');  // no range check: 99 is typed
  EXPECT_EQ(view(2, 0).sample, 99);
  // 99 is 63h: the 6 is stored in the high nibble of byte 0 and the 3 in the high nibble of byte
  // 2.
  EXPECT_EQ(stored(0, 2, 0).bytes[0] & 0xF0, 0x60);
  EXPECT_EQ(stored(0, 2, 0).bytes[2] & 0xF0, 0x30);
}

TEST_F(EditorTest, CommandLettersAndParameterDigits) {
  editor.cursor_column = 5;
  press('v');
  EXPECT_EQ(view(0, 0).command, 12);
  EXPECT_EQ(cursor_row(), 1);
  press('x');  // no command has X
  EXPECT_EQ(view(1, 0).command, 0);
  EXPECT_EQ(cursor_row(), 1);
  editor.cursor_column = 6;
  // Row 1 is still current, because the refused X did not advance. A as the high digit gives A0h,
  // then F makes it AFh; digits are accepted in either case.
  press('a');
  EXPECT_EQ(editor.cursor_column, 7);
  press('F');
  EXPECT_EQ(view(1, 0).parameter, 0xAF);
  EXPECT_EQ(editor.cursor_column, 6);
  EXPECT_EQ(cursor_row(), 2);
  // G is not a hexadecimal digit, so the parameter stays 0.
  press('g');
  EXPECT_EQ(view(2, 0).parameter, 0);
}

// One digit typed over a parameter replaces that digit only: over 12, 5
// as the high digit gives 52 and as the low digit 15.
TEST_F(EditorTest, ADigitOverAParameterKeepsTheOtherDigit) {
  put_note(0, 0, 1, 2, 1, 0xA, 0x12);
  put_note(1, 0, 1, 2, 1, 0xA, 0x12);
  editor.cursor_column = 6;
  press('5');
  EXPECT_EQ(view(0, 0).parameter, 0x52);
  EXPECT_EQ(stored(0, 0, 0).bytes[3], 0x52);
  EXPECT_EQ(view(0, 0).command, 0xA);
  EXPECT_EQ(editor.cursor_column, 7);
  EXPECT_EQ(cursor_row(), 0);
  // The high digit moved the cursor to column 7 but not to another row. Going down by hand keeps
  // that column, so the next 5 lands on the low digit of the second cell.
  kv::cursor_down();
  press('5');
  EXPECT_EQ(view(1, 0).parameter, 0x15);
  EXPECT_EQ(stored(0, 1, 0).bytes[3], 0x15);
  EXPECT_EQ(editor.cursor_column, 6);
  EXPECT_EQ(cursor_row(), 2);
}

TEST_F(EditorTest, StereoEditAlternatesPartnerTracks) {
  editor.stereo_edit = 1;
  editor.cursor_track = 2;
  press('z');
  EXPECT_EQ(editor.cursor_track, 3);
  EXPECT_EQ(cursor_row(), 1);
  press('x');
  EXPECT_EQ(editor.cursor_track, 2);
  EXPECT_EQ(view(0, 2).note, 0);
  EXPECT_EQ(view(1, 3).note, 2);
  // After two notes the cursor is back on track 2, two rows down: screen column 5 + 2 * 16 and
  // screen row 5 + 2.
  EXPECT_EQ(attr(5 + 32, 7), 0x20);
  EXPECT_NE(attr(5 + 48, 6), 0x20);  // no cursor left behind on the partner track
}

TEST_F(EditorTest, SpaceClearsAndMovesToTheNoteColumn) {
  // Sample 4 and command 12 make byte 2 nonzero, so the later check for 0 shows that the stored
  // pattern was cleared along with the view.
  put_note(0, 0, 3, 2, 4, 12, 0x10);
  editor.cursor_column = 6;
  press(' ');
  EXPECT_TRUE(same(view(0, 0), DecodedCell{}));
  EXPECT_EQ(stored(0, 0, 0).bytes[2], 0);
  EXPECT_EQ(editor.cursor_column, 0);
  handle_pushed_keys();
  EXPECT_EQ(cursor_row(), 1);
  EXPECT_EQ(attr(5, 6), 0x20);
  EXPECT_EQ(attr(11, 5), 0x7E);
}

TEST_F(EditorTest, CtrlEnterSoundsTheCellAndMovesDown) {
  kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, kv::SHIFT_CTRL);
  press(CTRL_ENTER);  // an empty cell: only the move
  handle_pushed_keys();
  EXPECT_EQ(cursor_row(), 1);
  put_note(1, 0, 4, 2, 3);
  press(CTRL_ENTER);
  handle_pushed_keys();
  EXPECT_EQ(cursor_row(), 2);
  // No timer ticks run in this test, so current_row() still names the row the cell was copied to.
  EXPECT_EQ(kv::pattern_data(kv::SCRATCH_PATTERN)->cells[kv::current_row()][0].bytes[1],
            stored(0, 1, 0).bytes[1]);
  // Without Ctrl held, code 10 is no key of the cursor.
  kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, 0);
  EXPECT_FALSE(kv::cursor_keys(CTRL_ENTER));
}

TEST_F(EditorTest, InsAndDelShiftOneTrack) {
  // Neighbouring rows get different samples, r % 31 + 1, so a shift by one row shows. Row 62 holds
  // sample 1 and row 63 holds 2; after Ins, row 63 must hold 1.
  for (int r = 0; r < 64; ++r) put_note(r, 1, static_cast<uint8_t>(r % 12), 2, static_cast<uint8_t>(r % 31 + 1));
  put_note(10, 0, 0, 3);
  editor.cursor_track = 1;
  editor.cursor_row = 10;
  press(kv::KEY_INS);
  EXPECT_EQ(view(10, 1).has_note, 0);
  EXPECT_EQ(view(11, 1).sample, 11);
  EXPECT_EQ(view(63, 1).sample, 63 % 31);  // the old row 62; row 63's cell is lost
  EXPECT_EQ(view(10, 0).has_note, 1);      // other tracks stay
  EXPECT_EQ(stored(0, 63, 1).bytes[2] >> 4, (62 % 31 + 1) & 15);
  press(kv::KEY_DEL);
  EXPECT_EQ(view(10, 1).sample, 11);
  EXPECT_EQ(view(62, 1).sample, 63 % 31);
  // Del has no row below 63 to pull up, so the last row becomes empty, and the cell that Ins
  // pushed out does not come back.
  EXPECT_EQ(view(63, 1).has_note, 0);
  EXPECT_EQ(stored(0, 63, 1).bytes[1], 0);
}

TEST_F(EditorTest, InsAndDelOnTheLastRowOnlyClearIt) {
  put_note(62, 0, 1, 2);
  put_note(63, 0, 2, 2);
  editor.top_row = 46;
  editor.cursor_row = 17;
  press(kv::KEY_INS);
  EXPECT_EQ(view(62, 0).note, 1);
  EXPECT_EQ(view(63, 0).has_note, 0);
  put_note(63, 0, 2, 2);
  press(kv::KEY_DEL);
  EXPECT_EQ(view(62, 0).note, 1);
  EXPECT_EQ(view(63, 0).has_note, 0);
}

// Each step starts from where the last one ended, so the order of the table matters. A page is 17
// rows, one less than the view shows: PgUp takes the top from 46 to 29, 12 and then 0. Only when
// the top can go no further does a page key move the cursor line to the edge.
TEST_F(EditorTest, CursorMovementAndScrolling) {
  struct Step {
    kv::KeyCode key;
    int top, line, track, column;
  } steps[] = {
      {kv::KEY_UP, 0, 0, 0, 0},        {kv::KEY_LEFT, 0, 0, 3, 7},   {kv::KEY_RIGHT, 0, 0, 0, 0},
      {kv::KEY_SHIFT_TAB, 0, 0, 3, 0}, {kv::KEY_TAB, 0, 0, 0, 0},    {kv::KEY_END, 46, 17, 0, 0},
      {kv::KEY_DOWN, 46, 17, 0, 0},    {CTRL_HOME, 46, 0, 0, 0},     {kv::KEY_UP, 45, 0, 0, 0},
      {kv::KEY_PGDN, 46, 0, 0, 0},     {kv::KEY_PGDN, 46, 17, 0, 0}, {kv::KEY_PGUP, 29, 17, 0, 0},
      {kv::KEY_PGUP, 12, 17, 0, 0},    {kv::KEY_PGUP, 0, 17, 0, 0},  {kv::KEY_PGUP, 0, 0, 0, 0},
      {kv::KEY_PGDN, 17, 0, 0, 0},     {CTRL_PGUP, 16, 0, 0, 0},     {CTRL_END, 16, 17, 0, 0},
      {CTRL_PGDN, 17, 17, 0, 0},       {kv::KEY_DOWN, 18, 17, 0, 0}, {kv::KEY_HOME, 0, 0, 0, 0},
      {CTRL_PGUP, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    press(s.key);
    EXPECT_EQ(editor.top_row, s.top) << s.key;
    EXPECT_EQ(editor.cursor_row, s.line) << s.key;
    EXPECT_EQ(editor.cursor_track, s.track) << s.key;
    EXPECT_EQ(editor.cursor_column, s.column) << s.key;
    // The first row number on the screen must equal top_row, which catches a scroll that changes
    // the state without moving the picture.
    EXPECT_EQ(text(1, 5, 2), (s.top < 10 ? "0" : "") + std::to_string(s.top)) << s.key;
    EXPECT_EQ(attr(cursor_col(), 5 + editor.cursor_row), 0x20) << s.key;
  }
  editor.top_row = 46;
  editor.cursor_row = 0;
  press(CTRL_PGDN);  // the view holds the last row already
  EXPECT_EQ(editor.top_row, 46);
}

TEST_F(EditorTest, EditorCommands) {
  // The active sample starts at 1, so one step down wraps to 31 and one step up wraps back.
  press('/');
  EXPECT_EQ(editor.active_sample, 31);
  press('*');
  EXPECT_EQ(editor.active_sample, 1);
  EXPECT_EQ(text(1, 2, 10), "Sample: 01");
  press(ALT_1 + 6);
  EXPECT_EQ(editor.base_octave, 7);
  EXPECT_EQ(text(1, 1, 10), "Octave: 07");
  EXPECT_EQ(text(68, 5, 11), "Z:C-7 Q:C-8");
  press(ALT_0);
  EXPECT_EQ(editor.base_octave, 0);
  press(ALT_G);
  EXPECT_EQ(editor.samples_page, 1);
  editor.cursor_row = 7;
  press(ALT_K);
  EXPECT_EQ(editor.play_from_row, 7);
  EXPECT_EQ(attr(1, 12), 0x40);
  // Alt-K has the same key code with or without Shift; the BIOS shift flags alone tell setting the
  // row from resetting it to 0.
  kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, kv::SHIFT_LEFT);
  press(ALT_K);
  EXPECT_EQ(editor.play_from_row, 0);
  kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, 0);
  press(kv::KEY_ALT_F1 + 2);
  // Switching a track off sets its scale to 0 as well, and switching it on again restores 240. The
  // header colour follows: 9Fh when off, 94h when on.
  EXPECT_EQ(editor.track_enabled[2], 0);
  EXPECT_EQ(*kv::player_state.track_scale[2], 0);
  EXPECT_EQ(attr(40, 4), 0x9F);
  press(kv::KEY_ALT_F1 + 2);
  EXPECT_EQ(*kv::player_state.track_scale[2], 240);
  EXPECT_EQ(attr(40, 4), 0x94);
}

TEST_F(EditorTest, NextAndPreviousPatternWrap) {
  ASSERT_EQ(kv::allocate_pattern(1), kv::MemoryResult::OK);
  ASSERT_EQ(kv::allocate_pattern(2), kv::MemoryResult::OK);
  kv::the_module.pattern_count = 3;
  // The note, period 1ACh, is written straight into the stored pattern and not into the view, so
  // it can appear there only if the pattern change decodes the new pattern.
  kv::pattern_data(2)->cells[0][0].bytes[1] = 0xAC;
  kv::pattern_data(2)->cells[0][0].bytes[0] = 0x01;
  press('-');
  EXPECT_EQ(editor.current_pattern, 2);
  EXPECT_EQ(view(0, 0).has_note, 1);
  EXPECT_EQ(text(35, 1, 12), "Pattern: 2 o");
  EXPECT_EQ(attr(5, 5), 0x20);
  press('+');
  EXPECT_EQ(editor.current_pattern, 0);
  EXPECT_EQ(view(0, 0).has_note, 0);
  press('+');
  EXPECT_EQ(editor.current_pattern, 1);
}

// The line is the pointer row minus 5. The pointer column minus 5 gives the track when divided by
// 16 and the place in the cell as the remainder: column 65 gives 60, which is track 3 and place
// 12, the low parameter digit.
TEST_F(EditorTest, MouseOnTheTrackAreaRowNumbersAndHeader) {
  struct Case {
    int col, row;
    int line, track, column;
  } cases[] = {
      {5, 5, 0, 0, 0},   {7, 6, 1, 0, 2},   {9, 7, 2, 0, 3},   {10, 8, 3, 0, 4},  {13, 9, 4, 0, 5},
      {16, 9, 4, 0, 6},  {17, 10, 5, 0, 7}, {8, 11, 6, 0, 7},  // p = 3: the row changes, the column stays
      {21, 12, 7, 1, 0}, {65, 22, 17, 3, 7},
  };
  for (const Case& c : cases) {
    kv::ui_mouse.pointer_col = static_cast<uint8_t>(c.col);
    kv::ui_mouse.pointer_row = static_cast<uint8_t>(c.row);
    kv::ui_mouse.left_down = true;
    kv::editor_mouse();
    EXPECT_FALSE(kv::ui_mouse.left_down);
    EXPECT_EQ(editor.cursor_row, c.line) << c.col << "," << c.row;
    EXPECT_EQ(editor.cursor_track, c.track) << c.col << "," << c.row;
    EXPECT_EQ(editor.cursor_column, c.column) << c.col << "," << c.row;
  }
  // The last click left left_down false, yet these calls still act: editor_mouse goes by the
  // pointer position, so its caller decides when there is a click. On the row numbers only the
  // line changes, here to 14 - 5 = 9.
  kv::ui_mouse.pointer_col = 2;
  kv::ui_mouse.pointer_row = 14;
  kv::editor_mouse();
  EXPECT_EQ(editor.cursor_row, 9);
  EXPECT_EQ(attr(cursor_col(), 14), 0x20);
  // Row 4 is the track header, where a click switches the track: (26 - 5) / 16 is track 1.
  kv::ui_mouse.pointer_col = 26;
  kv::ui_mouse.pointer_row = 4;
  kv::editor_mouse();
  EXPECT_EQ(editor.track_enabled[1], 0);
  EXPECT_EQ(attr(24, 4), 0x9F);
}

TEST_F(EditorTest, MouseOnTheHelpPanel) {
  // Active sample 4 differs from the cell's sample 6 to show that a clicked note, unlike a typed
  // one, replaces only the note and octave.
  editor.active_sample = 4;
  put_note(0, 0, 5, 1, 6, 3, 0x11);
  kv::ui_mouse.pointer_row = 5 + 2;  // "X:D-? W:D-?"
  kv::ui_mouse.pointer_col = 75;     // the right half: W
  kv::editor_mouse();
  EXPECT_TRUE(same(view(0, 0), DecodedCell{2, 3, 6, 3, 0x11, 1}));  // sample and command stay
  EXPECT_EQ(cursor_row(), 1);
  editor.cursor_column = 3;
  editor.samples_page = 1;
  kv::ui_mouse.pointer_col = 70;
  kv::editor_mouse();
  // The pointer is still on the panel's third line, and the second page starts at sample 14, so
  // the click picks 14 + 2 = 16.
  EXPECT_EQ(view(1, 0).sample, 16);
  EXPECT_EQ(cursor_row(), 2);
  editor.cursor_column = 5;
  kv::ui_mouse.pointer_row = 5 + 15;
  kv::editor_mouse();
  EXPECT_EQ(view(2, 0).command, 15);
  editor.cursor_column = 6;
  kv::editor_mouse();
  EXPECT_EQ(cursor_row(), 3);  // the information panel takes no clicks
}

}  // namespace
