/*
 * Loads libm at the first call of host_sin or host_cos and keeps both function pointers for later
 * calls. If either is not found the program prints the reason and aborts, so no call goes through
 * a null pointer.
 */
#include "platform/host_math.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace kv {

namespace {

using MathFunction = double (*)(double);

struct Libm {
  MathFunction sin = nullptr;
  MathFunction cos = nullptr;
  Libm() {
    // libm comes with libc itself: without it this system cannot run us.
    void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle) {
      sin = reinterpret_cast<MathFunction>(dlsym(handle, "sin"));
      cos = reinterpret_cast<MathFunction>(dlsym(handle, "cos"));
    }
    if (!sin || !cos) {
      std::fprintf(stderr, "cannot load libm.so.6: %s\n", handle ? "no sin or cos" : dlerror());
      std::abort();
    }
  }
};

const Libm& libm() {
  // Built once, even when two threads call first.
  static const Libm m;
  return m;
}

}  // namespace

double host_sin(double x) { return libm().sin(x); }
double host_cos(double x) { return libm().cos(x); }

}  // namespace kv
