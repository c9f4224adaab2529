#include "platform/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/program_state.h"
#include "platform/term/term_frontend.h"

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

// The terminal's foreground belongs to this process again: a shell with
// job control may leave it to its own group.
void take_terminal_back(int tty) {
  if (tty < 0 || tcgetpgrp(tty) == getpgrp()) return;
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(tty, getpgrp());
  sigaction(SIGTTOU, &old, nullptr);
}

// A quit request while the shell runs: noted here (the front end's own
// handlers are away while the terminal belongs to the shell), passed on to
// the shell, and acted on once it has ended.
// Host side: cleared at the start of every run, so the program's reset
// leaves it.
struct TerminalRun {
  volatile sig_atomic_t quit_signal = 0;
};
constinit TerminalRun terminal_run;
const ProgramStateRecord terminal_run_record{"terminal run signals", StateLayer::PLATFORM, nullptr};
void on_quit_during_run(int sig) { terminal_run.quit_signal = sig; }

// Ends the shell on a quit: the same signal first, then, if it will not
// go, a kill. Never leaves the child behind.
void end_child(pid_t pid, int sig) {
  kill(pid, sig);
  const uint32_t start = platform_millis();
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (platform_millis() - start > 1000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    usleep(10000);
  }
}

}  // namespace

RunResult platform_run_on_terminal(const char* program, const char* greeting) {
  if (!program || !*program) return RunResult::NOT_STARTED;
  FrontEnd* fe = platform_front_end();
  const std::string kind = fe ? fe->name() : "";
  const bool headless = kind == "headless";
  const bool terminal_front_end = kind == "term";

  int tty = -1;
  if (!headless) {
    tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return RunResult::NO_TERMINAL;
  }
  if (terminal_front_end) platform_close_front_end();  // the terminal as it was before the program

  // Break keys belong to the program that runs, as with system().
  struct sigaction ignore {}, old_int {}, old_quit {}, note {}, old_term {}, old_hup {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // No SA_RESTART: the wait below wakes up for a quit.
  terminal_run.quit_signal = 0;
  note.sa_handler = on_quit_during_run;
  sigemptyset(&note.sa_mask);
  sigaction(SIGTERM, &note, &old_term);
  sigaction(SIGHUP, &note, &old_hup);

  if (tty >= 0 && greeting) write_all(tty, greeting);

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
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCHLD})
    sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = -1;
  const int rc = std::strchr(program, '/') ? posix_spawn(&pid, program, &files, &attributes, argv, environ)
                                           : posix_spawnp(&pid, program, &files, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);

  if (rc == 0) {
    for (;;) {
      int status = 0;
      if (terminal_run.quit_signal) platform_note_quit(terminal_run.quit_signal);
      if (platform_quit_requested()) {
        end_child(pid, platform_quit_signal() == SIGHUP ? SIGHUP : SIGTERM);
        break;
      }
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) break;
      if (fe && !terminal_front_end && !headless) {
        // The window keeps answering its host while the program runs.
        fe->present();
        fe->pump(50);
      } else {
        usleep(20000);  // a quit signal cuts the sleep short
      }
    }
  }

  take_terminal_back(tty);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  if (terminal_run.quit_signal) platform_note_quit(terminal_run.quit_signal);

  if (platform_quit_requested()) {
    // The program ends: no terminal to take again (it may be gone).
  } else if (terminal_front_end) {
    std::string why;
    auto again = TermFrontEnd::open(tty, tty, &why);
    if (again)
      platform_set_front_end(std::move(again));
    else
      platform_note_quit(SIGHUP);  // nothing to show the program on any more
  } else if (!headless) {
    bios_flush_keys();  // what was typed into the window meanwhile
  }
  if (tty >= 0) ::close(tty);
  return rc == 0 ? RunResult::RAN : RunResult::NOT_STARTED;
}

}  // namespace kv
