#!/usr/bin/env bash
# Files dropped on the window from another program, over X as a file
# manager drops them (tests/smoke/xdnd_send.py): the sender hears "taken"
# for a song the program loads, "refused" for a folder, a file of another
# kind, a drop while a window is open and a load the user declines at the
# question about unsaved work. Through SDL's renderer (whose GL window is
# made anew at the start) and through the window's surface.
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
uri() { $xpython -c 'import sys, urllib.parse; print("file://" + urllib.parse.quote(sys.argv[1]))' "$work/songs/$1"; }
xvfb_start

drop() {  # file, expected answer, what it is
  local got
  got=$(timeout -k 1 20 $xpython "$send" "$wid" "$(uri "$1")") || true
  [ "$got" = "$2" ] || fail "$path: $3: the sender heard \"$got\", not \"$2\""
  echo "$path: $3: $got"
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
  # question comes first; No keeps the work. The keys wait for the
  # question, which a loaded machine may be slow to show.
  key q
  check_soon typed "Shot('ready').cells(33, 1, 34, 2) != Shot('typed').cells(33, 1, 34, 2)" \
    "$path: the typed note did not mark the song changed"
  timeout -k 1 20 $xpython "$send" "$wid" "$(uri "other song.mod")" >"$work/answer" &
  spid=$!
  started "$spid"
  check_soon question "Shot('typed').cells(30, 10, 50, 14) != Shot('question').cells(30, 10, 50, 14)" \
    "$path: no question about the unsaved work for a drop"
  key Tab Return
  wait "$spid" || true
  forget "$spid"
  [ "$(cat "$work/answer")" = refused ] || fail "$path: a load declined: the sender heard \"$(cat "$work/answer")\""
  echo "$path: a load declined at the question: refused"
  running "$kpid" || fail "$path: the program ended"
  window_kill
done
echo "window drops smoke test passed"
