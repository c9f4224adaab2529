#!/usr/bin/env bash
# Pictures in a terminal, as a user sees them: in a UTF-8 tmux the demo
# song's first sample shows as braille in Modify Sample's bar and in the
# sample view (Alt-W), where a selection cut with the keys makes it
# shorter; the track scopes (Alt-Q) draw braille that moves while the song
# plays and lies flat after F8. With a locale that is not UTF-8 the bar
# keeps its text.
set -euo pipefail
bin="$KORVELIN_BINARY_DIR/korvelin"
sock="kvpic$$"
tm() { tmux -L "$sock" "$@"; }
settings=$(mktemp -d)  # also the working folder
# A copy of the demo song: an emergency copy goes beside the song, never
# into the source tree.
cp "$KORVELIN_SOURCE_DIR/examples/demo.mod" "$settings/demo.mod"
song="$settings/demo.mod"
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$settings"
}
trap cleanup EXIT
command -v tmux >/dev/null || { echo "no tmux"; exit 77; }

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
# Braille characters (U+2800..U+28FF) in rows first..last of the pane.
braille() {  # first last
  tm capture-pane -p -t k | sed -n "$1,$2p" | LC_ALL=C grep -o $'\xe2[\xa0-\xa3][\x80-\xbf]' | tr -d '\n' || true
}
start() {  # locale
  # A server of its own for each run: a new one on the socket of one just
  # killed may find it still going away.
  tm kill-server 2>/dev/null || true
  sock="kvpic$$-$1"
  tm -u start-server \; new-session -d -s k -x 100 -y 30 \
    "cd '$settings' && LANG=$1 LC_ALL=$1 XDG_CONFIG_HOME='$settings' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null '$bin' '$song'; sleep 60"
  wait_for "F10 Menu" 10
}

start C.UTF-8
# Modify Sample of the first sample: its bar (line 9 of the pane) is braille.
tm send-keys -t k F6
wait_for "Edit Samples" 5
tm send-keys -t k M-m
wait_for "Modify Sample #01" 5
bar=$(braille 9 9)
[ "$(printf %s "$bar" | LC_ALL=C wc -c)" -ge $((60 * 3)) ] || fail "no waveform in the bar"
tm capture-pane -p -t k | grep -qF "S A M P L E" && fail "the bar still shows its text"
# The view from Modify Sample: braille over the screen's middle rows.
tm send-keys -t k M-w
wait_for "Sample view" 5
wait_for "length 1500 words" 5
wave=$(braille 5 19)
[ "$(printf %s "$wave" | LC_ALL=C wc -c)" -ge $((78 * 15 * 3)) ] || fail "no waveform in the view"
tm send-keys -t k + + Home S-Right S-Right S-Right S-Right
wait_for "sel 0-" 5
tm send-keys -t k M-x
wait_for "length 1496 words" 5
tm send-keys -t k Escape
wait_for "Modify Sample #01" 5
tm send-keys -t k Escape
sleep 0.2
tm send-keys -t k Escape
wait_for "F10 Menu" 5

# The scopes: braille in the help panel's place, moving while playing.
tm send-keys -t k M-q
sleep 0.3
tm send-keys -t k F5
scopes() { braille 6 23; }
moved=0
for ((i = 0; i < 10; i++)); do
  a=$(scopes); sleep 0.3; b=$(scopes)
  [ -n "$a" ] && [ "$a" != "$b" ] && { moved=1; break; }
done
[ "$moved" = 1 ] || fail "the scopes do not move while playing"
tm send-keys -t k F8
sleep 0.5
a=$(scopes); sleep 0.3; b=$(scopes)
[ -n "$a" ] && [ "$a" = "$b" ] || fail "the scopes move after F8"
tm send-keys -t k Escape
tm send-keys -t k M-x
sleep 0.3

# Without UTF-8 the bar keeps its text.
start C
tm send-keys -t k F6
wait_for "Edit Samples" 5
tm send-keys -t k M-m
wait_for "S A M P L E" 5
echo "ok"
