#!/usr/bin/env bash
# The real program as a desktop starts it for a file ("korvelin %f"): a
# window (Xvfb), no terminal on standard input and output. A text file is
# not refused with the usage text nobody would see: the window opens with
# the "Error" box over the desktop, which Enter closes. A Scream Tracker
# module loads (its song name stands where the empty song's did). Both end
# with Alt-X and exit code 0, and print nothing.
set -euo pipefail
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 1; }
bin="$KORVELIN_BINARY_DIR/korvelin"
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

printf 'not a module\n' >"$work/notes.txt"
python3 - "$work/Tune.stm" <<'PY'
import sys
h = bytearray(1168)
h[0:11] = b"handed tune"
h[20:32] = b"!Scream!\x1a\x02\x02\x15"
h[32], h[33], h[34] = 0x60, 1, 64
h[1040:1168] = bytes([0] + [99] * 127)
open(sys.argv[1], "wb").write(bytes(h) + b"\xfb" * 256)
PY

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

start() {  # file; no terminal: standard input from /dev/null, output into files
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" XDG_CONFIG_HOME="$work/config" KORVELIN_AUDIO=null \
    KORVELIN_SNAPSHOT="$work/shot.bmp" "$bin" "$1" </dev/null >"$work/out" 2>"$work/err" &
  kpid=$!
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --name '^Korvelin$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    kill -0 "$kpid" 2>/dev/null || fail "korvelin $(basename "$1") ended without a window: $(cat "$work/out")"
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window"
  sleep 0.5
}
shot() {  # name
  rm -f "$work/shot.bmp"
  kill -USR1 "$kpid"
  for _ in $(seq 50); do [ -s "$work/shot.bmp" ] && break; sleep 0.1; done
  [ -s "$work/shot.bmp" ] || fail "no snapshot"
  mv "$work/shot.bmp" "$work/$1.bmp"
}
# Whether a region of cells (col0 row0 col1 row1, 8 x 16 pixels each) differs
# between two pictures.
differs() {
  python3 - "$work/$1.bmp" "$work/$2.bmp" "$3" "$4" "$5" "$6" <<'PY'
import struct, sys
def cells(path, c0, r0, c1, r1):
    d = open(path, "rb").read()
    off = struct.unpack("<I", d[10:14])[0]
    w, h = struct.unpack("<ii", d[18:26])
    sx, sy = w // 640, abs(h) // 400
    out = []
    for y in range(r0 * 16 * sy, r1 * 16 * sy):
        row = (abs(h) - 1 - y) if h > 0 else y
        i = off + (row * w + c0 * 8 * sx) * 4
        out.append(d[i:i + (c1 - c0) * 8 * sx * 4])
    return out
a = cells(sys.argv[1], *map(int, sys.argv[3:7]))
b = cells(sys.argv[2], *map(int, sys.argv[3:7]))
sys.exit(0 if a != b else 1)
PY
}
ends_cleanly() {  # what ran
  local i
  timeout -k 1 10 xdotool key --window "$wid" alt+x || true
  for ((i = 0; i < 50; i++)); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
  local rc=0
  wait "$kpid" || rc=$?
  kpid=""
  [ $rc -eq 0 ] || fail "$1: exit code $rc"
  [ ! -s "$work/out" ] || fail "$1 printed: $(cat "$work/out")"
}

# The text file: the box over the middle of the desktop, gone after Enter.
start "$work/notes.txt"
shot box
timeout -k 1 10 xdotool key --window "$wid" Return
sleep 0.5
shot desktop
differs box desktop 20 4 60 11 || fail "no box over the desktop for notes.txt"
ends_cleanly "korvelin notes.txt"

# The Scream Tracker module: its name in the song field, no box.
start "$work/Tune.stm"
shot tune
differs tune desktop 8 3 30 4 || fail "the song field still shows the empty song for Tune.stm"
differs tune desktop 20 4 60 11 && fail "something over the desktop for Tune.stm"
ends_cleanly "korvelin Tune.stm"
echo "handed-over files passed"
