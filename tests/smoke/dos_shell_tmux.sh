#!/usr/bin/env bash
# File > DOS shell in a real terminal. The shell runs on the program's own
# terminal under its own name: tty in it names the pane's /dev/pts/N, not
# /dev/tty. A shell that cannot run (no such file, or one exec refuses)
# gives the error message, and its greeting is not left on the terminal
# once the program has ended.
set -euo pipefail
. "$(dirname "$0")/lib/tmux.sh"

start() {  # shell
  rm -f "$work/code" "$work/tty.txt"
  cat > "$work/run.sh" <<SCRIPT
export XDG_DATA_HOME='$work/data' XDG_CONFIG_HOME='$work/config' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null
export SHELL='$1' PS1='job\$ '
unset COMSPEC
'$bin' 2> err
echo \$? > code
sleep 30
SCRIPT
  tmux_start -c "$work" "sh run.sh"
  wait_for "Octave:" 10
}
ended() {
  wait_until 5 test -s "$work/code" || fail "the program did not end"
  [ "$(cat "$work/code")" = 0 ] || fail "exit code $(cat "$work/code"), not 0"
}

# 1. The shell's terminal is the pane itself, also for a second shell.
start "$(command -v bash || echo /bin/sh)"
pane_tty=$(tm display-message -p -t k '#{pane_tty}')
case $pane_tty in /dev/pts/*) ;; *) skip "the pane has no /dev/pts terminal ($pane_tty)" ;; esac
for round in 1 2; do
  rm -f "$work/tty.txt"
  keys M-f d
  wait_for "Type EXIT to return" 5
  keys "tty > tty.txt; exit" Enter
  wait_for "Octave:" 5
  [ "$(cat "$work/tty.txt" 2>/dev/null)" = "$pane_tty" ] ||
    fail "shell $round: tty said \"$(cat "$work/tty.txt" 2>/dev/null)\", not $pane_tty"
done
keys M-x
ended

# 2. Shells that cannot run: the message, and no greeting left behind.
printf '#!/nonexistent/interpreter\n' > "$work/bad-interpreter"
chmod +x "$work/bad-interpreter"
for shell in /nonexistent/zsh "$work/bad-interpreter"; do
  start "$shell"
  keys M-f d
  wait_for "Can't run the command interpreter (COMSPEC or SHELL)." 5 "no error for SHELL=$shell"
  keys Enter
  wait_gone "Can't run the command interpreter" 5
  keys M-x
  ended
  sleep 0.2
  screen | grep -qF "Type EXIT" && fail "SHELL=$shell: the greeting was left on the terminal"
done
echo "DOS shell smoke test passed"
