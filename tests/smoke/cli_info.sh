#!/bin/bash
# korvelin-cli info and convert on real songs, as a user runs them.
set -euo pipefail
cli="$KORVELIN_BINARY_DIR/korvelin-cli"
corpus="$KORVELIN_CORPUS"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" info --json "$corpus/mod/blue_damage.mod" >"$tmp/blue.json"
python3 - "$tmp/blue.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert set(d) == {"name", "song_length", "pattern_count", "sequence", "playing_time",
                  "size", "creator", "samples"}, sorted(d)
assert d["name"] == "blue damage", d["name"]
assert d["song_length"] == 4 and d["sequence"] == [0, 1, 2, 1], d["sequence"]
assert d["pattern_count"] == 3
assert d["size"] == 14592
assert d["creator"] is None
assert len(d["samples"]) == 31
assert set(d["samples"][0]) == {"name", "length", "volume", "finetune", "loop_start", "loop_length"}
PY

# A song whose sequence loops reports "looping".
"$cli" info --json "$corpus/mod/ode2ptk.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["playing_time"] == "looping", d["playing_time"]'

# Convert writes our own stamp; info reads it back.
"$cli" convert "$corpus/mod/cant.mod" "$tmp/cant.mod"
"$cli" info --json "$tmp/cant.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["creator"] == {"code": 4, "major": 1, "minor": 0}, d["creator"]
assert d["song_length"] == 34'
size=$(stat -c %s "$tmp/cant.mod")
[ "$size" -eq $((127240 + 9)) ] || fail "converted size $size"

# Every broken file gives an answer, never a crash.
for f in "$corpus"/broken/*; do
  "$cli" info --json "$f" | python3 -c 'import json, sys; json.load(sys.stdin)' || fail "info on $f"
done

# A missing file: one line on standard error, a non-zero exit.
if "$cli" info "$tmp/missing.mod" >"$tmp/out" 2>"$tmp/err"; then fail "missing file gave exit 0"; fi
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "error output: $(cat "$tmp/err")"
[ ! -s "$tmp/out" ] || fail "output for a missing file"

# Convert into a directory that does not exist fails and says so.
if "$cli" convert "$corpus/mod/cant.mod" "$tmp/nowhere/x.mod" 2>"$tmp/err"; then fail "convert into nowhere"; fi
grep -q "Can't creat file" "$tmp/err" || fail "convert error: $(cat "$tmp/err")"
# The demo song is a module like any other.
if [ -x "$KORVELIN_BINARY_DIR/korvelin-demo" ]; then
  "$KORVELIN_BINARY_DIR/korvelin-demo" "$tmp/demo.mod" >/dev/null
  "$cli" info --json "$tmp/demo.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert 30 <= d["playing_time"] <= 60, d["playing_time"]
assert d["creator"] == {"code": 4, "major": 1, "minor": 0}
assert sum(1 for s in d["samples"] if s["length"]) >= 4'
fi
echo ok
