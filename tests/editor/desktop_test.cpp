// The desktop: cell texts and colours, the layout, the status fields, the
// help panel and the volume bars.
#include <cstring>

#include "editor/help_texts.h"
#include "editor_fixture.h"

namespace {

using kvtest::EditorTest;
using kv::DecodedCell;
using kv::editor;

std::string formatted(const DecodedCell& c) {
  char out[16];
  kv::format_decoded_cell(c, out);
  return out;
}

TEST(FormatCell, FieldsAndPlaceholders) {
  struct Case {
    DecodedCell cell;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, " ... .. ... 00 "},        // empty
      {{0, 2, 0, 0, 0, 1}, " C-2 .. ... 00 "},        // note without sample
      {{1, 3, 15, 12, 0x20, 1}, " C#3 15 VOL 20 "},
      {{11, 1, 7, 0, 0x37, 1}, " B-1 07 ARP 37 "},    // arpeggio with a parameter
      {{0, 0, 31, 15, 6, 0}, " ... 31 SPD 06 "},      // sample and command, no note
      {{12, 4, 1, 0, 0, 1}, " ??? 01 ... 00 "},       // a note above 11
      {{0, 0, 99, 0, 0, 0}, " ... 99 ... 00 "},       // typed sample numbers reach 99
      {{0, 0, 200, 0, 0, 0}, " ... ?? ... 00 "},      // a foreign file's big number keeps 15 columns
      {{0, 0, 0, 1, 0xFF, 0}, " ... .. PR\x18 FF "},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.cell), c.text);
}

TEST_F(EditorTest, CellAttributesHighlightAndBlock) {
  editor.highlight_step = 4;
  EXPECT_EQ(kv::cell_attribute(0, 0), 0x7E);
  EXPECT_EQ(kv::cell_attribute(1, 0), 0x70);
  EXPECT_EQ(kv::cell_attribute(8, 4), 0x7E);
  editor.block_pattern = 0;
  editor.block_track = 1;
  editor.block_start = 3;
  editor.block_end = 8;
  EXPECT_EQ(kv::cell_attribute(4, 1), 0x1E);  // highlighted row inside the block
  EXPECT_EQ(kv::cell_attribute(5, 1), 0x10);
  EXPECT_EQ(kv::cell_attribute(9, 1), 0x70);  // after its end
  EXPECT_EQ(kv::cell_attribute(5, 0), 0x70);  // another track
  EXPECT_EQ(kv::cell_attribute(4, 4), 0x7E);  // row numbers never show the block
  editor.block_pattern = 1;                   // marked on another pattern
  EXPECT_EQ(kv::cell_attribute(5, 1), 0x70);
  editor.block_pattern = 0;
  editor.block_end = kv::MARK_UNSET;  // half a block is no block
  EXPECT_EQ(kv::cell_attribute(5, 1), 0x70);
  editor.highlight_step = 0;  // a file holding 0: every row, no division by zero
  EXPECT_EQ(kv::cell_attribute(5, 0), 0x7E);
}

TEST_F(EditorTest, DesktopLayout) {
  EXPECT_EQ(text(0, 5, 1), "\xDB");
  for (int col : {0, 3, 19, 35, 51, 67, 79}) {
    EXPECT_EQ(attr(col, 10), 0x79) << col;
    EXPECT_EQ(text(col, 23, 1), "\xDB") << col;
  }
  EXPECT_EQ(text(1, 23, 1), "\xDC");
  EXPECT_EQ(text(8, 4, 7), "track 1");
  EXPECT_EQ(attr(8, 4), 0x94);
  EXPECT_EQ(attr(0, 4), 0x9F);
  EXPECT_EQ(text(1, 5, 2), "00");
  EXPECT_EQ(text(1, 22, 2), "17");
  EXPECT_EQ(text(4, 5, 15), " ... .. ... 00 ");
  EXPECT_EQ(text(52, 22, 15), " ... .. ... 00 ");
  EXPECT_EQ(text(1, 1, 10), "Octave: 02");
  EXPECT_EQ(text(35, 1, 20), "Pattern: 0 of 1     ");
  EXPECT_EQ(text(66, 1, 13), "Command: none");
  EXPECT_EQ(text(1, 2, 11), "Sample: 01 ");
  EXPECT_EQ(text(35, 2, 11), "Track  : 00");
  EXPECT_EQ(text(66, 2, 12), "Param  : 00h");
  EXPECT_EQ(text(1, 3, 16), "Song  : noname  ");
  EXPECT_EQ(text(35, 3, 45), "Note   : ... ()  " + std::string(28, ' '));
  EXPECT_EQ(attr(1, 1), 0x1E);
  EXPECT_EQ(text(71, 4, 5), "notes");
  EXPECT_EQ(text(68, 5, 11), "Z:C-2 Q:C-3");
  EXPECT_EQ(attr(5, 5), 0x20);  // the cursor
  EXPECT_STREQ(kv::the_module.module_file_name, "noname.mod");
}

TEST_F(EditorTest, EightColourVariant) {
  stop();
  start(kv::Adapter::CGA);
  EXPECT_FALSE(kv::bright_backgrounds());
  EXPECT_EQ(attr(0, 4), 0x1F);
  EXPECT_EQ(attr(8, 4), 0x14);
  EXPECT_EQ(attr(71, 4), 0x1F);
  EXPECT_EQ(attr(3, 10), 0x71);
  EXPECT_EQ(attr(0, 23), 0x71);
  *kv::player_state.bar_level[0] = 64;
  *kv::player_state.track_scale[0] = 240;
  kv::draw_volume_bars();
  EXPECT_EQ(attr(3, 22), 0x0C);
  EXPECT_EQ(attr(3, 7), 0x01);  // (64 * 240) >> 10 = 15 lit cells, the top one unlit
}

TEST_F(EditorTest, RowNumbersShowHighlightAndPlayFromRow) {
  editor.play_from_row = 5;
  kv::draw_row_numbers();
  EXPECT_EQ(attr(1, 5), 0x7E);
  EXPECT_EQ(attr(1, 6), 0x70);
  EXPECT_EQ(attr(1, 10), 0x40);
  editor.play_from_row = 4;
  kv::draw_row_numbers();
  EXPECT_EQ(attr(1, 9), 0x4E);  // highlighted and red
}

TEST_F(EditorTest, NoteFieldDescribesTheCursorCell) {
  std::strcpy(kv::the_module.samples[2].name, "piano and strings");
  put_note(0, 0, 9, 1, 3, 12, 0x20);
  kv::draw_note_field();
  EXPECT_EQ(text(35, 3, 45), "Note   : A-1 (piano and ) volume 20" + std::string(10, ' '));
  put_note(0, 0, 0, 2, 0, 0, 0);
  kv::draw_note_field();
  EXPECT_EQ(text(35, 3, 20), "Note   : C-2 ()     ");
  // The longest command name still fits the row.
  put_note(0, 0, 0, 2, 3, 5, 0xAB);
  kv::draw_note_field();
  EXPECT_EQ(text(35, 3, 45), "Note   : C-2 (piano and ) t_port & v_slide ab");
}

TEST_F(EditorTest, NoteFieldSampleAboveThirtyOne) {
  std::strcpy(kv::the_module.samples[0].name, "kick");
  view(0, 0) = DecodedCell{0, 2, 40, 0, 0, 1};  // no slot: the player plays nothing
  kv::draw_note_field();
  EXPECT_EQ(text(35, 3, 45), "Note   : C-2 (no sample)" + std::string(21, ' '));
  view(0, 0).sample = 65;  // the player reads two bits of the high nibble: sample 1
  kv::draw_note_field();
  EXPECT_EQ(text(35, 3, 22), "Note   : C-2 (kick)   ");
}

TEST_F(EditorTest, SamplesPanelPages) {
  std::strcpy(kv::the_module.samples[13].name, "fourteenth sample");
  editor.cursor_column = 3;
  kv::draw_help_panel();
  EXPECT_EQ(text(70, 4, 7), "samples");
  EXPECT_EQ(text(68, 5, 11), "01:        ");
  editor.samples_page = 1;
  kv::draw_help_panel();
  EXPECT_EQ(text(68, 5, 11), "14:fourteen");
  EXPECT_EQ(text(68, 22, 3), "31:");
}

TEST_F(EditorTest, EffectsPanelHotLetters) {
  editor.cursor_column = 5;
  kv::draw_help_panel();
  EXPECT_EQ(text(70, 4, 7), "effects");
  EXPECT_EQ(text(69, 6, 9), "port up  ");
  EXPECT_EQ(attr(74, 6), 0x74);  // U
  EXPECT_EQ(attr(73, 6), 0x70);
  EXPECT_EQ(text(69, 13, 9), "undefined");
  for (int x = 69; x < 78; ++x) EXPECT_EQ(attr(x, 13), 0x70) << x;  // command 8 has none
}

TEST_F(EditorTest, InformationPanelFollowsDigitAndSubCommand) {
  put_note(0, 0, 0, 2, 1, 14, 0x53);
  editor.cursor_column = 6;
  kv::draw_help_panel();
  EXPECT_EQ(text(70, 4, 6), "effect");
  EXPECT_EQ(text(68, 5, 11), "0?SetFilter");
  editor.cursor_column = 7;
  kv::draw_help_panel();
  EXPECT_EQ(text(68, 5, 11), "SetFineTune");
  EXPECT_EQ(text(68, 17, 11), " 7=7  F=-1 ");
  // Another sub-command under the cursor is another text.
  put_note(1, 0, 0, 2, 1, 14, 0xC1);
  editor.cursor_row = 1;
  kv::draw_help_panel();
  EXPECT_EQ(text(68, 5, 11), "Cut Note   ");
}

TEST_F(EditorTest, InformationPanelRedrawsOnlyWhenItsCodeChanges) {
  put_note(0, 0, 0, 2, 1, 4, 0x12);
  put_note(1, 0, 0, 2, 1, 4, 0x34);
  editor.cursor_column = 6;
  kv::draw_help_panel();
  EXPECT_EQ(text(68, 5, 11), "pitch vibrt");
  // Scribble on the panel: the same command one row lower leaves it alone.
  kv::video().text[(5 * 80 + 68) * 2] = 'X';
  editor.cursor_row = 1;
  kv::draw_help_panel();
  EXPECT_EQ(text(68, 5, 1), "X");
  editor.cursor_column = 7;
  kv::draw_help_panel();
  EXPECT_EQ(text(68, 7, 11), "second digt");
}

TEST_F(EditorTest, NotesPanelShowsBaseOctaveAndTheOneAbove) {
  editor.base_octave = 9;
  kv::draw_help_panel();
  EXPECT_EQ(text(68, 5, 11), "Z:C-9 Q:C-0");
}

TEST_F(EditorTest, VolumeBarsFollowLevelsAndScale) {
  uint8_t* bars = kv::player_state.bar_level[0];
  *kv::player_state.track_scale[1] = 16 * 8;
  *kv::player_state.bar_level[1] = 64;  // (64 * 128) >> 10 = 8
  kv::draw_volume_bars();
  EXPECT_EQ(attr(19, 22), 0x0C);
  EXPECT_EQ(attr(19, 15), 0x0C);
  EXPECT_EQ(attr(19, 14), 0x09);
  EXPECT_EQ(attr(19, 7), 0x09);
  EXPECT_EQ(attr(19, 6), 0x79);  // above the bar: separator
  EXPECT_EQ(text(19, 10, 1), "\xDB");
  EXPECT_EQ(attr(3, 22), 0x79);  // track 0 never changed, never drawn
  // Bars switched off: the next idle pass empties them and the driver's levels.
  editor.volume_bars = 0;
  kv::draw_volume_bars();
  EXPECT_EQ(attr(19, 22), 0x09);
  EXPECT_EQ(*kv::player_state.bar_level[1], 0);
  EXPECT_EQ(bars[0], 0);
}

TEST_F(EditorTest, SingleRowScrollingMatchesAFullRedraw) {
  for (int r = 0; r < 64; ++r) put_note(r, r % 4, static_cast<uint8_t>(r % 12), 2, static_cast<uint8_t>(r % 31 + 1));
  kv::draw_track_area();
  auto snapshot = [] { return std::string(reinterpret_cast<const char*>(kv::video().text.data()), 4000); };
  editor.top_row = 1;
  kv::scroll_view_up();
  std::string scrolled = snapshot();
  kv::draw_track_area();
  EXPECT_EQ(scrolled, snapshot());
  editor.top_row = 0;
  kv::scroll_view_down();
  scrolled = snapshot();
  kv::draw_track_area();
  EXPECT_EQ(scrolled, snapshot());
}

TEST_F(EditorTest, DesktopDrawsInScreenCoordinatesUnderAWindow) {
  kv::open_window(20, 5, 0, 0, "x", 0x0F, 0xF0, 0x7F, 0x70, kv::WINDOW_SHADOW, nullptr);
  editor.base_octave = 5;
  kv::draw_octave();
  EXPECT_EQ(text(1, 1, 10), "Octave: 05");
  EXPECT_NE(text(31, 11, 6), "Octave");  // not relative to the window's interior
  kv::close_window();
}

}  // namespace
