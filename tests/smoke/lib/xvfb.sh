# shellcheck shell=bash
# The real program in a window, as a user runs it: an X server without a
# screen (Xvfb) on a display of its own, keys and the mouse sent with
# xdotool, the window's picture saved on SIGUSR1 (KORVELIN_SNAPSHOT) and
# read back with lib/shots.py. Sourced after `set -euo pipefail`; skips
# without Xvfb, xdotool or python3.
# shellcheck source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need Xvfb xdotool python3
xpid=""  # the X server of the session
kcode=""  # the program's exit code, once it ended
kpid=""  # the program
wid=""   # its window
kv_context+=('[ -s "$run/stderr" ] && sed "s/^/  stderr: /" "$run/stderr"')
kv_context+=('[ -s "$run/xvfb.log" ] && sed "s/^/  Xvfb: /" "$run/xvfb.log"')

# An X server on a free display (it names the display once it listens);
# DISPLAY then names it.
xvfb_start() {
  mkdir -p "$run"
  rm -f "$run/display"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$run/display" >"$run/xvfb.log" 2>&1 &
  xpid=$!
  started "$xpid"
  wait_until 10 test -s "$run/display" || fail "Xvfb did not start"
  DISPLAY=":$(cat "$run/display")"
  export DISPLAY
}
# Ends the X server at once (SIGKILL: a display that drops).
xvfb_kill() {
  kill -9 "$xpid"
  wait "$xpid" 2>/dev/null || true
  forget "$xpid"
  xpid=""
}

# Starts the program in a window of the display, in the session's folder,
# with the settings there and no sound: variables to set (NAME=value), then
# its arguments. Its standard input is empty, its output goes to $run/out
# and $run/stderr. Returns once the window shows and the program has drawn
# into it (it answered a snapshot).
window_start() {  # [NAME=value]... [argument]...
  local vars=()
  while [ $# -gt 0 ] && [[ $1 =~ ^[A-Z_][A-Z0-9_]*= ]]; do vars+=("$1"); shift; done
  mkdir -p "$run"
  # The X, GL and D-Bus client libraries keep memory to the end of the
  # process; under the sanitizers the leak report would be theirs.
  (
    cd "$run" || exit 1
    exec env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" XDG_CONFIG_HOME="$run/config" KORVELIN_AUDIO=null \
      KORVELIN_SNAPSHOT="$run/shot.bmp" "${vars[@]}" "$bin" "$@"
  ) </dev/null >"$run/out" 2>"$run/stderr" &
  kpid=$!
  started "$kpid"
  wait_until 20 kv_find_window
  if [ -z "$wid" ]; then
    running "$kpid" && fail "no window for korvelin $* (the program runs)"
    window_wait 0
    fail "no window for korvelin $* (the program ended, exit code $kcode; the X server on $DISPLAY $(running "$xpid" && echo "runs" || echo "ended"))"
  fi
  shot ready
  # A GL renderer makes the X window anew before the program takes its
  # signals: the window of the snapshot is the one to talk to.
  kv_find_window
  [ -n "$wid" ] || fail "the window went"
}
kv_find_window() {
  wid=$(xdotool search --name '^Korvelin$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] || gone "$kpid"
}

# The program ends by itself, now or within that many seconds: its exit
# code in kcode.
window_wait() {  # seconds
  wait_until "$1" gone "$kpid" || return 1
  kcode=0
  wait "$kpid" || kcode=$?
  forget "$kpid"
  kpid=""
}
# Ends the program from outside, where the test needs it no more.
window_kill() {
  running "$kpid" || fail "the program ended by itself"
  kill "$kpid"
  wait "$kpid" 2>/dev/null || true
  forget "$kpid"
  kpid=""
}
# Alt-X ends the program, with exit code 0. The window may go before the
# key is released; xdotool can then hang on the vanished window, so it gets
# a few seconds only.
window_quit() {  # what ran
  if gone "$kpid"; then
    window_wait 0
    fail "$1: the program ended by itself (exit $kcode)"
  fi
  timeout -k 1 5 xdotool key --window "$wid" alt+x 2>/dev/null || true
  window_wait 5 || fail "$1: Alt-X did not end the program"
  [ "$kcode" = 0 ] || fail "$1: the program ended with exit code $kcode"
}

# xdotool can hang on a window that has gone (the program ended): a few
# seconds each, and a program that ended early is named as such.
xdo() {
  timeout -k 1 10 xdotool "$@" && return 0
  running "$kpid" || fail "the program ended by itself"
  fail "xdotool $* did not answer"
}
key() {  # key...
  xdo key --window "$wid" "$@"
}

# The window's picture into $run/NAME.bmp. The window shows before the
# program catches SIGUSR1; the picture is written whole (renamed into place).
shot() {  # name
  kv_caught() {
    # SIGUSR1 is bit 9 of the caught mask's last eight hex digits (the
    # whole mask is 64 bits, past what printf %d takes).
    local mask
    running "$kpid" || return 0
    mask=$(awk '/^SigCgt/ {print $2}' "/proc/$kpid/status" 2>/dev/null || true)
    [ -n "$mask" ] && (((16#${mask: -8}) & (1 << 9)))
  }
  wait_until 20 kv_caught || fail "the program does not take SIGUSR1 for its snapshot"
  # An ended program's pid may be another process's by now.
  running "$kpid" || fail "the program ended by itself"
  rm -f "$run/shot.bmp"
  kill -USR1 "$kpid"
  wait_until 20 test -s "$run/shot.bmp" || fail "no snapshot"
  mv "$run/shot.bmp" "$run/$1.bmp"
}

# Whether a python expression over the pictures holds (lib/shots.py); with
# a meaning, a failure.
check() {  # expression [what it means]
  python3 "$kv_lib/shots.py" "$run" "$1" && return 0
  [ -z "${2:-}" ] || fail "$2"
  return 1
}
# Retries: a loaded machine may be slow to show a change, so a check is
# made on fresh pictures for several seconds before it counts as failed.
check_soon() {  # name of the picture, expression, what it means
  local i
  for ((i = 0; i < 20; i++)); do
    shot "$1"
    check "$2" && return 0
    sleep 0.3
  done
  fail "$3"
}
# A region that must change between two pictures a little apart.
changes_soon() {  # x0 y0 x1 y1, what it means
  local i
  for ((i = 0; i < 8; i++)); do
    shot before
    sleep 0.4
    shot after
    check "differ(Shot('before'), Shot('after'), $1, $2, $3, $4) > 0" && return 0
  done
  fail "$5"
}
