#pragma once
#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/term/term_input.h"
#include "platform/term/term_output.h"

namespace kv {

// nullptr, with the reason in *error, when it cannot start here.
std::unique_ptr<FrontEnd> make_term_front_end(std::string* error);

// The terminal: an adapter without EGA or VGA (so the program uses its text
// substitutes, eight backgrounds and the text mouse) and an xterm mouse.
// The terminal is given back as it was at close(), and also when the
// program dies of a crash signal.
class TermFrontEnd : public FrontEnd {
 public:
  // in_fd and out_fd are the terminal (normally 0 and 1).
  static std::unique_ptr<TermFrontEnd> open(int in_fd, int out_fd, std::string* error);
  ~TermFrontEnd() override;

  const char* name() const override { return "term"; }
  Adapter adapter() const override { return Adapter::CGA; }
  bool has_mouse() const override { return true; }
  // Braille pictures where the locale is UTF-8.
  bool shows_pictures() const override { return utf8_; }
  void present() override;
  void pump(int timeout_ms) override;
  void close() override;
  bool owns_terminal() const override { return true; }
  bool shown_during_child() const override { return false; }
  void suspend_for_child() override { close(); }
  bool resume_after_child(int tty) override;

  uint64_t frames() const { return frames_; }

 private:
  TermFrontEnd() = default;
  bool start(int in_fd, int out_fd, std::string* error);
  void handle_signals();
  size_t read_input();
  void input_lost();
  void take_events();
  void present_frame();
  void write_out(const std::string& s);

  int in_ = -1, out_ = -1;
  bool active_ = false;
  bool input_gone_ = false;
  termios saved_{};
  TermDecoder decoder_;
  TermScreen screen_;
  InputQueue queue_;
  std::vector<TermEvent> events_;
  int cols_ = 80, rows_ = 25;
  bool too_small_shown_ = false;
  bool frame_pending_ = false;
  uint32_t last_frame_ms_ = 0;
  uint64_t frames_ = 0;
  std::array<uint8_t, TEXT_COLS * TEXT_ROWS * 2> last_text_{};
  int last_mouse_cell_ = -1;
  int last_cursor_ = -2;
  bool last_bright_ = false;
  uint64_t last_picture_ = 0;
  bool utf8_ = true;
  bool have_last_ = false;
  int mouse_col_ = 40, mouse_row_ = 12;
  uint32_t last_key_ms_ = 0;
};

}  // namespace kv
