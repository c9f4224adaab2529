#!/usr/bin/env bash
# Configures and builds into build/ (or build-sanitize/ with --sanitize);
# --program builds only the programs and their files (scripts/run.sh), and
# needs none of the test packages.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
opts=()
targets=()
if [ "${1:-}" = "--program" ]; then
  targets=(--target korvelin korvelin-cli korvelin_help korvelin_default_config korvelin_compressed_docs)
  # A build tree that has the tests keeps them for the next scripts/test.sh.
  if ! grep -qs '^KORVELIN_TESTS:BOOL=ON' "$dir/CMakeCache.txt"; then
    opts+=(-DKORVELIN_TESTS=OFF -DKORVELIN_BENCH=OFF)
  fi
elif [ "${1:-}" = "--sanitize" ]; then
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
else
  opts+=(-DKORVELIN_TESTS=ON -DKORVELIN_BENCH=ON)
fi
if [ -n "${CI:-}" ]; then
  opts+=(-DKORVELIN_WERROR=ON)
fi
cmake -S . -B "$dir" "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
