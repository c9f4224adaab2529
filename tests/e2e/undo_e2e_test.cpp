// Undo and redo through the real program: every kind of change to a loaded
// song is made with the keys, taken back with Ctrl-Z and put again with
// Ctrl-Y, and each time the song, the player's copy of the samples and the
// changed mark are compared with what they were.
#include <random>
#include <vector>

#include "e2e/samples_fixture.h"
#include "editor/patterns_editor.h"
#include "editor/undo.h"
#include "module/mod_builder.h"
#include "platform/far_heap.h"

namespace {

using kv::KeyCode;
namespace fs = std::filesystem;

// A Ctrl code is the letter's place in the alphabet: Z is the 26th letter, so Ctrl-Z is 26, Y
// gives 25 and K gives 11.
constexpr KeyCode CTRL_Z = 26, CTRL_Y = 25, CTRL_K = 11, ALT_N = 177, ALT_E = 146, ALT_L_HOT = 166;

// A copy of one sample slot that owns its bytes, so it still holds the old state after the song
// has changed. The defaulted comparison covers each field, the sound data included; a field added
// here joins the comparison by itself.
struct SampleView {
  std::string name;
  uint16_t length, volume, loop_start, loop_length;
  int finetune;
  bool held;
  std::vector<uint8_t> data;
  bool operator==(const SampleView&) const = default;
};

// Everything of the song that a change can touch.
struct SongView {
  std::string name;
  // Holds song_length entries; what the module's array has beyond the song's end is not compared.
  std::vector<uint8_t> sequence;
  int pattern_count;
  std::vector<std::vector<uint8_t>> patterns;  // all 128 slots; empty = none held
  std::vector<SampleView> samples;
  bool operator==(const SongView&) const = default;
};

// Joins a slot's one or two blocks into one run of bytes, so that samples are compared by content
// and not by where their blocks lie. A slot that isn't allocated gives an empty vector; an
// allocated one must have block1, which is read without a check.
std::vector<uint8_t> slot_bytes(uint8_t s) {
  const kv::SampleSlot& x = kv::the_module.samples[s];
  std::vector<uint8_t> out;
  if (!x.allocated) return out;
  out.assign(x.block1, x.block1 + kv::first_block_bytes(s));
  if (x.block2) out.insert(out.end(), x.block2, x.block2 + kv::second_block_bytes(s));
  return out;
}

// Takes a deep copy of the song. Undo is judged by comparing two of these, so a part of the song
// left out here could go wrong without a test failing.
SongView song_now() {
  const kv::Module& m = kv::the_module;
  SongView v;
  v.name = m.song_name;
  v.sequence.assign(m.sequence, m.sequence + m.song_length);
  v.pattern_count = m.pattern_count;
  for (int p = 0; p < kv::MAX_PATTERNS; ++p) {
    // A null pointer becomes an empty vector, while a held pattern gives PATTERN_BYTES bytes, even
    // if all are zero. So adding or dropping a blank pattern still shows up as a difference.
    const auto* b = reinterpret_cast<const uint8_t*>(kv::pattern_data(static_cast<uint8_t>(p)));
    v.patterns.push_back(b ? std::vector<uint8_t>(b, b + kv::PATTERN_BYTES) : std::vector<uint8_t>{});
  }
  for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const kv::SampleSlot& x = m.samples[s];
    // The allocated mark is reduced to yes or no, so two different nonzero marks count as equal.
    v.samples.push_back({x.name, x.length, x.volume, x.loop_start, x.loop_length, x.finetune, x.allocated != 0,
                         slot_bytes(s)});
  }
  return v;
}

// The driver plays from its own table of the samples: it must hold what
// the slots hold, read through the segments it was given.
void expect_player_follows_song(const std::string& what) {
  // Needs an installed driver: the pointer is followed without a test.
  const kv::PlayerDriver& d = *kv::player_state.driver;
  for (uint8_t s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const kv::SampleSlot& x = kv::the_module.samples[s];
    const kv::SampleEntry& e = d.sample_table[s];
    // A slot counts as playable when it is allocated, has a length and has a first block. If one
    // of these is lacking, the driver's entry must have segment 0, or it would still point at a
    // sample the song no longer has.
    const bool present = x.allocated && x.length && x.block1;
    if (!present) {
      EXPECT_EQ(e.segment1, 0) << what << ": sample " << int(s);
      continue;
    }
    EXPECT_EQ(e.end, x.length) << what << ": sample " << int(s);
    EXPECT_EQ(e.volume, x.volume) << what << ": sample " << int(s);
    EXPECT_EQ(e.fine_tune, x.finetune) << what << ": sample " << int(s);
    EXPECT_EQ(e.loop_start, x.loop_start) << what << ": sample " << int(s);
    // The sum is made in int and then capped, so it can't wrap round in 16 bits: 1000 + 20000
    // gives 21000, but 60000 + 10000 would give 65535 and not 4464.
    EXPECT_EQ(e.loop_end, std::min(x.loop_start + x.loop_length, 0xFFFF)) << what << ": sample " << int(s);
    const uint8_t* b1 = kv::far_resolve(e.segment1);
    // A failed ASSERT leaves this helper only; the calling step goes on, and the samples after
    // this one are not looked at.
    ASSERT_NE(b1, nullptr) << what << ": sample " << int(s);
    std::vector<uint8_t> heard(b1, b1 + kv::first_block_bytes(s));
    if (kv::second_block_bytes(s)) {
      const uint8_t* b2 = kv::far_resolve(e.segment2);
      ASSERT_NE(b2, nullptr) << what << ": sample " << int(s);
      heard.insert(heard.end(), b2, b2 + kv::second_block_bytes(s));
    }
    // Compares the bytes reached through the driver's segments with those reached through the
    // slot's pointers. An entry still leading to other data fails here even if its length and
    // volume are right.
    EXPECT_EQ(heard, slot_bytes(s)) << what << ": sample " << int(s);
  }
}

// Three patterns, the order 0 1 2 1, and three samples, one of them longer
// than one block.
std::vector<uint8_t> test_song() {
  kvtest::ModLayout m;
  m.name = "undo song";
  m.song_length = 4;
  m.sequence = {0, 1, 2, 1};
  m.patterns.assign(3, kvtest::PatternBytes{});
  // Fills rows 0, 3, 6 and so on to 63, with the track going round: row 3 is on track 3, row 6 on
  // track 2, row 9 on track 1. The sample and the parameter depend on the pattern number, so no
  // two patterns are alike and a copy or an exchange is visible.
  for (int p = 0; p < 3; ++p)
    for (int row = 0; row < 64; row += 3) kvtest::put_cell(m.patterns[p], row, row % 4, 1 + p, 428, 12, 0x20 + p);
  // Replaces the cell the loop put at row 0, track 0, where many of the changes start.
  kvtest::put_cell(m.patterns[0], 0, 0, 1, 856, 10, 0x11);  // C-1
  m.records.push_back({"kick", 100, 0, 64, 0, 1});
  m.records.push_back({"pad", 40000, 3, 50, 1000, 20000});
  m.records.push_back({"hat", 10, 0, 30, 0, 1});
  // Record lengths are in words of two bytes, so the data is twice as long: 100 gives 200 bytes
  // and 40000 gives 80000, which is more than the 65536 bytes of one segment.
  m.data.push_back(kvtest::noise(200, 1));
  m.data.push_back(kvtest::noise(80000, 2));
  m.data.push_back(kvtest::noise(20, 3));
  return kvtest::build_mod(m);
}

// One way to change the song. The keys must start at the desktop and end there, with the windows
// they opened closed again, because the next change or Ctrl-Z follows at once.
struct Change {
  const char* name;
  uint8_t row, track, column;  // where the cursor starts on pattern 0
  std::vector<KeyCode> keys;
  // Both the expected size of the history after the keys and the number of Ctrl-Z or Ctrl-Y
  // presses that the tests send.
  int steps;                   // the changes the keys make, each a step
};

// Takes capitals only: 'D' gives index 3, while 'd' would give 35, beyond the 26 letters.
KeyCode alt(char letter) { return kv::ALT_LETTER_CODES[letter - 'A']; }

const std::vector<Change>& changes() {
  using namespace kv;
  // Built on the first call and kept, so references to its entries stay good. Digits typed into a
  // pattern cell count one step each, as in "sample digits" with 2; a value typed in a window's
  // field and then left counts as one.
  static const std::vector<Change> table = {
      {"note key", 2, 1, 0, {'q'}, 1},
      {"sharp", 0, 0, 1, {'#'}, 1},
      {"octave digit", 0, 0, 2, {'3'}, 1},
      {"sample digits", 0, 0, 3, {'1', '2'}, 2},
      {"command letter", 0, 0, 5, {'v'}, 1},
      {"parameter digits", 0, 0, 6, {'4', '0'}, 2},
      {"space", 0, 0, 0, {' '}, 1},
      {"insert row", 1, 0, 0, {KEY_INS}, 1},
      {"delete row", 0, 0, 0, {KEY_DEL}, 1},
      {"choose note", 1, 0, 0, {KEY_ENTER, KEY_DOWN, KEY_ENTER}, 1},
      {"choose sample", 1, 0, 3, {KEY_ENTER, KEY_DOWN, KEY_ENTER}, 1},
      {"choose command", 0, 0, 5, {KEY_ENTER, KEY_DOWN, KEY_ENTER}, 1},
      {"block copy", 0, 0, 0, {CTRL_K, 'b', KEY_DOWN, CTRL_K, 'k', KEY_TAB, CTRL_K, 'c'}, 1},
      {"block move", 0, 0, 0, {CTRL_K, 'b', KEY_DOWN, KEY_DOWN, KEY_DOWN, CTRL_K, 'k', KEY_TAB, CTRL_K, 'v'}, 1},
      {"block delete", 0, 0, 0, {CTRL_K, 'e', CTRL_K, 'y'}, 1},
      {"samples in block", 0, 0, 0, {CTRL_K, 'e', '*', '*', CTRL_K, 's'}, 1},
      {"commands in block", 0, 0, 0, {CTRL_K, 'e', CTRL_K, 'o'}, 1},
      {"new pattern", 0, 0, 0, {ALT_N, KEY_ENTER}, 1},
      {"sequence insert", 0, 0, 0, {KEY_F4, KEY_INS, KEY_ESC}, 1},
      {"sequence delete", 0, 0, 0, {KEY_F4, KEY_DOWN, KEY_DEL, KEY_ESC}, 1},
      // Ctrl-Y in a field still empties it.
      {"sequence number", 0, 0, 0, {KEY_F4, KEY_ENTER, CTRL_Y, '2', KEY_ENTER, KEY_ESC}, 1},
      {"sequence block delete", 0, 0, 0, {KEY_F4, KEY_DOWN, alt('S'), alt('T'), KEY_ESC}, 1},
      {"sequence block copy", 0, 0, 0, {KEY_F4, alt('S'), KEY_DOWN, alt('C'), KEY_ESC}, 1},
      {"clear pattern", 0, 0, 0, {KEY_F9, alt('L'), KEY_ESC}, 1},
      {"delete pattern", 0, 0, 0, {KEY_F9, alt('D'), KEY_ESC}, 1},
      {"copy pattern", 0, 0, 0, {KEY_F9, KEY_TAB, KEY_DOWN, alt('C'), KEY_ESC}, 1},
      {"exchange patterns", 0, 0, 0, {KEY_F9, KEY_TAB, KEY_DOWN, KEY_DOWN, alt('E'), KEY_ESC}, 1},
      {"sample name", 0, 0, 0, {KEY_F6, KEY_TAB, 'x', KEY_TAB, KEY_ESC}, 1},
      {"sample volume", 0, 0, 0, {KEY_F6, KEY_DOWN, KEY_TAB, KEY_TAB, '9', KEY_TAB, KEY_ESC}, 1},
      {"loop start", 0, 0, 0, {KEY_F6, KEY_DOWN, KEY_TAB, KEY_TAB, KEY_TAB, '9', KEY_TAB, KEY_ESC}, 1},
      {"loop length", 0, 0, 0, {KEY_F6, KEY_DOWN, KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, '9', KEY_TAB, KEY_ESC}, 1},
      {"fine tune", 0, 0, 0, {KEY_F6, KEY_DOWN, KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, '-', '5', KEY_TAB, KEY_ESC}, 1},
      {"sample delete", 0, 0, 0, {KEY_F6, KEY_DOWN, alt('D'), KEY_ESC}, 1},
      {"sample load", 0, 0, 0, {KEY_F6, KEY_DOWN, KEY_DOWN, alt('L'), KEY_ENTER, KEY_ESC}, 1},
      {"module name", 0, 0, 0, {ALT_E, 'c', 'z', KEY_ENTER}, 1},
  };
  return table;
}

class UndoProgramTest : public kvtest::SamplesTest {
 protected:
  kvtest::TempDir song_dir;

  // The song has to be on disk before the program starts, since start-up loads it from the command
  // line.
  void configure() override {
    const fs::path song = song_dir / "undo.mod";
    kvtest::write_bytes(song, test_song());
    ASSERT_TRUE(kv::parse_command_line(std::vector<std::string>{song.string()}));
  }
  void SetUp() override {
    SamplesTest::SetUp();
    // The file that the "sample load" change picks. It is written after the base SetUp and into
    // its dir, not into song_dir.
    kvtest::write_bytes(dir / "snare.sam", kvtest::noise(300, 9));
    // The key lists hold no answer to a question: alt('D') in the pattern window is followed
    // directly by KEY_ESC, which a confirmation would take for itself.
    kv::patterns_editor_settings.confirm_pattern_delete = 0;
    kv::patterns_editor_settings.update_sequence = 1;
  }

  // Queues the move instead of making it now, so it happens between the key presses before and
  // after it. The change is captured by value because the caller's copy may be gone when the step
  // runs.
  void place_cursor(const Change& c) {
    then([c] {
      kv::editor.current_pattern = 0;
      kv::editor.top_row = 0;
      kv::editor.cursor_row = c.row;
      kv::editor.cursor_track = c.track;
      kv::editor.cursor_column = c.column;
      // Must name the same pattern as current_pattern above, so that the decoded cells and the
      // cursor belong together.
      kv::decode_pattern(0);
    });
  }
  void press_all(const std::vector<KeyCode>& ks) {
    for (KeyCode k : ks) keys({k});
  }
  void press_times(KeyCode k, int n) {
    for (int i = 0; i < n; ++i) keys({k});
  }
};

TEST_F(UndoProgramTest, EveryChangeIsUndoneAndRedoneWithThePlayerFollowing) {
  // Shared pointers, because one queued step fills the view and later ones read it. The steps run
  // inside run(), long after the lines that queue them.
  auto loaded = std::make_shared<SongView>();
  auto changed = std::make_shared<SongView>();
  then([loaded] {
    ASSERT_STREQ(kv::the_module.song_name, "undo song");
    ASSERT_EQ(kv::the_module.samples[1].length, 40000);
    *loaded = song_now();
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  // Each round does the change, undoes it, redoes it and undoes it again. It therefore starts from
  // the loaded song with nothing left to undo, which is why the step count below can be compared
  // exactly.
  for (const Change& c : changes()) {
    place_cursor(c);
    press_all(c.keys);
    then([c, loaded, changed] {
      *changed = song_now();
      EXPECT_NE(*changed, *loaded) << c.name << " changed nothing";
      EXPECT_EQ(kv::the_module.work_saved, 0) << c.name;
      EXPECT_EQ(kv::undo_steps_available(), static_cast<size_t>(c.steps)) << c.name;
      // Depth 1 is the desktop alone. With a window left open, the Ctrl-Z that follows would go to
      // that window.
      EXPECT_TRUE(kv::ui_windows.window_depth == 1) << c.name << " left a window open";
    });
    press_times(CTRL_Z, c.steps);
    then([c, loaded] {
      EXPECT_TRUE(song_now() == *loaded) << c.name << ": undo";
      // No save takes place here: undoing back to the state that was loaded must set the mark
      // again by itself.
      EXPECT_EQ(kv::the_module.work_saved, 1) << c.name << ": back at the saved song";
      expect_player_follows_song(std::string(c.name) + ", undone");
    });
    press_times(CTRL_Y, c.steps);
    then([c, changed] {
      EXPECT_TRUE(song_now() == *changed) << c.name << ": redo";
      EXPECT_EQ(kv::the_module.work_saved, 0) << c.name << ": redo";
      expect_player_follows_song(std::string(c.name) + ", redone");
    });
    // Leaves the loaded song for the next change in the table.
    press_times(CTRL_Z, c.steps);
  }
  run();
  EXPECT_TRUE(song_now() == *loaded);
}

TEST_F(UndoProgramTest, ALongRandomRunUndoneIsTheLoadedSong) {
  auto loaded = std::make_shared<SongView>();
  auto last = std::make_shared<SongView>();
  then([loaded] { *loaded = song_now(); });
  // A fixed seed, and a plain remainder in place of a library distribution, give the same run of
  // changes each time, so a failure can be repeated.
  std::mt19937 random(14);
  int steps = 0;
  for (int i = 0; i < 120; ++i) {
    const Change& c = changes()[random() % changes().size()];
    Change at = c;
    // Up to two keys not starting with ALT_N means keys typed straight into the pattern, such as
    // '1', '2'. They work at any row and track, so these are drawn as 0 to 17 and 0 to 3; the
    // column stays, as it decides what the key means.
    if (c.keys.size() <= 2 && c.keys[0] != ALT_N) {  // the cell keys: anywhere on the pattern
      at.row = static_cast<uint8_t>(random() % 18);
      at.track = static_cast<uint8_t>(random() % 4);
    }
    place_cursor(at);
    press_all(at.keys);
    // Adds the table's count, though a cell key moved to another place may alter nothing and so
    // make no step. The sum serves as an upper limit for the presses below. The history must hold
    // the whole run, or the loaded song would not come back.
    steps += c.steps;
  }
  then([last] { *last = song_now(); });
  // More presses than steps: the extra ones find nothing to undo.
  press_times(CTRL_Z, steps + 5);
  then([loaded] {
    EXPECT_TRUE(song_now() == *loaded);
    EXPECT_EQ(kv::the_module.work_saved, 1);
    expect_player_follows_song("all undone");
  });
  press_times(CTRL_Y, steps + 5);
  then([last] {
    EXPECT_TRUE(song_now() == *last);
    expect_player_follows_song("all redone");
  });
  run();
}

TEST_F(UndoProgramTest, UndoDuringATraceWithEditingKeepsTracing) {
  auto loaded = std::make_shared<SongView>();
  then([loaded] { *loaded = song_now(); });
  keys({ALT_L_HOT, kv::KEY_CTRL_T});  // loop the pattern, trace it with editing
  // Empty steps give the trace some turns of the main loop without a key, so that the note is
  // typed while the pattern is really moving.
  for (int i = 0; i < 5; ++i) then([] {});
  type("q");
  for (int i = 0; i < 5; ++i) then([] {});
  then([loaded] { EXPECT_FALSE(song_now() == *loaded) << "the note went in"; });
  keys({CTRL_Z});
  then([loaded] {
    EXPECT_TRUE(song_now() == *loaded);
    // Taking the note back must not stop the playing.
    EXPECT_NE(kv::player_state.playing_pattern, kv::NOT_PLAYING);
  });
  keys({CTRL_Y, kv::KEY_TAB});  // still tracing: Tab is an editing key
  then([loaded] { EXPECT_FALSE(song_now() == *loaded) << "redone in the trace"; });
  keys({kv::KEY_F8});
  // F8 has ended the trace by now, so this undo goes through the desktop and must still find the
  // note redone during the trace.
  keys({CTRL_Z});
  run();
  EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
  EXPECT_TRUE(song_now() == *loaded) << "undone at the desktop after the trace";
}

// Edits that put back what was there: no change mark, nothing to undo.
TEST_F(UndoProgramTest, EditsThatChangeNothingAreNoChange) {
  using namespace kv;
  // Row 0 of track 0 holds C-1, sample 01, command O (10), parameter 11.
  const std::vector<Change> edits = {
      {"octave digit of the note's own octave", 0, 0, 2, {'1'}, 0},
      {"sample digits as they are", 0, 0, 3, {'0', '1'}, 0},
      {"command letter as it is", 0, 0, 5, {'o'}, 0},
      {"parameter digits as they are", 0, 0, 6, {'1', '1'}, 0},
      {"space on an empty cell", 1, 0, 0, {' '}, 0},
      {"block copied onto itself", 0, 0, 0, {CTRL_K, 'b', CTRL_K, 'k', CTRL_K, 'c'}, 0},
      {"pattern copied onto itself", 0, 0, 0, {KEY_F9, alt('C'), KEY_ESC}, 0},
      {"sequence number as it is", 0, 0, 0, {KEY_F4, KEY_ENTER, CTRL_Y, '0', KEY_ENTER, KEY_ESC}, 0},
      {"module name as it is", 0, 0, 0, {ALT_E, 'c', KEY_ENTER}, 0},
  };
  auto loaded = std::make_shared<SongView>();
  then([loaded] { *loaded = song_now(); });
  for (const Change& e : edits) {
    then([] { kv::the_module.work_saved = 1; });  // each case on its own
    place_cursor(e);
    press_all(e.keys);
    then([e, loaded] {
      EXPECT_TRUE(song_now() == *loaded) << e.name;
      EXPECT_EQ(kv::the_module.work_saved, 1) << e.name;
      EXPECT_EQ(kv::undo_steps_available(), 0u) << e.name;
      EXPECT_EQ(text(33, 1, 1), " ") << e.name << ": the change marker";
    });
  }
  keys({CTRL_Z});
  then([] { EXPECT_EQ(text(1, 24, 15), "Nothing to undo"); });
  run();
}

// After an undo of a change made in a window the status fields show its
// place; the help line says what was done until the next key.
TEST_F(UndoProgramTest, UndoingAWindowsChangeShowsItsPlace) {
  using namespace kv;
  // Position 1 of the order: pattern 1 becomes 2.
  place_cursor(Change{});
  keys({KEY_F4, KEY_DOWN, KEY_ENTER, CTRL_Y, '2', KEY_ENTER, KEY_ESC});
  then([] { ASSERT_EQ(kv::the_module.sequence[1], 2); });
  keys({CTRL_Z});
  then([] {
    EXPECT_EQ(kv::the_module.sequence[1], 1);
    EXPECT_EQ(kv::editor.current_pattern, 1);
    EXPECT_EQ(text(35, 1, 15), "Pattern: 1 of 3");
    EXPECT_EQ(text(1, 24, 34), "Undo: pattern sequence, position 1");
  });
  keys({CTRL_Y});
  then([] {
    EXPECT_EQ(kv::editor.current_pattern, 2);
    EXPECT_EQ(text(1, 24, 34), "Redo: pattern sequence, position 1");
  });
  keys({KEY_DOWN});
  then([] {
    EXPECT_EQ(text(1, 24, 5).find("Redo"), std::string::npos) << "the note lasts until the next key";
    EXPECT_NE(kv::screen_row(24).find("F10"), std::string::npos) << "the desktop's status line is back";
  });

  // The volume of sample 03, from the desktop on sample 01.
  keys({KEY_F6, KEY_DOWN, KEY_DOWN, KEY_TAB, KEY_TAB, '9', KEY_TAB, KEY_ESC});
  then([] {
    ASSERT_NE(kv::the_module.samples[2].volume, 30);
    EXPECT_EQ(kv::editor.active_sample, 1);
  });
  keys({CTRL_Z});
  then([] {
    EXPECT_EQ(kv::the_module.samples[2].volume, 30);
    EXPECT_EQ(kv::editor.active_sample, 3);
    EXPECT_EQ(text(1, 2, 16), "Sample: 03 hat  ");
    EXPECT_EQ(text(1, 24, 19), "Undo: sample 03 hat");
  });

  // The module name.
  keys({ALT_E, 'c', 'z', KEY_ENTER, CTRL_Z});
  then([] {
    EXPECT_EQ(text(1, 3, 17), "Song  : undo song");
    EXPECT_EQ(text(1, 24, 17), "Undo: module name");
  });
  run();
}

// The pattern a trace loops goes with the undo: the playing and the trace
// stop, and the next note goes into a pattern that is there.
TEST_F(UndoProgramTest, UndoingThePatternATraceLoopsEndsTheTrace) {
  using namespace kv;
  auto loaded = std::make_shared<SongView>();
  then([loaded] { *loaded = song_now(); });
  keys({ALT_N, KEY_ENTER});  // pattern 3
  place_cursor(Change{});
  keys({'-'});  // from pattern 0 to the last one
  then([] { ASSERT_EQ(kv::editor.current_pattern, 3); });
  keys({ALT_L_HOT, KEY_CTRL_T});
  for (int i = 0; i < 5; ++i) then([] {});
  then([] { ASSERT_EQ(kv::player_state.playing_pattern, 3); });
  keys({CTRL_Z});
  then([loaded] {
    EXPECT_TRUE(song_now() == *loaded);
    EXPECT_EQ(kv::player_state.playing_pattern, kv::NOT_PLAYING);
    EXPECT_EQ(kv::editor.current_pattern, 2);
    EXPECT_EQ(text(1, 24, 58), "Undo: new pattern 3 - playing stopped, the pattern is gone");
  });
  type("q");  // at the desktop now, not in the trace
  then([] {
    EXPECT_EQ(kv::view_pattern, 2);
    EXPECT_EQ(kv::pattern_view[0][0].has_note, 1);
    EXPECT_EQ(kv::pattern_data(3), nullptr);
    EXPECT_EQ(kv::the_module.pattern_count, 3);
    EXPECT_EQ(kv::undo_steps_available(), 1u);
    EXPECT_EQ(kv::redo_steps_available(), 0u) << "the note is the newest step";
  });
  run();
}

TEST_F(UndoProgramTest, LoadingAnotherSongForgetsTheHistory) {
  // Another song on disk; loaded the way LOAD loads it (a drop on the window
  // runs the same load), after the question about the unsaved note.
  const fs::path other = song_dir / "other.mod";
  // The same bytes as the first song under another name. The file name shows which one is loaded,
  // and a note coming back from the old history would show as a difference.
  kvtest::write_bytes(other, test_song());
  // An empty Change puts the cursor at row 0, track 0, column 0; its key list isn't used.
  place_cursor(Change{});
  type("q");
  then([] { EXPECT_EQ(kv::undo_steps_available(), 1u); });
  fe->drop(other.string());
  keys({kv::KEY_ENTER});  // Yes: the note may go
  then([] {
    EXPECT_STREQ(kv::the_module.module_file_name, "other.mod");
    EXPECT_EQ(kv::the_module.work_saved, 1);
    EXPECT_EQ(kv::undo_steps_available(), 0u);
    EXPECT_EQ(kv::redo_steps_available(), 0u);
  });
  auto loaded = std::make_shared<SongView>();
  // Taken after the second load, so the Ctrl-Z below is measured against the new song.
  then([loaded] { *loaded = song_now(); });
  keys({CTRL_Z});
  then([loaded] {
    EXPECT_TRUE(song_now() == *loaded) << "nothing of the first song comes back";
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  run();
}

}  // namespace

namespace {

class SampleLoadTest : public kvtest::SamplesTest {};

// The new sample may land where the old one was: still a change, and one
// step for undo.
TEST_F(SampleLoadTest, ASampleOfTheSameLengthLoadedOverAnotherIsAChange) {
  // 200 bytes are 100 words, the same length as the sample made below.
  kvtest::write_bytes(dir / "same.sam", kvtest::noise(200, 4));
  then([] {
    // Named and set up as the load will leave it: only the bytes differ.
    make_sample(0, 100, "same.sam");
    kv::the_module.samples[0].volume = 64;
    // The slot was written directly, so the driver has to be given the sample by hand.
    kv::player_set_sample(0);
    kv::the_module.work_saved = 1;
    // The order matters: the history is emptied first, and the checkpoint then takes the prepared
    // sample as the state that undo returns to. Otherwise the set-up itself could count as a step.
    kv::reset_undo_history();
    kv::undo_checkpoint();
  });
  keys({kv::KEY_F6, kv::ALT_LETTER_CODES['L' - 'A'], kv::KEY_ENTER});
  then([] {
    EXPECT_EQ(kv::the_module.samples[0].block1[5], kvtest::noise(200, 4)[5]);
    EXPECT_EQ(kv::the_module.work_saved, 0);
    EXPECT_EQ(kv::undo_steps_available(), 1u);
  });
  // Esc closes the sample window first, so that 26, Ctrl-Z, reaches the desktop.
  keys({kv::KEY_ESC, 26});
  then([] {
    EXPECT_EQ(kv::the_module.samples[0].block1[5], 5);
    EXPECT_EQ(kv::the_module.work_saved, 1);
  });
  run();
}

}  // namespace
