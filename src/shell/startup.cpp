#include "shell/startup.h"

#include <cstdio>

namespace kv {

int korvelin_main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::puts("korvelin: not ready yet");
  return 0;
}

}  // namespace kv
