#pragma once
// What the host's CPU runs, for the code that has a vector build of a loop
// beside its plain one. The answers are what the C library found at start-up
// (no probe of our own); both are false where the build has no such loops.

namespace kv {

bool host_has_ssse3();
bool host_has_avx2();
// AVX-512 with byte and word lanes and the byte permutes (BW, VBMI).
bool host_has_avx512vbmi();

}  // namespace kv
