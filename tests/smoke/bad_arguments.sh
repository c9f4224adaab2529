#!/bin/bash
# A bad argument (an unknown option, a file that is no module) prints the
# usage text and ends with exit code 1 before any front end is chosen: in a
# terminal on standard output, as ever, and without a terminal and a
# display (a script, a launcher) on standard error, where nobody could be
# handed the file. A module there still hears that there is no display.
set -euo pipefail
. "$(dirname "$0")/lib/tmux.sh"

bad=(--bogus -V -h foo.txt "-NOMOUSE --bogus" "--bogus $work/song.mod")
demo_copy "$work/song.mod"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" KORVELIN_AUDIO=null

usage_in() {  # file, what
  if ! grep -q "^Korvelin 1.0 - music module editor and player$" "$1" ||
    ! grep -q "^usage: korvelin.exe \[module.mod\] \[options\]$" "$1"; then
    fail "$2: no usage text: $(head -3 "$1")"
  fi
}

# Without a terminal or a display.
for a in "${bad[@]}"; do
  rc=0
  # shellcheck disable=SC2086  # the arguments are words
  env -u DISPLAY -u WAYLAND_DISPLAY -u KORVELIN_DISPLAY "$bin" $a </dev/null >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = 1 ] || fail "korvelin $a without a terminal: exit $rc"
  usage_in "$work/err" "korvelin $a without a terminal"
  [ -s "$work/out" ] && fail "korvelin $a without a terminal wrote to standard output: $(head -1 "$work/out")"
done
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u KORVELIN_DISPLAY "$bin" "$work/song.mod" </dev/null >"$work/out" 2>"$work/err" ||
  rc=$?
[ "$rc" = 1 ] || fail "a module without a terminal: exit $rc"
grep -q "^korvelin: no display: " "$work/err" || fail "a module without a terminal said: $(cat "$work/err")"

# In a terminal: standard output taken into a file, then on the screen.
{
  echo "unset DISPLAY WAYLAND_DISPLAY KORVELIN_DISPLAY"
  n=0
  for a in "${bad[@]}"; do
    echo "'$bin' $a >out.$n 2>err.$n; echo \$? > code.$n"
    n=$((n + 1))
  done
  echo "clear; '$bin' --bogus 2>err.screen; echo \$? > code.screen"
  echo "sleep 30"
} >"$work/run.sh"
tmux_start -c "$work" "sh run.sh"
wait_until 10 test -s "$work/code.screen" || fail "the runs in the terminal did not end"
n=0
for a in "${bad[@]}"; do
  [ "$(cat "$work/code.$n")" = 1 ] || fail "korvelin $a in a terminal: exit $(cat "$work/code.$n")"
  usage_in "$work/out.$n" "korvelin $a in a terminal"
  [ -s "$work/err.$n" ] && fail "korvelin $a in a terminal wrote to standard error: $(cat "$work/err.$n")"
  n=$((n + 1))
done
[ "$(cat "$work/code.screen")" = 1 ] || fail "korvelin --bogus on the screen: exit $(cat "$work/code.screen")"
wait_for "usage: korvelin.exe [module.mod] [options]" 5 "no usage text on the screen"
echo "ok"
