#include <cstdio>

#include "commands.h"

namespace kvcli {

int cmd_play(const Args&) {
  std::fputs("korvelin-cli: play is not built yet\n", stderr);
  return 1;
}

int cmd_render(const Args&) {
  std::fputs("korvelin-cli: render is not built yet\n", stderr);
  return 1;
}

int cmd_trace(const Args&) {
  std::fputs("korvelin-cli: trace is not built yet\n", stderr);
  return 1;
}

}  // namespace kvcli
