// A program run on the terminal goes with the front end only through what
// the front end says it can do: a new kind needs nothing elsewhere.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/run_program.h"
#include "support/test_support.h"

namespace {

struct Seen {
  std::string log;
  int shown = 0;  // presents and pumps while the program ran
  bool gone = false;
};

// Runs programs without a terminal (there is none in a test); whether it is
// shown meanwhile and whether it can take the display again are the case's.
class RecordingFrontEnd : public kv::FrontEnd {
 public:
  enum class Resume { DEFAULT, TAKES_IT, CANNOT };
  RecordingFrontEnd(Seen& seen, bool shown, Resume resume) : seen_(seen), shown_(shown), resume_(resume) {}
  ~RecordingFrontEnd() override { seen_.gone = true; }

  const char* name() const override { return "recording"; }
  kv::Adapter adapter() const override { return kv::Adapter::VGA; }
  bool has_mouse() const override { return false; }
  void present() override { ++seen_.shown; }
  void pump(int) override {
    ++seen_.shown;
    static_cast<void>(kv::bios_store_key('x', 0x2D));  // typed into the window meanwhile
  }
  bool lends_terminal() const override { return false; }
  bool shown_during_child() const override { return shown_; }
  void suspend_for_child() override { seen_.log += "suspend "; }
  bool resume_after_child(int tty) override {
    seen_.log += "resume(" + std::to_string(tty) + ")";
    if (resume_ == Resume::DEFAULT) return FrontEnd::resume_after_child(tty);
    return resume_ == Resume::TAKES_IT;
  }

 private:
  Seen& seen_;
  bool shown_;
  Resume resume_;
};

class RunProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::bios_reset();
    kv::platform_clear_quit();
    // Runs long enough to be waited for a few rounds.
    script = (dir / "wait.sh").string();
    std::ofstream(script) << "#!/bin/sh\nsleep 0.2\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    kv::platform_close_front_end();
    kv::platform_clear_quit();
  }

  kvtest::TempDir dir;
  std::string script;
};

TEST_F(RunProgram, TheFrontEndIsSuspendedAndResumedAsItSays) {
  using Resume = RecordingFrontEnd::Resume;
  struct Case {
    const char* name;
    bool shown;
    Resume resume;
    bool keys_dropped, stays, quit;
  };
  const Case cases[] = {
      {"shown, as the window", true, Resume::DEFAULT, true, true, false},
      {"away, takes the display again", false, Resume::TAKES_IT, false, true, false},
      {"away, cannot take it again", false, Resume::CANNOT, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv::bios_flush_keys();
    kv::platform_clear_quit();
    Seen seen;
    kv::platform_set_front_end(std::make_unique<RecordingFrontEnd>(seen, c.shown, c.resume));
    if (!c.shown) static_cast<void>(kv::bios_store_key('y', 0x15));  // typed before: kept
    ASSERT_EQ(kv::platform_run_on_terminal(script.c_str(), nullptr), kv::RunResult::RAN);
    EXPECT_EQ(seen.log, "suspend resume(-1)");
    EXPECT_EQ(seen.shown > 0, c.shown);
    EXPECT_EQ(kv::bios_key_waiting(), !c.keys_dropped);
    EXPECT_EQ(kv::platform_front_end() != nullptr, c.stays);
    EXPECT_EQ(seen.gone, !c.stays);
    EXPECT_EQ(kv::platform_quit_signal(), c.quit ? SIGHUP : 0);
    kv::platform_close_front_end();
  }
}

// A program that cannot run is found out before the front end gives the
// terminal away, so nothing (a greeting, the suspended screen) is left on
// it; one that exec refuses all the same is still NOT_STARTED.
TEST_F(RunProgram, AProgramThatCannotRunLeavesTheFrontEndAlone) {
  const std::string plain = (dir / "plain.txt").string();
  std::ofstream(plain) << "not a program\n";
  const std::string bad_interpreter = (dir / "bad.sh").string();
  std::ofstream(bad_interpreter) << "#!/nonexistent/interpreter\n";
  std::filesystem::permissions(bad_interpreter, std::filesystem::perms::owner_all);
  struct Case {
    std::string program;
    kv::RunResult result;
    const char* log;
  };
  const Case cases[] = {
      {"/nonexistent/zsh", kv::RunResult::NOT_STARTED, ""},
      {"no-such-shell-anywhere", kv::RunResult::NOT_STARTED, ""},
      {dir.path().string(), kv::RunResult::NOT_STARTED, ""},  // a folder
      {plain, kv::RunResult::NOT_STARTED, ""},                // not executable
      {bad_interpreter, kv::RunResult::NOT_STARTED, "suspend resume(-1)"},
      {"true", kv::RunResult::RAN, "suspend resume(-1)"},  // looked up along PATH
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Seen seen;
    kv::platform_set_front_end(
        std::make_unique<RecordingFrontEnd>(seen, false, RecordingFrontEnd::Resume::TAKES_IT));
    EXPECT_EQ(kv::platform_run_on_terminal(c.program.c_str(), "Type EXIT\n\n"), c.result);
    EXPECT_EQ(seen.log, c.log);
    kv::platform_close_front_end();
  }
}

}  // namespace
