#include "platform/term/term_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/bios.h"
#include "platform/mouse.h"
#include "platform/quit_signals.h"
#include "platform/picture.h"
#include "platform/video.h"

namespace kv {

namespace {

constexpr uint32_t MODIFIERS_HELD_MS = 250;

// Alternate screen, no automatic wrap (the last cell must not scroll),
// hidden cursor, mouse reports of presses, releases and motion in SGR form.
constexpr char ENTER_SEQ[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr char CLEAR_SEQ[] = "\x1b[0m\x1b[2J";
constexpr char LEAVE_SEQ[] = "\x1b[0m\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?7h\x1b[?25h\x1b[?1049l";
// Keys with all their modifiers (Shift-Ctrl-P is not Ctrl-P): xterm's
// modifyOtherKeys (also what tmux passes on with its extended-keys option)
// and the kitty keyboard protocol, whose flags are pushed on the alternate
// screen's own stack and popped before leaving it. A terminal that knows
// neither ignores them and sends its usual keys (the SGR resets after them
// undo a terminal that reads them as colours). Taken again after a stop,
// the kitty flags are set rather than pushed, so that one pop still
// restores them.
constexpr char KEYS_ON_SEQ[] = "\x1b[>4;2m\x1b[>1u";
constexpr char KEYS_AGAIN_SEQ[] = "\x1b[>4;2m\x1b[=1;1u";
constexpr char KEYS_OFF_SEQ[] = "\x1b[<u\x1b[>4m";

// What the signal handlers need, in plain globals: one terminal at a time.
struct TermGlobals {
  int in = -1, out = -1;
  termios saved{}, raw{};
  bool extended_keys = false;
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t got_break = 0, got_quit = 0, got_resize = 0, got_redraw = 0;
  int pipe_r = -1, pipe_w = -1;
};
TermGlobals g;

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
constexpr int OTHER_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
struct SavedAction {
  int sig;
  struct sigaction old;
};
SavedAction saved_actions[std::size(CRASH_SIGNALS) + std::size(OTHER_SIGNALS)];
size_t saved_count = 0;
// Every other signal that would end the process is a quit request too;
// SIGUSR1 (the window's snapshot) is ignored here.
QuitSignals quit_signals;

const struct sigaction* old_action(int sig) {
  for (size_t i = 0; i < saved_count; ++i)
    if (saved_actions[i].sig == sig) return &saved_actions[i].old;
  return nullptr;
}

// Async-signal-safe from here on: write, tcsetattr, sigaction, raise.
void write_raw(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void leave_now() {
  if (!g.active) return;
  g.active = 0;
  if (g.extended_keys) write_raw(g.out, KEYS_OFF_SEQ, sizeof KEYS_OFF_SEQ - 1);
  write_raw(g.out, LEAVE_SEQ, sizeof LEAVE_SEQ - 1);
  tcsetattr(g.in, TCSADRAIN, &g.saved);
}

// again: the terminal is taken while it is still ours (a continue after a
// stop that did not give it back).
void enter_now(bool again = false) {
  tcsetattr(g.in, TCSADRAIN, &g.raw);
  write_raw(g.out, ENTER_SEQ, sizeof ENTER_SEQ - 1);
  if (g.extended_keys) {
    if (again) write_raw(g.out, KEYS_AGAIN_SEQ, sizeof KEYS_AGAIN_SEQ - 1);
    else write_raw(g.out, KEYS_ON_SEQ, sizeof KEYS_ON_SEQ - 1);
  }
  write_raw(g.out, CLEAR_SEQ, sizeof CLEAR_SEQ - 1);
  g.active = 1;
}

void wake() {
  if (g.pipe_w >= 0) {
    int saved_errno = errno;
    char c = 0;
    ssize_t r = write(g.pipe_w, &c, 1);
    (void)r;
    errno = saved_errno;
  }
}

void on_crash(int sig, siginfo_t* info, void*) {
  leave_now();
  // Put back what was there before (the default, or a sanitizer's report)
  // and let it act: a fault raised by the CPU happens again on return, a
  // signal sent by someone is sent again.
  if (const struct sigaction* old = old_action(sig)) sigaction(sig, old, nullptr);
  else signal(sig, SIG_DFL);
  if (sig == SIGABRT || !info || info->si_code <= 0) raise(sig);
}

void on_signal(int sig) {
  int saved_errno = errno;
  switch (sig) {
    case SIGINT: g.got_break = 1; break;
    case SIGTERM:
    case SIGHUP: g.got_quit = sig; break;
    case SIGWINCH: g.got_resize = 1; break;
    case SIGCONT:
      if (g.active) enter_now(true);  // someone may have reset the terminal meanwhile
      g.got_redraw = 1;
      break;
    case SIGTSTP: {
      // Stop with the terminal given back; take it again when continued.
      bool was_active = g.active;
      leave_now();
      signal(SIGTSTP, SIG_DFL);
      sigset_t s;
      sigemptyset(&s);
      sigaddset(&s, SIGTSTP);
      sigprocmask(SIG_UNBLOCK, &s, nullptr);
      raise(SIGTSTP);
      struct sigaction sa {};
      sa.sa_handler = on_signal;
      sigemptyset(&sa.sa_mask);
      sigaction(SIGTSTP, &sa, nullptr);
      if (was_active) enter_now();
      g.got_redraw = 1;
      break;
    }
    default: break;
  }
  wake();
  errno = saved_errno;
}

void on_quit_signal(int sig) {
  int saved_errno = errno;
  g.got_quit = sig;
  wake();
  errno = saved_errno;
}

void install_signals() {
  saved_count = 0;
  for (int sig : CRASH_SIGNALS) {
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    saved_actions[saved_count].sig = sig;
    sigaction(sig, &sa, &saved_actions[saved_count].old);
    ++saved_count;
  }
  for (int sig : OTHER_SIGNALS) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    saved_actions[saved_count].sig = sig;
    sigaction(sig, &sa, &saved_actions[saved_count].old);
    ++saved_count;
  }
  quit_signals.take(on_quit_signal);
}

void restore_signals() {
  quit_signals.give_back();
  for (size_t i = 0; i < saved_count; ++i) sigaction(saved_actions[i].sig, &saved_actions[i].old, nullptr);
  saved_count = 0;
}

uint8_t shift_flags_of(unsigned mods) {
  uint8_t f = 0;
  if (mods & KEY_SHIFT) f |= SHIFT_LEFT;
  if (mods & KEY_CTRL) f |= SHIFT_CTRL;
  if (mods & KEY_ALT) f |= SHIFT_ALT;
  return f;
}

}  // namespace

std::unique_ptr<FrontEnd> make_term_front_end(std::string* error) {
  return TermFrontEnd::open(STDIN_FILENO, STDOUT_FILENO, error);
}

namespace {
// Our own descriptors of the terminal: the program silences its standard
// output while the desktop is shown, and the screen must still get there.
int dup_fd(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }
}  // namespace

std::unique_ptr<TermFrontEnd> TermFrontEnd::open(int in_fd, int out_fd, std::string* error) {
  std::unique_ptr<TermFrontEnd> fe(new TermFrontEnd);
  std::string why;
  if (!fe->start(in_fd, out_fd, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  return fe;
}

TermFrontEnd::~TermFrontEnd() { close(); }

bool TermFrontEnd::start(int in_fd, int out_fd, std::string* error) {
  if (!isatty(in_fd) || !isatty(out_fd)) {
    *error = "standard input and output are not a terminal";
    return false;
  }
  if (const char* t = std::getenv("TERM"); t && std::strcmp(t, "dumb") == 0) {
    *error = "the terminal is \"dumb\": no cursor movement, no colours";
    return false;
  }
  if (g.in >= 0) {
    *error = "the terminal is already in use";
    return false;
  }
  if (tcgetattr(in_fd, &saved_) != 0) {
    *error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return false;
  }
  in_fd = dup_fd(in_fd);
  out_fd = dup_fd(out_fd);
  if (in_fd < 0 || out_fd < 0) {
    *error = std::string("cannot duplicate the terminal: ") + std::strerror(errno);
    if (in_fd >= 0) ::close(in_fd);
    if (out_fd >= 0) ::close(out_fd);
    return false;
  }
  int p[2];
  if (pipe(p) != 0) {
    ::close(in_fd);
    ::close(out_fd);
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  for (int fd : p) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  termios raw = saved_;
  // Raw: every byte as typed, no echo, no signals from keys (Ctrl-C is a
  // key here), no output processing. VMIN 0: reads never block.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Ctrl-Z is the editor's undo key: never the terminal's suspend, even
  // where a line discipline looks at it without ISIG.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif

  in_ = in_fd;
  out_ = out_fd;
  g.in = in_fd;
  g.out = out_fd;
  g.saved = saved_;
  g.raw = raw;
  g.pipe_r = p[0];
  g.pipe_w = p[1];
  g.got_break = 0;
  g.got_quit = 0;
  g.got_redraw = 0;
  g.got_resize = 1;  // read the size before the first frame
  // The Linux console has neither key protocol, and old kernels print the
  // requests as text.
  const char* term = std::getenv("TERM");
  g.extended_keys = !(term && std::strncmp(term, "linux", 5) == 0);
  utf8_ = term_shows_braille(term, std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  install_signals();
  enter_now();
  active_ = true;
  return true;
}

void TermFrontEnd::close() {
  if (!active_) return;
  active_ = false;
  leave_now();
  restore_signals();
  ::close(g.pipe_r);
  ::close(g.pipe_w);
  g.pipe_r = g.pipe_w = -1;
  g.in = g.out = -1;
  ::close(in_);
  ::close(out_);
  in_ = out_ = -1;
}

bool TermFrontEnd::resume_after_child(int tty) {
  // Started afresh, as a newly opened one: the whole screen is drawn again.
  close();
  *this = TermFrontEnd();
  std::string why;
  return start(tty, tty, &why);
}

void TermFrontEnd::write_out(const std::string& s) {
  const char* p = s.data();
  size_t n = s.size();
  while (n > 0) {
    ssize_t w = write(out_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pf{out_, POLLOUT, 0};
      if (poll(&pf, 1, 100) <= 0) return;
      continue;
    }
    if (w <= 0) return;  // the terminal is gone; SIGHUP follows
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void TermFrontEnd::handle_signals() {
  char buf[64];
  while (read(g.pipe_r, buf, sizeof buf) > 0) {
  }
  if (g.got_break) {
    g.got_break = 0;
    platform_note_break();
  }
  if (g.got_quit) {
    platform_note_quit(g.got_quit);
    g.got_quit = 0;
  }
  if (g.got_resize) {
    g.got_resize = 0;
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols_ = ws.ws_col;
      rows_ = ws.ws_row;
    }
    too_small_shown_ = false;
    screen_.invalidate();
    have_last_ = false;
  }
  if (g.got_redraw) {
    g.got_redraw = 0;
    screen_.invalidate();
    have_last_ = false;
  }
}

void TermFrontEnd::present() {
  if (!active_) return;
  handle_signals();
  present_frame();
}

void TermFrontEnd::present_frame() {
  if (cols_ < TEXT_COLS || rows_ < TEXT_ROWS) {
    if (!too_small_shown_) {
      write_out(term_too_small(cols_, rows_));
      too_small_shown_ = true;
      screen_.invalidate();
      have_last_ = false;
    }
    frame_pending_ = false;
    return;
  }
  const VideoState& v = video();
  const int mouse_cell = mouse_text_cursor_visible()
                             ? std::min(mouse().y / 8, TEXT_ROWS - 1) * TEXT_COLS + std::min(mouse().x / 8, TEXT_COLS - 1)
                             : -1;
  const bool cursor_on = cursor_visible() && v.cursor_col < TEXT_COLS && v.cursor_row < TEXT_ROWS;
  const int cursor = cursor_on ? v.cursor_row * TEXT_COLS + v.cursor_col : -1;
  // Most polls find the screen as it was sent: the text memory compared as
  // it is, before any cell is made of it.
  if (have_last_ && mouse_cell == last_mouse_cell_ && cursor == last_cursor_ &&
      v.bright_backgrounds == last_bright_ && picture_generation() == last_picture_ && std::memcmp(v.text.data(), last_text_.data(), last_text_.size()) == 0) {
    frame_pending_ = false;
    return;
  }
  const uint32_t now = platform_millis();
  if (frames_ > 0 && now - last_frame_ms_ < FRONT_END_FRAME_MS) {
    frame_pending_ = true;
    return;
  }
  TermCells want;
  for (int i = 0; i < TEXT_COLS * TEXT_ROWS; ++i) want[i] = {v.text[i * 2], v.text[i * 2 + 1]};
  if (picture_any()) {
    for (int i = 0; i < TEXT_COLS * TEXT_ROWS; ++i) {
      PictureCell pc;
      if (!picture_cell(v, i % TEXT_COLS, i / TEXT_COLS, &pc)) continue;
      want[i].picture = true;
      want[i].dots = picture_braille(pc);
      want[i].attr = static_cast<uint8_t>((want[i].attr & 0xF0) | pc.colour);
    }
  }
  if (mouse_cell >= 0) want[mouse_cell].attr = mouse_cursor_attribute(want[mouse_cell].attr);
  write_out(screen_.update(want, v.bright_backgrounds, cursor_on, v.cursor_col, v.cursor_row));
  last_text_ = v.text;
  last_mouse_cell_ = mouse_cell;
  last_cursor_ = cursor;
  last_bright_ = v.bright_backgrounds;
  last_picture_ = picture_generation();
  have_last_ = true;
  frame_pending_ = false;
  last_frame_ms_ = now;
  ++frames_;
}

size_t TermFrontEnd::read_input() {
  if (input_gone_) return 0;
  char buf[4096];
  size_t total = 0;
  for (;;) {
    ssize_t n = read(in_, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(buf, static_cast<size_t>(n), platform_millis());
      total += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < sizeof buf) return total;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) input_lost();
    return total;
  }
}

void TermFrontEnd::input_lost() {
  // The terminal went away: nothing more will come, so the program ends.
  if (input_gone_) return;
  input_gone_ = true;
  platform_note_quit(SIGHUP);
}

void TermFrontEnd::take_events() {
  events_.clear();
  decoder_.decode(platform_millis(), &events_);
  for (const TermEvent& e : events_) {
    if (e.kind == TermEvent::KEY) {
      queue_.key(e.key, shift_flags_of(e.mods));
      last_key_ms_ = platform_millis();
      continue;
    }
    // A press beside the screen (in a larger terminal) hits nothing; a
    // release always counts, so that a drag may end anywhere.
    const bool inside = e.col >= 0 && e.col < TEXT_COLS && e.row >= 0 && e.row < TEXT_ROWS;
    if (!inside && (e.action == TermEvent::PRESS || e.kind == TermEvent::WHEEL)) continue;
    const int col = std::clamp(e.col, 0, TEXT_COLS - 1), row = std::clamp(e.row, 0, TEXT_ROWS - 1);
    if (col != mouse_col_ || row != mouse_row_) {
      queue_.motion(col, row, (col - mouse_col_) * 8, (row - mouse_row_) * video().char_height);
      mouse_col_ = col;
      mouse_row_ = row;
    }
    if (e.kind == TermEvent::WHEEL) {
      if (inside) queue_.wheel(e.wheel);
      continue;
    }
    if (e.button == 0 && e.action != TermEvent::MOVE) queue_.button(e.action == TermEvent::PRESS);
  }
}

void TermFrontEnd::pump(int timeout_ms) {
  if (!active_) return;
  handle_signals();
  queue_.new_turn();
  queue_.deliver();
  const uint32_t start = platform_millis();
  read_input();
  take_events();
  while (events_.empty()) {
    const uint32_t now = platform_millis();
    int left = timeout_ms - static_cast<int>(now - start);
    if (left <= 0) break;
    int wait = left;
    int esc = decoder_.wait_ms(now);
    if (esc >= 0) wait = std::min(wait, esc);
    if (frame_pending_) wait = std::min<int>(wait, std::max<int>(0, FRONT_END_FRAME_MS - (now - last_frame_ms_)));
    // Modifiers that came with a key are let go shortly after it (below).
    if (bios_byte(BDA_SHIFT_FLAGS) & 0x0F)
      wait = std::min<int>(wait, std::max<int>(0, static_cast<int>(MODIFIERS_HELD_MS + 1 - (now - last_key_ms_))));
    pollfd fds[2] = {{in_, POLLIN, 0}, {g.pipe_r, POLLIN, 0}};
    int nfds = input_gone_ ? 0 : 1;
    pollfd* first = input_gone_ ? &fds[1] : &fds[0];
    int r = poll(first, static_cast<nfds_t>(nfds + 1), wait);
    if (r < 0 && errno != EINTR) break;
    const short in_events = input_gone_ ? 0 : fds[0].revents;
    if (fds[1].revents & POLLIN || g.got_break || g.got_quit || g.got_resize || g.got_redraw) {
      handle_signals();
      if (platform_quit_requested()) break;
    }
    // Nothing to read after a plain time-out: no read for it.
    size_t got = in_events ? read_input() : 0;
    // Readable but empty is the end of the input, as is a hang-up.
    if ((in_events & (POLLHUP | POLLERR | POLLNVAL)) || ((in_events & POLLIN) && got == 0)) {
      input_lost();
      take_events();
      break;
    }
    take_events();
    if (frame_pending_) present_frame();
    if ((bios_byte(BDA_SHIFT_FLAGS) & 0x0F) && platform_millis() - last_key_ms_ > MODIFIERS_HELD_MS) break;
  }
  queue_.deliver();
  // The terminal tells the modifiers only with a key: they count as held
  // while the program handles that key, then as let go.
  if (queue_.empty() && !bios_key_waiting() && (bios_byte(BDA_SHIFT_FLAGS) & 0x0F) &&
      platform_millis() - last_key_ms_ > MODIFIERS_HELD_MS)
    set_bios_byte(BDA_SHIFT_FLAGS, static_cast<uint8_t>(bios_byte(BDA_SHIFT_FLAGS) & 0xF0));
}

}  // namespace kv
