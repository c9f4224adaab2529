/*
 * Signals still at their default action are pointed at on_signal, which looks up a target for each
 * signal and calls it. take first gives back what this object holds, then saves each old action
 * and target in saved_; give_back unwinds that list. The two tables are shared by all holders, and
 * a signal one holder has is no longer at its default, so another skips it.
 */
#include "platform/quit_signals.h"

#include <unistd.h>

#include <iterator>

#include "platform/program_state.h"

namespace kv {

namespace {

constexpr int FIXED_SIGNALS[] = {SIGQUIT, SIGUSR2,   SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// Whom each taken signal goes to, read inside the handler, and which
// signals some QuitSignals holds (handled or ignored). Host side: the
// holders give them back, the program's reset leaves them.
constinit volatile QuitSignals::Handler targets[NSIG] = {};
constinit bool taken[NSIG] = {};
const ProgramStateRecord quit_signals_record{"quit signal handlers", StateLayer::PLATFORM, nullptr};

void on_signal(int sig, siginfo_t* info, void*) {
  // Linux reports a SIGPIPE raised by the process's own write as SI_USER with its own pid.
  if ((sig == SIGPIPE || sig == SIGXFSZ) && info && info->si_code == SI_USER && info->si_pid == ::getpid())
    return;
  if (sig <= 0 || sig >= NSIG) return;
  if (QuitSignals::Handler h = targets[sig]) h(sig);
}

}  // namespace

void QuitSignals::take(Handler on_quit, Handler on_snapshot) {
  give_back();
  auto one = [&](int sig, Handler target) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO)) return;
    if (count_ >= static_cast<int>(std::size(saved_))) return;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    if (target) {
      sa.sa_sigaction = on_signal;
      sa.sa_flags = SA_SIGINFO;
    } else {
      sa.sa_handler = SIG_IGN;
    }
    Saved& s = saved_[count_];
    s.sig = sig;
    s.old_target = targets[sig];
    // Set before the handler is installed, so a signal arriving at once finds its target.
    targets[sig] = target;
    if (sigaction(sig, &sa, &s.old) != 0) {
      targets[sig] = s.old_target;
      return;
    }
    taken[sig] = true;
    ++count_;
  };
  for (int sig : FIXED_SIGNALS) one(sig, on_quit);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) one(sig, on_quit);
  one(SIGUSR1, on_snapshot);
}

void QuitSignals::give_back() {
  // Last taken, first given back.
  while (count_ > 0) {
    Saved& s = saved_[--count_];
    // The action goes back before the target; otherwise a signal between the two could reach
    // on_signal without a target and be lost.
    sigaction(s.sig, &s.old, nullptr);
    targets[s.sig] = s.old_target;
    taken[s.sig] = false;
  }
}

void quit_signals_add_taken(sigset_t* set) {
  for (int sig = 1; sig < NSIG; ++sig)
    if (taken[sig]) sigaddset(set, sig);
}

}  // namespace kv
