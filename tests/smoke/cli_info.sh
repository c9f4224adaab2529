#!/bin/bash
# korvelin-cli info and convert, as a user runs them, on songs made here and
# on the demo song (the corpus songs: cli_corpus.sh).
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

# plain.mod: another editor's file (no stamp), positions 0 1 2 1 over three
# patterns, two samples. loops.mod: its last row jumps back to position 0.
python3 - "$work" <<'PY'
import struct, sys

def module(sequence, patterns, jump_back=False):
    head = b"plain song".ljust(20, b"\0")
    head += b"first".ljust(22, b"\0") + struct.pack(">HBBHH", 100, 0, 48, 0, 1)
    head += b"second".ljust(22, b"\0") + struct.pack(">HBBHH", 50, 3, 64, 10, 40)
    for _ in range(29):
        head += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    head += bytes([len(sequence), 127]) + bytes(sequence).ljust(128, b"\0") + b"M.K."
    body = bytearray(1024 * patterns)
    if jump_back:
        body[-16 + 2], body[-16 + 3] = 0x0B, 0
    return head + bytes(body) + bytes(range(200)) + bytes(100)

open(sys.argv[1] + "/plain.mod", "wb").write(module([0, 1, 2, 1], 3))
open(sys.argv[1] + "/loops.mod", "wb").write(module([0], 1, jump_back=True))
PY

"$cli" info --json "$work/plain.mod" >"$work/plain.json"
python3 - "$work/plain.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert set(d) == {"format", "name", "song_length", "pattern_count", "sequence", "playing_time",
                  "duration_ms", "looping", "loops", "notes", "size", "creator", "samples"}, sorted(d)
assert d["format"] == "mod31", d["format"]
assert d["name"] == "plain song", d["name"]
assert d["song_length"] == 4 and d["sequence"] == [0, 1, 2, 1], d["sequence"]
assert d["pattern_count"] == 3
assert d["size"] == 1084 + 3 * 1024 + 300, d["size"]
assert d["creator"] is None
assert d["playing_time"] == 30, d["playing_time"]
assert len(d["samples"]) == 31
assert set(d["samples"][0]) == {"name", "length", "volume", "finetune", "loop_start", "loop_length"}
assert d["samples"][1] == {"name": "second", "length": 50, "volume": 64, "finetune": 3,
                           "loop_start": 10, "loop_length": 40}, d["samples"][1]
PY

# "4CHN" is another four-track signature of the 31-sample layout: the same
# song under it reads and plays as under "M.K.".
python3 - "$work/plain.mod" "$work/4chn.mod" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[1080:1084] = b"4CHN"
open(sys.argv[2], "wb").write(b)
PY
"$cli" info --json "$work/4chn.mod" >"$work/4chn.json" || fail "info on a 4CHN module"
cmp -s "$work/plain.json" "$work/4chn.json" || fail "info on a 4CHN module: $(cat "$work/4chn.json")"
cmp -s <("$cli" trace "$work/plain.mod") <("$cli" trace "$work/4chn.mod") || fail "trace of a 4CHN module differs"

# A song whose sequence loops reports "looping".
"$cli" info --json "$work/loops.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["playing_time"] == "looping", d["playing_time"]'

# Convert writes our own stamp; info reads it back.
"$cli" convert "$work/plain.mod" "$work/converted.mod"
"$cli" info --json "$work/converted.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["creator"] == {"code": 4, "major": 1, "minor": 0}, d["creator"]
assert d["song_length"] == 4'
size=$(stat -c %s "$work/converted.mod")
[ "$size" -eq $((1084 + 3 * 1024 + 300 + 9)) ] || fail "converted size $size"

# Scream Tracker files are read as the LOAD window reads them: a module
# with its samples inside, and a song whose instrument lies beside it.
python3 - "$work" <<'PY'
import struct, sys
def stm(name, data, length, kind):  # kind 2: a module, 1: a song
    h = bytearray(1168)
    h[0:len(name)] = name
    h[20:32] = b"!Scream!\x1a" + bytes([kind]) + b"\x02\x15"
    h[32], h[33], h[34] = 0x60, 1, 64
    rec = b"ins.smp".ljust(14, b"\0") + struct.pack("<HHHHBBH", 0, length, 0, 0xFFFF, 48, 0, 8448)
    h[48:48 + len(rec)] = rec
    h[1040:1168] = bytes([0, 0]) + bytes([99]) * 126
    cells = bytes([0x20, 0x08 | 1, 0x40, 0]) + bytes([0xFF, 0x01, 0x80, 0]) * 255
    return bytes(h) + cells + data
open(sys.argv[1] + "/inside.stm", "wb").write(stm(b"inside", bytes(range(64)), 64, 2))
open(sys.argv[1] + "/beside.sts", "wb").write(stm(b"beside", b"", 64, 1))
open(sys.argv[1] + "/ins.smp", "wb").write(bytes(range(100)))
PY
for f in inside.stm beside.sts; do
  "$cli" info --json "$work/$f" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["song_length"] == 2 and d["pattern_count"] == 1, d
assert d["samples"][0]["name"] == "ins.smp" and d["samples"][0]["volume"] == 48, d["samples"][0]
assert d["samples"][0]["length"] == 32, d["samples"][0]'
done
"$cli" info "$work/beside.sts" | grep -q "^format  *: Scream Tracker 2 song$" || fail "info on a song"
"$cli" info "$work/inside.stm" | grep -q "version" && fail "a version 2.21 module noted as another version"
# A file of another Scream Tracker version reads with the version 2 layout,
# and says so: in info's notes and on standard error for render.
python3 - "$work/inside.stm" "$work/old.stm" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[30:32] = bytes([1, 10])
open(sys.argv[2], "wb").write(b)
PY
want="made by Scream Tracker version 1.10, read as a version 2 file: its patterns and order may be wrong"
"$cli" info "$work/old.stm" | grep -qF "note               : $want" || fail "info on a version 1.10 file"
"$cli" render "$work/old.stm" -o "$work/old.wav" 2>"$work/err" || fail "render of a version 1.10 file"
grep -qF "$work/old.stm: $want" "$work/err" || fail "render of a version 1.10 file said: $(cat "$work/err")"
[ "$("$cli" trace "$work/inside.stm" | wc -l)" -eq 128 ] || fail "trace of a Scream Tracker module"
# A link to nothing and loops of links beside the song hide no instrument.
mkdir "$work/links"
cp "$work/beside.sts" "$work/ins.smp" "$work/links/"
ln -s nowhere.smp "$work/links/gone.smp"
ln -s loop.smp "$work/links/loop.smp"
ln -s pong "$work/links/ping" && ln -s ping "$work/links/pong"
"$cli" info "$work/links/beside.sts" >"$work/out"
grep -q "not found" "$work/out" && fail "instrument lost beside broken links: $(cat "$work/out")"
grep -q "^  01 ins.smp  *32 " "$work/out" || fail "instrument beside broken links: $(cat "$work/out")"
"$cli" info "$work/links/beside.sts" --instruments "$work/links" | grep -q "not found" && fail "--instruments beside broken links"

# The instruments directory of the configuration file the program reads
# (its fifth directory field), here the current directory's.
mkdir "$work/alone" "$work/ins" "$work/cfg" "$work/nocfg"
cp "$work/beside.sts" "$work/alone/"
cp "$work/ins.smp" "$work/ins/"
python3 - "$work/cfg/korvelin.cfg" "$work/ins/" <<'PY'
import sys
field = sys.argv[2].encode().ljust(61, b"\0")
open(sys.argv[1], "wb").write((b"CNF1.0:" + bytes(4 * 61) + field).ljust(357, b"\0"))
PY
(cd "$work/cfg" && XDG_CONFIG_HOME="$work/nocfg" "$cli" info "$work/alone/beside.sts") >"$work/out"
grep -q "^  01 ins.smp  *32 " "$work/out" || fail "instrument from the configured directory: $(cat "$work/out")"
(cd "$work/nocfg" && XDG_CONFIG_HOME="$work/nocfg" "$cli" info "$work/alone/beside.sts") >"$work/out"
grep -q "not found" "$work/out" || fail "instrument found without the configuration: $(cat "$work/out")"

# Cut-off and foreign files give an answer, never a crash: a module cut
# after its signature is read with what it has; one cut before it, an empty
# file and noise are no modules: one line, exit 1.
head -c 1000 "$work/plain.mod" >"$work/cut.mod"
head -c 2500 "$work/plain.mod" >"$work/cut2.mod"
: >"$work/empty.mod"
head -c 3000 /dev/urandom >"$work/noise.mod"
"$cli" info --json "$work/cut2.mod" | python3 -c 'import json, sys; json.load(sys.stdin)' || fail "info on cut2.mod"
for f in "$work"/cut.mod "$work"/empty.mod "$work"/noise.mod; do
  if "$cli" info --json "$f" >"$work/out" 2>"$work/err"; then rc=0; else rc=$?; fi
  [ "$rc" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -s "$work/out" ] || fail "info on $f: exit $rc"
done

# A missing file: one line on standard error, a non-zero exit.
if "$cli" info "$work/missing.mod" >"$work/out" 2>"$work/err"; then fail "missing file gave exit 0"; fi
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "error output: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "output for a missing file"

# File names reach the terminal escaped: a name with an escape sequence,
# a C1 control and a byte that is no UTF-8 cannot retitle or reprogram it;
# other characters stay as they are. JSON keeps its own escapes.
odd=$'\e]0;pwned\a\xc2\x9b2J\xff-\xc3\xa9.mod'
want='\e]0;pwned\x07\u009b2J\xff-é.mod'
cp "$work/plain.mod" "$work/$odd"
"$cli" info "$work/$odd" >"$work/out"
grep -qF "file               : $work/$want" "$work/out" || fail "info's file line: $(cat -v "$work/out")"
for cmd in "info $work/missing$odd" "render $work/missing$odd -o $work/x.wav" "trace $work/missing$odd" \
           "render $work/$odd $work/plain.mod -o $work/nowhere$odd" "render $work/$odd --bogus$odd" \
           "render $work/$odd $work/missing$odd -o $work"; do
  if "$cli" $cmd >/dev/null 2>"$work/err"; then fail "$cmd gave exit 0"; fi
  if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]\|\xc2[\x80-\x9f]\|\xff' "$work/err"; then
    fail "$cmd: control characters on standard error: $(cat -v "$work/err")"
  fi
  grep -qF 'pwned' "$work/err" || fail "$cmd: the name is not shown: $(cat -v "$work/err")"
done
KORVELIN_AUDIO=null "$cli" play -q --time 0.1 "$work/missing$odd" "$work/plain.mod" 2>"$work/err" && fail "play of a missing file: exit 0"
grep -qF "missing$want" "$work/err" || fail "play: $(cat -v "$work/err")"

# Convert into a directory that does not exist fails and says so.
if "$cli" convert "$work/plain.mod" "$work/nowhere/x.mod" 2>"$work/err"; then fail "convert into nowhere"; fi
grep -q "Can't creat file" "$work/err" || fail "convert error: $(cat "$work/err")"
# The demo song is a module like any other.
if [ -x "$KORVELIN_BINARY_DIR/korvelin-demo" ]; then
  "$KORVELIN_BINARY_DIR/korvelin-demo" "$work/demo.mod" >/dev/null
  "$cli" info --json "$work/demo.mod" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert 30 <= d["playing_time"] <= 60, d["playing_time"]
assert d["creator"] == {"code": 4, "major": 1, "minor": 0}
assert sum(1 for s in d["samples"] if s["length"]) >= 4'
fi
echo ok
