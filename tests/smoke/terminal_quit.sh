#!/usr/bin/env bash
# Ending the program from outside while a window is open, in a real
# terminal: closing the terminal (tmux kills the pane) with LOAD open ends
# the process within a second; SIGTERM with LOAD open ends it with exit code
# 143. Both write the unsaved edit to an emergency copy and leave the song
# itself as it was. A module from the command line has its copy beside its
# file, "demo.mod.save".
set -euo pipefail
bin="$KORVELIN_BINARY_DIR/korvelin"
work=$(mktemp -d)
sock="kvquit$$"
tm() { tmux -L "$sock" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  tm capture-pane -p -t k 2>/dev/null | sed 's/^/  | /' || true
  exit 1
}
wait_for() {  # text, seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    tm capture-pane -p -t k | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "\"$1\" did not appear"
}
gone_within() {  # pid, tenths of a second
  local i
  for ((i = 0; i < $2; i++)); do
    # Gone, or a zombie its parent has not reaped yet.
    case "$(ps -o stat= -p "$1" 2>/dev/null)" in "" | Z*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}

# Starts the program on a fresh copy of the demo song, types a note (the
# work is unsaved now) and opens LOAD.
start() {
  rm -rf "$work"/*
  cp "$KORVELIN_SOURCE_DIR/examples/demo.mod" "$work/demo.mod"
  tm kill-server 2>/dev/null || true
  # The inner shell becomes the program (its pid is the program's); the
  # outer one notes the exit code.
  cat > "$work/run.sh" <<SCRIPT
export XDG_DATA_HOME='$work/data' XDG_CONFIG_HOME='$work/config' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null
sh -c 'echo \$\$ > pid; exec "\$0" demo.mod 2> err' '$bin'
echo \$? > code
sleep 30
SCRIPT
  tm new-session -d -s k -x 100 -y 30 -c "$work" "sh run.sh"
  wait_for "F10 Menu" 10
  tm send-keys -t k q
  tm send-keys -t k F3
  wait_for "LOAD" 5
}

check_copy() {
  local i
  for ((i = 0; i < 20; i++)); do [ -s "$work/err" ] && break; sleep 0.1; done
  [ -s "$work/demo.mod.save" ] || fail "no emergency copy ($(cat "$work/err" 2>/dev/null))"
  cmp -s "$work/demo.mod" "$KORVELIN_SOURCE_DIR/examples/demo.mod" || fail "the song file was changed"
  cmp -s "$work/demo.mod.save" "$work/demo.mod" && fail "the copy does not hold the edit"
  grep -qF "demo.mod.save" "$work/err" || fail "no line on standard error names the copy"
  return 0
}

# 1. The terminal goes away.
start
pid=$(cat "$work/pid")
tm kill-pane -t k
gone_within "$pid" 10 || { kill -9 "$pid"; fail "the program outlived its terminal"; }
check_copy

# 2. SIGTERM: the program ends at once and says why in its exit code.
start
pid=$(cat "$work/pid")
kill -TERM "$pid"
gone_within "$pid" 10 || { kill -9 "$pid"; fail "SIGTERM with LOAD open was ignored"; }
for ((i = 0; i < 20; i++)); do [ -s "$work/code" ] && break; sleep 0.1; done
[ "$(cat "$work/code" 2>/dev/null)" = 143 ] || fail "exit code $(cat "$work/code" 2>/dev/null), not 143"
tm capture-pane -p -t k | grep -qF "LOAD" && fail "the terminal was not given back"
check_copy
echo "terminal quit smoke test passed"
