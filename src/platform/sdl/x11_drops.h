#pragma once
// Files dragged onto the window under X. SDL answers every drop as done
// before the program has even seen it; so the window takes its drops
// itself: the senders are sent to a window of its own on a connection of
// its own (XdndProxy), and each hears whether the program took its file.
#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Window;

namespace kv {

class X11Drops {
 public:
  // nullptr where the window is not on X or no connection can be made
  // (SDL then takes the drops as before).
  static std::unique_ptr<X11Drops> open(SDL_Window* window);
  ~X11Drops();
  X11Drops(const X11Drops&) = delete;
  X11Drops& operator=(const X11Drops&) = delete;
  // Takes what the senders said and gives them the program's answers.
  void pump();
  // A drag is over the window, or a sender waits for its answer.
  bool busy() const;

 private:
  struct Link;
  explicit X11Drops(std::unique_ptr<Link> link);
  std::unique_ptr<Link> link_;
};

}  // namespace kv
