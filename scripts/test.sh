#!/usr/bin/env bash
# Sets up, builds and runs every test; --sanitize runs them under
# AddressSanitizer and UndefinedBehaviorSanitizer instead.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
setup_rc=0
bash "$here/scripts/setup.sh" || setup_rc=$?
if [ "$setup_rc" -eq 3 ]; then
  echo "test: going on without the missing packages; what needs them fails or skips" >&2
elif [ "$setup_rc" -ne 0 ]; then
  exit "$setup_rc"
fi
bash "$here/scripts/build.sh" "$@"
dir=build
[ "${1:-}" = "--sanitize" ] && dir=build-sanitize
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests that need the module corpus skip without it; say once how many and
# why. CI sets KORVELIN_REQUIRE_CORPUS so that it never skips them silently.
corpus=${KORVELIN_CORPUS:-$(sed -n 's/^KORVELIN_CORPUS:PATH=//p' "$here/$dir/CMakeCache.txt")}
if [ -n "${KORVELIN_REQUIRE_CORPUS:-}" ] && [ ! -d "$corpus/mod" ]; then
  echo "no module corpus at $corpus, and KORVELIN_REQUIRE_CORPUS is set" >&2
  exit 1
fi
# Files the tests leave in the source tree (an emergency copy beside the demo
# song, say) are a fault of the tests: what is new afterwards fails the run.
untracked() {
  # Not a git checkout (a copy of the tree, an unpacked archive): nothing to compare.
  git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
  git -C "$here" status --porcelain --untracked-files=all | sed -n 's/^?? //p' | sort
}
untracked_before=$(untracked)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
rc=0
ctest --test-dir "$here/$dir" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log" || rc=$?
skipped=$(grep -c '(Skipped)$' "$log" || true)
if [ "$skipped" -gt 0 ]; then
  if [ ! -d "$corpus/mod" ]; then
    echo "$skipped tests skipped: no module corpus at $corpus (set KORVELIN_CORPUS to where it is)"
  else
    echo "$skipped tests skipped (listed above)"
  fi
fi

# Every test binary once more in a shuffled order: no test may lean on what
# another one left. The seed is printed so that a failure can be repeated.
# The binaries run side by side, as many as there are cores.
seed=${KORVELIN_SHUFFLE_SEED:-$((RANDOM % 100000 + 1))}
echo "shuffled run, seed $seed"
logs=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$logs"' EXIT
export seed logs
find "$here/$dir/tests" -maxdepth 1 -type f -name 'kv_tests_*' -perm -u+x | xargs -r -P "$(nproc)" -I{} bash -c '
  bin="$1"
  cd "$(dirname "$bin")" && "$bin" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 \
    > "$logs/$(basename "$bin").log" 2>&1 || touch "$logs/$(basename "$bin").failed"' _ {}
for failed in "$logs"/*.failed; do
  [ -e "$failed" ] || continue
  name=$(basename "$failed" .failed)
  { grep -E '^\[  FAILED  \]|Failure' "$logs/$name.log" || tail -5 "$logs/$name.log"; } | head -20
  echo "FAILED in a shuffled order: $here/$dir/tests/$name --gtest_shuffle --gtest_random_seed=$seed"
  rc=1
done
left=$(comm -13 <(printf '%s\n' "$untracked_before") <(untracked) | sed '/^$/d')
if [ -n "$left" ]; then
  echo "the tests left files in the source tree:"
  printf '%s\n' "$left" | sed 's/^/  /'
  rc=1
fi
exit "$rc"
