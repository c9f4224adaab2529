#!/usr/bin/env bash
# Ending the program from outside while a window is open, in a real
# terminal: closing the terminal (tmux kills the pane) with LOAD open ends
# the process within a second; SIGTERM with LOAD open ends it with exit code
# 143. Both write the unsaved edit to an emergency copy and leave the song
# itself as it was. A module from the command line has its copy beside its
# file, "demo.mod.save", and the command the line on standard error gives
# opens it again from any folder. Every other signal that would end a process ends
# it the same way (SIGUSR1 is ignored), and a quit while the DOS shell runs
# ends the shell and the jobs started from it, within half a second; a
# shell left as usual gives the terminal back to the program.
set -euo pipefail
. "$(dirname "$0")/lib/tmux.sh"

gone_within() {  # pid, seconds
  wait_until "$2" gone "$1"
}

# Starts the program on a fresh copy of the demo song, types a note (the
# work is unsaved now) and opens LOAD (unless told "noload"; "untouched":
# no key at all).
start() {
  tmux_stop
  rm -rf "$work"/*
  demo_copy "$work/demo.mod"
  # The inner shell becomes the program (its pid is the program's); the
  # outer one notes the exit code.
  cat > "$work/run.sh" <<SCRIPT
export XDG_DATA_HOME='$work/data' XDG_CONFIG_HOME='$work/config' KORVELIN_DISPLAY=term ${audio:-KORVELIN_AUDIO=null}
export COMSPEC='$shell_program' PS1='job\$ ' 
sh -c 'echo \$\$ > pid; exec "\$0" demo.mod 2> err' '$bin'
echo \$? > code
sleep 30
SCRIPT
  tmux_start -c "$work" "sh run.sh"
  wait_for "Octave:" 10
  [ "${1:-}" = untouched ] && return 0
  keys q
  [ "${1:-}" = noload ] && return 0
  keys F3
  wait_for "LOAD" 5
}
shell_program=$(command -v bash || echo /bin/sh)

# The terminal is as it was: main screen, no mouse reports.
check_terminal_back() {
  [ "$(tm display-message -p -t k '#{alternate_on}#{mouse_any_flag}')" = 00 ] ||
    fail "the terminal was left in the program's modes"
  screen | grep -qF "LOAD" && fail "the terminal was not given back"
  return 0
}
check_code() {  # expected exit code
  wait_until 2 test -s "$work/code" || true
  [ "$(cat "$work/code" 2>/dev/null)" = "$1" ] || fail "exit code $(cat "$work/code" 2>/dev/null), not $1"
}

check_copy() {
  wait_until 2 test -s "$work/err" || true
  [ -s "$work/demo.mod.save" ] || fail "no emergency copy ($(cat "$work/err" 2>/dev/null))"
  cmp -s "$work/demo.mod" "$KORVELIN_SOURCE_DIR/examples/demo.mod" || fail "the song file was changed"
  cmp -s "$work/demo.mod.save" "$work/demo.mod" && fail "the copy does not hold the edit"
  grep -qF "demo.mod.save" "$work/err" || fail "no line on standard error names the copy"
  return 0
}

# 1. The terminal goes away.
start
pid=$(cat "$work/pid")
tm kill-pane -t k
gone_within "$pid" 1 || { kill -9 "$pid"; fail "the program outlived its terminal"; }
check_copy

# 2. SIGTERM: the program ends at once and says why in its exit code.
start
pid=$(cat "$work/pid")
kill -TERM "$pid"
gone_within "$pid" 1 || { kill -9 "$pid"; fail "SIGTERM with LOAD open was ignored"; }
check_code 143
check_terminal_back
check_copy

# 3. Signals that would end any process: the same shut-down, 128 + N.
for sig in QUIT USR2 ALRM PWR; do
  start
  pid=$(cat "$work/pid")
  kill -"$sig" "$pid"
  gone_within "$pid" 1 || { kill -9 "$pid"; fail "SIG$sig was not a quit"; }
  check_code $((128 + $(kill -l "$sig")))
  check_terminal_back
  check_copy
done

# 4. SIGUSR1 is the window's snapshot: ignored in the terminal.
start
pid=$(cat "$work/pid")
kill -USR1 "$pid"
sleep 0.3
gone_within "$pid" 0.1 && fail "SIGUSR1 ended the program"
wait_for "LOAD" 1
kill -TERM "$pid"
gone_within "$pid" 1 || { kill -9 "$pid"; fail "SIGTERM after SIGUSR1 was ignored"; }

# 5. A quit while the DOS shell runs a job in the foreground and one in the
# background: all of it is gone within half a second.
start noload
keys M-f Up Up Enter
wait_for "Type EXIT to return" 5
keys "sleep 300 & echo \$! > bg; sh -c 'echo \$\$ > fg; exec sleep 301'" Enter
both_jobs() { [ -s "$work/fg" ] && [ -s "$work/bg" ]; }
# Left behind they would sleep on for minutes: ended with the test.
end_jobs() {
  local job j
  for job in fg bg; do
    j=$(cat "$work/$job" 2>/dev/null) || continue
    [ "$(ps -o comm= -p "$j" 2>/dev/null)" = sleep ] && kill -9 "$j"
  done
}
kv_at_exit+=(end_jobs)
wait_until 5 both_jobs || fail "the jobs in the shell did not start"
pid=$(cat "$work/pid")
kill -TERM "$pid"
gone_within "$pid" 0.5 || { kill -9 "$pid"; fail "the program was not gone within 0.5 s of SIGTERM in the shell"; }
for job in fg bg; do
  j=$(cat "$work/$job")
  gone_within "$j" 0.5 || { kill -9 "$j"; fail "the shell's $job job was left behind"; }
done
check_code 143
check_copy

# 6. No audio device (one SDL cannot open): said on the help line until the
# first key, and once more when the program ends.
audio="SDL_AUDIODRIVER=none-such" start untouched
wait_for "No audio device: songs play silently." 1
keys Down
sleep 0.3
screen | grep -qF "No audio device" && fail "the message outlived the first key"
keys M-x
check_code 0
[ "$(grep -c "no audio device" "$work/err")" = 1 ] || fail "no one line about the audio device at the end ($(cat "$work/err"))"
# 7. The way back from the DOS shell still works: the shell has the
# terminal (Ctrl-C ends its job, not the program), exit brings the desktop.
start noload
keys M-f Up Up Enter
wait_for "Type EXIT to return" 5
keys "sleep 300" Enter
wait_foreground sleep 10
keys C-c
keys "echo shell-says-\$((6 * 7))" Enter
wait_for "shell-says-42" 5
keys "exit" Enter
wait_for "Octave:" 5
pid=$(cat "$work/pid")
gone_within "$pid" 0.1 && fail "the program ended with the shell"
keys F3
wait_for "LOAD" 5
kill -TERM "$pid"
gone_within "$pid" 1 || { kill -9 "$pid"; fail "SIGTERM after the shell was ignored"; }
check_code 143
check_copy
# 8. The line on standard error says how to open the copy: that command,
# as printed, brings the work back, and F2 writes it over the song it was
# made of, which is older.
start
pid=$(cat "$work/pid")
kill -TERM "$pid"
gone_within "$pid" 1 || { kill -9 "$pid"; fail "SIGTERM with LOAD open was ignored"; }
check_copy
open=$(sed -n 's/.*; open it with: korvelin //p' "$work/err")
[ -n "$open" ] || fail "the line does not say how to open the copy ($(cat "$work/err"))"
tmux_stop
cat > "$work/reopen.sh" <<SCRIPT
export XDG_DATA_HOME='$work/data' XDG_CONFIG_HOME='$work/config' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null
exec '$bin' $open
SCRIPT
tmux_start -c /  "sh '$work/reopen.sh'"
wait_for "Recovered work: F2 saves it as demo.mod." 10
keys F2
wait_until 5 cmp -s "$work/demo.mod" "$work/demo.mod.save" || fail "F2 did not write the recovered work as demo.mod"
keys M-x
wait_gone "Octave:" 5
echo "terminal quit smoke test passed"
