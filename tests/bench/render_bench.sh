#!/bin/bash
# Render throughput: audio seconds written per CPU second (user + system of
# the rendering process), korvelin-cli render against xmp, for every song of
# the corpus's mod folder.
#
#   tests/bench/render_bench.sh [--repeat N] [-- korvelin-cli render options]
#
# KORVELIN_BINARY_DIR names the build (default: build beside this script's
# repository), KORVELIN_CORPUS the corpus. xmp is left out when it is not
# installed. Each song is rendered N times (default 5) and the CPU times
# summed, so short songs measure more than process start-up noise.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="${KORVELIN_BINARY_DIR:-$here/build}"
corpus="${KORVELIN_CORPUS:-$here/../shared/corpus}"
repeat=5
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--repeat N] [-- render options]" >&2; exit 2 ;;
  esac
done
cli="$bin/korvelin-cli"
[ -x "$cli" ] || { echo "no $cli (set KORVELIN_BINARY_DIR)" >&2; exit 1; }
xmp=$(command -v xmp || true)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

PYTHONPATH="$here/tests/bench" python3 - "$cli" "$xmp" "$corpus/mod" "$tmp" "$repeat" "${extra[@]}" <<'PY'
import os, sys
from process_time import audio_seconds, cpu_seconds

cli, xmp, folder, tmp, repeat = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
extra = sys.argv[6:]

def measure(argv, out):
    cpu = sum(cpu_seconds(argv) for _ in range(repeat))
    return audio_seconds(out) * repeat, cpu

def xmp_argv(path, out):
    return [xmp, "--norc", "--nocmd", "-q", "-f", "16000", "-i", "nearest", "-b", "8", "-o", out, path]

def ours_argv(path, out):
    return [cli, "render", path, "-o", out] + extra

# What a process costs before it renders anything (loading, start-up, exit):
# the least CPU time of rendering a song of half a second.
tiny = os.path.join(os.path.dirname(folder), "behaviour", "PatternJump.mod")
def start_up(argv_of):
    out = os.path.join(tmp, "t.wav")
    if not os.path.exists(tiny):
        return 0.0
    return min(cpu_seconds(argv_of(tiny, out)) for _ in range(max(repeat, 5)))
ours_start = start_up(ours_argv)
xmp_start = start_up(xmp_argv) if xmp else 0.0

def rate(audio, cpu, runs_start=0.0):
    return audio / max(cpu - runs_start, 1e-9)

songs = sorted(f for f in os.listdir(folder) if f.lower().endswith(".mod"))
ours_all = [0.0, 0.0]
ours_common = [0.0, 0.0]  # on the songs xmp reads too
xmp_all = [0.0, 0.0]
common_songs = 0
print("audio seconds rendered per CPU second; 'whole' counts the whole process, 'render' leaves out")
print(f"its start-up (korvelin-cli {ours_start * 1000:.1f} ms, xmp {xmp_start * 1000:.1f} ms a run)")
print(f"{'song':<18} {'audio s':>7} | {'whole: korvelin':>15} {'xmp':>6} {'ratio':>5} | "
      f"{'render: korvelin':>16} {'xmp':>6} {'ratio':>5}")

def row(name, audio, ours, theirs, runs):
    line = f"{name:<18} {audio / repeat:7.1f} | {rate(audio, ours[1]):15.0f}"
    if theirs is None:
        line += f" {'-':>6} {'-':>5} | {rate(audio, ours[1], ours_start * runs):16.0f} {'-':>6} {'-':>5}"
    else:
        w_ours, w_xmp = rate(audio, ours[1]), rate(theirs[0], theirs[1])
        r_ours, r_xmp = rate(audio, ours[1], ours_start * runs), rate(theirs[0], theirs[1], xmp_start * runs)
        line += f" {w_xmp:6.0f} {w_ours / w_xmp:5.2f} | {r_ours:16.0f} {r_xmp:6.0f} {r_ours / r_xmp:5.2f}"
    print(line, flush=True)

for song in songs:
    path = os.path.join(folder, song)
    out = os.path.join(tmp, "k.wav")
    a, c = measure(ours_argv(path, out), out)
    ours_all[0] += a
    ours_all[1] += c
    theirs = None
    if xmp:
        out = os.path.join(tmp, "x.wav")
        xa, xc = measure(xmp_argv(path, out), out)
        if xa > 0:  # xmp reads only some of the 15-sample modules
            theirs = (xa, xc)
            xmp_all[0] += xa
            xmp_all[1] += xc
            ours_common[0] += a
            ours_common[1] += c
            common_songs += 1
    row(song, a, (a, c), theirs, repeat)

row("all songs", ours_all[0], ours_all, None, repeat * len(songs))
if xmp_all[0]:
    row("songs xmp reads", ours_common[0], ours_common, xmp_all, repeat * common_songs)
print(f"({repeat} runs a song; korvelin-cli render {' '.join(extra) or 'with its defaults'})")
PY
