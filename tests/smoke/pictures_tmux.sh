#!/usr/bin/env bash
# Pictures in a terminal, as a user sees them: in a UTF-8 tmux the demo
# song's first sample shows as braille in Modify Sample's bar, and the track
# scopes (Alt-Q) draw braille that moves while the song plays and lies flat
# after F8. With a locale that is not UTF-8 the bar keeps its text.
set -euo pipefail
bin="$KORVELIN_BINARY_DIR/korvelin"
song="$KORVELIN_SOURCE_DIR/examples/demo.mod"
sock="kvpic$$"
tm() { tmux -L "$sock" "$@"; }
settings=$(mktemp -d)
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
  tm kill-server 2>/dev/null || true
  tm -u start-server \; new-session -d -s k -x 100 -y 30 \
    "LANG=$1 LC_ALL=$1 XDG_CONFIG_HOME='$settings' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null '$bin' '$song'; sleep 60"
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
