#!/usr/bin/env bash
# The X server goes away under the window (it ends, or a forwarded display
# drops): the program ends as for a lost terminal, within 2 seconds, with
# exit code 129 (SIGHUP), its unsaved work in an emergency copy and one line
# about it on standard error. At the desktop, with LOAD open and while a
# song plays; through SDL's renderer and through the window's surface.
set -euo pipefail
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 1; }
bin=$(realpath "$KORVELIN_BINARY_DIR/korvelin")
song="$KORVELIN_SOURCE_DIR/examples/demo.mod"
work=$(mktemp -d)
xpid=""
kpid=""
cleanup() {
  [ -n "$kpid" ] && kill -9 "$kpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill -9 "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The window's picture (KORVELIN_SNAPSHOT on SIGUSR1), once the program
# catches the signal.
shot() {  # name
  local _
  for _ in $(seq 100); do
    # SIGUSR1 is bit 9 of the caught mask's last eight hex digits (the whole
    # mask is 64 bits, past what printf %d takes).
    mask=$(awk '/^SigCgt/ {print $2}' "/proc/$kpid/status" 2>/dev/null || true)
    [ -n "$mask" ] && (((16#${mask: -8}) & (1 << 9))) && break
    sleep 0.1
  done
  rm -f "$run/shot.bmp"
  kill -USR1 "$kpid"
  for _ in $(seq 50); do [ -s "$run/shot.bmp" ] && break; sleep 0.1; done
  [ -s "$run/shot.bmp" ] || fail "no snapshot"
  mv "$run/shot.bmp" "$run/$1.bmp"
}
differ() {  # two pictures, x0 y0 x1 y1: how many pixels of the region differ
  python3 - "$run/$1.bmp" "$run/$2.bmp" "$3" "$4" "$5" "$6" <<'PY'
import struct, sys
def load(p):
    d = open(p, "rb").read()
    off = struct.unpack("<I", d[10:14])[0]
    w, h = struct.unpack("<ii", d[18:26])
    return lambda x, y: d[off + (((h - 1 - y) if h > 0 else y) * w + x) * 4:][:3]
a, b = load(sys.argv[1]), load(sys.argv[2])
x0, y0, x1, y1 = map(int, sys.argv[3:7])
print(sum(a(x, y) != b(x, y) for y in range(y0, y1) for x in range(x0, x1)))
PY
}

run() {  # window path, what is open ("" = the desktop), keys that open it
  local path=$1 what=$2 keys=$3 run="$work/$1-$2"
  mkdir -p "$run"
  cp "$song" "$run/song.mod"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$run/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [ -s "$run/display" ] && break; sleep 0.1; done
  [ -s "$run/display" ] || fail "Xvfb did not start"
  (
    cd "$run"
    DISPLAY=":$(cat "$run/display")" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
      XDG_CONFIG_HOME="$run/config" KORVELIN_AUDIO=null KORVELIN_WINDOW_PATH="$path" \
      KORVELIN_SNAPSHOT="$run/shot.bmp" exec "$bin" song.mod 2>"$run/stderr"
  ) &
  kpid=$!
  local wid="" _
  for _ in $(seq 200); do
    wid=$(DISPLAY=":$(cat "$run/display")" xdotool search --name '^Korvelin$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "$path $what: no window"
  sleep 0.5
  # A note typed into the pattern: unsaved work.
  DISPLAY=":$(cat "$run/display")" timeout -k 1 10 xdotool key --window "$wid" q
  sleep 0.4
  shot typed
  if [ -n "$keys" ]; then
    DISPLAY=":$(cat "$run/display")" timeout -k 1 10 xdotool key --window "$wid" $keys
    sleep 0.6
    shot open
    sleep 0.4
    shot later
    # LOAD covers the middle of the screen; a song that plays moves the
    # volume bars.
    case $what in
      load) (($(differ typed open 160 80 480 320) > 2000)) || fail "$path: LOAD did not open" ;;
      playing) (($(differ open later 0 320 640 368) > 0)) || fail "$path: the song does not play" ;;
    esac
  fi
  kill -0 "$kpid" 2>/dev/null || fail "$path $what: the program ended before the display went"
  kill -9 "$xpid"
  wait "$xpid" 2>/dev/null || true
  xpid=""
  local gone=""
  for _ in $(seq 20); do
    kill -0 "$kpid" 2>/dev/null || { gone=1; break; }
    sleep 0.1
  done
  [ -n "$gone" ] || fail "$path $what: still running 2 s after the display went"
  local code=0
  wait "$kpid" || code=$?
  kpid=""
  [ "$code" = 129 ] || fail "$path $what: exit code $code, expected 129 ($(cat "$run/stderr"))"
  local copy
  copy=$(find "$run" -maxdepth 1 -name '*.save' -size +0 | head -1)
  [ -n "$copy" ] || fail "$path $what: no emergency copy"
  [ "$(wc -l <"$run/stderr")" = 1 ] && grep -q "unsaved work written to .*$(basename "$copy")" "$run/stderr" ||
    fail "$path $what: standard error is not the one line about the copy: $(cat "$run/stderr")"
  echo "$path ${what:-desktop}: ended with 129, copy $(basename "$copy")"
}

# Side by side, each with its own X server; a subshell ends what it
# started however it ends.
# No more at a time than the machine has cores for (half of them).
side_by_side=$(($(nproc) / 2))
((side_by_side >= 1)) || side_by_side=1
pids=()
for path in renderer surface; do
  for what in desktop load playing; do
    keys=""
    [ "$what" = load ] && keys=F3
    [ "$what" = playing ] && keys=F5
    while (($(jobs -rp | wc -l) >= side_by_side)); do sleep 0.1; done
    (
      trap 'kill -9 $kpid $xpid 2>/dev/null || true' EXIT
      run "$path" "$what" "$keys"
    ) >"$work/$path-$what.log" 2>&1 &
    pids+=($!)
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
cat "$work"/*.log
[ "$failed" = 0 ] || fail "see above"
echo "lost display smoke test passed"
