#!/bin/bash
# korvelin-cli render of many files into a folder against renders of each
# file alone, and the table of bad input: each gives its message and the
# documented exit code, and leaves no file, whole or half written, behind.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
export KORVELIN_AUDIO=null

# Songs of our own: three short MODs of different lengths, one Scream
# Tracker module, one song whose last row jumps back to its start (it
# would loop for ever), a long one, and files that are no modules.
python3 - "$work" <<'PY'
import struct, sys
t = sys.argv[1]

def mod(name, positions, note_rows, jump_back=False, patterns=1):
    head = name.ljust(20, b"\0")
    head += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", 32, 0, 64, 0, 32)
    for _ in range(30):
        head += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    head += bytes([positions, 127]) + bytes(p % patterns for p in range(positions)).ljust(128, b"\0") + b"M.K."
    rows = []
    for r in range(64):
        cell = bytes([0x01, 0xAC, 0x10, 0]) if r in note_rows else bytes(4)
        rows.append(cell + bytes(12))
    if jump_back:
        rows[63] = bytes(4) + bytes([0, 0, 0x0B, 0]) + bytes(8)
    body = b"".join(rows) * patterns
    return head + body + bytes([0x30, 0xD0]) * 32

def stm(name):
    h = bytearray(1168)
    h[0:len(name)] = name
    h[20:32] = b"!Scream!\x1a\x02\x02\x15"
    h[32], h[33] = 0x60, 1
    rec = b"ins".ljust(16, b"\0") + struct.pack("<HHHB", 64, 0, 0xFFFF, 64)
    h[48:48 + len(rec)] = rec
    h[1040:1168] = bytes([0]) + bytes([99]) * 127
    cells = bytes([0x30, 0x08, 0x40, 0]) + bytes([0xFB]) * 3 + bytes([0xFB, 0xFB, 0xFB, 0xFB]) * 255
    return bytes(h) + cells + bytes(range(0, 128, 2))

open(f"{t}/one.mod", "wb").write(mod(b"one", 1, {0, 16}))
open(f"{t}/two.mod", "wb").write(mod(b"two", 2, {0, 8, 32}))
open(f"{t}/three.mod", "wb").write(mod(b"three", 3, {4}))
open(f"{t}/st.stm", "wb").write(stm(b"st"))
open(f"{t}/endless.mod", "wb").write(mod(b"endless", 1, {0}, jump_back=True))
open(f"{t}/long.mod", "wb").write(mod(b"long", 40, {0, 32}, patterns=8))
open(f"{t}/text.mod", "wb").write(b"this is a letter, not a song\n" * 100)
open(f"{t}/six.mod", "wb").write(mod(b"six", 1, {0})[:1080] + b"6CHN" + bytes(6 * 256 * 4))
open(f"{t}/eight.mod", "wb").write(mod(b"eight", 1, {0})[:1080] + b"FLT8" + bytes(8 * 256 * 4))
open(f"{t}/twelve.mod", "wb").write(mod(b"twelve", 1, {0})[:1080] + b"12CH" + bytes(12 * 256 * 4))
open(f"{t}/fltm.mod", "wb").write(mod(b"fltm", 1, {0})[:1080] + b"FLTM" + bytes(4 * 256 * 4))
open(f"{t}/packed.mod", "wb").write(b"PP20" + bytes(range(7, 256)) * 20)
PY
gzip -c "$work/one.mod" >"$work/one.mod.gz"
songs=("$work/one.mod" "$work/two.mod" "$work/three.mod" "$work/st.stm")

# Each file alone, then all of them at once, on every core and on one: the
# same bytes.
mkdir "$work/alone" "$work/all" "$work/one-core" "$work/flac"
for f in "${songs[@]}"; do
  n=$(basename "$f"); n=${n%.*}
  "$cli" render "$f" -o "$work/alone/$n.wav"
  "$cli" render "$f" -o "$work/alone/$n.flac"
done
"$cli" render "${songs[@]}" -o "$work/all"
"$cli" render "${songs[@]}" -o "$work/one-core" -j 1
"$cli" render "${songs[@]}" -o "$work/flac" --format flac -j 3
for f in "${songs[@]}"; do
  n=$(basename "$f"); n=${n%.*}
  cmp "$work/alone/$n.wav" "$work/all/$n.wav" || fail "$n.wav differs from its render alone"
  cmp "$work/alone/$n.wav" "$work/one-core/$n.wav" || fail "$n.wav differs with -j 1"
  cmp "$work/alone/$n.flac" "$work/flac/$n.flac" || fail "$n.flac differs from its render alone"
done
[ "$(ls "$work/all" | wc -l)" -eq 4 ] || fail "all: $(ls "$work/all")"
[ "$(ls "$work/flac" | wc -l)" -eq 4 ] || fail "flac: $(ls "$work/flac")"
# One file into a folder is named the same way.
mkdir "$work/single"
"$cli" render "$work/two.mod" -o "$work/single"
cmp "$work/alone/two.wav" "$work/single/two.wav" || fail "one file into a folder"

# Files that fail are named; the others are written all the same; exit 1.
mkdir "$work/mixed"
if "$cli" render "$work/one.mod" "$work/text.mod" "$work/missing.mod" "$work/two.mod" -o "$work/mixed" \
  >"$work/out" 2>"$work/err"; then fail "a failing file gave exit 0"; fi
grep -q "text.mod: not a module" "$work/err" || fail "no word of text.mod: $(cat "$work/err")"
grep -q "Can't open file .*missing.mod" "$work/err" || fail "no word of missing.mod: $(cat "$work/err")"
grep -q "2 of 4 files failed" "$work/err" || fail "no count: $(cat "$work/err")"
[ "$(ls "$work/mixed")" = "$(printf 'one.wav\ntwo.wav')" ] || fail "mixed: $(ls "$work/mixed")"
cmp "$work/alone/two.wav" "$work/mixed/two.wav" || fail "two.wav beside failures"

# A song that loops for ever stops at once through, or after --loops more:
# three passes are three times one, but for the one row whose first
# interrupt ends each run.
"$cli" render "$work/endless.mod" -o "$work/endless0.wav"
"$cli" render "$work/endless.mod" -o "$work/endless2.wav" --loops 2
d0=$(( $(stat -c %s "$work/endless0.wav") - 44 ))
d2=$(( $(stat -c %s "$work/endless2.wav") - 44 ))
[ "$d0" -gt 0 ] && [ $((29 * d0)) -le $((10 * d2)) ] && [ $((10 * d2)) -le $((31 * d0)) ] ||
  fail "endless: $d0 bytes once, $d2 with --loops 2"

# A write that fails half-way (the file-size limit of the shell) leaves
# nothing behind and says so.
if (trap '' XFSZ; ulimit -f 64; "$cli" render "$work/long.mod" -o "$work/limited.wav") 2>"$work/err"; then
  fail "a write past the size limit gave exit 0"
fi
grep -q "write failed" "$work/err" || fail "size limit: $(cat "$work/err")"
ls "$work" | grep -q limited && fail "a half-written file is left: $(ls "$work")"

# Bad input: command line, exit code, what standard error says.
touch "$work/plain-file"
mkdir "$work/dup1" "$work/dup2" "$work/dup-out"
cp "$work/one.mod" "$work/dup1/same.mod"
cp "$work/two.mod" "$work/dup2/same.mod"
# An output that is an input, by name, by a link, or in a folder render.
cp "$work/one.mod" "$work/song.wav"
ln -s "$work/one.mod" "$work/link.wav"
mkdir "$work/self"
cp "$work/one.mod" "$work/self/tune.wav"
cp "$work/one.mod" "$work/stem.2.wav"
sums_before=$(md5sum "$work/one.mod" "$work/song.wav" "$work/self/tune.wav" "$work/stem.2.wav")
while IFS='|' read -r rc pattern args; do
  [ -n "$rc" ] || continue
  # shellcheck disable=SC2086
  if "$cli" $args >"$work/out" 2>"$work/err"; then got=0; else got=$?; fi
  [ "$got" -eq "$rc" ] || fail "$args: exit $got, want $rc: $(cat "$work/err")"
  grep -q -- "$pattern" "$work/err" || fail "$args: \"$pattern\" not in: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$args wrote to standard output"
done <<EOF
2|unknown command "bogus"|bogus
2|Try "korvelin-cli --help"|bogus
2|unknown option --bogus for info|info --bogus $work/one.mod
2|unknown option --ticks for play|play --ticks $work/one.mod
2|-o needs a value|render $work/one.mod -o
2|--jobs needs a value|render $work/one.mod -o $work/x.wav --jobs
2|--instruments needs a value|info $work/one.mod --instruments
2|bad value "0" for -j|render $work/one.mod -o $work/all -j 0
2|bad value "ogg" for --format|render $work/one.mod -o $work/all --format ogg
2|--format flac does not match|render $work/one.mod -o $work/x.wav --format flac
2|would both be written to|render $work/dup1/same.mod $work/dup2/same.mod -o $work/dup-out
2|song.wav is the input|render $work/song.wav -o $work/song.wav
2|link.wav is the input|render $work/one.mod -o $work/link.wav
2|tune.wav is the input|render $work/self/tune.wav $work/two.mod -o $work/self
2|stem.2.wav is the input|render $work/stem.2.wav --split-tracks -o $work/stem.wav
2|song.wav is the input|convert $work/song.wav $work/song.wav
2|link.wav is the input|convert $work/one.mod $work/link.wav
1|is a folder, not a module file|info $work
1|is a folder, not a module file|render $work -o $work/x.wav
1|is a folder, not a module file|trace $work/all
1|is a folder, not a file to write|convert $work/one.mod $work/all
1|no such folder|render $work/one.mod $work/two.mod -o $work/nowhere
1|cannot create|render $work/one.mod -o $work/plain-file/x.wav
1|not a module this program reads|render $work/text.mod -o $work/x.wav
1|not a module this program reads|play $work/text.mod
1|six.mod: a module of 6 tracks (signature "6CHN"); this program plays four tracks|info $work/six.mod
1|a module of 6 tracks|convert $work/six.mod $work/x.mod
1|eight.mod: a module of 8 tracks (signature "FLT8"); this program plays four tracks|render $work/eight.mod -o $work/x.wav
1|twelve.mod: a module of 12 tracks (signature "12CH")|play $work/twelve.mod
1|fltm.mod: a module of a kind this program does not read (signature "FLTM")|info $work/fltm.mod
1|packed.mod: a packed file (PP20): unpack it first|trace $work/packed.mod
1|one.mod.gz: a packed file (gzip): unpack it first|info $work/one.mod.gz
1|the file is empty|trace $work/plain-file
EOF
[ ! -e "$work/x.wav" ] && [ ! -e "$work/x.mod" ] || fail "a file from a bad command"
[ -z "$(ls "$work/dup-out")" ] || fail "files from a refused batch"
[ "$(md5sum "$work/one.mod" "$work/song.wav" "$work/self/tune.wav" "$work/stem.2.wav")" = "$sums_before" ] ||
  fail "an input was written over by its own render"
[ -L "$work/link.wav" ] || fail "the link to an input was replaced"
# Standard input that is the output file.
for c in "render - -o $work/song.wav" "convert - $work/song.wav"; do
  # shellcheck disable=SC2086
  if "$cli" $c <"$work/song.wav" 2>"$work/err"; then got=0; else got=$?; fi
  [ "$got" -eq 2 ] && grep -q "song.wav is the input standard input" "$work/err" || fail "$c < song.wav: exit $got: $(cat "$work/err")"
done
cmp -s "$work/one.mod" "$work/song.wav" || fail "standard input was written over by its own output"
find "$work" -name '*.part' | grep -q . && fail "part files left: $(find "$work" -name '*.part')"

# Help and version: on standard output, exit 0; the version heads the help.
version=$("$cli" --version)
[[ "$version" =~ ^korvelin-cli\ [0-9]+\.[0-9]+$ ]] || fail "--version: $version"
[ "$("$cli" --help | head -1)" = "$version" ] || fail "--help does not start with the version"
"$cli" --help | grep -q "^  2  bad command line" || fail "exit codes not in --help"
for c in info convert play render trace; do
  "$cli" "$c" --help | grep -q "^usage: korvelin-cli $c" || fail "$c --help"
done
"$cli" render --help | grep -q -- "--loops N" || fail "render --help lacks --loops"
echo ok
