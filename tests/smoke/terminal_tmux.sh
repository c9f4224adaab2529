#!/usr/bin/env bash
# The real program in a terminal, as a user runs it: tmux types the keys and
# its screen is read back. The demo song is loaded, played with F5 (the
# volume bars move), traced with Alt-F5 (the rows follow the player), the
# active pattern looped and traced with editing by Shift-Ctrl-L (tmux passes
# the Shift on once the program asks for extended keys; its extended-keys
# option gets them from the outer terminal as well), and the program left
# with Alt-X, giving the terminal back. Ctrl-Z on the way undoes a note.
set -euo pipefail
. "$(dirname "$0")/lib/tmux.sh"

# The user's settings folder: empty, not the machine's.
demo_copy "$work/demo.mod"
tmux_start -x "XDG_CONFIG_HOME='$work' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null '$bin' '$work/demo.mod'; echo \"EXITED=\$?\"; sleep 60"
wait_for "korvelin demo" 10
wait_for "F10 Menu" 5
screen | grep -qF "File   Edit   Module" || fail "no menu bar"

# Playing: the volume bars (colours of rows 20-22) change over time.
keys F5
bars() { tm capture-pane -e -p -t k | sed -n 21,23p; }
# A loaded machine may be slow: a few tries before it counts as failed.
moving() {  # function that captures a region
  local i a b
  for ((i = 0; i < 10; i++)); do
    a=$($1); sleep 0.4; b=$($1)
    [ "$a" != "$b" ] && return 0
  done
  return 1
}
moving bars || fail "the volume bars do not move while playing"
keys F8

# Tracing: the row numbers shown follow the player.
keys M-F5
rows() { screen | sed -n 6,23p | cut -c1-4; }
moving rows || fail "the trace does not follow the player"
keys Escape
sleep 0.3
keys F8

# Shift-Ctrl-L loops the pattern and traces it with editing: Tab only moves
# to the next track and the trace goes on. (Without the Shift it would be
# Ctrl-L, whose trace any key ends.)
keys C-S-l
sleep 0.6
keys Tab
sleep 0.3
moving rows || fail "Shift-Ctrl-L did not trace with editing: Tab ended the trace"
keys Escape
sleep 0.3
keys F8

# Ctrl-Z arrives as the undo key, not as the terminal's suspend: a typed
# note is taken back, and the program is still there.
cell() { screen | sed -n 6p | cut -c5-19; }
before=$(cell)
keys q
sleep 0.3
if [ "$(cell)" = "$before" ]; then keys w; sleep 0.3; fi
[ "$(cell)" != "$before" ] || fail "the note keys changed nothing"
keys C-z
# The help line says what was undone.
wait_for "Undo: pattern" 3 "the program is gone after Ctrl-Z"
[ "$(cell)" = "$before" ] || fail "Ctrl-Z did not take the note back"

keys M-x
wait_for "EXITED=0" 5
screen | grep -qF "F10 Menu" && fail "the desktop is still on the terminal after exit"
echo "terminal smoke test passed"
