#!/usr/bin/env bash
# Writes the golden traces again from the corpus songs with the program as it
# is now, then shows which changed. Look at every change before committing:
# each one is a change in what the player plays.
#   tests/golden/regenerate.sh [BUILD_DIR]      (default build/)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build}"
[ -f "$build/CMakeCache.txt" ] || bash "$here/scripts/build.sh"
cmake --build "$build" --target korvelin-cli kv_tests_golden -j "$(nproc)"
corpus=${KORVELIN_CORPUS:-$(sed -n 's/^KORVELIN_CORPUS:PATH=//p' "$build/CMakeCache.txt")}
[ -d "$corpus/mod" ] || { echo "no module corpus at $corpus (set KORVELIN_CORPUS)" >&2; exit 1; }
KORVELIN_CORPUS="$corpus" KORVELIN_GOLDEN_UPDATE=1 "$build/tests/kv_tests_golden" --gtest_brief=1
git -C "$here" status --short -- tests/golden
