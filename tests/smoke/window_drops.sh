#!/usr/bin/env bash
# Files dropped on the window from another program, over X as a file
# manager drops them (tests/smoke/xdnd_send.py): the sender hears "taken"
# for a song the program loads, "refused" for a folder, a file of another
# kind, a drop while a window is open and a load the user declines at the
# question about unsaved work. Through SDL's renderer (whose GL window is
# made anew at the start) and through the window's surface.
set -euo pipefail
xpython=/usr/bin/python3  # Debian's, with its python3-xlib
for c in Xvfb xdotool $xpython; do command -v "$c" >/dev/null || { echo "$c missing"; exit 1; }; done
$xpython -c "import Xlib" 2>/dev/null || { echo "python3-xlib missing (scripts/setup.sh installs it)"; exit 1; }
bin="$KORVELIN_BINARY_DIR/korvelin"
send="$KORVELIN_SOURCE_DIR/tests/smoke/xdnd_send.py"
work=$(mktemp -d)
xpid=""
kpid=""
cleanup() {
  [ -n "$kpid" ] && kill "$kpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$work/songs/folder.mod"
cp "$KORVELIN_SOURCE_DIR/examples/demo.mod" "$work/songs/other song.mod"
cp "$KORVELIN_SOURCE_DIR/examples/demo.mod" "$work/demo.mod"  # its emergency copy lands beside it
echo "not a song" >"$work/songs/notes.txt"
uri() { $xpython -c 'import sys, urllib.parse; print("file://" + urllib.parse.quote(sys.argv[1]))' "$work/songs/$1"; }

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

for path in renderer surface; do
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" XDG_CONFIG_HOME="$work/config" KORVELIN_AUDIO=null \
    KORVELIN_WINDOW_PATH=$path "$bin" "$work/demo.mod" 2>>"$work/stderr" &
  kpid=$!
  wid=""
  for _ in $(seq 200); do
    wid=$(xdotool search --name '^Korvelin$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "$path: no window ($(kill -0 "$kpid" 2>/dev/null && echo running || echo ended): $(cat "$work/stderr" 2>/dev/null))"
  sleep 0.5
  drop() {  # file, expected answer, what it is
    local got
    got=$(timeout -k 1 20 $xpython "$send" "$wid" "$(uri "$1")") || true
    [ "$got" = "$2" ] || fail "$path: $3: the sender heard \"$got\", not \"$2\""
    echo "$path: $3: $got"
  }
  drop "other song.mod" taken "a song at the desktop"
  drop folder.mod refused "a folder"
  drop notes.txt refused "a file of another kind"
  timeout -k 1 10 xdotool key --window "$wid" F3
  sleep 0.4
  drop "other song.mod" refused "a song while LOAD is open"
  timeout -k 1 10 xdotool key --window "$wid" Escape
  sleep 0.3
  # Unsaved work: the question comes first; No keeps the work.
  timeout -k 1 10 xdotool key --window "$wid" q
  sleep 0.3
  timeout -k 1 20 $xpython "$send" "$wid" "$(uri "other song.mod")" >"$work/answer" &
  spid=$!
  sleep 1
  timeout -k 1 10 xdotool key --window "$wid" Tab Return
  wait "$spid" || true
  [ "$(cat "$work/answer")" = refused ] || fail "$path: a load declined: the sender heard \"$(cat "$work/answer")\""
  echo "$path: a load declined at the question: refused"
  kill -0 "$kpid" 2>/dev/null || fail "$path: the program ended"
  kill "$kpid"
  wait "$kpid" 2>/dev/null || true
  kpid=""
done
echo "window drops smoke test passed"
