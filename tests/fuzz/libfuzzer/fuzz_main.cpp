// One libFuzzer program per target: KVFUZZ_TARGET names its entry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kvfuzz::Target* target = kvfuzz::find_target(KVFUZZ_TARGET);
  if (!target) {
    std::fprintf(stderr, "kvfuzz: no target named %s\n", KVFUZZ_TARGET);
    std::abort();
  }
  kvfuzz::said().clear();  // only the regression test reads it: it must not grow run after run
  target->run(data, size);
  return 0;
}
