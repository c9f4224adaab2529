#!/usr/bin/env bash
# What the X server really shows of the window, after Alt-Enter into full
# screen and back and after resizes: the picture at the largest whole
# multiple that fits the window's real size, centred, every pixel in place
# (an undersized window shows it from its top left corner). With no window
# manager (the window covers the display itself) and under openbox; through
# SDL's renderer and through the window's surface. The screen is read with
# xwd and compared with the program's own picture (KORVELIN_SNAPSHOT).
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh"
need xwd xwininfo openbox
demo_copy "$work/demo.mod"

session() {  # window manager (none, openbox), window path
  local wm=$1 path=$2
  xvfb_start
  if [ "$wm" = openbox ]; then
    # It names itself before it takes windows: one mapped in between is
    # never shown (and SDL waits for that for ever). Its start-up command
    # runs once it takes them.
    XDG_CONFIG_HOME="$run/config" openbox --startup "touch '$run/wm-ready'" >/dev/null 2>&1 &
    started "$!"
    wait_until 30 test -e "$run/wm-ready" || fail "openbox did not start"
  fi
  window_start KORVELIN_WINDOW_PATH="$path" "$work/demo.mod"
}

# The window's real place and size, then both pictures; tries for several
# seconds, since a window manager takes its time (more on a loaded machine).
shows() {  # what was done, expected window size ("" = any)
  local i geometry x y w h out=""
  for ((i = 0; i < 20; i++)); do
    sleep 0.4
    running "$kpid" || fail "$1: the program ended"
    geometry=$(xwininfo -id "$wid")
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
    w=$(awk '/Width:/ {print $2}' <<<"$geometry")
    h=$(awk '/Height:/ {print $2}' <<<"$geometry")
    [ -n "$2" ] && [ "${w}x$h" != "$2" ] && { out="window is ${w}x$h, not $2"; continue; }
    shot picture
    xwd -root -silent >"$run/screen.xwd"
    out=$(check "shows(Screen('screen'), Shot('picture'), $x, $y, $w, $h)") && {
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
    key alt+Return
    shows "$wm $path: full screen $round" 1600x1200
    key alt+Return
    shows "$wm $path: back $round" 1280x800
  done
  xdo windowsize "$wid" 1000 700
  shows "$wm $path: 1000 x 700, once and centred" 1000x700
  if [ "$wm" = none ]; then
    # Nobody keeps the window to its minimum size.
    xdo windowsize "$wid" 600 380
    shows "$wm $path: 600 x 380, cut off" 600x380
  fi
}

# The four sessions side by side, each with its own X server.
for wm in none openbox; do
  for path in renderer surface; do
    side_by_side "$work/$wm-$path.log" sizes "$wm" "$path"
  done
done
side_by_side_wait
echo "window sizes smoke test passed"
