// The environment as DOS gives it, with a COMSPEC of the host's shell.
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace kv {

const char* dos_get_environment(const char* name) {
  if (!name) return nullptr;
  const char* v = std::getenv(name);
  if (v || std::strcmp(name, "COMSPEC") != 0) return v;
  v = std::getenv("SHELL");
  return (v && *v) ? v : "/bin/sh";
}

}  // namespace kv
