#!/usr/bin/env bash
# The real program as a desktop starts it for a file ("korvelin %f"): a
# window (Xvfb), no terminal on standard input and output. A text file is
# not refused with the usage text nobody would see: the window opens with
# the "Error" box over the desktop, which Enter closes. A Scream Tracker
# module loads (its song name stands where the empty song's did). Both end
# with Alt-X and exit code 0, and print nothing.
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh"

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
xvfb_start

# Cells (col0 row0 col1 row1) of two pictures that differ.
differs() {  # picture, picture, col0 row0 col1 row1
  echo "Shot('$1').cells($3, $4, $5, $6) != Shot('$2').cells($3, $4, $5, $6)"
}
ends_cleanly() {  # what ran
  window_quit "$1"
  [ ! -s "$run/out" ] || fail "$1 printed: $(cat "$run/out")"
}

# The text file: the box over the middle of the desktop, gone after Enter.
# (The box comes with the program's first pictures: a moment for it.)
window_start "$work/notes.txt"
sleep 0.5
shot box
key Return
check_soon desktop "$(differs box desktop 20 4 60 11)" "no box over the desktop for notes.txt"
ends_cleanly "korvelin notes.txt"

# The Scream Tracker module: its name in the song field, no box.
window_start "$work/Tune.stm"
check_soon tune "$(differs tune desktop 8 3 30 4)" "the song field still shows the empty song for Tune.stm"
check "$(differs tune desktop 20 4 60 11)" && fail "something over the desktop for Tune.stm"
ends_cleanly "korvelin Tune.stm"
echo "handed-over files passed"
