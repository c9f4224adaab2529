#include "platform/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/program_state.h"
#include "platform/quit_signals.h"

extern char** environ;

namespace kv {

namespace {

void write_all(int fd, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// The file a program name stands for, as posix_spawnp would run it: a
// path as it is, else the first executable of that name along PATH. Found
// before the terminal is touched, so a shell that cannot run leaves the
// screen as it was.
bool find_program(const char* program, std::string* path) {
  const auto runnable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (std::strchr(program, '/')) {
    *path = program;
    return runnable(*path);
  }
  const char* search = std::getenv("PATH");
  if (!search) search = "/bin:/usr/bin";
  for (;;) {
    const char* end = std::strchr(search, ':');
    const std::string dir(search, end ? static_cast<size_t>(end - search) : std::strlen(search));
    *path = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (runnable(*path)) return true;
    if (!end) return false;
    search = end + 1;
  }
}

// The terminal this process runs on, under its own name (/dev/pts/N): a
// shell given /dev/tty says "/dev/tty" to tty, who am i and GPG_TTY. That
// name only when no standard stream is on the controlling terminal.
int open_own_terminal() {
  const pid_t session = getsid(0);
  char name[256];
  for (int fd = 0; fd <= 2; ++fd) {
    if (!isatty(fd) || tcgetsid(fd) != session) continue;
    if (ttyname_r(fd, name, sizeof name) != 0 || std::strcmp(name, "/dev/tty") == 0) continue;
    const int tty = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) return tty;
  }
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// A greeting written before the program failed to start is taken off the
// terminal again: the cursor goes back up over its lines, which are
// cleared.
void take_back(int fd, const char* greeting) {
  int lines = 0;
  for (const char* c = greeting; *c; ++c)
    if (*c == '\n') ++lines;
  char back[32];
  if (lines > 0)
    std::snprintf(back, sizeof back, "\r\x1b[%dA\x1b[J", lines);
  else
    std::snprintf(back, sizeof back, "\r\x1b[J");
  write_all(fd, back);
}

// The terminal's foreground goes to a process group (the shell's, or back
// to the one that had it); done from the background, so SIGTTOU is held
// off for it.
bool give_foreground(int tty, pid_t group) {
  if (tty < 0 || group <= 0) return false;
  if (tcgetpgrp(tty) == group) return true;
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &old);
  const bool done = tcsetpgrp(tty, group) == 0;
  sigaction(SIGTTOU, &old, nullptr);
  return done;
}

// A quit request while the shell runs: noted here (the front end's own
// handlers are away while the terminal belongs to the shell), and acted on
// in the wait below.
// Host side: cleared at the start of every run, so the program's reset
// leaves it.
struct TerminalRun {
  volatile sig_atomic_t quit_signal = 0;
};
constinit TerminalRun terminal_run;
const ProgramStateRecord terminal_run_record{"terminal run signals", StateLayer::PLATFORM, nullptr};
void on_quit_during_run(int sig) { terminal_run.quit_signal = sig; }

constexpr uint32_t HANG_UP_WAIT_MS = 250;

// Ends the shell on a quit, as a closed terminal would: its whole process
// group (and a job of it that holds the terminal's foreground) is hung up,
// stopped ones woken to see it, and what is still there after a short wait
// is killed. No job started from the shell is left behind. group <= 0:
// the shell shares this process's group, and only the shell itself goes.
void hang_up_shell(pid_t pid, pid_t group, int tty) {
  // Process group ids as kill takes them: negative for a whole group.
  pid_t groups[2] = {group > 0 ? -group : pid, 0};
  if (group > 0 && tty >= 0) {
    const pid_t fg = tcgetpgrp(tty);
    if (fg > 0 && fg != getpgrp() && fg != group) groups[1] = -fg;
  }
  for (pid_t g : groups) {
    if (g == 0) continue;
    kill(g, SIGHUP);
    kill(g, SIGCONT);
  }
  bool reaped = false;
  const uint32_t start = platform_millis();
  for (;;) {
    if (!reaped) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      reaped = r == pid || (r < 0 && errno == ECHILD);
    }
    bool left = !reaped;
    for (pid_t g : groups)
      if (g < 0 && kill(g, 0) == 0) left = true;
    if (!left) return;
    if (platform_millis() - start > HANG_UP_WAIT_MS) break;
    usleep(10000);
  }
  for (pid_t g : groups)
    if (g != 0 && (g < 0 || !reaped)) kill(g, SIGKILL);
  if (!reaped) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

RunResult platform_run_on_terminal(const char* program, const char* greeting) {
  if (!program || !*program) return RunResult::NOT_STARTED;
  std::string path;
  if (!find_program(program, &path)) return RunResult::NOT_STARTED;
  FrontEnd* fe = platform_front_end();

  int tty = -1;
  if (!fe || fe->lends_terminal()) {
    tty = open_own_terminal();
    if (tty < 0) return RunResult::NO_TERMINAL;
  }
  if (fe) fe->suspend_for_child();  // the terminal as it was before the program

  // The shell gets a process group of its own and the terminal's
  // foreground, as a shell gives a job: its break keys and its jobs are its
  // own, and a quit can hang up all of it. Where this process does not have
  // the foreground to give, the shell shares its group as with system().
  const pid_t had_foreground = tty >= 0 ? tcgetpgrp(tty) : -1;
  const bool own_group = tty < 0 || had_foreground == getpgrp();

  // A break from outside is not the program's to act on meanwhile; every
  // quit request is noted (no SA_RESTART: the wait below wakes up for it).
  struct sigaction ignore {}, old_int {}, old_quit {}, note {}, old_term {}, old_hup {}, old_ttou {}, old_ttin {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  if (!own_group) sigaction(SIGQUIT, &ignore, &old_quit);
  // In the background now: a write to the terminal must not stop us.
  sigaction(SIGTTOU, &ignore, &old_ttou);
  sigaction(SIGTTIN, &ignore, &old_ttin);
  terminal_run.quit_signal = 0;
  note.sa_handler = on_quit_during_run;
  sigemptyset(&note.sa_mask);
  sigaction(SIGTERM, &note, &old_term);
  sigaction(SIGHUP, &note, &old_hup);
  QuitSignals quit_signals;
  quit_signals.take(on_quit_during_run);

  if (tty >= 0 && greeting) write_all(tty, greeting);
  // The terminal's modes as the shell finds them, to be put back whatever
  // state it leaves them in (a shell killed in its line editor).
  termios modes{};
  const bool have_modes = tty >= 0 && tcgetattr(tty, &modes) == 0;

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (tty >= 0) {
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&files, tty, fd);
  } else {
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCHLD, SIGUSR1})
    sigaddset(&defaults, s);
  quit_signals_add_taken(&defaults);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &files, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0 && tty >= 0 && greeting) take_back(tty, greeting);

  if (rc == 0) {
    const pid_t group = own_group ? pid : -1;
    if (own_group && tty >= 0 && give_foreground(tty, pid)) {
      // A shell with job control that looked before it had the foreground
      // has stopped itself to wait for it: it looks again when continued.
      kill(-pid, SIGCONT);
    }
    for (;;) {
      int status = 0;
      if (terminal_run.quit_signal) platform_note_quit(terminal_run.quit_signal);
      if (platform_quit_requested()) {
        hang_up_shell(pid, group, tty);
        break;
      }
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) break;
      if (fe && fe->shown_during_child()) {
        // The window keeps answering its host while the program runs.
        fe->present();
        fe->pump(50);
      } else {
        usleep(20000);  // a quit signal cuts the sleep short
      }
    }
  }

  if (had_foreground > 0) give_foreground(tty, had_foreground);
  if (have_modes) tcsetattr(tty, TCSADRAIN, &modes);  // SIGTTOU is still held off
  quit_signals.give_back();
  sigaction(SIGINT, &old_int, nullptr);
  if (!own_group) sigaction(SIGQUIT, &old_quit, nullptr);
  sigaction(SIGTTOU, &old_ttou, nullptr);
  sigaction(SIGTTIN, &old_ttin, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  if (terminal_run.quit_signal) platform_note_quit(terminal_run.quit_signal);

  if (platform_quit_requested()) {
    // The program ends: no terminal to take again (it may be gone).
    if (fe && fe->owns_terminal()) platform_close_front_end();
  } else if (fe) {
    if (!fe->resume_after_child(tty)) {
      platform_close_front_end();
      platform_note_quit(SIGHUP);  // nothing to show the program on any more
    }
  } else {
    bios_flush_keys();  // what was typed meanwhile
  }
  if (tty >= 0) ::close(tty);
  return rc == 0 ? RunResult::RAN : RunResult::NOT_STARTED;
}

}  // namespace kv
