#!/bin/bash
# korvelin-cli on the songs of the module corpus: what info says of a few of
# them, every damaged file answered, and real songs rendered exactly as long
# as their traces say. Skipped (exit 77) when the corpus is not there.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
corpus="${KORVELIN_CORPUS:-${KORVELIN_CORPUS_DEFAULT:-}}"
if [ ! -d "$corpus/mod" ]; then
  echo "skipped: no module corpus at ${corpus:-(none)} (KORVELIN_CORPUS)"
  exit 77
fi
export KORVELIN_AUDIO=null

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

"$cli" convert "$corpus/mod/cant.mod" "$work/cant.mod"
"$cli" info --json "$work/cant.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["creator"] == {"code": 4, "major": 1, "minor": 0}, d["creator"]
assert d["song_length"] == 34'
size=$(stat -c %s "$work/cant.mod")
[ "$size" -eq $((127240 + 9)) ] || fail "converted size $size"

# Every broken file gives an answer, never a crash: what it holds, or for a
# file of another kind one line that says so and exit 1.
for f in "$corpus"/broken/*; do
  if "$cli" info --json "$f" >"$work/info.json" 2>"$work/err"; then rc=0; else rc=$?; fi
  if [ "$rc" -eq 0 ]; then
    python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/info.json" || fail "info on $f"
  else
    [ "$rc" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -s "$work/info.json" ] ||
      fail "info on $f: exit $rc: $(cat "$work/err")"
  fi
done

# Scream Tracker files by their content, whatever their names say: format,
# name, positions and playing time; a song's missing instruments are named.
while IFS='|' read -r song format name positions seconds; do
  "$cli" info --json "$corpus/$song" | python3 -c '
import json, sys
d = json.load(sys.stdin)
want = (sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
got = (d["format"], d["name"].rstrip(), d["song_length"], d["playing_time"])
assert got == want, (sys.argv[5], got, want)' "$format" "$name" "$positions" "$seconds" "$song"
done <<'SONGS'
stm/jimmy.stm|stm|jimmy|17|130
stm/st22_tempo.stm|stm|STM Tempo (2.2)|16|82
stm/pattern_jump_st2_break.stm|stm|Bxx + Cxx order|5|1
stm/fcslide1.sts|sts|Noname|20|153
SONGS
"$cli" info "$corpus/stm/fcslide1.sts" | grep -q "^note  *: 11 instruments not found in " || fail "fcslide1.sts instruments"
# A song named .stm is still a song: its missing instruments are silence,
# not the rest of the file played as samples.
"$cli" info --json "$corpus/broken/load_stm_patterns_bound.stm" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["format"] == "sts" and d["size"] == 1084 + 1024, (d["format"], d["size"])  # no sample data'
"$cli" render "$corpus/broken/load_stm_patterns_bound.stm" -o "$work/bound.wav"
[ "$(stat -c %s "$work/bound.wav")" -lt 400000 ] || fail "load_stm_patterns_bound.stm renders $(stat -c %s "$work/bound.wav") bytes"

# Every song of the corpus: the played length info gives is the length of
# its render, to the millisecond; a song that loops says so.
for f in "$corpus"/mod/* "$corpus"/behaviour/* "$corpus"/stm/*; do
  "$cli" info --json "$f" >"$work/len.json"
  "$cli" render "$f" --device da -o "$work/len.wav" 2>/dev/null
  python3 - "$work/len.json" "$work/len.wav" "$f" <<'PY'
import json, sys, wave
d = json.load(open(sys.argv[1]))
n = wave.open(sys.argv[2]).getnframes()
assert d["duration_ms"] == round(n * 1000 * 74 / 1193182), (sys.argv[3], d["duration_ms"], n)
PY
done
"$cli" info --json "$corpus/behaviour/VibratoReset.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["looping"] is True and d["duration_ms"] == 635, d'
"$cli" info --json "$corpus/mod/crystals.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["playing_time"] == 0 and d["duration_ms"] == 223546, d'

# Real songs against their traces; VibratoReset loops on itself.
checks=()
for song in mod/blue_damage.mod behaviour/VibratoReset.mod behaviour/TempoChange.mod stm/jimmy.stm; do
  name=$(basename "$song"); name=${name%.*}
  "$cli" trace "$corpus/$song" >"$work/$name.txt"
  "$cli" render "$corpus/$song" -o "$work/$name.wav"
  checks+=("$work/$name.wav:2:16124:$work/$name.txt:320")
done
python3 "$(dirname "$0")/render_frames.py" "${checks[@]}"
"$cli" trace "$corpus/behaviour/VibratoReset.mod" --loops 2 >"$work/vib2.txt"
[ "$(wc -l <"$work/vib2.txt")" -eq $((3 * $(wc -l <"$work/VibratoReset.txt"))) ] || fail "VibratoReset --loops 2"
echo ok
