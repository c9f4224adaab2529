#!/usr/bin/env bash
# The real program in a window, as a user runs it: an X server without a
# screen (Xvfb), keys and the mouse sent with xdotool, and the window's
# picture saved on SIGUSR1 (KORVELIN_SNAPSHOT) and read back pixel by pixel.
# Checks a thin graphical frame edge of the File pull-down, the graphical
# mouse pointer following the host pointer, the volume bars moving while a
# song plays (F5), the trace following the player (Alt-F5), and Alt-X.
set -euo pipefail
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 1; }
bin="$KORVELIN_BINARY_DIR/korvelin"
work=$(mktemp -d)
# A copy of the demo song: an emergency copy goes beside the song, never
# into the source tree.
cp "$KORVELIN_SOURCE_DIR/examples/demo.mod" "$work/demo.mod"
song="$work/demo.mod"
xpid=""
kpid=""
cleanup() {
  [ -n "$kpid" ] && kill "$kpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# xdotool can hang on a window that has gone (the program ended): a few
# seconds each, and a program that ended early is named as such.
xdo() {
  timeout -k 1 10 xdotool "$@" && return 0
  kill -0 "$kpid" 2>/dev/null || fail "the program ended by itself"
  fail "xdotool $* did not answer"
}

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# The X, GL and D-Bus client libraries keep memory to the end of the process;
# under the sanitizers the leak report would be theirs, not the program's.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  XDG_CONFIG_HOME="$work/config" KORVELIN_AUDIO=null KORVELIN_SNAPSHOT="$work/shot.bmp" "$bin" "$song" &
kpid=$!
wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --name '^Korvelin$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "no window"
sleep 0.5

shot() {  # name
  rm -f "$work/shot.bmp"
  kill -USR1 "$kpid"
  for _ in $(seq 50); do [ -s "$work/shot.bmp" ] && break; sleep 0.1; done
  [ -s "$work/shot.bmp" ] || fail "no snapshot"
  mv "$work/shot.bmp" "$work/$1.bmp"
}
check() {  # python expression over the snapshots, and what it means ("" = just answer)
  python3 - "$work" "$1" <<'PY' && return 0
import struct, sys
work, expr = sys.argv[1], sys.argv[2]
class Shot:
    def __init__(self, name):
        d = open(f"{work}/{name}.bmp", "rb").read()
        self.d, self.off = d, struct.unpack("<I", d[10:14])[0]
        self.w, self.h = struct.unpack("<ii", d[18:26])
    def px(self, x, y):
        sy = (self.h - 1 - y) if self.h > 0 else y
        i = self.off + (sy * self.w + x) * 4
        return self.d[i + 2], self.d[i + 1], self.d[i]
    def region(self, x0, y0, x1, y1):
        return [self.px(x, y) for y in range(y0, y1) for x in range(x0, x1)]
def pointer_at(s, x, y):
    # The arrow's rows 1..6 below the hot spot: 1..6 pixels of one colour
    # from x + 1, with other colours on both sides.
    c = s.px(x + 1, y + 1)
    for k in range(1, 7):
        row = [s.px(x + i, y + k) for i in range(1, k + 1)]
        if any(p != c for p in row) or s.px(x, y + k) == c or s.px(x + k + 1, y + k) == c:
            return False
    return True
ok = eval(expr, {"Shot": Shot, "pointer_at": pointer_at})
sys.exit(0 if ok else 1)
PY
  [ -n "$2" ] && fail "$2"
  return 1
}

# Retries: a loaded machine may be slow to show a change, so a check is
# made on fresh pictures for a few seconds before it counts as failed.
check_soon() {  # name of the picture, python expression, what it means
  local i
  for ((i = 0; i < 8; i++)); do
    shot "$1"
    if check "$2" ""; then return 0; fi
    sleep 0.3
  done
  fail "$3"
}
changes_soon() {  # x0 y0 x1 y1 of a region that must change between pictures, what it means
  local i
  for ((i = 0; i < 8; i++)); do
    shot before
    sleep 0.4
    shot after
    if check "Shot('before').region($1,$2,$3,$4) != Shot('after').region($1,$2,$3,$4)" ""; then return 0; fi
  done
  fail "$5"
}

# The File pull-down: its right frame edge is one dark pixel column on the
# edge of the cell (a plain "|" character would stand in the cell's middle).
xdo key --window "$wid" alt+f
sleep 0.4
check_soon menu "Shot('menu').px(166, 88) == (255,255,255) and Shot('menu').px(163, 88) == (255,255,255) and Shot('menu').px(167, 88) == (0,0,0)" \
  "the pull-down has no thin graphical frame edge"
xdo key --window "$wid" Escape
sleep 0.3

# The graphical pointer follows the host pointer. The window shows the
# 640 x 400 picture at a whole multiple of its size (twice on this screen).
read -r ww wh < <(timeout -k 1 10 xdotool getwindowgeometry "$wid" | awk '/Geometry/ {split($2, a, "x"); print a[1], a[2]}')
[ "$ww" = 1280 ] && [ "$wh" = 800 ] || fail "window is ${ww}x${wh}, expected 1280x800"
xdo mousemove --window "$wid" 400 300
sleep 0.2
xdo mousemove --window "$wid" 201 601
sleep 0.4
check_soon pointer "pointer_at(Shot('pointer'), 100, 300)" "the pointer is not drawn under the host pointer"

# Playing: the volume bars (rows 20-22) change; tracing: the row numbers move.
xdo key --window "$wid" F5
sleep 0.5
changes_soon 0 320 640 368 "the volume bars do not move while playing"
xdo key --window "$wid" F8
xdo key --window "$wid" alt+F5
sleep 0.6
changes_soon 0 80 32 368 "the trace does not follow the player"
xdo key --window "$wid" Escape
sleep 0.3
if ! kill -0 "$kpid" 2>/dev/null; then
  wait "$kpid" && code=0 || code=$?
  kpid=""
  fail "the program ended by itself (exit $code)"
fi

# The window may go before the key is released; xdotool can then hang on
# the vanished window, so it gets a few seconds only.
timeout -k 1 5 xdotool key --window "$wid" alt+x 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$kpid" 2>/dev/null && fail "Alt-X did not end the program"
code=0
wait "$kpid" || code=$?
[ "$code" = 0 ] || fail "the program ended with exit code $code"
kpid=""
echo "window smoke test passed"
