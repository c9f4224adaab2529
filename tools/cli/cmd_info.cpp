#include <cstdio>

#include "commands.h"

namespace kvcli {

int cmd_info(const Args&) {
  std::fputs("korvelin-cli: info is not built yet\n", stderr);
  return 1;
}

int cmd_convert(const Args&) {
  std::fputs("korvelin-cli: convert is not built yet\n", stderr);
  return 1;
}

}  // namespace kvcli
