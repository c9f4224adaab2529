#!/bin/bash
# The figures the README shows: how many times faster than real time one
# song renders on every device (whole process, user + system CPU, the least
# of N runs), beside xmp rendering the same song where it can, then the CPU
# use of the running program (cpu_use.sh).
#
#   tests/bench/figures.sh [--repeat N] [--song FILE] [--no-cpu-use]
#
# KORVELIN_BINARY_DIR names the build, KORVELIN_CORPUS the corpus (the song
# defaults to its three-minute mod/APATHY.MOD).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="${KORVELIN_BINARY_DIR:-$here/build}"
corpus="${KORVELIN_CORPUS:-$here/../shared/corpus}"
song="$corpus/mod/APATHY.MOD"
repeat=5
cpu_use=1
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    --song) song="$2"; shift 2 ;;
    --no-cpu-use) cpu_use=0; shift ;;
    *) echo "usage: $0 [--repeat N] [--song FILE] [--no-cpu-use]" >&2; exit 2 ;;
  esac
done
[ -x "$bin/korvelin-cli" ] || { echo "no $bin/korvelin-cli (set KORVELIN_BINARY_DIR)" >&2; exit 1; }
[ -f "$song" ] || { echo "no song $song (set KORVELIN_CORPUS or --song)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

PYTHONPATH="$here/tests/bench" python3 - "$bin/korvelin-cli" "$(command -v xmp || true)" "$song" "$tmp" "$repeat" <<'PY'
import os, sys
from process_time import audio_seconds as seconds, cpu_seconds as cpu
cli, xmp, song, tmp, repeat = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])

def speed(argv, out):
    best = min(cpu(argv) for _ in range(repeat))
    return seconds(out) / max(best, 1e-4), seconds(out)

x_rate = None
if xmp:
    out = os.path.join(tmp, "x.wav")
    x_rate, _ = speed([xmp, "--norc", "--nocmd", "-q", "-f", "16000", "-i", "nearest", "-b", "8", "-o", out, song], out)
print(f"{os.path.basename(song)}: times real time, whole process, least of {repeat} runs")
print(f"{'device':<12} {'korvelin':>9} {'xmp':>7} {'ratio':>6}")
for dev in ["speaker", "adlib", "da", "stereo-da1", "stereo-da2", "sb", "sbpro"]:
    out = os.path.join(tmp, "k.wav")
    rate, length = speed([cli, "render", song, "--device", dev, "-o", out], out)
    # xmp's 8-bit mono and stereo mixing at 16 kHz is the counterpart of
    # every device that takes the mixer's bytes as they are.
    if x_rate:
        print(f"{dev:<12} {rate:9.0f} {x_rate:7.0f} {rate / x_rate:6.2f}")
    else:
        print(f"{dev:<12} {rate:9.0f} {'-':>7} {'-':>6}")
print(f"({length:.0f} s of audio; {os.cpu_count()} cores)")
PY
if [ "$cpu_use" = 1 ]; then
  bash "$here/tests/bench/cpu_use.sh"
fi
