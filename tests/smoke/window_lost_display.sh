#!/usr/bin/env bash
# The X server goes away under the window (it ends, or a forwarded display
# drops): the program ends as for a lost terminal, within 2 seconds, with
# exit code 129 (SIGHUP), its unsaved work in an emergency copy and one line
# about it on standard error. At the desktop, with LOAD open and while a
# song plays; through SDL's renderer and through the window's surface.
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh"

# The mark of a changed song (column 33 of row 1) between the first
# picture and one after a note was typed.
changed="Shot('ready').cells(33, 1, 34, 2) != Shot('typed').cells(33, 1, 34, 2)"

lost() {  # window path, what is open ("" = the desktop), keys that open it
  local path=$1 what=$2 keys=$3
  run="$work/$1-$2"
  mkdir -p "$run"
  demo_copy "$run/song.mod"
  xvfb_start
  window_start KORVELIN_WINDOW_PATH="$path" song.mod
  # A note typed into the pattern: unsaved work, once the program has
  # taken the key (the changed mark beside "Pattern" shows); a display
  # that goes before that takes the key with it.
  key q
  check_soon typed "$changed" "$path $what: the typed note did not mark the song changed"
  # LOAD covers the middle of the screen; a song that plays moves the
  # volume bars.
  if [ -n "$keys" ]; then
    key $keys
    case $what in
      load) check_soon open "differ(Shot('typed'), Shot('open'), 160, 80, 480, 320) > 2000" "$path: LOAD did not open" ;;
      playing) changes_soon 0 320 640 368 "$path: the song does not play" ;;
    esac
  fi
  running "$kpid" || fail "$path $what: the program ended before the display went"
  xvfb_kill
  window_wait 2 || fail "$path $what: still running 2 s after the display went"
  [ "$kcode" = 129 ] || fail "$path $what: exit code $kcode, expected 129"
  local copy
  copy=$(find "$run" -maxdepth 1 -name '*.save' -size +0 | head -1)
  [ -n "$copy" ] || fail "$path $what: no emergency copy"
  [ "$(wc -l <"$run/stderr")" = 1 ] && grep -q "unsaved work written to .*$(basename "$copy")" "$run/stderr" ||
    fail "$path $what: standard error is not the one line about the copy"
  echo "$path ${what:-desktop}: ended with 129, copy $(basename "$copy")"
}

# Side by side, each with its own X server.
for path in renderer surface; do
  for what in desktop load playing; do
    keys=""
    [ "$what" = load ] && keys=F3
    [ "$what" = playing ] && keys=F5
    side_by_side "$work/$path-$what.log" lost "$path" "$what" "$keys"
  done
done
side_by_side_wait
echo "lost display smoke test passed"
