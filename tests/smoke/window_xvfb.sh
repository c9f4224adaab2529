#!/usr/bin/env bash
# The real program in a window, as a user runs it: an X server without a
# screen (Xvfb), keys and the mouse sent with xdotool, and the window's
# picture saved on SIGUSR1 (KORVELIN_SNAPSHOT) and read back pixel by pixel.
# Checks a thin graphical frame edge of the File pull-down, the graphical
# mouse pointer following the host pointer, the volume bars moving while a
# song plays (F5), the trace following the player (Alt-F5), and Alt-X.
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh"

demo_copy "$work/demo.mod"
xvfb_start
window_start "$work/demo.mod"

# The File pull-down: its right frame edge is one dark pixel column on the
# edge of the cell (a plain "|" character would stand in the cell's middle).
key alt+f
sleep 0.4
check_soon menu "Shot('menu').px(166, 88) == (255,255,255) and Shot('menu').px(163, 88) == (255,255,255) and Shot('menu').px(167, 88) == (0,0,0)" \
  "the pull-down has no thin graphical frame edge"
key Escape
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
key F5
sleep 0.5
changes_soon 0 320 640 368 "the volume bars do not move while playing"
key F8
key alt+F5
sleep 0.6
changes_soon 0 80 32 368 "the trace does not follow the player"
key Escape
sleep 0.3
window_quit "korvelin demo.mod"
echo "window smoke test passed"
