#!/usr/bin/env bash
# Configures and builds into build/ (or build-sanitize/ with --sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
opts=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  # clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the
  # coverage libFuzzer steers by: the same build serves the tests and the
  # fuzz programs (scripts/fuzz.sh with KVFUZZ_BUILD_DIR=build-sanitize).
  # Line tables are all a sanitizer report needs, and build faster than -g.
  opts+=(-DKORVELIN_FUZZ=ON -DKORVELIN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1)
  export CC=clang CXX=clang++
  # An older build there made by another compiler cannot be switched over.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qs '^KORVELIN_FUZZ:BOOL=ON' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
fi
if [ -n "${CI:-}" ]; then
  opts+=(-DKORVELIN_WERROR=ON)
fi
cmake -S . -B "$dir" "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
