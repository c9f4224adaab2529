/*
 * Tells which vector instructions may be used here, through one of three builds: glibc's record of
 * active CPU features, the compiler's built-in probe, or a plain false on other targets.
 */
#include "platform/host_cpu.h"

// glibc's header is C only under clang: there the compiler's own probe.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KV_HOST_CPU_GLIBC 1
#endif

namespace kv {

#if KV_HOST_CPU_GLIBC
bool host_has_ssse3() {
  static const bool has = CPU_FEATURE_ACTIVE(SSSE3);
  return has;
}
bool host_has_avx2() {
  static const bool has = CPU_FEATURE_ACTIVE(AVX2);
  return has;
}
bool host_has_avx512vbmi() {
  // All three are needed, since code built for VBMI relies on the F and BW instructions too.
  static const bool has = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VBMI);
  return has;
}
#elif defined(__x86_64__) && defined(__GNUC__)
bool host_has_ssse3() {
  // Needed before the query if this runs ahead of the static constructors; repeating it does no
  // harm.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}
bool host_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
bool host_has_avx512vbmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
#else
bool host_has_ssse3() { return false; }
bool host_has_avx2() { return false; }
bool host_has_avx512vbmi() { return false; }
#endif

}  // namespace kv
