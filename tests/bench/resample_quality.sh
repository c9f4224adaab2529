#!/bin/bash
# How far render --resample-quality quick and medium are from high: every
# song of the corpus's mod folder (its first SECONDS), rendered at RATE in
# each quality, and the difference to high as a level in dB below full
# scale, beside the level of the 8-bit steps the device's values already
# have (a step of 1/128 of full scale: its rounding noise is -52.9 dB).
# A difference well below that noise is one a listener cannot hear.
#
#   tests/bench/resample_quality.sh [--rate HZ] [--seconds N]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="${KORVELIN_BINARY_DIR:-$here/build}"
corpus="${KORVELIN_CORPUS:-$here/../shared/corpus}"
rate=44100
seconds=20
while [ $# -gt 0 ]; do
  case "$1" in
    --rate) rate="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    *) echo "usage: $0 [--rate HZ] [--seconds N]" >&2; exit 2 ;;
  esac
done
cli="$bin/korvelin-cli"
[ -d "$corpus/mod" ] || { echo "skipped: no module corpus at $corpus (KORVELIN_CORPUS)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-18s %12s %12s %12s\n' song "signal dB" "quick dB" "medium dB"
for song in "$corpus"/mod/*; do
  for q in quick medium high; do
    "$cli" render "$song" --time "$seconds" --resample "$rate" --resample-quality "$q" --format raw -o - \
      >"$tmp/$q.raw" 2>/dev/null
  done
  python3 - "$tmp" "$(basename "$song")" <<'PY'
import array, math, sys
t, name = sys.argv[1], sys.argv[2]
def samples(q):
    a = array.array("h")
    a.frombytes(open(f"{t}/{q}.raw", "rb").read())
    return a
high = samples("high")
def level(values):
    n = max(len(values), 1)
    power = sum(v * v for v in values) / n
    return 10 * math.log10(power / 32768.0 ** 2) if power > 0 else -math.inf
out = [f"{name:<18}", f"{level(high):12.1f}"]
for q in ("quick", "medium"):
    other = samples(q)
    out.append(f"{level([a - b for a, b in zip(other, high)]):12.1f}")
print(" ".join(out))
PY
done
echo "(dB below full scale; the 8-bit steps' own rounding noise: -52.9 dB)"
