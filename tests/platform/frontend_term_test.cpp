// The terminal front end: input decoding, output building, and the whole
// front end on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/mouse.h"
#include "platform/term/term_frontend.h"
#include "platform/term/term_input.h"
#include "platform/term/term_output.h"
#include "platform/video.h"

namespace {

using kv::BiosKey;
using kv::TermDecoder;
using kv::TermEvent;

std::vector<TermEvent> decode_all(const std::string& bytes) {
  TermDecoder d;
  std::vector<TermEvent> out;
  d.feed(bytes.data(), bytes.size(), 1000);
  d.decode(1000 + TermDecoder::SEQUENCE_WAIT_MS, &out);  // every wait over
  return out;
}

std::vector<BiosKey> keys_of(const std::vector<TermEvent>& ev) {
  std::vector<BiosKey> k;
  for (const TermEvent& e : ev)
    if (e.kind == TermEvent::KEY) k.push_back(e.key);
  return k;
}

TEST(FrontendTerm, KeySequencesGiveTheBiosPairs) {
  struct Case {
    const char* name;
    std::string bytes;
    BiosKey want;
  } cases[] = {
      {"Up", "\x1b[A", {0xE0, 0x48}},
      {"Up, application mode", "\x1bOA", {0xE0, 0x48}},
      {"Ctrl-Right", "\x1b[1;5C", {0xE0, 0x74}},
      {"Ctrl-Left", "\x1b[1;5D", {0xE0, 0x73}},
      {"Ctrl-Home", "\x1b[1;5H", {0xE0, 0x77}},
      {"Ctrl-End", "\x1b[1;5F", {0xE0, 0x75}},
      {"Ctrl-PgUp", "\x1b[5;5~", {0xE0, 0x84}},
      {"Ctrl-PgDn", "\x1b[6;5~", {0xE0, 0x76}},
      {"rxvt Ctrl-Right", "\x1bOc", {0xE0, 0x74}},
      {"Home", "\x1b[1~", {0xE0, 0x47}},
      {"End", "\x1b[F", {0xE0, 0x4F}},
      {"Ins", "\x1b[2~", {0xE0, 0x52}},
      {"Del", "\x1b[3~", {0xE0, 0x53}},
      {"Shift-Tab", "\x1b[Z", {0x00, 0x0F}},
      {"F1", "\x1bOP", {0x00, 0x3B}},
      {"F1, Linux console", "\x1b[[A", {0x00, 0x3B}},
      {"Shift-F1", "\x1b[1;2P", {0x00, 0x54}},
      {"Alt-F1", "\x1b[1;3P", {0x00, 0x68}},
      {"Alt-F5", "\x1b[15;3~", {0x00, 0x6C}},
      {"Ctrl-F5", "\x1b[15;5~", {0x00, 0x62}},
      {"F10", "\x1b[21~", {0x00, 0x44}},
      {"Shift-F12", "\x1b[24;2~", {0x00, 0x88}},
      {"Alt-X", "\x1bx", {0x00, 0x2D}},
      {"Alt-Shift-X", "\x1bX", {0x00, 0x2D}},
      {"Alt-1", "\x1b" "1", {0x00, 0x78}},
      {"Alt-0", "\x1b" "0", {0x00, 0x81}},
      {"Alt-Up (ESC prefix)", "\x1b\x1b[A", {0x00, 0x98}},
      {"Enter", "\r", {0x0D, 0x1C}},
      {"Ctrl-Enter", "\n", {0x0A, 0x1C}},
      {"Esc", "\x1b", {0x1B, 0x01}},
      {"Backspace (DEL)", "\x7f", {0x08, 0x0E}},
      {"Backspace (BS)", "\x08", {0x08, 0x0E}},
      {"Tab", "\t", {0x09, 0x0F}},
      {"Ctrl-C", "\x03", {0x03, 0x2E}},
      {"Ctrl-U", "\x15", {0x15, 0x16}},
      {"letter", "q", {'q', 0x10}},
      {"capital", "Q", {'Q', 0x10}},
      {"Ctrl-Shift-P, modifyOtherKeys", "\x1b[27;6;80~", {0x10, 0x19}},
      {"Ctrl-Enter, modifyOtherKeys", "\x1b[27;5;13~", {0x0A, 0x1C}},
      {"Alt-A, CSI u", "\x1b[97;3u", {0x00, 0x1E}},
      {"e acute (UTF-8)", "\xc3\xa9", {0x82, 0x00}},
      {"box drawing (UTF-8)", "\xe2\x94\x80", {0xC4, 0x00}},
  };
  for (const auto& c : cases) {
    auto k = keys_of(decode_all(c.bytes));
    ASSERT_EQ(k.size(), 1u) << c.name;
    EXPECT_EQ(k[0], c.want) << c.name << ": got " << int(k[0].character) << "," << int(k[0].scan);
  }
}

TEST(FrontendTerm, KeysComeWithTheModifiersTheyWereTypedWith) {
  // The modifiers become the BIOS shift flags, which some commands read
  // (Shift-Ctrl-P and Shift-Ctrl-L trace with editing, Shift-Alt-K plays
  // from row 0): legacy bytes, xterm's modifyOtherKeys (CSI 27 ; m ; key ~),
  // CSI u as kitty and tmux send it (CSI key ; m u), and kitty's keypad.
  constexpr unsigned S = kv::KEY_SHIFT, C = kv::KEY_CTRL, A = kv::KEY_ALT;
  struct Case {
    const char* name;
    std::string bytes;
    BiosKey want;
    unsigned mods;
  } cases[] = {
      {"Shift-Alt-K, ESC and a capital", "\x1bK", {0x00, 0x25}, S | A},
      {"Alt-K, ESC and a small letter", "\x1bk", {0x00, 0x25}, A},
      {"Shift-Alt-O, ESC O cut off", "\x1bO", {0x00, 0x18}, S | A},
      {"Alt-Ctrl-P, ESC and a control byte", "\x1b\x10", {0x00, 0x19}, A | C},
      {"Ctrl-P, a control byte", "\x10", {0x10, 0x19}, C},
      {"Ctrl-J is Ctrl-Enter", "\n", {0x0A, 0x1C}, C},
      {"a capital is typed with Shift", "K", {'K', 0x25}, S},
      {"a small letter", "k", {'k', 0x25}, 0},
      {"Shift-Up", "\x1b[1;2A", {0xE0, 0x48}, S},
      {"Shift-Ctrl-P, modifyOtherKeys", "\x1b[27;6;112~", {0x10, 0x19}, S | C},
      {"Shift-Ctrl-P, modifyOtherKeys with the capital", "\x1b[27;6;80~", {0x10, 0x19}, S | C},
      {"Shift-Ctrl-L, a capital with Ctrl only", "\x1b[27;5;76~", {0x0C, 0x26}, S | C},
      {"Ctrl-P, modifyOtherKeys level 2", "\x1b[27;5;112~", {0x10, 0x19}, C},
      {"Shift-Alt-K, modifyOtherKeys", "\x1b[27;4;107~", {0x00, 0x25}, S | A},
      {"Ctrl-[ is not Esc", "\x1b[27;5;91~", {0x1B, 0x1A}, C},
      {"Shift-Ctrl-P, kitty", "\x1b[112;6u", {0x10, 0x19}, S | C},
      {"Shift-Ctrl-P, tmux", "\x1b[80;6u", {0x10, 0x19}, S | C},
      {"Shift-Ctrl-L, kitty", "\x1b[108;6u", {0x0C, 0x26}, S | C},
      {"Ctrl-L, kitty", "\x1b[108;5u", {0x0C, 0x26}, C},
      {"Shift-Alt-K, kitty", "\x1b[107;4u", {0x00, 0x25}, S | A},
      {"Alt-K repeated, kitty", "\x1b[107;3:2u", {0x00, 0x25}, A},
      {"Ctrl-P with Caps Lock on, kitty", "\x1b[112;69u", {0x10, 0x19}, C},
      {"Esc, kitty", "\x1b[27u", {0x1B, 0x01}, 0},
      {"Alt-[, kitty", "\x1b[91;3u", {0x00, 0x1A}, A},
      {"Ctrl-C, kitty", "\x1b[99;5u", {0x03, 0x2E}, C},
      {"Ctrl-Enter, kitty", "\x1b[13;5u", {0x0A, 0x1C}, C},
      {"Shift-Tab, kitty", "\x1b[9;2u", {0x00, 0x0F}, S},
      {"Ctrl-Backspace, kitty", "\x1b[127;5u", {0x7F, 0x0E}, C},
      {"Shift-F3, kitty", "\x1b[13;2~", {0x00, 0x56}, S},
      {"keypad 8 with Num Lock, kitty", "\x1b[57407;129u", {'8', 0x48}, 0},
      {"keypad point with Num Lock, kitty", "\x1b[57409;129u", {'.', 0x53}, 0},
      {"keypad Up, kitty", "\x1b[57419u", {0x00, 0x48}, 0},
      {"keypad Ctrl-Home, kitty", "\x1b[57423;5u", {0x00, 0x77}, C},
      {"keypad 5 without Num Lock, kitty", "\x1b[57427~", {0x00, 0x4C}, 0},
      {"keypad Enter, kitty", "\x1b[57414u", {0x0D, 0xE0}, 0},
      {"keypad /, kitty", "\x1b[57410u", {0x2F, 0xE0}, 0},
      {"keypad *, kitty", "\x1b[57411u", {0x2A, 0x37}, 0},
      {"keypad =, kitty", "\x1b[57415u", {'=', 0x0D}, 0},
  };
  for (const auto& c : cases) {
    auto ev = decode_all(c.bytes);
    ASSERT_EQ(ev.size(), 1u) << c.name;
    EXPECT_EQ(ev[0].key, c.want) << c.name << ": got " << int(ev[0].key.character) << "," << int(ev[0].key.scan);
    EXPECT_EQ(ev[0].mods, c.mods) << c.name;
  }
  // Nothing for a key let go, the terminal's answer about its flags, the
  // kitty keys the PC has not (F13, a modifier key alone), or no key.
  for (const char* none : {"\x1b[107;3:3u", "\x1b[?1u", "\x1b[57376u", "\x1b[57441;2u", "\x1b[0u"})
    EXPECT_TRUE(decode_all(none).empty()) << none + 1;
}

TEST(FrontendTerm, SplitReadsAndALoneEsc) {
  TermDecoder d;
  std::vector<TermEvent> out;
  // A sequence cut by a read is finished by the next one.
  d.feed("\x1b[1;", 4, 0);
  d.decode(5, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_GT(d.wait_ms(5), 0);
  d.feed("5C", 2, 10);
  d.decode(10, &out);
  ASSERT_EQ(keys_of(out).size(), 1u);
  EXPECT_EQ(keys_of(out)[0], (BiosKey{0xE0, 0x74}));
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(d.wait_ms(10), -1);

  // A lone ESC waits a moment for the rest, then is the Esc key.
  out.clear();
  d.feed("\x1b", 1, 100);
  d.decode(100 + TermDecoder::ESC_WAIT_MS - 1, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.wait_ms(100 + TermDecoder::ESC_WAIT_MS - 1), 1);
  d.decode(100 + TermDecoder::ESC_WAIT_MS, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (BiosKey{0x1B, 0x01}));

  // ESC then a key within the wait is Alt with that key; after the wait it
  // is two keys.
  out.clear();
  d.feed("\x1b", 1, 200);
  d.feed("x", 1, 210);
  d.decode(210, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (BiosKey{0x00, 0x2D}));

  // Two Esc presses read together stay two Esc keys.
  EXPECT_EQ(keys_of(decode_all("\x1b\x1b")), (std::vector<BiosKey>{{0x1B, 0x01}, {0x1B, 0x01}}));
  // "ESC [" alone was Alt-[; a sequence that never ends is dropped.
  EXPECT_EQ(keys_of(decode_all("\x1b[")), (std::vector<BiosKey>{{0x00, 0x1A}}));
  EXPECT_TRUE(decode_all("\x1b[1;5").empty());
  // A control byte breaks off a sequence and is itself a key.
  EXPECT_EQ(keys_of(decode_all("\x1b[1\r")), (std::vector<BiosKey>{{0x0D, 0x1C}}));
  // Several keys in one read.
  EXPECT_EQ(keys_of(decode_all("ab\x1b[Bc")),
            (std::vector<BiosKey>{{'a', 0x1E}, {'b', 0x30}, {0xE0, 0x50}, {'c', 0x2E}}));
  // A cut-off UTF-8 character waits for its end.
  out.clear();
  d.feed("\xe2\x94", 2, 300);
  d.decode(300, &out);
  EXPECT_TRUE(out.empty());
  d.feed("\x82", 1, 301);
  d.decode(301, &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (BiosKey{0xB3, 0}));
}

TEST(FrontendTerm, MouseReports) {
  // SGR: press, motion with the button held, release; 1-based cells.
  auto ev = decode_all("\x1b[<0;11;6M\x1b[<32;15;8M\x1b[<0;15;8m\x1b[<35;2;3M\x1b[<64;5;5M\x1b[<2;1;1M");
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[0].kind, TermEvent::MOUSE);
  EXPECT_EQ(ev[0].action, TermEvent::PRESS);
  EXPECT_EQ(ev[0].button, 0);
  EXPECT_EQ(ev[0].col, 10);
  EXPECT_EQ(ev[0].row, 5);
  EXPECT_EQ(ev[1].action, TermEvent::MOVE);
  EXPECT_EQ(ev[1].button, 0);
  EXPECT_EQ(ev[1].col, 14);
  EXPECT_EQ(ev[1].row, 7);
  EXPECT_EQ(ev[2].action, TermEvent::RELEASE);
  EXPECT_EQ(ev[3].action, TermEvent::MOVE);
  EXPECT_EQ(ev[3].button, -1);
  EXPECT_EQ(ev[4].kind, TermEvent::WHEEL);
  EXPECT_EQ(ev[5].button, 2);
  // Large coordinates of wide terminals.
  ev = decode_all("\x1b[<0;300;120M");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].col, 299);
  EXPECT_EQ(ev[0].row, 119);
  // The old X10 form: ESC [ M and three bytes offset by 32.
  ev = decode_all(std::string("\x1b[M") + char(32 + 0) + char(32 + 3) + char(32 + 4) + "\x1b[M" + char(32 + 3) +
                  char(32 + 3) + char(32 + 4));
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].action, TermEvent::PRESS);
  EXPECT_EQ(ev[0].col, 2);
  EXPECT_EQ(ev[0].row, 3);
  EXPECT_EQ(ev[1].action, TermEvent::RELEASE);
  EXPECT_EQ(ev[1].button, 0);
}

TEST(FrontendTerm, WheelReportsBecomeStepsWhereThePointerIs) {
  struct Case {
    std::string bytes;
    int wheel, col, row;  // wheel 0: no event
  };
  const Case cases[] = {
      {"\x1b[<64;5;7M", -1, 4, 6},          // SGR up
      {"\x1b[<65;80;25M", 1, 79, 24},       // SGR down
      {"\x1b[<69;3;3M", 1, 2, 2},           // down with Shift held
      {"\x1b[<64;5;7m", 0, 0, 0},           // no release belongs to a wheel step
      {"\x1b[<66;5;7M", 0, 0, 0},           // sideways: nothing
      {std::string("\x1b[M") + char(32 + 64) + char(32 + 9) + char(32 + 2), -1, 8, 1},  // X10 up
      {std::string("\x1b[M") + char(32 + 65) + char(32 + 1) + char(32 + 1), 1, 0, 0},   // X10 down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(1));
    const auto ev = decode_all(c.bytes + "a");  // a key after it still comes
    ASSERT_EQ(ev.size(), c.wheel ? 2u : 1u);
    EXPECT_EQ(ev.back().kind, TermEvent::KEY);
    if (!c.wheel) continue;
    EXPECT_EQ(ev[0].kind, TermEvent::WHEEL);
    EXPECT_EQ(ev[0].wheel, c.wheel);
    EXPECT_EQ(ev[0].col, c.col);
    EXPECT_EQ(ev[0].row, c.row);
  }
}

TEST(FrontendTerm, SgrColours) {
  // PC colour order to ANSI: blue 1 -> 4, brown 6 -> 3, bright white 15 -> 97.
  EXPECT_EQ(kv::term_sgr(0x07, false), "\x1b[0;37;40m");
  EXPECT_EQ(kv::term_sgr(0x1F, false), "\x1b[0;97;44m");
  EXPECT_EQ(kv::term_sgr(0x6E, false), "\x1b[0;93;43m");
  EXPECT_EQ(kv::term_sgr(0x4C, false), "\x1b[0;91;41m");
  // Bit 7: blink, or a bright background where the adapter has them.
  EXPECT_EQ(kv::term_sgr(0xF0, false), "\x1b[0;30;47;5m");
  EXPECT_EQ(kv::term_sgr(0xF0, true), "\x1b[0;30;107m");
}

kv::TermCells blank_cells() {
  kv::TermCells c;
  c.fill({' ', 0x07});
  return c;
}

TEST(FrontendTerm, ScreenSendsOnlyChangedCells) {
  kv::TermScreen s;
  kv::TermCells cells = blank_cells();
  std::string first = s.update(cells, false, false, 0, 0);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(s.update(cells, false, false, 0, 0), "");  // nothing changed, nothing sent

  cells[3 * 80 + 10] = {0xC4, 0x1E};  // a line piece, yellow on blue
  std::string out = s.update(cells, false, false, 0, 0);
  EXPECT_EQ(out, "\x1b[4;11H\x1b[0;93;44m\xe2\x94\x80\x1b[0m");

  // Neighbouring cells go out in one run without a second cursor move.
  cells[0] = {'A', 0x07};
  cells[1] = {'B', 0x07};
  out = s.update(cells, false, false, 0, 0);
  EXPECT_EQ(out, "\x1b[1;1H\x1b[0;37;40mAB\x1b[0m");

  // Symbols that some terminals draw wide are followed by a fresh move.
  cells[5] = {0x03, 0x07};
  cells[6] = {'x', 0x07};
  out = s.update(cells, false, false, 0, 0);
  EXPECT_EQ(out, "\x1b[1;6H\x1b[0;37;40m\xe2\x99\xa5\x1b[1;7Hx\x1b[0m");

  // The text cursor: shown at its cell, moved only when it moves.
  out = s.update(cells, false, true, 5, 24);
  EXPECT_EQ(out, "\x1b[25;6H\x1b[?25h");
  EXPECT_EQ(s.update(cells, false, true, 5, 24), "");
  EXPECT_EQ(s.update(cells, false, false, 5, 24), "\x1b[?25l");

  s.invalidate();
  out = s.update(cells, false, false, 0, 0);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("\xe2\x94\x80"), std::string::npos);
}

TEST(FrontendTerm, TooSmallMessageFitsTheTerminal) {
  std::string m = kv::term_too_small(30, 10);
  // Lines of at most 30 characters, each placed by a cursor move, broken at
  // spaces; together they say what is needed and what there is.
  std::string text;
  size_t lines = 0;
  for (size_t at = m.find("\x1b[1;1H"); at != std::string::npos; ++lines) {
    size_t start = m.find('H', at) + 1, end = m.find("\x1b[", start);
    std::string line = m.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(line.size(), 30u) << line;
    text += (text.empty() ? "" : " ") + line;
    at = end;
  }
  EXPECT_GT(lines, 2u);
  EXPECT_NE(text.find("at least 80 x 25 characters"), std::string::npos) << text;
  EXPECT_NE(text.find("30 x 10"), std::string::npos) << text;
}

// A pseudo-terminal pair standing for the user's terminal.
struct Pty {
  int master = -1, slave = -1;
  Pty(int cols = 80, int rows = 25) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    resize(cols, rows);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(slave, TIOCSWINSZ, &ws);
  }
  // Everything the program has written so far.
  std::string drain() {
    std::string s;
    char buf[65536];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }
  void type(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); }
};

bool same_termios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

class TermFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.slave, 0);
    kv::bios_reset();
    kv::video_set_adapter(kv::Adapter::CGA);
    kv::video_reset();
    kv::video().cursor_start = 0x20;  // hidden, as the program keeps it
    kv::mouse_set_present(true);
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  }
  void TearDown() override {
    kv::mouse_host_button(false);
    kv::mouse() = kv::MouseState{};  // position and text cursor too: a run again starts afresh
    kv::bios_reset();
  }
  // Presents until the frame cap lets the frame out.
  std::string frame(kv::TermFrontEnd& fe) {
    fe.present();
    fe.pump(20);
    fe.present();
    return pty.drain();
  }
  Pty pty;
  termios before{};
};

TEST_F(TermFrontEndTest, ShowsTheScreenAndSendsChangedCells) {
  std::string error;
  auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
  ASSERT_TRUE(fe) << error;
  EXPECT_EQ(fe->adapter(), kv::Adapter::CGA);
  EXPECT_TRUE(fe->has_mouse());
  std::string start = frame(*fe);
  EXPECT_NE(start.find("\x1b[?1049h"), std::string::npos);  // alternate screen
  EXPECT_NE(start.find("\x1b[?1006h"), std::string::npos);  // SGR mouse
  EXPECT_NE(start.find("\x1b[?25l"), std::string::npos);    // no cursor

  kv::video().text[(2 * 80 + 7) * 2] = 0xDB;
  kv::video().text[(2 * 80 + 7) * 2 + 1] = 0x4E;
  std::string out = frame(*fe);
  EXPECT_EQ(out, "\x1b[3;8H\x1b[0;93;41m\xe2\x96\x88\x1b[0m");
  EXPECT_EQ(frame(*fe), "");  // an idle screen sends nothing

  // The driver's text mouse cursor inverts its cell.
  kv::Registers r;
  r.ax = 0;
  kv::int33(r);
  r.ax = 1;
  kv::int33(r);
  kv::mouse_host_motion(7, 2, 0, 0);
  out = frame(*fe);
  EXPECT_EQ(out, "\x1b[3;8H\x1b[0;34;46m\xe2\x96\x88\x1b[0m");  // 4Eh under the cursor is 31h

  // The text cursor, at its cell.
  kv::video().cursor_start = 6;
  kv::video().cursor_col = 12;
  kv::video().cursor_row = 24;
  EXPECT_EQ(frame(*fe), "\x1b[25;13H\x1b[?25h");
  fe->close();
}

TEST_F(TermFrontEndTest, KeysAndMouseArriveAndTheTerminalComesBack) {
  std::string error;
  auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
  ASSERT_TRUE(fe) << error;
  termios raw{};
  tcgetattr(pty.slave, &raw);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE) << "Ctrl-Z is the undo key, not a suspend";

  pty.type("\x1b[1;5Cq\x03\x1a\x1b[<0;5;4M");
  for (int i = 0; i < 5 && !kv::mouse().left; ++i) fe->pump(20);
  const uint8_t want[][2] = {{0xE0, 0x74}, {'q', 0x10}, {0x03, 0x2E}, {0x1A, 0x2C}};
  for (auto& w : want) {
    ASSERT_TRUE(kv::bios_key_waiting());
    uint16_t head = kv::bios_word(kv::BDA_KBD_HEAD);
    EXPECT_EQ(kv::bios_byte(head), w[0]);
    EXPECT_EQ(kv::bios_byte(head + 1), w[1]);
    kv::set_bios_word(kv::BDA_KBD_HEAD, static_cast<uint16_t>(head + 2));
  }
  EXPECT_FALSE(kv::bios_key_waiting());
  EXPECT_TRUE(kv::mouse().left);
  EXPECT_EQ(kv::mouse().x, 4 * 8);
  EXPECT_EQ(kv::mouse().y, 3 * 8);

  // A press beside the 80 x 25 screen of a larger terminal hits nothing.
  pty.type("\x1b[<0;5;4m\x1b[<0;90;5M");
  fe->pump(20);
  fe->pump(20);
  EXPECT_FALSE(kv::mouse().left);
  EXPECT_EQ(kv::mouse().x, 4 * 8);

  // A lone Esc arrives once its wait is over.
  pty.type("\x1b");
  fe->pump(TermDecoder::ESC_WAIT_MS + 50);
  if (!kv::bios_key_waiting()) fe->pump(TermDecoder::ESC_WAIT_MS + 50);
  ASSERT_TRUE(kv::bios_key_waiting());
  EXPECT_EQ(kv::bios_byte(kv::bios_word(kv::BDA_KBD_HEAD)), 0x1B);

  fe->close();
  fe->close();  // twice is harmless
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_TRUE(same_termios(before, after));
  std::string tail = pty.drain();
  EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
}

TEST_F(TermFrontEndTest, ALongWaitEndsWithTheFirstKeyAndLetsModifiersGo) {
  std::string error;
  auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
  ASSERT_TRUE(fe) << error;
  frame(*fe);
  using clock = std::chrono::steady_clock;
  constexpr int LONG_WAIT_MS = 20000;

  // A key typed while the program sleeps on the terminal wakes it at once.
  const auto start = clock::now();
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.type("q");
  });
  fe->pump(LONG_WAIT_MS);
  typist.join();
  ASSERT_TRUE(kv::bios_key_waiting());
  EXPECT_EQ(kv::bios_byte(kv::bios_word(kv::BDA_KBD_HEAD)), 'q');
  EXPECT_LT(clock::now() - start, std::chrono::milliseconds(LONG_WAIT_MS / 2));
  kv::bios_flush_keys();

  // Ctrl came with Ctrl-Right only: a long wait after it still lets it go.
  pty.type("\x1b[1;5C");
  for (int i = 0; i < 5 && !kv::bios_key_waiting(); ++i) fe->pump(20);
  ASSERT_TRUE(kv::bios_key_waiting());
  EXPECT_TRUE(kv::bios_byte(kv::BDA_SHIFT_FLAGS) & kv::SHIFT_CTRL);
  kv::bios_flush_keys();
  fe->pump(LONG_WAIT_MS);
  EXPECT_FALSE(kv::bios_byte(kv::BDA_SHIFT_FLAGS) & kv::SHIFT_CTRL);
  EXPECT_LT(clock::now() - start, std::chrono::milliseconds(LONG_WAIT_MS / 2));
  fe->close();
}

TEST_F(TermFrontEndTest, WheelStepsReachTheMouseDriverWithTheirPosition) {
  std::string error;
  auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
  ASSERT_TRUE(fe) << error;
  // Two steps down and one up; a step beside the 80 x 25 screen counts not.
  pty.type("\x1b[<65;10;6M\x1b[<65;10;6M\x1b[<64;3;4M\x1b[<65;90;4M");
  for (int i = 0; i < 5 && kv::mouse().x != 2 * 8; ++i) fe->pump(20);
  fe->pump(20);
  EXPECT_EQ(kv::mouse_take_wheel(), 1);
  EXPECT_EQ(kv::mouse_take_wheel(), 0);
  EXPECT_EQ(kv::mouse().x, 2 * 8);
  EXPECT_EQ(kv::mouse().y, 3 * 8);
  EXPECT_FALSE(kv::mouse().left);
  EXPECT_FALSE(kv::bios_key_waiting());
  fe->close();
}

// TERM as the terminal would set it, for one test.
struct ScopedTerm {
  std::optional<std::string> old;
  explicit ScopedTerm(const char* value) {
    if (const char* t = std::getenv("TERM")) old = t;
    setenv("TERM", value, 1);
  }
  ~ScopedTerm() {
    if (old) setenv("TERM", old->c_str(), 1);
    else unsetenv("TERM");
  }
};

TEST_F(TermFrontEndTest, AsksForKeysWithAllTheirModifiersAndGivesThatBack) {
  {
    ScopedTerm term("xterm-256color");
    std::string error;
    auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
    ASSERT_TRUE(fe) << error;
    // modifyOtherKeys, and kitty's flags pushed on the alternate screen's
    // own stack.
    std::string start = pty.drain();
    const size_t alt = start.find("\x1b[?1049h"), push = start.find("\x1b[>1u");
    EXPECT_NE(start.find("\x1b[>4;2m"), std::string::npos);
    ASSERT_NE(push, std::string::npos);
    EXPECT_LT(alt, push);

    // Shift-Ctrl-P as such a terminal sends it: Ctrl-P with Shift and Ctrl
    // held in the BIOS flags.
    pty.type("\x1b[112;6u");
    for (int i = 0; i < 5 && !kv::bios_key_waiting(); ++i) fe->pump(20);
    ASSERT_TRUE(kv::bios_key_waiting());
    const uint16_t head = kv::bios_word(kv::BDA_KBD_HEAD);
    EXPECT_EQ(kv::bios_byte(head), 0x10);
    EXPECT_EQ(kv::bios_byte(head + 1), 0x19);
    const uint8_t flags = kv::bios_byte(kv::BDA_SHIFT_FLAGS);
    EXPECT_TRUE(flags & (kv::SHIFT_LEFT | kv::SHIFT_RIGHT)) << int(flags);
    EXPECT_TRUE(flags & kv::SHIFT_CTRL) << int(flags);

    // Taken again after a stop that kept the terminal: set, not pushed a
    // second time, so that the one pop at the end restores the flags.
    raise(SIGCONT);
    fe->pump(0);
    std::string again = pty.drain();
    EXPECT_NE(again.find("\x1b[=1;1u"), std::string::npos);
    EXPECT_EQ(again.find("\x1b[>1u"), std::string::npos);

    fe->close();
    std::string tail = pty.drain();
    const size_t pop = tail.find("\x1b[<u"), leave = tail.find("\x1b[?1049l");
    ASSERT_NE(pop, std::string::npos);
    EXPECT_LT(pop, leave);  // before the alternate screen is left
    EXPECT_NE(tail.find("\x1b[>4m"), std::string::npos);
    EXPECT_EQ(tail.find("\x1b[>1u"), std::string::npos);
  }
  {
    // The Linux console knows neither, and old kernels print them.
    ScopedTerm term("linux");
    std::string error;
    auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
    ASSERT_TRUE(fe) << error;
    fe->close();
    std::string all = pty.drain();
    EXPECT_NE(all.find("\x1b[?1049l"), std::string::npos);
    EXPECT_EQ(all.find("\x1b[>"), std::string::npos);
    EXPECT_EQ(all.find("\x1b[<u"), std::string::npos);
  }
}

// A signal the test program was started with ignored stays ignored by
// the front ends (as their parent wished): nothing to test with it.
bool inherited_ignored(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

TEST_F(TermFrontEndTest, SignalsBecomeBreakAndQuit) {
  std::string error;
  auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
  ASSERT_TRUE(fe) << error;
  static bool broke;
  broke = false;
  kv::set_break_handler([] { broke = true; });
  kv::platform_clear_quit();
  raise(SIGINT);
  fe->pump(0);
  kv::platform_poll(0);  // the break handler runs on the main thread
  EXPECT_TRUE(broke);
  raise(SIGTERM);
  fe->pump(0);
  EXPECT_EQ(kv::platform_quit_signal(), SIGTERM);
  kv::platform_clear_quit();
  raise(SIGHUP);
  fe->pump(0);
  EXPECT_EQ(kv::platform_quit_signal(), SIGHUP);
  kv::platform_clear_quit();
  // Every other signal that would end the process is a quit as well (each
  // would end this test program otherwise); SIGUSR1 means nothing here.
  for (int sig : {SIGQUIT, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR, SIGRTMIN}) {
    if (inherited_ignored(sig)) continue;
    raise(sig);
    fe->pump(0);
    EXPECT_EQ(kv::platform_quit_signal(), sig) << strsignal(sig);
    kv::platform_clear_quit();
  }
  raise(SIGUSR1);
  fe->pump(0);
  EXPECT_FALSE(kv::platform_quit_requested());
  kv::set_break_handler(nullptr);
  fe->close();
}

TEST_F(TermFrontEndTest, ASmallTerminalGetsAMessage) {
  pty.resize(60, 20);
  std::string error;
  auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
  ASSERT_TRUE(fe) << error;
  std::string out = frame(*fe);
  EXPECT_NE(out.find("60 x 20"), std::string::npos);
  pty.resize(100, 30);
  raise(SIGWINCH);
  out = frame(*fe);
  EXPECT_EQ(out.find("60 x 20"), std::string::npos);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);  // the whole screen again
  fe->close();
}

TEST_F(TermFrontEndTest, KeepsItsOwnHoldOfTheTerminal) {
  // The program points its standard output elsewhere while the desktop
  // shows; the screen must still reach the terminal.
  int fd = dup(pty.slave);
  std::string error;
  auto fe = kv::TermFrontEnd::open(fd, fd, &error);
  ASSERT_TRUE(fe) << error;
  int null = ::open("/dev/null", O_WRONLY);
  dup2(null, fd);
  ::close(null);
  frame(*fe);
  kv::video().text[0] = 'Z';
  EXPECT_NE(frame(*fe).find('Z'), std::string::npos);
  fe->close();
  ::close(fd);
}

TEST_F(TermFrontEndTest, AHangUpEndsTheProgram) {
  std::string error;
  auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
  ASSERT_TRUE(fe) << error;
  kv::platform_clear_quit();
  ::close(pty.master);
  pty.master = -1;
  fe->pump(50);
  EXPECT_EQ(kv::platform_quit_signal(), SIGHUP);  // a lost terminal counts as a hang-up
  // Nothing more is read, and a wait still sleeps instead of spinning on
  // the dead descriptor.
  const uint32_t start = kv::platform_millis();
  for (int i = 0; i < 3; ++i) fe->pump(20);
  EXPECT_GE(kv::platform_millis() - start, 50u);
  kv::platform_clear_quit();
  fe->close();
}

TEST_F(TermFrontEndTest, ACrashGivesTheTerminalBack) {
  // The child takes the terminal, then dies of a crash signal: abort(), a
  // real fault of the CPU (a read of a page that may not be read), and a
  // fault signal sent by someone. The terminal must be back as it was and
  // the child must still die of it.
  enum How { ABORT, FAULT, SENT };
  for (How how : {ABORT, FAULT, SENT}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);  // a sanitizer's report of the fault is expected
      setenv("TERM", "xterm", 1);
      std::string error;
      auto fe = kv::TermFrontEnd::open(pty.slave, pty.slave, &error);
      if (!fe) _exit(3);
      if (how == ABORT) std::abort();
      if (how == SENT) kill(getpid(), SIGBUS);
      void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (how == FAULT && page != MAP_FAILED) {
        volatile const int* p = static_cast<const int*>(page);
        (void)*p;
      }
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      // A sanitizer reports the fault itself and exits.
      EXPECT_NE(WEXITSTATUS(status), 3) << how;
      EXPECT_NE(WEXITSTATUS(status), 4) << how;
      EXPECT_NE(WEXITSTATUS(status), 0) << how;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << how;
      // Under a sanitizer with abort_on_error its report ends in SIGABRT.
      const int want = how == ABORT ? SIGABRT : how == FAULT ? SIGSEGV : SIGBUS;
      EXPECT_TRUE(WTERMSIG(status) == want || WTERMSIG(status) == SIGABRT) << how << ": " << WTERMSIG(status);
    }
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(same_termios(before, after)) << how;
    const std::string tail = pty.drain();
    EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos) << how;
    EXPECT_NE(tail.find("\x1b[<u"), std::string::npos) << how;  // the key modes too
    EXPECT_NE(tail.find("\x1b[>4m"), std::string::npos) << how;
  }
}

TEST(FrontendTerm, RefusesWhatIsNotATerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string error;
  EXPECT_FALSE(kv::TermFrontEnd::open(p[0], p[1], &error));
  EXPECT_NE(error.find("not a terminal"), std::string::npos);
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
