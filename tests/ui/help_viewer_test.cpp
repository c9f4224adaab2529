/*
 * Drives the help viewer through a headless front end and compares the screen and the viewer's
 * state with what each page should give. A test writes a help file into its own folder, queues
 * keys, clicks and checks, and then opens help, which plays the queue. Checks queued with fe->call
 * thus run while the viewer is open, and everything must be queued before the opening call, with a
 * closing key or click at the end. The files are built in memory by build_help, and some tests
 * damage them byte by byte. The final test reads the compiled help file directly, without the
 * viewer.
 */
#include "ui/help_viewer.h"

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiTest;

// The help window: interior 70 x 18, centred, with shadow.
constexpr int IX = 5, IY = 3;

// Searches row by row, so a text split over two rows is not found.
bool screen_shows(const std::string& text) {
  for (int row = 0; row < 25; ++row)
    if (screen_row(row).find(text) != std::string::npos) return true;
  return false;
}

// Never needs to do anything; its address is compared to see whether the idle hook was replaced
// and restored.
void custom_idle() {}

std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

// Stores the lowest byte first and overwrites existing bytes, so the caller must have sized the
// buffer already.
void put_le(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A help file in the reader's format from plain page texts ("\n" lines).
std::vector<uint8_t> build_help(const std::map<int, std::string>& pages) {
  std::vector<uint8_t> text;
  std::vector<uint32_t> offsets(HELP_TOPIC_COUNT, 0), lengths(HELP_TOPIC_COUNT, 0);
  for (const auto& [topic, page] : pages) {
    std::string plain = crlf(page);
    // Each byte is stored XORed with the plain byte after it, and the last one stays plain. Going
    // upwards matters, because the byte at j + 1 must not be encoded yet. "AB" (41h 42h) becomes
    // 03h 42h, which is why a reader has to decode from the end.
    for (size_t j = 0; j + 1 < plain.size(); ++j) plain[j] = static_cast<char>(plain[j] ^ plain[j + 1]);
    offsets[topic] = static_cast<uint32_t>(text.size());
    lengths[topic] = static_cast<uint32_t>(plain.size());
    text.insert(text.end(), plain.begin(), plain.end());
  }
  // The index follows the texts: first a four-byte offset for each topic, then a two-byte length
  // for each. A topic without a page keeps length 0.
  const size_t base = text.size();
  text.resize(base + HELP_INDEX_BYTES);
  for (int t = 0; t < HELP_TOPIC_COUNT; ++t) {
    put_le(text, base + t * 4, offsets[t], 4);
    put_le(text, base + HELP_TOPIC_COUNT * 4 + t * 2, lengths[t], 2);
  }
  return text;
}

// A link is written as a tilde, the topic number, a tilde, the visible text and a closing tilde.
// The number 1000 is no page but means one step back.
const std::map<int, std::string> PAGES = {
    {0, "How to use help"},
    {1, "Index\n~10~Desktop~ ~20~Dialogs~"},
    {10, "Desktop\n ~20~Dialogs~ and ~30~Menus~\n~1000~Back~"},
    {20, "Dialogs ~10~Desktop~"},
    {30, "Menus ~1000~Back~"},
};

class HelpTest : public UiTest {
 protected:
  kvtest::TempDir dir;

  void SetUp() override {
    UiTest::SetUp();
    reset_help_viewer();
    // Switched off so that the missing-file test depends on this test's folder alone.
    ui_help_viewer.search_fallbacks = false;
    set_help_directory(dir.path().c_str());
    install_help_viewer();
  }
  void TearDown() override {
    reset_help_viewer();
    UiTest::TearDown();
  }

  void write_help(const std::vector<uint8_t>& bytes) { kvtest::write_bytes(dir / HELP_FILE_NAME, bytes); }

  // Opens help on a topic as F1 does and runs the script queued so far,
  // which must end with a key that closes it.
  void run_on(uint16_t topic) {
    ui_help.help_topic = topic;
    show_help();
  }

  void expect_page(uint16_t topic, uint8_t history_pos) {
    // The check runs later, during run_on, so both values are captured by copy.
    fe->call([topic, history_pos] {
      EXPECT_EQ(ui_help_viewer.topic, topic);
      EXPECT_EQ(ui_help_viewer.history_pos, history_pos);
    });
  }

  // A whole click delivered at once, from inside the script: enough for
  // the close box and the status line, which act on the release.
  static void click_now(int col, int row) {
    // The motion needs the distance from the present pointer position as well as the target cell.
    // Column 10 lies at x 80, so a pointer at x 40 needs a motion of 40.
    const int h = ui_screen.char_height;
    mouse_host_motion(col, row, col * 8 - ui_mouse.pointer_x, row * h - ui_mouse.pointer_y);
    mouse_host_button(true);
    mouse_host_button(false);
  }
};

TEST_F(HelpTest, MissingFileWarnsAndChangesNothing) {
  // A pattern under the box makes any cell that is not restored show up in the comparison.
  fill_pattern();
  const auto before = screen_snapshot();
  const Command idle = ui_keys.idle_hook;
  fe->call([] {
    EXPECT_TRUE(ui_help.help_open);  // F1 on the box does not nest help
    EXPECT_TRUE(screen_shows("Help not found!"));
    EXPECT_TRUE(screen_shows("Warning"));
  });
  fe->key_code(KEY_ENTER);
  run_on(HELP_DESKTOP);
  EXPECT_FALSE(ui_help.help_open);
  EXPECT_EQ(ui_keys.idle_hook, idle);
  // One window is the fixture's normal depth, so the warning box has been closed again.
  EXPECT_EQ(ui_windows.window_depth, 1);
  EXPECT_EQ(screen_snapshot(), before);
}

TEST_F(HelpTest, PageTextLinksAndTheirColours) {
  write_help(build_help(PAGES));
  fe->call([] {
    const HelpViewerState& v = ui_help_viewer;
    EXPECT_EQ(screen_text(IX + 1, IY + 1, 8), "Desktop ");
    EXPECT_EQ(screen_text(IX, IY + 2, 20), "  Dialogs and Menus ");  // numbers hidden
    EXPECT_EQ(screen_text(IX, IY + 3, 6), " Back ");
    // Stops this check early if the count is wrong, before the loop reads entries that were not
    // filled.
    ASSERT_EQ(v.link_count, 3);
    // Columns count from the window's interior, where the text has a margin of one. The second
    // line starts with a blank, so Dialogs begins at 2 and ends at 8; five characters of " and "
    // follow, and Menus begins at 14.
    const HelpLink expected[] = {{2, 2, 7, 20}, {14, 2, 5, 30}, {1, 3, 4, 1000}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(v.links[i].col, expected[i].col) << i;
      EXPECT_EQ(v.links[i].row, expected[i].row) << i;
      EXPECT_EQ(v.links[i].length, expected[i].length) << i;
      EXPECT_EQ(v.links[i].topic, expected[i].topic) << i;
    }
    EXPECT_EQ(at(IX + 1, IY + 1), ui_colours[COLOUR_HELP_TEXT]);
    EXPECT_EQ(at(IX + 2, IY + 2), ui_colours[COLOUR_HELP_CURRENT_LINK]);  // current link
    // The last letter of Dialogs still has the link colour, and the cell after it is plain again.
    EXPECT_EQ(at(IX + 8, IY + 2), ui_colours[COLOUR_HELP_CURRENT_LINK]);
    EXPECT_EQ(at(IX + 9, IY + 2), ui_colours[COLOUR_HELP_TEXT]);
    EXPECT_EQ(at(IX + 14, IY + 2), ui_colours[COLOUR_HELP_LINK]);
    EXPECT_EQ(at(IX + 1, IY + 3), ui_colours[COLOUR_HELP_LINK]);
    EXPECT_NE(screen_row(IY - 1).find("Help"), std::string::npos);
    EXPECT_NE(screen_row(24).find("Shift-F1"), std::string::npos);
    EXPECT_FALSE(ui_windows.menus_enabled);
  });
  fe->key_code(KEY_DOWN);
  fe->call([] {
    EXPECT_EQ(ui_help_viewer.current_link, 1);
    EXPECT_EQ(at(IX + 2, IY + 2), ui_colours[COLOUR_HELP_LINK]);
    EXPECT_EQ(at(IX + 14, IY + 2), ui_colours[COLOUR_HELP_CURRENT_LINK]);
  });
  fe->key_code(KEY_ESC);
  run_on(HELP_DESKTOP);
}

TEST_F(HelpTest, KeysMoveBetweenLinksAndPages) {
  write_help(build_help(PAGES));
  struct Case {
    const char* what;
    uint16_t start;
    std::vector<KeyCode> keys;
    uint16_t topic;
    uint8_t history_pos;
  };
  // Page 10 links to 20, to 30 and back, with the first one current. Left then Up goes from link 0
  // to 2 and on to 1, which opens 30. A second Shift-F1 on the index adds another history entry,
  // whereas a second F1 on help on help adds none.
  const Case cases[] = {
      {"Enter follows the first link", 10, {KEY_ENTER}, 20, 1},
      {"Down, Enter follows the second", 10, {KEY_DOWN, KEY_ENTER}, 30, 1},
      {"Right past the last wraps to the first", 10, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 20, 1},
      {"Left from the first wraps to the last", 10, {KEY_LEFT, KEY_UP, KEY_ENTER}, 30, 1},
      {"End then Home", 10, {KEY_END, KEY_HOME, KEY_ENTER}, 20, 1},
      {"PgDn then PgUp", 10, {KEY_PGDN, KEY_PGUP, KEY_DOWN, KEY_ENTER}, 30, 1},
      {"Alt-F1 goes back", 10, {KEY_ENTER, KEY_ENTER, KEY_ALT_F1}, 20, 1},
      {"Alt-F1 twice goes back twice", 10, {KEY_ENTER, KEY_ENTER, KEY_ALT_F1, KEY_ALT_F1}, 10, 0},
      {"Alt-F1 on the first page does nothing", 10, {KEY_ALT_F1}, 10, 0},
      {"F1 shows help on help, then does nothing", 10, {KEY_F1, KEY_F1}, 0, 1},
      {"Shift-F1 shows the index, also from the index", 1, {KEY_SHIFT_F1, KEY_SHIFT_F1}, 1, 2},
      {"a back link goes back", 10, {KEY_DOWN, KEY_ENTER, KEY_ENTER}, 10, 0},
      {"a back link on the first page does nothing", 10, {KEY_END, KEY_ENTER}, 10, 0},
      {"movement keys on a page without links", 0, {KEY_DOWN, KEY_END, KEY_ENTER}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (KeyCode k : c.keys) fe->key_code(k);
    expect_page(c.topic, c.history_pos);
    fe->key_code(KEY_ESC);
    // Each case plays its own queue in a new viewer, so the expected history positions count from
    // 0 every time.
    run_on(c.start);
    EXPECT_FALSE(ui_help.help_open);
    EXPECT_EQ(ui_windows.window_depth, 1);
  }
}

TEST_F(HelpTest, HistoryKeepsTheLastFiftyPages) {
  // Pages 100..160 each link to the next.
  std::map<int, std::string> pages = PAGES;
  // With one link to a page, each Enter moves exactly one topic on, which makes topic and history
  // position easy to predict.
  for (int t = 100; t <= 160; ++t) pages[t] = "Page ~" + std::to_string(t + 1) + "~next~";
  write_help(build_help(pages));
  // Starting at 100 in position 0, 49 steps reach page 149 in position 49, the last slot.
  for (int i = 0; i < 49; ++i) fe->key_code(KEY_ENTER);
  expect_page(149, 49);
  fe->key_code(KEY_ENTER);  // the 50th push wraps the position to 0
  expect_page(150, 0);
  // Position 0 is treated as the first page, so after the wrap Alt-F1 does not return to 149.
  fe->key_code(KEY_ALT_F1);
  expect_page(150, 0);
  // Enter goes to 151 in position 1, and stepping back gives 150. Slot 0 therefore holds 150 now,
  // no longer the 100 that help was opened on.
  fe->key_code(KEY_ENTER);
  fe->key_code(KEY_ALT_F1);
  expect_page(150, 0);
  fe->key_code(KEY_ESC);
  run_on(100);
}

TEST_F(HelpTest, MouseSelectsThenFollowsLinksAndUsesTheStatusLine) {
  write_help(build_help(PAGES));
  // The first click on a link that is not current selects it; a click on the current link follows
  // it, as the second click at this cell shows.
  click_at(IX + 15, IY + 2);  // Menus: selected only
  fe->call([] {
    EXPECT_EQ(ui_help_viewer.topic, 10);
    EXPECT_EQ(ui_help_viewer.current_link, 1);
    EXPECT_EQ(at(IX + 15, IY + 2), ui_colours[COLOUR_HELP_CURRENT_LINK]);
    EXPECT_EQ(at(IX + 2, IY + 2), ui_colours[COLOUR_HELP_LINK]);
  });
  click_at(IX + 10, IY + 5);  // beside every link
  expect_page(10, 0);
  click_at(IX + 15, IY + 2);  // again: followed
  expect_page(30, 1);
  // The region's column is read when the check runs, since the viewer's status line is not drawn
  // until help opens. The regions are F1, Alt-F1, Shift-F1 and Esc, numbered from 0.
  fe->call([] { click_now(ui_status.region_first[2], 24); });  // Shift-F1
  expect_page(1, 2);
  fe->call([] { click_now(ui_status.region_first[1], 24); });  // Alt-F1
  expect_page(30, 1);
  fe->call([] { click_now(ui_status.region_first[0], 24); });  // F1
  expect_page(0, 2);
  fe->call([] {
    // The earlier clicks have been used up, so none is left waiting before Esc is clicked.
    EXPECT_EQ(ui_status.status_clicked, -1);
    click_now(ui_status.region_first[3], 24);  // Esc
  });
  run_on(HELP_DESKTOP);
  EXPECT_FALSE(ui_help.help_open);
}

TEST_F(HelpTest, CloseBoxEndsHelpAndEverythingIsRestored) {
  write_help(build_help(PAGES));
  fill_pattern();
  // Gives the bottom row a text of its own before the snapshot, so its return after the viewer's
  // status line is tested too.
  show_help_line("a help line of the desktop");
  const auto before = screen_snapshot();
  set_idle_hook(custom_idle);
  fe->call([] { EXPECT_NE(ui_keys.idle_hook, custom_idle); });  // nothing else runs meanwhile
  // The close box sits on the frame, one cell up and left of the interior.
  fe->call([] { click_now(IX - 1, IY - 1); });
  run_on(20);
  EXPECT_EQ(screen_snapshot(), before);
  EXPECT_EQ(ui_help.help_topic, 20);
  EXPECT_EQ(ui_keys.idle_hook, custom_idle);
  // The file stays open while the viewer runs, so closing has to give the handle back.
  EXPECT_EQ(ui_help_viewer.file, DOS_NO_HANDLE);
  EXPECT_FALSE(ui_help.help_open);
}

TEST_F(HelpTest, F1ThroughNextKeyOpensHelpOnceAndNotInsideItself) {
  write_help(build_help(PAGES));
  ui_help.help_topic = HELP_DESKTOP;
  fe->key_code(KEY_F1);
  fe->call([] {
    EXPECT_TRUE(ui_help.help_open);
    EXPECT_EQ(ui_windows.window_depth, 2);
  });
  fe->key_code(KEY_F1);  // inside the viewer: help on help, no second viewer
  fe->call([] {
    EXPECT_EQ(ui_windows.window_depth, 2);
    EXPECT_EQ(ui_help_viewer.topic, 0);
  });
  // A single Esc is enough, which also shows that the second F1 did not open another viewer.
  fe->key_code(KEY_ESC);
  // Help runs inside next_key, and the F1 that opened it is still returned to the caller
  // afterwards.
  EXPECT_EQ(next_key(), KEY_F1);
  EXPECT_FALSE(ui_help.help_open);
}

TEST_F(HelpTest, XorChainOfZerosAndAnA) {
  // Decoding starts from the plain last byte: 0 XOR 'A' is 'A', and that result decodes the byte
  // before it, down to the first.
  uint8_t bytes[] = {0, 0, 0, 0, 'A'};
  help_decode(bytes, sizeof bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), "AAAAA");
  uint8_t one[] = {'x'};
  help_decode(one, 1);
  EXPECT_EQ(one[0], 'x');
  // A length of 0 must leave the pointer untouched, so null is allowed with it.
  help_decode(nullptr, 0);

  // The same stored topic read from a file.
  std::vector<uint8_t> file(12, 0);
  file[11] = 'A';
  file.resize(12 + HELP_INDEX_BYTES, 0);
  // The text takes bytes 0 to 11 and the index starts at 12. Topic 10 therefore has its offset at
  // 12 + 40 and its length 20 bytes into the second table.
  put_le(file, 12 + 10 * 4, 0, 4);
  put_le(file, 12 + HELP_TOPIC_COUNT * 4 + 10 * 2, 12, 2);
  write_help(file);
  fe->call([] { EXPECT_EQ(screen_text(IX + 1, IY + 1, 13), "AAAAAAAAAAAA "); });
  fe->key_code(KEY_ESC);
  run_on(10);
}

TEST_F(HelpTest, OverfullAndMalformedPagesStayInsideTheWindow) {
  // Each line shows 15 characters of links and blanks and then 60 of filler, 75 in all, which is
  // wider than the 70 columns inside the frame.
  std::string big;
  for (int line = 0; line < 30; ++line) {
    for (int k = 0; k < 3; ++k) big += "~20~link~ ";
    big += std::string(60, 'x') + "\n";
  }
  struct Case {
    const char* what;
    std::string page;
    uint8_t links;
  };
  // The first page is cut to 1900 characters. At 91 to a line that leaves 20 whole lines, still
  // more than the 16 text rows.
  const Case cases[] = {
      {"too many lines, columns and links", big.substr(0, 1900), HELP_MAX_LINKS},
      {"a link that never ends", "text ~20~open link", 1},
      {"a link number that never ends", "text ~20", 0},
      {"a huge link number", "~99999999~far~", 1},
      {"a lone CR at the end", "end\r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_help(build_help({{0, "help"}, {10, c.page}, {20, "x"}}));
    fill_pattern();
    const auto before = screen_snapshot();
    // The case is captured by reference, which is fine because run_on plays the queue before the
    // loop moves on.
    fe->call([&c, before] {
      const auto now = screen_snapshot();
      EXPECT_EQ(ui_help_viewer.link_count, c.links);
      for (int i = 0; i < ui_help_viewer.link_count; ++i) {
        const HelpLink& l = ui_help_viewer.links[i];
        EXPECT_GE(l.row, 1);
        EXPECT_LE(l.row, 16);
        EXPECT_LE(l.col + l.length, HELP_TEXT_COLS);
      }
      // The frame, the empty last row and everything outside the window.
      EXPECT_EQ(screen_text(IX, IY + 17, 70), std::string(70, ' '));
      // A snapshot has two bytes for each cell, the character first, so this is the right frame
      // beside the sixth interior row. Text that ran too far would have overwritten it.
      EXPECT_EQ(now[((IY + 5) * 80 + IX + 70) * 2], GLYPH_FRAME_RIGHT);
      // Row 1 lies just above the window's top edge at row 2 and must still show the pattern.
      for (int col = 0; col < 80; ++col) EXPECT_EQ(now[(1 * 80 + col) * 2], before[(1 * 80 + col) * 2]);
    });
    // End makes the last link current, so Enter tries the oddest target of each page, including
    // the huge number.
    fe->key_code(KEY_END);
    fe->key_code(KEY_ENTER);  // follows whatever the last link says
    fe->key_code(KEY_ESC);
    run_on(10);
    EXPECT_EQ(screen_snapshot(), before);
  }
}

TEST_F(HelpTest, DamagedFilesAreReadSafely) {
  const std::vector<uint8_t> good = build_help(PAGES);
  // Copies the good file and changes one topic's index entry, leaving the texts and the other
  // entries intact.
  auto with_entry = [&](uint16_t topic, uint32_t offset, uint16_t length) {
    std::vector<uint8_t> f = good;
    const size_t base = f.size() - HELP_INDEX_BYTES;
    put_le(f, base + topic * 4, offset, 4);
    put_le(f, base + HELP_TOPIC_COUNT * 4 + topic * 2, length, 2);
    return f;
  };
  std::vector<uint8_t> long_text(3000, 0);
  long_text[2999] = 'Z';
  long_text.resize(3000 + HELP_INDEX_BYTES, 0);
  // Topic 10 keeps offset 0 but claims 65535 bytes, although the texts before the index are 3000
  // bytes long.
  put_le(long_text, 3000 + HELP_TOPIC_COUNT * 4 + 10 * 2, 0xFFFF, 2);

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint16_t topic;
    bool opens;
  };
  // A file too short for its index counts as not found. With a complete index the viewer opens
  // whatever the entry says, even for a topic number beyond the table.
  const Case cases[] = {
      {"shorter than its index", std::vector<uint8_t>(100, 1), 10, false},
      {"empty", {}, 10, false},
      {"an offset past the end", with_entry(10, 0xFFFFFFF0u, 40), 10, true},
      {"a text running past the end", with_entry(10, static_cast<uint32_t>(good.size() - 10), 500), 10, true},
      {"a length beyond the text buffer", long_text, 10, true},
      {"a topic outside the file's range", good, 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_help(c.file);
    const bool opens = c.opens;
    fe->call([opens] {
      // Holds for both outcomes, because the warning box is a second window just as the viewer is.
      EXPECT_EQ(ui_windows.window_depth, 2);
      EXPECT_EQ(screen_shows("Help not found!"), !opens);
      EXPECT_EQ(ui_help_viewer.file != DOS_NO_HANDLE, opens);
    });
    if (c.opens) fe->key_code(KEY_SHIFT_F1);  // the viewer still works on
    // Esc closes the viewer and Enter the warning box.
    fe->key_code(opens ? KEY_ESC : KEY_ENTER);
    run_on(c.topic);
    EXPECT_EQ(ui_windows.window_depth, 1);
  }
}

TEST_F(HelpTest, DirectoryAndFileName) {
  set_help_directory("/usr/share/korvelin");
  EXPECT_STREQ(ui_help_viewer.path, "/usr/share/korvelin/korvelin.hlp");
  set_help_directory("/opt/kv/");
  EXPECT_STREQ(ui_help_viewer.path, "/opt/kv/korvelin.hlp");
  // No separator is added to an empty directory, since "/korvelin.hlp" would name the root folder.
  set_help_directory("");
  EXPECT_STREQ(ui_help_viewer.path, "korvelin.hlp");
}

// The help file built from help/: every topic the program sets has a page,
// and every page fits the window and links only to pages that exist.
TEST(HelpPages, CompiledFileHasEveryTopicTheProgramUses) {
  const auto bytes = kvtest::read_bytes(std::filesystem::path(KORVELIN_BINARY_DIR) / "korvelin.hlp");
  ASSERT_GT(bytes.size(), HELP_INDEX_BYTES);
  const size_t base = bytes.size() - HELP_INDEX_BYTES;
  auto offset = [&](int t) {
    // The top byte is cast before the shift, because a value of 128 or more shifted by 24 would
    // not fit a signed int.
    return bytes[base + t * 4] | bytes[base + t * 4 + 1] << 8 | bytes[base + t * 4 + 2] << 16 |
           static_cast<uint32_t>(bytes[base + t * 4 + 3]) << 24;
  };
  auto length = [&](int t) {
    // The lengths start after the offsets: 1000 topics of four bytes make 4000. This number has to
    // follow HELP_TOPIC_COUNT.
    return static_cast<uint32_t>(bytes[base + 4000 + t * 2] | bytes[base + 4000 + t * 2 + 1] << 8);
  };
  for (int t : {HELP_ON_HELP, HELP_INDEX, HELP_OK_BUTTON, HELP_DESKTOP, HELP_DIALOGS, HELP_MENUS})
    EXPECT_GT(length(t), 0u) << "no page for topic " << t;

  std::set<int> linked;
  for (int t = 0; t < HELP_TOPIC_COUNT; ++t) {
    const uint32_t n = length(t);
    if (n == 0) continue;
    SCOPED_TRACE("topic " + std::to_string(t));
    ASSERT_LT(n, HELP_TEXT_BYTES);
    // A text has to end before the index begins, or index bytes would be decoded as text.
    ASSERT_LE(offset(t) + n, base);
    std::vector<uint8_t> text(bytes.begin() + offset(t), bytes.begin() + offset(t) + n);
    help_decode(text.data(), n);
    std::string page(text.begin(), text.end());
    int lines = 0, links = 0;
    size_t start = 0;
    // The comparison includes the page's end, so a final line break counts as one more empty line:
    // "a" is one line, and "a" with CR LF is two.
    while (start <= page.size()) {
      size_t end = page.find("\r\n", start);
      if (end == std::string::npos) end = page.size();
      const std::string line = page.substr(start, end - start);
      ++lines;
      size_t visible = 0;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '~') {
          ++visible;
          continue;
        }
        const size_t mid = line.find('~', i + 1), close = line.find('~', mid + 1);
        ASSERT_NE(close, std::string::npos) << line;
        const int target = std::stoi(line.substr(i + 1, mid - i - 1));
        EXPECT_TRUE(target == HELP_GO_BACK || (target < HELP_TOPIC_COUNT && length(target) > 0)) << target;
        linked.insert(target);
        // Only the link's text takes up room on the screen. In "~20~Dialogs~" the marks are at 0,
        // 3 and 11, so 11 - 3 - 1 = 7 columns are counted.
        visible += close - mid - 1;
        ++links;
        // The loop's own increment then steps past the closing mark, so it is not taken for the
        // start of another link.
        i = close;
      }
      // The interior has 70 columns and the first is the margin, which leaves 69.
      EXPECT_LE(visible, 69u) << line;
      start = end + 2;
    }
    // Of the 18 interior rows the first and the last stay empty.
    EXPECT_LE(lines, 16);
    EXPECT_LE(links, HELP_MAX_LINKS);
  }
  // Every page but the fixed ones can be reached by a link.
  const std::set<int> fixed = {HELP_ON_HELP, HELP_OK_BUTTON, HELP_DESKTOP, HELP_DIALOGS, HELP_MENUS};
  for (int t = 0; t < HELP_TOPIC_COUNT; ++t) {
    // HELP_INDEX is not among the fixed pages, so some page has to link to it.
    if (length(t) == 0 || fixed.count(t)) continue;
    EXPECT_TRUE(linked.count(t)) << "topic " << t << " has no link to it";
  }
}

}  // namespace
