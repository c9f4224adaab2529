#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# a while.
#
#   scripts/fuzz.sh [SECONDS] [TARGET ...]   SECONDS per target (default 60)
#   scripts/fuzz.sh --total SECONDS [TARGET ...]   about SECONDS in all
#
# Targets run side by side, KVFUZZ_JOBS at a time (default: the cores).
# Seeds are made afresh in build-fuzz/fuzz-seeds/ from the program's own
# writers, the demo song, the help file and the module corpus
# (KORVELIN_CORPUS, default ../shared/corpus; left out when absent). What a
# fuzzer learns is kept in build-fuzz/fuzz-corpus/ for the next run; an
# input that finds a fault lands in build-fuzz/fuzz-artifacts/<target>/ and
# belongs, made small (fuzz_<target> -minimize_crash=1 FILE), in
# tests/fuzz/regressions/<target>/.
#
# KVFUZZ_BUILD_DIR=build-sanitize uses the fuzz programs the sanitizer build
# of scripts/build.sh made already (CI does, to save a build).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$here/build-fuzz"
if [ -n "${KVFUZZ_BUILD_DIR:-}" ]; then
  case "$KVFUZZ_BUILD_DIR" in /*) dir="$KVFUZZ_BUILD_DIR" ;; *) dir="$here/$KVFUZZ_BUILD_DIR" ;; esac
fi
ALL=(mod stm sts spl sam smp voc iff mac sound library library_sample help config player)

total=""
seconds=60
if [ "${1:-}" = "--total" ]; then
  total="${2:?--total needs seconds}"
  shift 2
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${ALL[@]}")
jobs="${KVFUZZ_JOBS:-$(nproc)}"
[ "$jobs" -gt ${#targets[@]} ] && jobs=${#targets[@]}
if [ -n "$total" ]; then
  rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
  seconds=$(( total / rounds ))
  [ "$seconds" -lt 1 ] && seconds=1
fi

bash "$here/scripts/setup.sh"
if [ -z "${KVFUZZ_BUILD_DIR:-}" ]; then
  # -O1 with line tables: what the sanitizers advise, and quicker to build.
  opts=(-DKORVELIN_FUZZ=ON -DKORVELIN_TESTS=OFF -DKORVELIN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
  [ -n "${CI:-}" ] && opts+=(-DKORVELIN_WERROR=ON)
  CC=clang CXX=clang++ cmake -S "$here" -B "$dir" "${opts[@]}" >/dev/null
elif ! grep -qs '^KORVELIN_FUZZ:BOOL=ON' "$dir/CMakeCache.txt"; then
  echo "fuzz: $dir is not a build with the fuzz programs (scripts/build.sh --sanitize makes one)" >&2
  exit 1
fi
cmake --build "$dir" -j "$(nproc)" --target kv_fuzz

# Seeds, made afresh every run; the corpus is only read.
corpus="${KORVELIN_CORPUS:-$here/../shared/corpus}"
seeds="$dir/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
# The targets write every input to a file and save what they read: on a
# memory file system that costs no disk flushes.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR="$(mktemp -d /dev/shm/kvfuzz.XXXXXX)"
else
  TMPDIR="$dir/fuzz-tmp"
  rm -rf "$TMPDIR"
  mkdir -p "$TMPDIR"
fi
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
"$dir/tests/fuzz/kv_fuzz_seeds" "$seeds"
mkdir -p "$seeds"/{mod,player,help,stm,sts}
"$dir/korvelin-demo" "$seeds/mod/demo.mod" >/dev/null
cp "$dir/korvelin.hlp" "$seeds/help/"
if [ -d "$corpus" ]; then
  find "$corpus" -type f -iname '*.mod' -exec cp {} "$seeds/mod/" \;
  find "$corpus" -type f -iname '*.stm' -exec cp {} "$seeds/stm/" \;
  find "$corpus" -type f -iname '*.sts' -exec cp {} "$seeds/sts/" \;
else
  echo "fuzz: no corpus at $corpus; seeds from the program's own files only"
fi
cp "$seeds"/mod/* "$seeds/player/"
# Regression inputs are seeds too: the fuzzers start from what once failed.
for t in "${ALL[@]}"; do
  reg="$here/tests/fuzz/regressions/$t"
  mkdir -p "$seeds/$t"
  [ -d "$reg" ] && find "$reg" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$seeds/$t/" \;
done

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
run_one() {
  local t="$1"
  local work="$dir/fuzz-corpus/$t" art="$dir/fuzz-artifacts/$t/"
  mkdir -p "$work" "$art"
  if LSAN_OPTIONS="suppressions=$here/tests/fuzz/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
      "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
      -artifact_prefix="$art" -print_final_stats=1 "$work" "$seeds/$t" >"$dir/fuzz-$t.log" 2>&1; then
    echo "fuzz: $t ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/fuzz-$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $t FOUND A FAULT; log: $dir/fuzz-$t.log"
    grep -E 'kvfuzz: |ERROR: |SUMMARY: |Test unit written' "$dir/fuzz-$t.log" | head -8 | sed 's/^/    /'
    return 1
  fi
}

failed=0
passed=0
pids=()
names=()
collect() {
  if wait "${pids[0]}"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
}
for t in "${targets[@]}"; do
  [ ${#pids[@]} -ge "$jobs" ] && collect
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
while [ ${#pids[@]} -gt 0 ]; do collect; done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
