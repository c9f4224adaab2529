#!/bin/bash
# CPU use of the running program: share of one core (user + system, from
# /proc/PID/stat) over a stretch of seconds, idle and while a song plays, in
# a terminal (tmux) and in a window (Xvfb, SDL's software renderer), with the
# share of each thread; then the same stopped and playing with the track
# scopes open (Alt-Q), whose cost is the difference.
#
#   tests/bench/cpu_use.sh [--seconds N] [--audio null|dummy|default] [--render NAME] [term|window ...]
#
# --render: SDL's render driver for the window (default software; auto =
# whatever SDL picks, under Xvfb Mesa's llvmpipe through GL).
# --audio: null = the plain timer thread, dummy = SDL's dummy audio device
# (a real callback paced like a sound card, no sound), default = whatever
# opens. KORVELIN_BINARY_DIR names the build (default: build beside this
# script's repository). xmp has no counterpart here: its null driver does
# not keep real time.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="${KORVELIN_BINARY_DIR:-$here/build}/korvelin"
song="$here/examples/demo.mod"
seconds=10
audio=dummy
render=software
fronts=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --audio) audio="$2"; shift 2 ;;
    --render) render="$2"; shift 2 ;;
    term | window) fronts+=("$1"); shift ;;
    *) echo "usage: $0 [--seconds N] [--audio null|dummy|default] [--render NAME] [term|window ...]" >&2; exit 2 ;;
  esac
done
[ ${#fronts[@]} -gt 0 ] || fronts=(term window)
[ -x "$bin" ] || { echo "no $bin (set KORVELIN_BINARY_DIR)" >&2; exit 1; }

env_audio=()
case "$audio" in
  null) env_audio=(KORVELIN_AUDIO=null) ;;
  dummy) env_audio=(SDL_AUDIODRIVER=dummy) ;;
  default) ;;
  *) echo "unknown --audio $audio" >&2; exit 2 ;;
esac

sock="kvcpu$$"
work=$(mktemp -d)
xpid=""
kpid=""
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  [ -n "$kpid" ] && kill "$kpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# share PID SECONDS LABEL: the process's CPU share and its threads'.
share() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys, time
pid, secs, label = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
hz = os.sysconf("SC_CLK_TCK")
def ticks(path):
    with open(path) as f:
        s = f.read()
    name = s[s.index("(") + 1:s.rindex(")")]
    rest = s[s.rindex(")") + 2:].split()
    return name, int(rest[11]) + int(rest[12])
def threads():
    out = {}
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            out[t] = ticks(f"/proc/{pid}/task/{t}/stat")
        except OSError:
            pass
    return out
_, p0 = ticks(f"/proc/{pid}/stat"); t0 = threads(); w0 = time.monotonic()
time.sleep(secs)
_, p1 = ticks(f"/proc/{pid}/stat"); t1 = threads(); w1 = time.monotonic()
wall = w1 - w0
parts = []
for t, (name, v) in sorted(t1.items()):
    d = v - t0.get(t, (name, 0))[1]
    if d:
        parts.append(f"{name} {100.0 * d / hz / wall:.2f}")
print(f"{label:<28} {100.0 * (p1 - p0) / hz / wall:6.2f} %   ({', '.join(parts) or 'no thread above a tick'})",
      flush=True)
PY
}

tm() { tmux -L "$sock" "$@"; }

run_term() {
  tm start-server \; new-session -d -s k -x 100 -y 30 \
    "env KORVELIN_DISPLAY=term ${env_audio[*]} '$bin' '$song'; sleep 60"
  sleep 2
  local pid=""
  # The pane runs a shell that runs the program; find the program.
  for _ in $(seq 20); do
    pid=$(pgrep -s "$(tm display -p -t k '#{pane_pid}')" -x korvelin | head -1 || true)
    [ -n "$pid" ] && break
    sleep 0.2
  done
  [ -n "$pid" ] || { echo "the program did not start in tmux" >&2; return 1; }
  share "$pid" "$seconds" "terminal, idle"
  tm send-keys -t k F5
  sleep 1
  share "$pid" "$seconds" "terminal, playing"
  tm send-keys -t k F8
  sleep 1
  share "$pid" "$seconds" "terminal, stopped again"
  tm send-keys -t k M-q
  sleep 1
  share "$pid" "$seconds" "terminal, scopes, stopped"
  tm send-keys -t k F5
  sleep 1
  share "$pid" "$seconds" "terminal, scopes, playing"
  tm send-keys -t k F8
  tm kill-server
}

run_window() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "window: Xvfb or xdotool missing"; return 0; }
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
  local env_render=(SDL_RENDER_DRIVER="$render")
  [ "$render" = auto ] && env_render=()
  env "${env_render[@]}" KORVELIN_DISPLAY=sdl "${env_audio[@]}" "$bin" "$song" >/dev/null 2>&1 &
  kpid=$!
  local wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --name '^Korvelin$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "window: no window" >&2; return 1; }
  sleep 2
  share "$kpid" "$seconds" "window, idle"
  xdotool windowactivate --sync "$wid" key F5 2>/dev/null || xdotool key --window "$wid" F5
  sleep 1
  share "$kpid" "$seconds" "window, playing"
  xdotool key --window "$wid" F8
  sleep 1
  share "$kpid" "$seconds" "window, stopped again"
  xdotool key --window "$wid" alt+q
  sleep 1
  share "$kpid" "$seconds" "window, scopes, stopped"
  xdotool key --window "$wid" F5
  sleep 1
  share "$kpid" "$seconds" "window, scopes, playing"
  xdotool key --window "$wid" F8
  kill "$kpid"
  wait "$kpid" 2>/dev/null || true
  kpid=""
  kill "$xpid"
  xpid=""
}

echo "share of one core over $seconds s (audio: $audio, window render: $render); $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for f in "${fronts[@]}"; do
  case "$f" in
    term) run_term ;;
    window) run_window ;;
  esac
done
