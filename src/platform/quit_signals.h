#pragma once
// The host signals that would end the process at once by their default
// action, without its shut-down: SIGQUIT, SIGUSR2, SIGPIPE, SIGALRM,
// SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR and the
// real-time signals. While a front end (or a shell run from the program)
// holds the terminal, each of them is a quit request instead, so the
// program ends through its normal shut-down: emergency copy, terminal and
// audio given back, exit code 128 + N. SIGUSR1 is the window's snapshot
// and is ignored otherwise.
//
// Not here: SIGINT (break), SIGTERM and SIGHUP (the front ends' own quit
// requests) and the crash signals. A signal that the parent set to be
// ignored, or that a library handles, is left as it is. A SIGPIPE or
// SIGXFSZ that the process caused itself (a write to a closed pipe or past
// the size limit) is ignored: the write fails and says so instead.
#include <signal.h>

namespace kv {

class QuitSignals {
 public:
  using Handler = void (*)(int);
  QuitSignals() = default;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  ~QuitSignals() { give_back(); }

  // on_quit and on_snapshot run inside the signal handler: async-signal-
  // safe work only. on_snapshot nullptr: SIGUSR1 is ignored.
  void take(Handler on_quit, Handler on_snapshot = nullptr);
  // Puts back what was there before take; safe to call twice.
  void give_back();

 private:
  struct Saved {
    int sig;
    struct sigaction old;
    Handler old_target;
  };
  Saved saved_[80];
  int count_ = 0;
};

// Adds every signal that a QuitSignals holds now, for a child that must
// start with their defaults.
void quit_signals_add_taken(sigset_t* set);

}  // namespace kv
