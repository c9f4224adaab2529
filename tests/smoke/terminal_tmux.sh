#!/usr/bin/env bash
# The real program in a terminal, as a user runs it: tmux types the keys and
# its screen is read back. The demo song is loaded, played with F5 (the
# volume bars move), traced with Alt-F5 (the rows follow the player), the
# active pattern looped and traced with editing by Shift-Ctrl-L (tmux passes
# the Shift on once the program asks for extended keys; its extended-keys
# option gets them from the outer terminal as well), and the program left
# with Alt-X, giving the terminal back. Ctrl-Z on the way undoes a note.
set -euo pipefail
bin="$KORVELIN_BINARY_DIR/korvelin"
sock="kvsmoke$$"
tm() { tmux -L "$sock" "$@"; }
settings=$(mktemp -d)  # the user's settings folder: empty, not the machine's
# A copy of the demo song: an emergency copy goes beside the song, never
# into the source tree.
cp "$KORVELIN_SOURCE_DIR/examples/demo.mod" "$settings/demo.mod"
song="$settings/demo.mod"
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$settings"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  tm capture-pane -p -t k 2>/dev/null | sed 's/^/  | /' || true
  exit 1
}
wait_for() {  # text, seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    tm capture-pane -p -t k | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "\"$1\" did not appear"
}

tm start-server \; set -s extended-keys on \; new-session -d -s k -x 100 -y 30 \
  "XDG_CONFIG_HOME='$settings' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null '$bin' '$song'; echo \"EXITED=\$?\"; sleep 60"
wait_for "korvelin demo" 10
wait_for "F10 Menu" 5
tm capture-pane -p -t k | grep -qF "File   Edit   Module" || fail "no menu bar"

# Playing: the volume bars (colours of rows 20-22) change over time.
tm send-keys -t k F5
sleep 0.5
bars() { tm capture-pane -e -p -t k | sed -n 21,23p; }
# A loaded machine may be slow: a few tries before it counts as failed.
moving() {  # function that captures a region
  local i a b
  for ((i = 0; i < 8; i++)); do
    a=$($1); sleep 0.4; b=$($1)
    [ "$a" != "$b" ] && return 0
  done
  return 1
}
moving bars || fail "the volume bars do not move while playing"
tm send-keys -t k F8

# Tracing: the row numbers shown follow the player.
tm send-keys -t k M-F5
sleep 0.6
rows() { tm capture-pane -p -t k | sed -n 6,23p | cut -c1-4; }
moving rows || fail "the trace does not follow the player"
tm send-keys -t k Escape
sleep 0.3
tm send-keys -t k F8

# Shift-Ctrl-L loops the pattern and traces it with editing: Tab only moves
# to the next track and the trace goes on. (Without the Shift it would be
# Ctrl-L, whose trace any key ends.)
tm send-keys -t k C-S-l
sleep 0.6
tm send-keys -t k Tab
sleep 0.3
moving rows || fail "Shift-Ctrl-L did not trace with editing: Tab ended the trace"
tm send-keys -t k Escape
sleep 0.3
tm send-keys -t k F8

# Ctrl-Z arrives as the undo key, not as the terminal's suspend: a typed
# note is taken back, and the program is still there.
cell() { tm capture-pane -p -t k | sed -n 6p | cut -c5-19; }
before=$(cell)
tm send-keys -t k q
sleep 0.3
if [ "$(cell)" = "$before" ]; then tm send-keys -t k w; sleep 0.3; fi
[ "$(cell)" != "$before" ] || fail "the note keys changed nothing"
tm send-keys -t k C-z
sleep 0.3
[ "$(cell)" = "$before" ] || fail "Ctrl-Z did not take the note back"
# The help line says what was undone.
tm capture-pane -p -t k | grep -qF "Undo: pattern" || fail "the program is gone after Ctrl-Z"

tm send-keys -t k M-x
wait_for "EXITED=0" 5
tm capture-pane -p -t k | grep -qF "F10 Menu" && fail "the desktop is still on the terminal after exit"
echo "terminal smoke test passed"
