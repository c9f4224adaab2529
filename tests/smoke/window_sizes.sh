#!/usr/bin/env bash
# What the X server really shows of the window, after Alt-Enter into full
# screen and back and after resizes: the picture at the largest whole
# multiple that fits the window's real size, centred, every pixel in place
# (an undersized window shows it from its top left corner). With no window
# manager (the window covers the display itself) and under openbox; through
# SDL's renderer and through the window's surface. The screen is read with
# xwd and compared with the program's own picture (KORVELIN_SNAPSHOT).
set -euo pipefail
for c in Xvfb xdotool xwd xwininfo openbox python3; do
  command -v "$c" >/dev/null || { echo "$c missing (scripts/setup.sh installs it)"; exit 1; }
done
bin="$KORVELIN_BINARY_DIR/korvelin"
work=$(mktemp -d)
# A copy of the demo song: an emergency copy goes beside the song, never
# into the source tree.
cp "$KORVELIN_SOURCE_DIR/examples/demo.mod" "$work/demo.mod"
song="$work/demo.mod"
xpid=""
wmpid=""
kpid=""
cleanup() {
  [ -n "$kpid" ] && kill "$kpid" 2>/dev/null || true
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat >"$work/shows.py" <<'PY'
# shows.py screen.xwd picture.bmp x y w h: the window at (x, y), w x h on
# the screen, shows the picture as the window front end places it.
import struct, sys
def xwd(path):
    d = open(path, "rb").read()
    f = struct.unpack(">25I", d[:100])
    size, w, h, order, bpp, line, colours = f[0], f[4], f[5], f[7], f[11], f[12], f[19]
    off, n = size + colours * 12, bpp // 8
    end = "little" if order == 0 else "big"
    return w, h, lambda x, y: int.from_bytes(d[off + y * line + x * n:off + y * line + x * n + n], end) & 0xFFFFFF
def bmp(path):
    d = open(path, "rb").read()
    off = struct.unpack("<I", d[10:14])[0]
    w, h = struct.unpack("<ii", d[18:26])
    def px(x, y):
        i = off + ((h - 1 - y) if h > 0 else y) * w * 4 + x * 4
        return struct.unpack("<I", d[i:i + 4])[0] & 0xFFFFFF
    return w, abs(h), px
sw, sh, screen = xwd(sys.argv[1])
pw, ph, picture = bmp(sys.argv[2])
wx, wy, ww, wh = map(int, sys.argv[3:7])
k = max(1, min(ww // pw, wh // ph))
ox, oy = max(0, (ww - pw * k) // 2), max(0, (wh - ph * k) // 2)
bad = seen = 0
for y in range(0, ph, 3):
    for x in range(0, pw, 3):
        for d in (0, k - 1):
            X, Y = ox + x * k + d, oy + y * k + d
            if X >= ww or Y >= wh or wx + X >= sw or wy + Y >= sh:
                continue
            seen += 1
            bad += screen(wx + X, wy + Y) != picture(x, y)
# A blink between the two pictures changes a cell or two, a misplaced
# picture nearly everything.
print(f"scale {k} at {ox},{oy}: {bad} of {seen} differ")
sys.exit(0 if seen > 1000 and bad < 100 else 1)
PY

session() {  # window manager (none, openbox), window path
  local wm=$1 path=$2 run="$work/$1-$2"
  mkdir -p "$run"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$run/display" >/dev/null 2>&1 &
  xpid=$!
  local _
  for _ in $(seq 50); do [ -s "$run/display" ] && break; sleep 0.1; done
  [ -s "$run/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$run/display")"
  if [ "$wm" = openbox ]; then
    XDG_CONFIG_HOME="$run/config" openbox >/dev/null 2>&1 &
    wmpid=$!
    for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
    # It names itself before it takes windows: one mapped in between is
    # never shown (and SDL waits for that for ever).
    sleep 1
  fi
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" XDG_CONFIG_HOME="$run/config" KORVELIN_AUDIO=null \
    KORVELIN_WINDOW_PATH="$path" KORVELIN_SNAPSHOT="$run/shot.bmp" "$bin" "$song" &
  kpid=$!
  wid=""
  for _ in $(seq 200); do
    wid=$(xdotool search --name '^Korvelin$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "$wm $path: no window"
  # The window shows before the program catches SIGUSR1 (its snapshot).
  for _ in $(seq 100); do
    # SIGUSR1 is bit 9 of the caught mask's last eight hex digits (the whole
    # mask is 64 bits, past what printf %d takes).
    mask=$(awk '/^SigCgt/ {print $2}' "/proc/$kpid/status" 2>/dev/null || true)
    [ -n "$mask" ] && (((16#${mask: -8}) & (1 << 9))) && break
    sleep 0.1
  done
  sleep 0.3
}

end_session() {
  kill "$kpid" 2>/dev/null || true
  wait "$kpid" 2>/dev/null || true
  kpid=""
  [ -n "$wmpid" ] && { kill "$wmpid" 2>/dev/null || true; wait "$wmpid" 2>/dev/null || true; }
  wmpid=""
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  xpid=""
}

# The window's real place and size, then both pictures; a few tries, since
# a window manager takes its time.
shows() {  # what was done, expected window size ("" = any)
  local i geometry x y w h out=""
  for ((i = 0; i < 8; i++)); do
    sleep 0.4
    kill -0 "$kpid" 2>/dev/null || fail "$1: the program ended"
    geometry=$(xwininfo -id "$wid")
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
    w=$(awk '/Width:/ {print $2}' <<<"$geometry")
    h=$(awk '/Height:/ {print $2}' <<<"$geometry")
    [ -n "$2" ] && [ "${w}x$h" != "$2" ] && { out="window is ${w}x$h, not $2"; continue; }
    rm -f "$run/shot.bmp"
    kill -USR1 "$kpid"
    for _ in $(seq 30); do [ -s "$run/shot.bmp" ] && break; sleep 0.1; done
    [ -s "$run/shot.bmp" ] || { out="no snapshot"; continue; }
    xwd -root -silent >"$run/screen.xwd"
    out=$(python3 "$work/shows.py" "$run/screen.xwd" "$run/shot.bmp" "$x" "$y" "$w" "$h") && {
      echo "$1: ${w}x$h, $out"
      return 0
    }
  done
  fail "$1: $out"
}

sizes() {  # window manager, window path: every check, in a session of its own
  local wm=$1 path=$2 round
  run="$work/$wm-$path"
  session "$wm" "$path"
  shows "$wm $path: at the start" 1280x800
  for round in 1 2; do
    xdotool key --window "$wid" alt+Return
    shows "$wm $path: full screen $round" 1600x1200
    xdotool key --window "$wid" alt+Return
    shows "$wm $path: back $round" 1280x800
  done
  xdotool windowsize "$wid" 1000 700
  shows "$wm $path: 1000 x 700, once and centred" 1000x700
  if [ "$wm" = none ]; then
    # Nobody keeps the window to its minimum size.
    xdotool windowsize "$wid" 600 380
    shows "$wm $path: 600 x 380, cut off" 600x380
  fi
  end_session
}

# The four sessions side by side, each with its own X server; a subshell
# ends what it started however it ends.
# No more at a time than the machine has cores for (half of them).
side_by_side=$(($(nproc) / 2))
((side_by_side >= 1)) || side_by_side=1
pids=()
for wm in none openbox; do
  for path in renderer surface; do
    while (($(jobs -rp | wc -l) >= side_by_side)); do sleep 0.1; done
    (
      trap end_session EXIT
      sizes "$wm" "$path"
    ) >"$work/$wm-$path.log" 2>&1 &
    pids+=($!)
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
cat "$work"/*.log
[ "$failed" = 0 ] || fail "see above"
echo "window sizes smoke test passed"
