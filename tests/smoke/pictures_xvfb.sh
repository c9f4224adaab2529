#!/usr/bin/env bash
# Pictures in a window, as a user sees them: under Xvfb, Modify Sample of
# the demo song's first sample shows its waveform in the bar and in the
# sample view (the picture saved on SIGUSR1 and read back), drawn the same
# way on the window's renderer and its own surface (KORVELIN_WINDOW_PATH);
# the track scopes (Alt-Q) draw while the song plays.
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

run_path() {  # the window's way of drawing
  local path=$1
  # The X, GL and D-Bus client libraries keep memory to the end of the process;
  # under the sanitizers the leak report would be theirs, not the program's.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    XDG_CONFIG_HOME="$work/config" KORVELIN_AUDIO=null KORVELIN_SNAPSHOT="$work/shot.bmp" KORVELIN_WINDOW_PATH="$path" "$bin" "$song" &
  kpid=$!
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --name '^Korvelin$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window"
  sleep 0.5

  # The bar: row 8, columns 5..74 (pixels 40..599 x 128..143). A waveform
  # has dark dots in nearly every cell and at many heights; the text
  # "S A M P L E" would be eleven cells in the middle.
  bar_drawn="all(any(Shot('bar').px(x, y) == (0,0,0) for x in range(40 + 8 * c, 48 + 8 * c) for y in range(128, 144)) for c in range(0, 60)) and len({y for y in range(128, 144) for x in range(40, 600) if Shot('bar').px(x, y) == (0,0,0)}) >= 8"
  xdo key --window "$wid" F6
  sleep 0.4
  xdo key --window "$wid" alt+m
  sleep 0.4
  check_soon bar "$bar_drawn" "no waveform in Modify Sample's bar ($path)"
  # The sample view from there: the waveform over rows 4..18 (pixels 8..631
  # x 64..303), dark dots at many heights across the whole width.
  xdo key --window "$wid" alt+w
  sleep 0.4
  check_soon view "len({x // 8 for x in range(8, 632) for y in range(64, 304) if Shot('view').px(x, y) == (0,0,0)}) >= 70 and len({y for x in range(8, 632) for y in range(64, 304) if Shot('view').px(x, y) == (0,0,0)}) >= 100" \
    "no waveform in the sample view ($path)"
  xdo key --window "$wid" Escape
  sleep 0.3
  xdo key --window "$wid" Escape
  sleep 0.2
  xdo key --window "$wid" Escape
  sleep 0.3

  # The scopes: blue dots in the help panel's place (columns 68..78, rows
  # 6..8 the first scope), changing while the song plays.
  xdo key --window "$wid" alt+q
  sleep 0.3
  xdo key --window "$wid" F5
  sleep 0.5
  check_soon scopes "any(Shot('scopes').px(x, y) == (0,0,170) for x in range(544, 632) for y in range(96, 144))" \
    "no scope drawn ($path)"
  changes_soon 544 80 632 368 "the scopes do not move while playing ($path)"
  xdo key --window "$wid" F8
  timeout -k 1 5 xdotool key --window "$wid" alt+x 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$kpid" 2>/dev/null && fail "Alt-X did not end the program"
  wait "$kpid" || fail "the program ended with an error"
  kpid=""
}

run_path renderer
run_path surface
echo "pictures window smoke test passed"
