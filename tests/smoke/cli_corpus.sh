#!/bin/bash
# korvelin-cli on the songs of the module corpus: what info says of a few of
# them, every damaged file answered, and real songs rendered exactly as long
# as their traces say. Skipped (exit 77) when the corpus is not there.
set -euo pipefail
cli="$KORVELIN_BINARY_DIR/korvelin-cli"
corpus="${KORVELIN_CORPUS:-${KORVELIN_CORPUS_DEFAULT:-}}"
if [ ! -d "$corpus/mod" ]; then
  echo "skipped: no module corpus at ${corpus:-(none)} (KORVELIN_CORPUS)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KORVELIN_AUDIO=null

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" info --json "$corpus/mod/blue_damage.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["name"] == "blue damage", d["name"]
assert d["song_length"] == 4 and d["sequence"] == [0, 1, 2, 1], d["sequence"]
assert d["pattern_count"] == 3
assert d["size"] == 14592
assert d["creator"] is None'

"$cli" info --json "$corpus/mod/ode2ptk.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["playing_time"] == "looping", d["playing_time"]'

"$cli" convert "$corpus/mod/cant.mod" "$tmp/cant.mod"
"$cli" info --json "$tmp/cant.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["creator"] == {"code": 4, "major": 1, "minor": 0}, d["creator"]
assert d["song_length"] == 34'
size=$(stat -c %s "$tmp/cant.mod")
[ "$size" -eq $((127240 + 9)) ] || fail "converted size $size"

# Every broken file gives an answer, never a crash: what it holds, or for a
# file of another kind one line that says so and exit 1.
for f in "$corpus"/broken/*; do
  if "$cli" info --json "$f" >"$tmp/info.json" 2>"$tmp/err"; then rc=0; else rc=$?; fi
  if [ "$rc" -eq 0 ]; then
    python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$tmp/info.json" || fail "info on $f"
  else
    [ "$rc" -eq 1 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && [ ! -s "$tmp/info.json" ] ||
      fail "info on $f: exit $rc: $(cat "$tmp/err")"
  fi
done

# Real songs against their traces; VibratoReset loops on itself.
checks=()
for song in mod/blue_damage.mod behaviour/VibratoReset.mod behaviour/TempoChange.mod; do
  name=$(basename "$song" .mod)
  "$cli" trace "$corpus/$song" >"$tmp/$name.txt"
  "$cli" render "$corpus/$song" -o "$tmp/$name.wav"
  checks+=("$tmp/$name.wav:2:16124:$tmp/$name.txt:320")
done
python3 "$(dirname "$0")/render_frames.py" "${checks[@]}"
"$cli" trace "$corpus/behaviour/VibratoReset.mod" --loops 2 >"$tmp/vib2.txt"
[ "$(wc -l <"$tmp/vib2.txt")" -eq $((3 * $(wc -l <"$tmp/VibratoReset.txt"))) ] || fail "VibratoReset --loops 2"
echo ok
