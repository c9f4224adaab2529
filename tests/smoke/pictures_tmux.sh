#!/usr/bin/env bash
# Pictures in a terminal, as a user sees them: in a UTF-8 tmux the demo
# song's first sample shows as braille in Modify Sample's bar and in the
# sample view (Alt-W), where a selection cut with the keys makes it
# shorter; the track scopes (Alt-Q) draw braille that moves while the song
# plays and lies flat after F8. With a locale that is not UTF-8 the bar
# keeps its text.
set -euo pipefail
. "$(dirname "$0")/lib/tmux.sh"

# The work folder is the settings folder and the working folder too.
demo_copy "$work/demo.mod"
# Braille characters (U+2800..U+28FF) in rows first..last of the pane.
braille() {  # first last
  screen | sed -n "$1,$2p" | LC_ALL=C grep -o $'\xe2[\xa0-\xa3][\x80-\xbf]' | tr -d '\n' || true
}
start() {  # locale
  tmux_start -u -c "$work" "LANG=$1 LC_ALL=$1 XDG_CONFIG_HOME='$work' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null '$bin' '$work/demo.mod'; sleep 60"
  wait_for "F10 Menu" 10
}

start C.UTF-8
# Modify Sample of the first sample: its bar (line 9 of the pane) is braille.
keys F6
wait_for "Edit Samples" 5
keys M-m
wait_for "Modify Sample #01" 5
bar=$(braille 9 9)
[ "$(printf %s "$bar" | LC_ALL=C wc -c)" -ge $((60 * 3)) ] || fail "no waveform in the bar"
screen | grep -qF "S A M P L E" && fail "the bar still shows its text"
# The view from Modify Sample: braille over the screen's middle rows.
keys M-w
wait_for "Sample view" 5
wait_for "length 1500 words" 5
wave=$(braille 5 19)
[ "$(printf %s "$wave" | LC_ALL=C wc -c)" -ge $((78 * 15 * 3)) ] || fail "no waveform in the view"
keys + + Home S-Right S-Right S-Right S-Right
wait_for "sel 0-" 5
keys M-x
wait_for "length 1496 words" 5
keys Escape
wait_for "Modify Sample #01" 5
keys Escape
wait_gone "Modify Sample #01" 5
keys Escape
wait_for "F10 Menu" 5

# The scopes: braille in the help panel's place, moving while playing.
keys M-q
sleep 0.3
keys F5
scopes() { braille 6 23; }
moved=0
for ((i = 0; i < 10; i++)); do
  a=$(scopes); sleep 0.3; b=$(scopes)
  [ -n "$a" ] && [ "$a" != "$b" ] && { moved=1; break; }
done
[ "$moved" = 1 ] || fail "the scopes do not move while playing"
keys F8
# Still: a moment for the last of the song to leave the scopes.
sleep 0.5
a=$(scopes); sleep 0.3; b=$(scopes)
[ -n "$a" ] && [ "$a" = "$b" ] || fail "the scopes move after F8"
keys Escape
keys M-x
sleep 0.3

# Without UTF-8 the bar keeps its text.
start C
keys F6
wait_for "Edit Samples" 5
keys M-m
wait_for "S A M P L E" 5
echo "ok"
