#!/usr/bin/env bash
# Pictures in a window, as a user sees them: under Xvfb, Modify Sample of
# the demo song's first sample shows its waveform in the bar and in the
# sample view (the picture saved on SIGUSR1 and read back), drawn the same
# way on the window's renderer and its own surface (KORVELIN_WINDOW_PATH);
# the track scopes (Alt-Q) draw while the song plays.
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh"

demo_copy "$work/demo.mod"
xvfb_start

run_path() {  # the window's way of drawing
  local path=$1
  window_start KORVELIN_WINDOW_PATH="$path" "$work/demo.mod"

  # The bar: row 8, columns 5..74 (pixels 40..599 x 128..143). A waveform
  # has dark dots in nearly every cell and at many heights; the text
  # "S A M P L E" would be eleven cells in the middle.
  bar_drawn="all(any(Shot('bar').px(x, y) == (0,0,0) for x in range(40 + 8 * c, 48 + 8 * c) for y in range(128, 144)) for c in range(0, 60)) and len({y for y in range(128, 144) for x in range(40, 600) if Shot('bar').px(x, y) == (0,0,0)}) >= 8"
  key F6
  sleep 0.4
  key alt+m
  sleep 0.4
  check_soon bar "$bar_drawn" "no waveform in Modify Sample's bar ($path)"
  # The sample view from there: the waveform over rows 4..18 (pixels 8..631
  # x 64..303), dark dots at many heights across the whole width.
  key alt+w
  sleep 0.4
  check_soon view "len({x // 8 for x in range(8, 632) for y in range(64, 304) if Shot('view').px(x, y) == (0,0,0)}) >= 70 and len({y for x in range(8, 632) for y in range(64, 304) if Shot('view').px(x, y) == (0,0,0)}) >= 100" \
    "no waveform in the sample view ($path)"
  key Escape
  sleep 0.3
  key Escape
  sleep 0.2
  key Escape
  sleep 0.3

  # The scopes: blue dots in the help panel's place (columns 68..78, rows
  # 6..8 the first scope), changing while the song plays.
  key alt+q
  sleep 0.3
  key F5
  sleep 0.5
  check_soon scopes "any(Shot('scopes').px(x, y) == (0,0,170) for x in range(544, 632) for y in range(96, 144))" \
    "no scope drawn ($path)"
  changes_soon 544 80 632 368 "the scopes do not move while playing ($path)"
  key F8
  window_quit "korvelin demo.mod ($path)"
}

run_path renderer
run_path surface
echo "pictures window smoke test passed"
