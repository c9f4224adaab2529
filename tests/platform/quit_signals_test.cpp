// The signals whose default would end the process at once become quit
// requests while they are taken, and everything is as before afterwards.
#include "platform/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

volatile sig_atomic_t quit_seen = 0;
void note_quit(int sig) { quit_seen = sig; }

bool is_default(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_DFL && !(now.sa_flags & SA_SIGINFO);
}

const int SIGNALS[] = {SIGQUIT, SIGUSR2, SIGALRM, SIGPIPE,  SIGXCPU,  SIGXFSZ, SIGVTALRM,
                       SIGPROF, SIGPWR,  SIGIO,   SIGUSR1, SIGRTMIN, SIGRTMAX};

// Every test starts from the defaults, whatever the test runner inherited.
class QuitSignalsTest : public ::testing::Test {
 protected:
  struct sigaction before[std::size(SIGNALS)];
  void SetUp() override {
    quit_seen = 0;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (size_t i = 0; i < std::size(SIGNALS); ++i) sigaction(SIGNALS[i], &dfl, &before[i]);
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(SIGNALS); ++i) sigaction(SIGNALS[i], &before[i], nullptr);
  }
};

// raise() is a signal sent to the process, so each of these would end the
// test program if it were not taken.
TEST_F(QuitSignalsTest, SignalsThatWouldEndTheProcessAreQuitRequests) {
  const int signals[] = {SIGQUIT, SIGUSR2, SIGALRM, SIGPIPE,  SIGXCPU,  SIGXFSZ,
                         SIGVTALRM, SIGPROF, SIGPWR, SIGIO, SIGRTMIN, SIGRTMAX};
  {
    kv::QuitSignals taken;
    taken.take(note_quit);
    for (int sig : signals) {
      quit_seen = 0;
      raise(sig);
      EXPECT_EQ(quit_seen, sig) << strsignal(sig);
    }
    // SIGUSR1 (the window's snapshot) is ignored when nobody asks for it.
    quit_seen = 0;
    raise(SIGUSR1);
    EXPECT_EQ(quit_seen, 0);
  }
  for (int sig : signals) EXPECT_TRUE(is_default(sig)) << sig;
  EXPECT_TRUE(is_default(SIGUSR1));
}

// A write to a closed pipe fails with EPIPE; it does not end the program.
TEST_F(QuitSignalsTest, AWriteToAClosedPipeIsNoQuit) {
  kv::QuitSignals taken;
  taken.take(note_quit);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  errno = 0;
  EXPECT_EQ(write(p[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(p[1]);
  EXPECT_EQ(quit_seen, 0);
}

// What the parent ignored and what someone else handles stays theirs, also
// after the signals were given back; a second taker leaves the first one's.
TEST_F(QuitSignalsTest, LeavesSignalsThatAreNotAtTheirDefault) {
  struct sigaction ignore {}, old_alarm {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &ignore, &old_alarm);
  {
    kv::QuitSignals first, second;
    first.take(note_quit);
    second.take([](int) { quit_seen = -1; });
    raise(SIGALRM);
    EXPECT_EQ(quit_seen, 0);
    raise(SIGUSR2);
    EXPECT_EQ(quit_seen, SIGUSR2);
    second.give_back();
    quit_seen = 0;
    raise(SIGUSR2);
    EXPECT_EQ(quit_seen, SIGUSR2);
  }
  struct sigaction now {};
  sigaction(SIGALRM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGALRM, &old_alarm, nullptr);
}

}  // namespace
