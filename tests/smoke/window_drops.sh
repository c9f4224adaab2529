#!/usr/bin/env bash
# Files dropped on the window from another program, over X as a file
# manager drops them (tests/smoke/xdnd_send.py): the sender hears "taken"
# for a song the program loads, "refused" for a folder, a file of another
# kind, a drop while a window is open and a load the user declines at the
# question about unsaved work. A load that asks or tells something first
# (unsaved work, a module of another kind, a sound longer than a sample
# holds) is answered only once the user has answered the box: "taken" when
# the file is loaded. Through SDL's renderer (whose GL window is made anew
# at the start) and through the window's surface.
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh"
xpython=/usr/bin/python3  # Debian's, with its python3-xlib
need "$xpython"
$xpython -c "import Xlib" 2>/dev/null || missing "no python3-xlib (scripts/setup.sh installs it)"
send="$KORVELIN_SOURCE_DIR/tests/smoke/xdnd_send.py"
mkdir -p "$work/songs/folder.mod"
demo_copy "$work/songs/other song.mod"
demo_copy "$work/demo.mod"
echo "not a song" >"$work/songs/notes.txt"
# The demo's four tracks signed as eight: read all the same, with a warning.
demo_copy "$work/songs/eight.mod"
printf 'FLT8' | dd of="$work/songs/eight.mod" bs=1 seek=1080 conv=notrunc status=none
# Ten seconds at the C-3 rate: more than a sample holds.
python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(1); w.setframerate(16727)
w.writeframes(bytes((128 + (i % 64) - 32) for i in range(16727 * 10)))
w.close()' "$work/songs/long.wav"
uri() { $xpython -c 'import sys, urllib.parse; print("file://" + urllib.parse.quote(sys.argv[1]))' "$work/songs/$1"; }
xvfb_start

drop() {  # file, expected answer, what it is
  local got
  got=$(timeout -k 1 20 $xpython "$send" "$wid" "$(uri "$1")") || true
  [ "$got" = "$2" ] || fail "$path: $3: the sender heard \"$got\", not \"$2\""
  echo "$path: $3: $got"
}
# A drop whose load opens a box: no answer while the box is open, and
# another drop meanwhile is refused at once; the answer after the keys.
asks=0
asked() {  # file, expected answer, what it is, key...
  local file=$1 want=$2 what=$3 spid
  shift 3
  rm -f "$work/answer"
  asks=$((asks + 1))
  shot "before$asks"
  timeout -k 1 20 $xpython "$send" "$wid" "$(uri "$file")" >"$work/answer" &
  spid=$!
  started "$spid"
  # A loaded machine may be slow to show the box: wait for it.
  check_soon "box$asks" "Shot('before$asks').cells(30, 10, 50, 14) != Shot('box$asks').cells(30, 10, 50, 14)" \
    "$path: $what: no box came"
  [ ! -s "$work/answer" ] || fail "$path: $what: the sender heard \"$(cat "$work/answer")\" before the box was answered"
  drop "other song.mod" refused "$what: another drop while the box is open"
  key "$@"
  wait "$spid" || true
  forget "$spid"
  [ "$(cat "$work/answer")" = "$want" ] || fail "$path: $what: the sender heard \"$(cat "$work/answer")\", not \"$want\""
  echo "$path: $what: $want"
}
for path in renderer surface; do
  window_start KORVELIN_WINDOW_PATH=$path "$work/demo.mod"
  drop "other song.mod" taken "a song at the desktop"
  drop folder.mod refused "a folder"
  drop notes.txt refused "a file of another kind"
  key F3
  sleep 0.4
  drop "other song.mod" refused "a song while LOAD is open"
  key Escape
  sleep 0.3
  # Unsaved work (the changed mark beside "Pattern" shows it taken): the
  # question comes first; No keeps the work, Yes loads.
  key q
  check_soon typed "Shot('ready').cells(33, 1, 34, 2) != Shot('typed').cells(33, 1, 34, 2)" \
    "$path: the typed note did not mark the song changed"
  asked "other song.mod" refused "a load declined at the question" Tab Return
  key q
  check_soon typed_again "Shot('ready').cells(33, 1, 34, 2) != Shot('typed_again').cells(33, 1, 34, 2)" \
    "$path: the typed note did not mark the song changed"
  asked "other song.mod" taken "a load confirmed at the question" Return
  asked eight.mod taken "a module of another kind, after its warning" Return
  asked long.wav taken "a sound too long for a sample, after the message" Return
  running "$kpid" || fail "$path: the program ended"
  window_kill
done
echo "window drops smoke test passed"
