# shellcheck shell=bash
# What every smoke test that runs the real program shares: a work folder of
# its own, the processes it started ended on any exit, one-line skips and
# failures, and waits for a condition. Sourced after `set -euo pipefail`;
# lib/xvfb.sh and lib/tmux.sh source it themselves.
[ -n "${kv_common:-}" ] && return 0
kv_common=1
# shellcheck disable=SC2034  # for the scripts that source this
kv_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2034
bin="$KORVELIN_BINARY_DIR/korvelin"
# shellcheck disable=SC2034
cli="$KORVELIN_BINARY_DIR/korvelin-cli"
work=$(mktemp -d)
# The folder of the session at hand: $work, or one of its own for each of
# sessions that run side by side.
# shellcheck disable=SC2034
run=$work
kv_main=$BASHPID
kv_pids=()      # processes this shell started, ended in the order opposite to their start
kv_at_exit=()   # commands for the end, run before the processes are ended
kv_context=()   # commands whose output a failure shows (the screen, the program's errors)

# A tool the test needs: without it, one line and exit 77 (a skip; CMake
# registers the smoke tests with SKIP_RETURN_CODE 77).
need() {  # command...
  local c
  for c; do
    command -v "$c" >/dev/null || missing "no $c (scripts/setup.sh installs it)"
  done
}
skip() { echo "skipped: $*"; exit 77; }
# A tool scripts/setup.sh should have installed is missing: a skip on a
# newcomer's machine, a failure where KORVELIN_REQUIRE_TOOLS is set (CI), so a
# broken setup cannot hide behind skipped tests.
missing() {
  [ -z "${KORVELIN_REQUIRE_TOOLS:-}" ] || { echo "FAIL: $* (KORVELIN_REQUIRE_TOOLS is set)"; exit 1; }
  skip "$@"
}

fail() {
  # The test's own line that failed (a wait_for says the same from many).
  local i at=""
  for ((i = 1; i < ${#BASH_SOURCE[@]}; i++)); do
    [ "${BASH_SOURCE[i]}" != "$0" ] || { at=" (line ${BASH_LINENO[i - 1]})"; break; }
  done
  echo "FAIL: $*$at"
  local c
  for c in "${kv_context[@]}"; do eval "$c" 2>/dev/null || true; done
  exit 1
}
# A plain command that fails ends the test through set -e: name it.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR

# Tries a command every tenth of a second until it succeeds, for at most
# that many seconds (tenths allowed): the last try comes when the time is
# up. Counted in tries, so a loaded machine gets at least as long.
wait_until() {  # seconds command...
  local s=$1 tenths i
  shift
  if [[ $s == *.* ]]; then tenths=$((10#${s%.*}0 + 10#${s#*.})); else tenths=$((10#$s * 10)); fi
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# A process's state and start time from /proc, without a fork: false when
# there is none. The start time tells a process from a later one that got
# its pid (the machine has few pids and hands them out again within
# seconds when busy).
kv_stat() {  # pid: sets kv_state, kv_start
  local s f
  kv_state="" kv_start=""
  [[ $1 =~ ^[0-9]+$ ]] || return 1
  read -r s 2>/dev/null </proc/"$1"/stat || return 1
  # After the name in parentheses: state, parent, ..., the start time 20th.
  read -ra f <<<"${s##*) }"
  kv_state=${f[0]:-} kv_start=${f[19]:-}
}
# The start times of the processes this shell started, by pid.
declare -gA kv_starts=()
# Whether a process is gone (a zombie its parent has not reaped counts, and
# so does one that now has the pid of a process this shell started).
gone() {  # pid
  kv_stat "$1" || return 0
  case $kv_state in Z | X | x) return 0 ;; esac
  [ -z "${kv_starts[$1]:-}" ] || [ "${kv_starts[$1]}" = "$kv_start" ] || return 0
  return 1
}
running() { ! gone "$1"; }

# A process to end when the test ends, however it ends.
started() {  # pid
  kv_pids+=("$1")
  # Already ended (and reaped by the shell): nobody's pid is signalled later.
  if kv_stat "$1"; then kv_starts[$1]=$kv_start; else kv_starts[$1]=ended; fi
}
# One that ended and was reaped: its pid may be another process's soon.
forget() {  # pid
  local p keep=()
  for p in "${kv_pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  kv_pids=("${keep[@]}")
  unset "kv_starts[$1]"
}
# Ends the processes this shell started: SIGTERM, a few seconds to go,
# then SIGKILL; children are reaped. One that ended by itself is not
# signalled: its pid may be another test's process by now.
stop_started() {
  local i p
  for ((i = ${#kv_pids[@]} - 1; i >= 0; i--)); do
    if running "${kv_pids[i]}"; then kill "${kv_pids[i]}" 2>/dev/null || true; fi
  done
  for p in "${kv_pids[@]}"; do
    wait_until 5 gone "$p" || kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  kv_pids=()
  kv_starts=()
}

kv_cleanup() {
  local rc=$? i
  # Nothing stops the clean-up half way: not a second signal, not a reader
  # of the output that has gone.
  trap '' HUP INT TERM PIPE
  trap - ERR
  set +e
  for ((i = ${#kv_at_exit[@]} - 1; i >= 0; i--)); do eval "${kv_at_exit[i]}"; done
  stop_started
  # A session side by side leaves the work folder to the test.
  [ "$BASHPID" = "$kv_main" ] && rm -rf "$work"
  exit "$rc"
}
trap kv_cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exec >/dev/null 2>&1; exit 141' PIPE  # a reader of the output that has gone

# A copy of the demo song: its emergency copy lands beside it, never in the
# source tree.
demo_copy() {  # destination
  cp "$KORVELIN_SOURCE_DIR/examples/demo.mod" "$1"
}

# Sessions side by side, each in a subshell that ends what it started
# however it ends, with its output in a log of its own; no more at a time
# than the machine has cores for (half of them).
kv_side=()
side_by_side() {  # log, command...
  local log=$1 most=$(($(nproc) / 2))
  shift
  ((most >= 1)) || most=1
  while (($(jobs -rp | wc -l) >= most)); do sleep 0.1; done
  (
    kv_pids=() kv_at_exit=() kv_side=() kv_starts=()
    trap kv_cleanup EXIT
    "$@"
  ) >"$log" 2>&1 &
  kv_side+=("$!:$log")
  started "$!"
}
# Waits for them all, shows their logs, and fails if one did.
side_by_side_wait() {
  local s failed=0
  for s in "${kv_side[@]}"; do
    wait "${s%%:*}" || failed=1
    forget "${s%%:*}"
  done
  for s in "${kv_side[@]}"; do cat "${s#*:}"; done
  kv_side=()
  [ "$failed" = 0 ] || fail "see above"
}
