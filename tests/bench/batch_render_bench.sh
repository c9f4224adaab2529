#!/bin/bash
# Batch render: the songs of the corpus rendered in one call into a folder,
# on every core against one core (-j 1): wall-clock time, audio seconds
# written per wall second, and the speed-up.
#
#   tests/bench/batch_render_bench.sh [--copies N] [-- render options]
#
# KORVELIN_BINARY_DIR names the build (default: build beside this script's
# repository), KORVELIN_CORPUS the corpus (exit 77 when it is not there).
# Every song the program reads is given N times under names of its own
# (links in a temporary folder, default 8), so a run lasts long enough to
# measure; the outputs of both runs are compared byte for byte.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="${KORVELIN_BINARY_DIR:-$here/build}"
corpus="${KORVELIN_CORPUS:-$here/../shared/corpus}"
copies=8
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --copies) copies="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--copies N] [-- render options]" >&2; exit 2 ;;
  esac
done
cli="$bin/korvelin-cli"
[ -x "$cli" ] || { echo "no $cli (set KORVELIN_BINARY_DIR)" >&2; exit 1; }
if [ ! -d "$corpus/mod" ]; then
  echo "skipped: no module corpus at $corpus (KORVELIN_CORPUS)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/in" "$tmp/one" "$tmp/all"
for f in "$corpus"/mod/* "$corpus"/stm/* "$corpus"/behaviour/*; do
  "$cli" info "$f" >/dev/null 2>&1 || continue  # only what the program reads
  for ((i = 0; i < copies; i++)); do ln -s "$f" "$tmp/in/$i-$(basename "$f")"; done
done

python3 - "$cli" "$tmp" "${extra[@]}" <<'PY'
import filecmp, os, subprocess, sys, time, wave

cli, tmp = sys.argv[1], sys.argv[2]
extra = sys.argv[3:]
songs = sorted(os.path.join(tmp, "in", f) for f in os.listdir(os.path.join(tmp, "in")))

def run(out, jobs):
    argv = [cli, "render", *songs, "-o", out, *extra] + (["-j", str(jobs)] if jobs else [])
    start = time.perf_counter()
    subprocess.run(argv, check=True, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

def audio_seconds(folder):
    total = 0.0
    for f in os.listdir(folder):
        if f.endswith(".wav"):
            w = wave.open(os.path.join(folder, f))
            total += w.getnframes() / w.getframerate()
    return total

one = run(os.path.join(tmp, "one"), 1)
cores = os.cpu_count() or 1
every = run(os.path.join(tmp, "all"), 0)
outs = sorted(os.listdir(os.path.join(tmp, "one")))
same = outs == sorted(os.listdir(os.path.join(tmp, "all"))) and all(
    filecmp.cmp(os.path.join(tmp, "one", f), os.path.join(tmp, "all", f), shallow=False) for f in outs)
audio = audio_seconds(os.path.join(tmp, "one"))
print(f"batch render of {len(songs)} files ({audio:.0f} s of audio), korvelin-cli render {' '.join(extra) or 'with its defaults'}")
print(f"{'jobs':<12} {'wall s':>8} {'audio s per wall s':>19} {'speed-up':>9}")
print(f"{'-j 1':<12} {one:8.2f} {audio / one if audio else 0:19.0f} {1.0:9.2f}")
print(f"{f'all ({cores})':<12} {every:8.2f} {audio / every if audio else 0:19.0f} {one / every:9.2f}")
print("outputs identical" if same else "OUTPUTS DIFFER")
sys.exit(0 if same else 1)
PY
