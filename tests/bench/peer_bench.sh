#!/bin/bash
# korvelin-cli render beside xmp, side by side in one run: whole processes
# (user + system CPU of each, start-up included), the same cores, every
# song of the corpus both read. Two ratios, as audio seconds written per CPU
# second of ours over xmp's:
#   - the default render (the device's bytes at 16124 Hz) against xmp at
#     16 kHz, 8 bits, without interpolation;
#   - render --resample 44100 and 48000 (16-bit stereo, each
#     --resample-quality) against xmp at the same rate, 16-bit stereo, with
#     its default interpolation.
#
#   tests/bench/peer_bench.sh [--repeat N] [--default-only]
#
# --default-only measures the default render alone (a build against the one
# before it, run in turn in the same minutes).
#
# KORVELIN_BINARY_DIR names the build, KORVELIN_CORPUS the corpus (exit 77
# without it); xmp is a Debian package scripts/setup.sh installs.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="${KORVELIN_BINARY_DIR:-$here/build}"
corpus="${KORVELIN_CORPUS:-$here/../shared/corpus}"
repeat=5
only_default=0
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    --default-only) only_default=1; shift ;;
    *) echo "usage: $0 [--repeat N] [--default-only]" >&2; exit 2 ;;
  esac
done
cli="$bin/korvelin-cli"
[ -x "$cli" ] || { echo "no $cli (set KORVELIN_BINARY_DIR)" >&2; exit 1; }
[ -d "$corpus/mod" ] || { echo "skipped: no module corpus at $corpus (KORVELIN_CORPUS)"; exit 77; }
xmp=$(command -v xmp) || { echo "no xmp (scripts/setup.sh installs it)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

PYTHONPATH="$here/tests/bench" python3 - "$cli" "$xmp" "$corpus" "$tmp" "$repeat" "$only_default" <<'PY'
import os, subprocess, sys
from process_time import audio_seconds as seconds, cpu_seconds as cpu

cli, xmp, corpus, tmp, repeat, only_default = sys.argv[1:5] + [int(sys.argv[5]), sys.argv[6] == "1"]

songs = []
for folder in ("mod", "behaviour"):
    for name in sorted(os.listdir(os.path.join(corpus, folder))):
        path = os.path.join(corpus, folder, name)
        out = os.path.join(tmp, "probe.wav")
        if subprocess.run([xmp, "--norc", "--nocmd", "-q", "-o", out, path],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0 and seconds(out) > 0:
            songs.append(path)

def total(argv_of):
    """Audio seconds over CPU seconds for all the songs, each song's CPU
    time the least of its runs (the machine is shared: the least is the
    run the others disturbed least)."""
    audio = cpu_time = 0.0
    for song in songs:
        out = os.path.join(tmp, "o.wav")
        cpu_time += min(cpu(argv_of(song, out)) for _ in range(repeat))
        audio += seconds(out)
    spent.append(cpu_time)
    return audio / cpu_time

spent = []  # the CPU seconds of each total

def xmp_argv(rate, extra):
    return lambda song, out: [xmp, "--norc", "--nocmd", "-q", "-f", str(rate)] + extra + ["-o", out, song]

def ours_argv(extra):
    return lambda song, out: [cli, "render", song, "-o", out] + extra

# Start-up: what any process costs here, ours doing nothing, and ours
# rendering half a second (the libraries it loads are part of it).
tiny = os.path.join(corpus, "behaviour", "PatternJump.mod")
least = lambda argv: min(cpu(argv) for _ in range(max(repeat, 20))) * 1000
print(f"start-up, least of {max(repeat, 20)}: /bin/true {least(['/bin/true']):.2f} ms, "
      f"korvelin-cli --version {least([cli, '--version']):.2f} ms, "
      f"render of {os.path.basename(tiny)} {least([cli, 'render', tiny, '-o', os.path.join(tmp, 't.wav')]):.2f} ms, "
      f"xmp of it {least([xmp, '--norc', '--nocmd', '-q', '-o', os.path.join(tmp, 't.wav'), tiny]):.2f} ms")
print(f"{len(songs)} songs, the least of {repeat} runs each, whole processes; audio seconds per CPU second")
print(f"{'korvelin-cli render':<44} {'korvelin':>9} {'xmp':>8} {'ratio':>6}")
cases = [("(default: the device's bytes, 16124 Hz)", [], 16000, ["-i", "nearest", "-b", "8"])]
for rate in () if only_default else (44100, 48000):
    for q in ("quick", "medium", "high"):
        cases.append((f"--resample {rate} --resample-quality {q}", ["--resample", str(rate), "--resample-quality", q],
                      rate, []))
for label, ours_extra, rate, xmp_extra in cases:
    theirs = total(xmp_argv(rate, xmp_extra))
    ours = total(ours_argv(ours_extra))
    print(f"{label:<44} {ours:9.0f} {theirs:8.0f} {ours / theirs:6.2f}", flush=True)
    if only_default:
        print(f"CPU of the {len(songs)} renders: korvelin-cli {spent[-1] * 1000:.1f} ms, xmp {spent[-2] * 1000:.1f} ms",
              flush=True)
PY
