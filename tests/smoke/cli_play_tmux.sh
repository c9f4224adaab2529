#!/usr/bin/env bash
# korvelin-cli play in a real terminal (tmux): the song's lines, the status
# line, the keys, and the terminal given back as it was however play ends
# (q, Esc, Ctrl-C, SIGTERM, SIGHUP). Skipped (exit 77) without tmux.
set -euo pipefail
. "$(dirname "$0")/lib/tmux.sh"

# Three positions of a pattern with a note on every fourth row of each track
# at speed 6: 7.68 s a pattern; played to the end of its last row:
# 00:22.863.
python3 - "$work/song.mod" <<'PY'
import struct, sys
head = b"tmux song".ljust(20, b"\0")
head += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", 64, 0, 64, 0, 64)
for _ in range(30):
    head += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
head += bytes([3, 127]) + bytes([0, 1, 2]).ljust(128, b"\0") + b"M.K."
def pattern(period):
    rows = b""
    for r in range(64):
        cell = bytes([period >> 8, period & 0xFF, 0x10, 0]) if r % 4 == 0 else bytes(4)
        rows += cell * 4
    return rows
body = pattern(428) + pattern(339) + pattern(285)
open(sys.argv[1], "wb").write(head + body + bytes([0x40]) * 64 + bytes([0xC0]) * 64)
PY

# Each run: the terminal's settings before and after, and the exit code.
start() {  # extra play arguments
  rm -f "$work/before" "$work/after" "$work/pid"
  # The shell of the pane outlives a Ctrl-C of play only by its trap: play
  # ends by the signal itself, as other programs do.
  tm respawn-pane -k -t k "trap 'echo TRAPPED' INT; stty -g >'$work/before'; sh -c 'echo \$\$ >\"$work/pid\"; exec \"$cli\" play $* \"$work/song.mod\"'; \
echo \"EXITED=\$?\"; stty -g >'$work/after'; sleep 60"
}
restored() {
  wait_until 5 test -s "$work/after" || true
  cmp -s "$work/before" "$work/after" || fail "$1: the terminal was not given back ($(cat "$work/before") / $(cat "$work/after" 2>/dev/null))"
}

# The server's environment is the one it starts with.
export KORVELIN_AUDIO=null
tmux_start "sleep 60"

start
wait_for "song    : tmux song" 10
wait_for "format  : MOD, 31 samples" 2
wait_for "length  : 3 positions, 00:22.863" 2
wait_for "device  : Sound Blaster Pro, 16000 Hz" 2
wait_for "position   0/3  pattern   0" 5
wait_for "tracks 1234" 3
# Right and Left go to the next and previous position.
keys Right
wait_for "position   1/3  pattern   1" 3
keys Right
wait_for "position   2/3  pattern   2" 3
keys Left
wait_for "position   1/3  pattern   1" 3
# Space pauses: the clock stands still; Space again goes on.
keys Space
wait_for "paused" 3
a=$(screen | grep -o 'row [ 0-9]*  [0-9:]* / 00:22')
sleep 1.2
b=$(screen | grep -o 'row [ 0-9]*  [0-9:]* / 00:22')
[ "$a" = "$b" ] || fail "paused, yet the row or the clock moved: $a / $b"
keys Space
wait_gone "paused" 3
# + and - step the tempo of the Tempo dialog; the length follows.
keys +
wait_for "tempo 21" 3
keys - -
wait_for "tempo 19" 3
wait_for "/ 00:24" 2
keys q
wait_for "EXITED=0" 5
restored "q"

# Esc ends as q does.
start
wait_for "position   0/3" 10
keys Escape
wait_for "EXITED=0" 5
restored "Esc"

# Ctrl-C: the exit code of SIGINT, the terminal given back.
start
wait_for "position   0/3" 10
keys C-c
wait_for "EXITED=130" 5
restored "Ctrl-C"

# Signals from outside.
for s in TERM:143 HUP:129; do
  start
  wait_for "position   0/3" 10
  kill -"${s%%:*}" "$(cat "$work/pid")"
  wait_for "EXITED=${s##*:}" 5
  restored "SIG${s%%:*}"
done

# Seeking puts the clock at the place of the position; keys 1-4 mute and
# unmute, shown in the status line.
start
wait_for "position   0/3" 10
keys Right
wait_for "position   1/3" 3
screen | grep -Eq "00:0[78] / 00:22" || fail "the clock after a seek to position 1"
keys 2
wait_for "tracks 1m34" 3
keys 4
wait_for "tracks 1m3m" 3
keys 2
wait_for "tracks 123m" 3
# The status line fits a narrower terminal, shortened, never wrapped, and
# follows its size.
tm resize-window -t k -x 40 -y 30
wait_for "position   1/3  00:" 3
sleep 0.3
# (tmux itself reflows the lines above; the status line is play's.)
last=$(screen | grep -n "position" | tail -1)
line=${last#*:}
[ "${#line}" -le 39 ] || fail "the status line is wider than the terminal: $line"
[ -z "$(screen | sed -n "$((${last%%:*} + 1))p")" ] || fail "the status line wrapped"
tm resize-window -t k -x 100 -y 30
wait_for "tempo 20  tracks" 3
keys q
wait_for "EXITED=0" 5
restored "keys"

# Ctrl-Z and fg in a shell with job control: the clock stands while play is
# stopped, and the keys work again after fg.
clock() { screen | grep -o '[0-9][0-9]:[0-9][0-9] / 00:22' | tail -1 | cut -c1-5; }
seconds() { echo $((10#${1%:*} * 60 + 10#${1#*:})); }
tm respawn-pane -k -t k "bash --norc --noprofile -i"
sleep 0.5
keys "PS1='$ '; clear; \"$cli\" play \"$work/song.mod\"" Enter
wait_for "position   0/3" 10
sleep 1
keys C-z
wait_for "Stopped" 3
a=$(clock)
sleep 2.5
keys "fg" Enter
sleep 0.8
b=$(clock)
[ $(($(seconds "$b") - $(seconds "$a"))) -le 1 ] || fail "the clock ran on while stopped: $a, then $b"
keys q
sleep 0.3
keys 'echo "EXITED=$?"' Enter
wait_for "EXITED=0" 5
# Inside a subshell the shell takes the terminal back as soon as the
# subshell stops, before play has given it back: play still stops, and fg
# brings it back (it once stopped a second time after fg).
# The last play's status line is cleared away first, and gone, before the
# next starts: found still on the screen, it once sent the Ctrl-Z before the
# shell had started the job, and the shell itself ignores a Ctrl-Z.
for _ in 1 2 3; do
  keys "clear" Enter
  wait_gone "position" 5
  keys "(\"$cli\" play \"$work/song.mod\"; echo \"SUBSHELL=\$?\")" Enter
  wait_for "position   0/3" 10
  keys C-z
  wait_for "Stopped" 3
  sleep 0.3
  keys "fg" Enter
  sleep 0.5
  keys q
  wait_for "SUBSHELL=0" 5
done

# A playlist: files in order, "file 2/3", n and p (> and <) to the next and
# previous file, a file that cannot be read named and passed over.
cp "$work/song.mod" "$work/a.mod"
cp "$work/song.mod" "$work/c.mod"
echo "no module" >"$work/b.mod"
tm respawn-pane -k -t k "trap 'echo TRAPPED' INT; stty -g >'$work/before'; \"$cli\" play '$work/a.mod' '$work/b.mod' '$work/c.mod'; \
echo \"EXITED=\$?\"; stty -g >'$work/after'; sleep 60"
rm -f "$work/after"
wait_for "file    : 1/3 $work/a.mod" 10
wait_for "file 1/3  position   0/3" 3
# The keys fit 80 columns: the list's own on a line of their own.
wait_for "          n/p next/previous file" 3
screen | grep "^keys    :" | awk 'length > 80 { bad = 1 } END { exit bad }' || fail "a keys line wider than 80"
keys n
wait_for "b.mod: not a module" 3
wait_for "file    : 3/3 $work/c.mod" 3
wait_for "file 3/3  position" 3
keys p
wait_for "file 1/3  position" 3
keys '>'
wait_for "file 3/3  position" 3
keys n
wait_for "EXITED=1" 5
restored "a playlist"

# Ctrl-C ends a shell's loop of plays, as it does for other programs: play
# ends by the signal once the terminal is given back.
tm respawn-pane -k -t k "trap 'echo TRAPPED' INT; stty -g >'$work/before'; \
sh -c 'for f in \"$work/a.mod\" \"$work/c.mod\"; do \"$cli\" play \"\$f\"; echo \"AFTER \$f\"; done'; \
echo \"LOOP=\$?\"; stty -g >'$work/after'; sleep 60"
rm -f "$work/after"
wait_for "position   0/3" 10
keys C-c
wait_for "LOOP=130" 5
! screen | grep -q "AFTER" || fail "the loop went on after Ctrl-C"
restored "a loop"

# The song on a pipe ("play -"): the keys come from the terminal (/dev/tty),
# raw while it plays, so typed text is not echoed; given back however play
# ends, Ctrl-Z and fg too.
# The pane's terminal as it is now, from outside (a new pane has a new one).
tty_mode() { stty -g -F "$(tm display-message -p -t k '#{pane_tty}')"; }
piped() {  # what runs in the pane after the pipe's "cat song |"
  rm -f "$work/before" "$work/after"
  tm respawn-pane -k -t k "trap 'echo TRAPPED' INT; stty -g >'$work/before'; cat '$work/song.mod' | $1; \
echo \"EXITED=\$?\"; stty -g >'$work/after'; sleep 60"
}
piped "\"$cli\" play -"
wait_for "keys    : Space pause" 10
wait_for "position   0/3" 5
mode=$(tty_mode)
[ "$mode" != "$(cat "$work/before")" ] || fail "a piped song: the terminal was not set for keys"
keys x y z
keys Right
wait_for "position   1/3  pattern   1" 3
screen | grep -q "xyz" && fail "a piped song: typed text was echoed"
keys Space
wait_for "paused" 3
keys Space
wait_gone "paused" 3
keys q
wait_for "EXITED=0" 5
restored "a piped song, q"
# A list with the pipe in it: n goes on; Ctrl-C ends it as on a terminal.
piped "\"$cli\" play - '$work/c.mod'"
wait_for "file 1/2  position   0/3" 10
keys n
wait_for "file 2/2  position   0/3" 3
keys C-c
wait_for "EXITED=130" 5
restored "a piped list, Ctrl-C"
# Ctrl-Z and fg: the keys work again after fg, the terminal given back at
# the end.
tm respawn-pane -k -t k "bash --norc --noprofile -i"
sleep 0.5
keys "PS1='$ '; stty -g >'$work/before'; clear; cat '$work/song.mod' | \"$cli\" play -" Enter
wait_for "position   0/3" 10
keys C-z
wait_for "Stopped" 3
keys "fg" Enter
sleep 0.5
keys Right
wait_for "position   1/3" 3
keys q
sleep 0.3
keys "stty -g >'$work/after'; echo \"EXITED=\$?\"" Enter
wait_for "EXITED=0" 5
restored "a piped song, Ctrl-Z and fg"
# In the background (play ... &, or bg after Ctrl-Z) play plays on, as other
# players do: the terminal's mode stays the shell's, no keys are read and no
# status line is drawn (it once stopped at once, "Stopped (tty output)");
# fg takes the keys and the terminal, given back as it was at the end. With
# "stty tostop" it writes nothing from the background either.
plays_on() {  # what
  local i s shown=""
  for i in 1 2 3 4 5 6; do
    sleep 0.25
    s=$(awk '{print $3}' "/proc/$(cat "$work/pid")/stat" 2>/dev/null) || fail "$1: play ended"
    [ "$s" != T ] || fail "$1: play was stopped in the background"
    [ -n "$shown" ] || shown=$(screen)
  done
  [ "$(tty_mode)" = "$idle" ] || fail "$1: play changed the terminal from the background"
  [ "$(screen)" = "$shown" ] || fail "$1: play wrote a status line from the background"
}
tm respawn-pane -k -t k "bash --norc --noprofile -i"
sleep 0.5
keys "PS1='$ '" Enter
for how in file pipe tostop; do
  run="\"$cli\" play '$work/song.mod'"
  [ "$how" != pipe ] || run="cat '$work/song.mod' | \"$cli\" play -"
  rm -f "$work/pid" "$work/before" "$work/after"
  keys "clear; stty $([ "$how" = tostop ] || echo -)tostop; stty -g >'$work/before'" Enter
  wait_until 5 test -s "$work/before"
  sleep 0.3
  idle=$(tty_mode)  # the shell's own, at its prompt
  keys "$run & echo \$! >'$work/pid'" Enter
  wait_until 5 test -s "$work/pid" || fail "$how: play did not start"
  if [ "$how" = tostop ]; then sleep 0.5; else wait_for "song    : tmux song" 5; fi
  plays_on "$how: play &"
  if [ "$how" = tostop ] && screen | grep -q "song    :"; then fail "tostop: play wrote from the background"; fi
  sleep 0.5
  keys "fg" Enter
  wait_for "/ 00:22" 3
  [ "$(seconds "$(clock)")" -ge 2 ] || fail "$how: the song stood still in the background ($(clock))"
  keys Right
  wait_for "position   1/3" 3
  keys C-z
  wait_for "Stopped" 3
  keys "bg" Enter
  plays_on "$how: Ctrl-Z, bg"
  keys "fg" Enter
  wait_for "position   1/3" 3
  keys Right
  wait_for "position   2/3" 3
  keys q
  sleep 0.3
  keys "echo \"EXITED=\$?\"; stty -g >'$work/after'" Enter
  wait_for "EXITED=0" 5
  restored "$how: play &, fg, Ctrl-Z, bg, fg, q"
done

# Without a controlling terminal (a new session) there are no keys: the
# status line all the same, no keys line, the terminal left as it was.
piped "setsid -w \"$cli\" play --time 1.5 -"
wait_for "position   0/3" 10
wait_for "EXITED=0" 5
screen | grep -q "^keys" && fail "keys offered without a terminal to read them from"
restored "no controlling terminal"

# Standard output not a terminal: nothing printed, no keys read (q is just
# typed text), the terminal left in its own mode.
rm -f "$work/before" "$work/after"
tm respawn-pane -k -t k "trap 'echo TRAPPED' INT; stty -g >'$work/before'; \"$cli\" play '$work/song.mod' >'$work/out'; \
echo \"EXITED=\$?\"; stty -g >'$work/after'; sleep 60"
wait_until 5 test -s "$work/before"
sleep 1
mode=$(tty_mode)
[ "$mode" = "$(cat "$work/before")" ] || fail "output to a file: the terminal was set for keys"
keys q
sleep 0.5
screen | grep -q "EXITED" && fail "output to a file: q was read as a key"
keys C-c
wait_for "EXITED=130" 5
[ ! -s "$work/out" ] || fail "output to a file: something was printed: $(head -c 200 "$work/out")"
restored "output to a file"

# -q on a terminal: nothing at all but the exit.
start -q
# Ctrl-C before play runs would reach only the pane's shell (its trap).
cli_runs() { [ "$(cat "/proc/$(cat "$work/pid" 2>/dev/null)/comm" 2>/dev/null)" = korvelin-cli ]; }
wait_until 10 cli_runs || fail "play -q did not start"
sleep 1.5
if screen | grep -qE 'song|position|korvelin'; then fail "-q printed something"; fi
keys C-c
wait_for "EXITED=130" 5
restored "-q"

# A song that loops: the length line names the passes --loops gives, as
# info does (it said "once through" for two passes).
python3 - "$work/song.mod" "$work/loop.mod" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[1084 + 2 * 1024 + 63 * 16 + 2] |= 0x0B  # B00 on the last row: back to the start
open(sys.argv[2], "wb").write(b)
PY
tm respawn-pane -k -t k "\"$cli\" play --loops 1 '$work/loop.mod'; echo \"EXITED=\$?\"; sleep 60"
wait_for "length  : 3 positions, 00:45.725 with --loops 1 (the song loops)" 10
keys q
wait_for "EXITED=0" 5
echo ok
