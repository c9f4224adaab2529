# shellcheck shell=bash
# The real program in a terminal, as a user runs it: tmux types the keys
# and its screen is read back. Each test has tmux servers of its own (-L),
# ended with the test however it ends. Sourced after `set -euo pipefail`;
# skips without tmux.
# shellcheck source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need tmux
kv_sock=""
kv_socks=0
kv_context+=('[ -n "$kv_sock" ] && screen | sed "s/^/  | /"')
kv_at_exit+=('tmux_stop')

tm() { tmux -L "$kv_sock" "$@"; }
# The screen of the pane, as text.
screen() { tm capture-pane -p -t k; }
keys() { tm send-keys -t k "$@"; }

# A fresh server of its own, whose session k (100 x 30) runs the command in
# a shell; the last one is ended first. A server of its own each time: a new
# session must not reach the last one while it is still going away.
tmux_start() {  # [-u (UTF-8)] [-x (extended keys)] [-c folder] command
  local utf8=() server=() folder=()
  while [ $# -gt 1 ]; do
    case $1 in
      -u) utf8=(-u) ;;
      -x) server=(set -s extended-keys on \;) ;;
      -c) folder=(-c "$2"); shift ;;
      *) break ;;
    esac
    shift
  done
  tmux_stop
  kv_socks=$((kv_socks + 1))
  kv_sock="kv-$(basename "$0" .sh)-$$-$kv_socks"
  tm "${utf8[@]}" start-server \; "${server[@]}" new-session -d -s k -x 100 -y 30 "${folder[@]}" "$1"
}

# Ends the server and what runs in its panes, and waits until they are gone.
# Each is known by its pid and start time: one that has gone may have left
# its pid to another test's process, which must not get the SIGKILL.
tmux_stop() {
  [ -n "$kv_sock" ] || return 0
  local pids p procs=()
  pids=$(tm display-message -p '#{pid}' 2>/dev/null || true)
  for p in $(tm list-panes -a -F '#{pane_pid}' 2>/dev/null || true); do
    # The pane's process and whatever else runs in its session.
    pids="$pids $(pgrep -s "$p" 2>/dev/null | tr '\n' ' ' || true)"
  done
  for p in $pids; do kv_stat "$p" && procs+=("$p:$kv_start"); done
  tm kill-server 2>/dev/null || true
  kv_same() { kv_stat "${1%%:*}" && [ "$kv_start" = "${1#*:}" ] && [[ $kv_state != [ZXx] ]]; }
  kv_ended() { ! kv_same "$1"; }
  for p in "${procs[@]}"; do
    wait_until 5 kv_ended "$p" || kill -9 "${p%%:*}" 2>/dev/null || true
  done
  # The socket stays behind the server.
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$kv_sock"
  kv_sock=""
}

# Waits for a text on the screen, or for it to go.
wait_for() {  # text, seconds[, what it means when it does not]
  kv_shows() { screen | grep -qF -- "$1"; }
  wait_until "$2" kv_shows "$1" || fail "${3:-"\"$1\" did not appear"}"
}
wait_gone() {  # text, seconds
  kv_hides() { ! screen | grep -qF -- "$1"; }
  wait_until "$2" kv_hides "$1" || fail "\"$1\" stayed"
}
# Waits until a command runs in the terminal's foreground (its name, as
# the pane shows it): a key such as Ctrl-C sent earlier would reach the
# shell that is still starting it instead.
wait_foreground() {  # command name, seconds
  kv_fore() { [ "$(tm display-message -p -t k '#{pane_current_command}' 2>/dev/null)" = "$1" ]; }
  wait_until "$2" kv_fore "$1" || fail "$1 did not come to the terminal's foreground"
}
