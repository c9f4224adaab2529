#!/bin/bash
# korvelin-cli trace, render and play: what the driver plays, row by row and
# byte by byte, and where a song stops.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
demo="$KORVELIN_SOURCE_DIR/examples/demo.mod"
export KORVELIN_AUDIO=null

# Two small songs of our own.
# loop.mod: positions 0..3 play patterns 2, 0, 3, 1. Position 0 changes the
# speed (3, 0 by F20, 31, 1, 6); position 1 jumps forward to 3 in row 2, skipping 2;
# position 3 jumps back to 1 in row 4.
# twice.mod: one pattern at positions 0 and 1, no jumps: it ends after
# position 1 (the same pattern again is no revisit of a position).
# short.mod: a note, then a break in row 2 at both of its positions: 36
# ticks, 0.72 s.
python3 - "$work" <<'PY'
import struct, sys

def cell(period=0, sample=0, command=0, parameter=0):
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | command, parameter])

def pattern(cells):
    rows = [[bytes(4)] * 4 for _ in range(64)]
    for (row, track), c in cells.items():
        rows[row][track] = c
    return b"".join(b"".join(r) for r in rows)

def module(sequence, patterns):
    head = b"cli test".ljust(20, b"\0")
    words = 64
    head += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", words, 0, 48, 0, words)
    for _ in range(30):
        head += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    head += bytes([len(sequence), 127]) + bytes(sequence).ljust(128, b"\0") + b"M.K."
    data = (bytes([0x40]) * 64 + bytes([0xC0]) * 64)
    return head + b"".join(patterns) + data

speeds = pattern({(0, 0): cell(428, 1), (0, 1): cell(0, 0, 0xF, 3), (1, 1): cell(0, 0, 0xC, 32),
                  (10, 2): cell(0, 0, 0xF, 0x20), (12, 3): cell(0, 0, 0xF, 31), (13, 3): cell(0, 0, 0xF, 1),
                  (20, 0): cell(0, 0, 0xF, 6)})
forward = pattern({(0, 1): cell(214, 1), (2, 2): cell(0, 0, 0xB, 3)})
unplayed = pattern({(0, 0): cell(113, 1)})
back = pattern({(4, 0): cell(0, 0, 0xB, 1)})
open(sys.argv[1] + "/loop.mod", "wb").write(module([2, 0, 3, 1], [forward, back, speeds, unplayed]))
open(sys.argv[1] + "/short.mod", "wb").write(module([0, 0], [pattern({(0, 0): cell(214, 1), (2, 3): cell(0, 0, 0xD, 0)})]))
open(sys.argv[1] + "/twice.mod", "wb").write(module([0, 0], [pattern({(0, 3): cell(856, 1)})]))
# The last row: last.mod's only note is on row 63; end3.mod sets speed 3 and
# breaks in row 5, its last; back.mod jumps back to itself in row 7.
open(sys.argv[1] + "/last.mod", "wb").write(module([0], [pattern({(63, 0): cell(214, 1)})]))
open(sys.argv[1] + "/end3.mod", "wb").write(
    module([0], [pattern({(0, 0): cell(214, 1), (5, 2): cell(0, 0, 0xF, 3), (5, 3): cell(0, 0, 0xD, 0)})]))
open(sys.argv[1] + "/back.mod", "wb").write(module([0], [pattern({(0, 0): cell(214, 1), (7, 3): cell(0, 0, 0xB, 0)})]))
PY
loop="$work/loop.mod"
twice="$work/twice.mod"
short="$work/short.mod"

# Checks the trace: the positions and rows, in order, and the first rows' values.
"$cli" trace "$loop" >"$work/loop0.txt"
"$cli" trace "$loop" --loops 1 >"$work/loop1.txt"
"$cli" trace "$twice" >"$work/twice.txt"
"$cli" trace "$twice" --loops 3 >"$work/twice3.txt"
python3 - "$work" <<'PY'
import sys
t = sys.argv[1]
def rows(name):
    out = []
    for line in open(f"{t}/{name}"):
        f = line.split(" ")
        assert len(f) == 12 and all(x.strip().isdigit() for x in f), repr(line)
        out.append(list(map(int, f)))
    return out
def walk(*runs):  # (position, pattern, last row)
    return [(p, q, r) for p, q, last in runs for r in range(last + 1)]

once = walk((0, 2, 63), (1, 0, 2), (3, 1, 4))
got = rows("loop0.txt")
assert [tuple(r[:3]) for r in got] == once, [tuple(r[:3]) for r in got]
again = once + walk((1, 0, 2), (3, 1, 4))
assert [tuple(r[:3]) for r in rows("loop1.txt")] == again

# Row 0: the note on track 1 (period 428, the sample's volume 48), speed 3
# from track 2. Row 1: track 2's volume command. Then the speeds as set.
assert got[0] == [0, 2, 0, 3, 428, 48, 0, 0, 0, 0, 0, 0], got[0]
assert got[1] == [0, 2, 1, 3, 428, 48, 0, 32, 0, 0, 0, 0], got[1]
speed = {r[2]: r[3] for r in got[:64]}
assert (speed[9], speed[10], speed[11], speed[12], speed[13], speed[19], speed[20]) == (3, 0, 0, 31, 1, 1, 6)
# Position 1 row 0: track 2's note.
assert got[64][:8] == [1, 0, 0, 6, 428, 48, 214, 48], got[64]

# Only a position that comes back stops the song; this one runs out.
assert [tuple(r[:3]) for r in rows("twice.txt")] == walk((0, 0, 63), (1, 0, 63))
assert rows("twice3.txt") == rows("twice.txt")
PY

# --ticks: one line per tick, the rows of the row trace in the same order;
# each row has speed ticks (at least one; the last row too),
# and its last tick holds the periods and volumes the row trace shows (the
# mixer's volume being the track's volume scaled by 255/256).
"$cli" trace "$loop" --ticks --loops 1 >"$work/ticks1.txt"
python3 - "$work/loop1.txt" "$work/ticks1.txt" <<'PY'
import sys
rows = [list(map(int, l.split())) for l in open(sys.argv[1])]
ticks = [list(map(int, l.split())) for l in open(sys.argv[2])]
assert all(len(t) == 16 for t in ticks)
groups = []
for t in ticks:
    if t[3] == 0:
        groups.append([])
    groups[-1].append(t)
assert [g[0][:3] for g in groups] == [r[:3] for r in rows]
for i, (r, g) in enumerate(zip(rows, groups)):
    want = max(r[3], 1)
    assert [t[3] for t in g] == list(range(want)), (r, [t[3] for t in g])
    assert all(t[:3] == r[:3] for t in g)
    last = g[-1]
    for k in range(4):
        period, step, volume = last[4 + 3 * k:7 + 3 * k]
        assert period == r[4 + 2 * k] and volume == r[5 + 2 * k] * 255 // 256, (r, last)
        if period:  # no arpeggio or vibrato in this song: the step of the period
            assert step == 28416 // period, (r, last)
# Row 0, the row tick: track 1's note at period 428, step 28416 / 428.
assert ticks[0][4:7] == [428, 66, 47], ticks[0]
PY

# Renders against their traces (render_frames.py).
frames="$(dirname "$0")/render_frames.py"
checks=()
for dev in speaker:1 da:1 sb:1 adlib:1 stereo-da1:2 stereo-da2:2 sbpro:2; do
  name=${dev%:*}
  "$cli" render "$loop" --device "$name" -o "$work/$name.wav"
  checks+=("$work/$name.wav:${dev#*:}:16124:$work/loop0.txt:320")
done

# Another mixing rate and tempo: 1193182 / 149 Hz, 8000 / 82 samples a tick;
# the rows stay the same.
"$cli" trace "$loop" --mixing-rate 8000 --tempo 33 >"$work/slow.txt"
cmp -s "$work/slow.txt" "$work/loop0.txt" || fail "the rows depend on the mixing rate"
"$cli" render "$loop" --mixing-rate 8000 --tempo 33 -o "$work/slow.wav"
checks+=("$work/slow.wav:2:8008:$work/slow.txt:97")

# --loops 1 plays the way back once more, and exactly that much longer.
"$cli" render "$loop" --device da --loops 1 -o "$work/loop1.wav"
checks+=("$work/loop1.wav:1:16124:$work/loop1.txt:320")

# The demo song against its trace (the corpus songs: cli_corpus.sh).
"$cli" trace "$demo" >"$work/demo.txt"
"$cli" render "$demo" -o "$work/demo.wav"
checks+=("$work/demo.wav:2:16124:$work/demo.txt:320")
python3 "$frames" "${checks[@]}"

# The last row runs its ticks before the song stops, as other players play
# it (the editor's player stops at its first tick): a note on it sounds for
# all of them, at the speed set on that row; the fade at the end of the last
# loop reaches silence at the end of that row.
"$cli" render "$work/last.mod" --device da -o "$work/last.wav"
"$cli" render "$work/end3.mod" --device da -o "$work/end3.wav"
"$cli" render "$work/back.mod" --device da --loops 1 --fade 0.3 -o "$work/back.wav"
for song in last end3; do "$cli" trace "$work/$song.mod" --ticks >"$work/$song.ticks"; done
python3 - "$work" <<'PY'
import sys, wave
t = sys.argv[1]
def frames(name):
    w = wave.open(f"{t}/{name}.wav")
    return w.readframes(w.getnframes())
loud = lambda s: max(abs(v - 128) for v in s)
last = frames("last")
assert len(last) == 1 + 64 * 6 * 320, len(last)
assert loud(last[:-6 * 320]) <= 1, "sound before the last row"
assert all(loud(last[i:i + 320]) > 10 for i in range(len(last) - 6 * 320, len(last), 320)), "the last row cut"
end3 = frames("end3")
assert len(end3) == 1 + (5 * 6 + 3) * 320, len(end3)
assert loud(end3[-320:]) > 10, "end3.mod's last tick silent"
back = frames("back")
assert len(back) == 1 + 2 * 8 * 6 * 320, len(back)
assert loud(back[-40:]) <= 2 < loud(back[-2 * 320:-320]), (loud(back[-40:]), loud(back[-2 * 320:-320]))
for name, row, ticks in (("last", 63, 6), ("end3", 5, 3)):  # the trace ends with that row's ticks
    lines = [list(map(int, l.split())) for l in open(f"{t}/{name}.ticks")]
    assert [l[2:4] for l in lines[-ticks - 1:]] == [[row - 1, 5]] + [[row, k] for k in range(ticks)], (name, lines[-4:])
PY
# Each --loops plays the way back once more.
"$cli" trace "$loop" --loops 2 >"$work/loop2.txt"
[ "$(wc -l <"$work/loop2.txt")" -eq $((2 * $(wc -l <"$work/loop1.txt") - $(wc -l <"$work/loop0.txt"))) ] || fail "loop.mod --loops 2"

# The same song twice gives the same bytes, through the driver's values and
# through the emulated hardware alike.
for dev in sbpro speaker; do
  "$cli" render "$demo" --device "$dev" --quality 2 --surround 1 -o "$work/a.wav"
  "$cli" render "$demo" --device "$dev" --quality 2 --surround 1 -o "$work/b.wav"
  cmp -s "$work/a.wav" "$work/b.wav" || fail "$dev renders differ"
done
# Quality and surround reach the device.
"$cli" render "$demo" -o "$work/plain.wav"
"$cli" render "$demo" --surround 2 -o "$work/surround.wav"
! cmp -s "$work/plain.wav" "$work/surround.wav" || fail "--surround 2 changed nothing"

# FLAC holds the very values of the WAV (its MD5 is of the signed samples):
# the WAVs are written straight, the FLACs through the library, for the
# driver's values and for the devices heard through the machine alike.
for dev in sbpro:2 speaker:1 adlib:1; do
  name=${dev%:*}
  "$cli" render "$loop" --device "$name" -o "$work/$name.flac"
  python3 - "$work/$name.flac" "$work/$name.wav" "${dev#*:}" <<'PY' || fail "$name: FLAC and WAV differ"
import hashlib, struct, sys, wave
flac = open(sys.argv[1], "rb").read()
assert flac[:4] == b"fLaC" and flac[4] & 0x7F == 0, flac[:8]
info = flac[8:8 + 34]
bits = int.from_bytes(info[10:18], "big")
rate, channels, width, frames = bits >> 44, ((bits >> 41) & 7) + 1, ((bits >> 36) & 31) + 1, bits & (2**36 - 1)
w = wave.open(sys.argv[2])
data = w.readframes(w.getnframes())
want = (16124, int(sys.argv[3]), 8, w.getnframes())
assert (rate, channels, width, frames) == want, ((rate, channels, width, frames), want)
assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (16124, int(sys.argv[3]), 1)
assert info[18:34] == hashlib.md5(bytes(b ^ 0x80 for b in data)).digest(), "FLAC samples differ from the WAV"
PY
done

# --resample: 16-bit PCM at the asked rate, the same length of time.
"$cli" render "$loop" --resample 44100 -o "$work/hi.wav"
python3 - "$work/hi.wav" "$work/sbpro.wav" <<'PY'
import sys, wave
w = wave.open(sys.argv[1])
want = wave.open(sys.argv[2]).getnframes() * 44100 / 16124
assert (w.getnchannels(), w.getframerate(), w.getsampwidth()) == (2, 44100, 2), w.getparams()
assert abs(w.getnframes() - want) <= 3, (w.getnframes(), want)
PY

# The played length info gives is what render writes, to the millisecond:
# songs with jumps (loop.mod), breaks (short.mod) and none (twice.mod), once
# through and with more loops; --start and --time cut it as said.
check_length() {  # song, info options, render options
  "$cli" info --json "$1" $2 >"$work/len.json"
  # shellcheck disable=SC2086
  "$cli" render "$1" $2 $3 -o "$work/len.wav"
  python3 - "$work/len.json" "$work/len.wav" "$1 $2 $3" <<'PY'
import json, sys, wave
d = json.load(open(sys.argv[1]))
w = wave.open(sys.argv[2])
ms = round(w.getnframes() * 1000 * 74 / 1193182)
assert d["duration_ms"] == ms, (sys.argv[3], d["duration_ms"], ms)
PY
}
for song in "$loop" "$short" "$twice" "$demo"; do
  for loops in 0 1 3; do check_length "$song" "--loops $loops" ""; done
done
"$cli" info --json "$loop" --loops 2 | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["looping"] is True and d["loops"] == 2 and d["notes"] == [], d'
"$cli" info --json "$twice" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["looping"] is False and d["loops"] == 0, d'
# --start 3 of loop.mod plays 3, then 1 (jumped to), then 3 again stops it.
"$cli" trace "$loop" --start 3 | cut -d' ' -f1 | uniq | tr '\n' ' ' | grep -qx "3 1 " || fail "--start 3"
"$cli" render "$loop" --device da --time 1.5 -o "$work/cut.wav"
python3 -c 'import sys, wave; n = wave.open(sys.argv[1]).getnframes(); assert n == round(1.5 * 1193182 / 74), n' "$work/cut.wav"

# Bad options and values: the reason on its own line of standard error, then
# where help is; exit 2, no file.
while IFS='|' read -r cmd args; do
  # shellcheck disable=SC2086
  if "$cli" $cmd $args >"$work/out" 2>"$work/err"; then rc=0; else rc=$?; fi
  [ "$rc" -eq 2 ] || fail "$cmd $args: exit $rc"
  [ "$(wc -l <"$work/err")" -eq 2 ] || fail "$cmd $args: $(cat "$work/err")"
  head -1 "$work/err" | grep -q '^korvelin-cli: ' || fail "$cmd $args: $(cat "$work/err")"
  [ "$(sed -n 2p "$work/err")" = "Try \"korvelin-cli $cmd --help\"." ] || fail "$cmd $args: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$cmd $args wrote to standard output"
done <<EOF
trace|$loop --device gus
trace|$loop --quality 3
render|$loop --surround x -o $work/x.wav
render|$loop --ticks -o $work/x.wav
trace|$loop --mixing-rate 4999
play|$loop --mixing-rate 65536
trace|$loop --tempo 41
trace|$loop --loops -1
trace|$loop --resample 44100
play|$loop --bogus
trace|$loop --device
render|$loop
render|$loop -o $work/x.mp3
trace|$loop $twice
trace|
render|$loop --bits 24 -o $work/x.wav
render|$loop --resample 44100 --resample-quality best -o $work/x.wav
render|$loop --format ogg -o $work/x.wav
render|$loop --format raw -o $work/x.wav
render|$loop --format flac -o -
render|$loop $twice -o -
render|$loop --split-tracks -o -
render|$loop -n -o -
render|$loop --mute 5 -o $work/x.wav
render|$loop --solo 0 -o $work/x.wav
render|$loop --mute 1,1 -o $work/x.wav
render|$loop --mute 1, -o $work/x.wav
render|$loop --solo -o $work/x.wav
render|$loop --time 0 -o $work/x.wav
render|$loop --time 1e3 -o $work/x.wav
render|$loop --fade -1 -o $work/x.wav
render|$loop --start 128 -o $work/x.wav
play|$loop --bits 16
play|$loop --split-tracks
play|$loop --start x
trace|$loop --time 5
trace|$loop --fade 1
trace|$loop --shuffle
render|$loop --repeat-list -o $work/x.wav
EOF
# The reason names what is taken: a value just past a limit is told the
# limit; a long fraction of a value within them is that value.
while IFS='|' read -r args said; do
  # shellcheck disable=SC2086
  if "$cli" render "$loop" $args -o "$work/x.wav" >/dev/null 2>"$work/err"; then fail "$args: exit 0"; fi
  [ "$(head -1 "$work/err")" = "korvelin-cli: $said" ] || fail "$args: $(head -1 "$work/err")"
done <<EOF
--time 0.0005|bad value "0.0005" for --time (seconds, 0.001 to 10000000, as 90 or 12.5)
--time 10000000.5|bad value "10000000.5" for --time (seconds, 0.001 to 10000000, as 90 or 12.5)
--time 1e3|bad value "1e3" for --time (seconds, 0.001 to 10000000, as 90 or 12.5)
--fade 3600.01|bad value "3600.01" for --fade (seconds, 0 to 3600, as 5 or 1.5)
--start 128|bad value "128" for --start (a position, 0 to 127)
EOF
"$cli" render "$loop" --device da --time 1.50000000000000000000000 -o "$work/long.wav" || fail "--time with a long fraction"
cmp -s "$work/long.wav" "$work/cut.wav" || fail "--time 1.500...0 is not --time 1.5"
rm -f "$work/long.wav"

# A position past the song's end is a fault of that file: one line, exit 1.
for cmd in "trace $loop --start 4" "render $loop --start 9 -o $work/x.wav" "play $loop --start 4"; do
  # shellcheck disable=SC2086
  if "$cli" $cmd >/dev/null 2>"$work/err"; then rc=0; else rc=$?; fi
  [ "$rc" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$cmd: exit $rc: $(cat "$work/err")"
  grep -q "past the song's last position (3)" "$work/err" || fail "$cmd: $(cat "$work/err")"
done
[ ! -e "$work/x.wav" ] || fail "a file from a bad command"

# A missing module: one line, a non-zero exit; a file that cannot be made
# likewise, leaving nothing behind.
for cmd in "trace $work/missing.mod" "play $work/missing.mod" "render $work/missing.mod -o $work/m.wav" \
           "render $loop -o $work/nowhere/x.wav" "render $loop -o $work/nowhere/x.flac"; do
  # shellcheck disable=SC2086
  if "$cli" $cmd >/dev/null 2>"$work/err"; then fail "$cmd gave exit 0"; fi
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$cmd: $(cat "$work/err")"
done
[ ! -e "$work/m.wav" ] || fail "a file from a missing module"

# Play: once through in real time on the paced output, then exit 0.
start=$(date +%s%N)
"$cli" play "$short" >"$work/out" 2>"$work/err" || fail "play: $(cat "$work/err")"
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$took" -ge 550 ] || fail "play of a 0.72 s song took $took ms"
[ ! -s "$work/out" ] || fail "play printed progress into a file"

# --time stops play after that long, the fade within it.
start=$(date +%s%N)
"$cli" play -q "$demo" --time 0.8 --fade 0.4 || fail "play --time"
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$took" -ge 700 ] && [ "$took" -lt 3000 ] || fail "play --time 0.8 took $took ms"

# Several files: each that cannot be read is named once and passed over
# (exit 1); --shuffle plays them in another order now and then.
orders=""
for _ in 1 2 3 4 5 6 7 8 9 10; do
  if "$cli" play -q --shuffle "$work/m1.mod" "$work/m2.mod" "$work/m3.mod" "$work/m4.mod" 2>"$work/err"; then fail "play of missing files: exit 0"; fi
  [ "$(grep -o 'm[1-4]\.mod' "$work/err" | sort | tr -d '\n')" = "m1.modm2.modm3.modm4.mod" ] || fail "play --shuffle: $(cat "$work/err")"
  orders="$orders $(grep -o '/m[1-4]\.mod' "$work/err" | tr -d '\n')"
done
[ "$(echo "$orders" | tr ' ' '\n' | sort -u | grep -c .)" -gt 1 ] || fail "--shuffle kept one order:$orders"
"$cli" play -q "$work/m1.mod" "$work/m2.mod" 2>"$work/err" || true
# (the names with their slash: the temp folder's own name may hold "m2")
[ "$(grep -o '/m[12]\.mod' "$work/err" | tr -d '\n')" = "/m1.mod/m2.mod" ] || fail "play in order: $(cat "$work/err")"
# --repeat-list starts the list again (and stops where none can be read).
if timeout 3 "$cli" play -q --repeat-list --time 0.2 "$work/m1.mod" "$short" 2>"$work/err"; then rc=0; else rc=$?; fi
[ "$rc" -eq 124 ] && [ "$(grep -c 'm1.mod' "$work/err")" -ge 3 ] || fail "--repeat-list: exit $rc, $(cat "$work/err")"
"$cli" play -q --repeat-list "$work/m1.mod" "$work/m2.mod" 2>"$work/err" && fail "--repeat-list of missing files: exit 0"
[ "$(wc -l <"$work/err")" -eq 2 ] || fail "--repeat-list of missing files: $(cat "$work/err")"

# Through ALSA with no card (or a card): ALSA's own lines never show, only
# ours, at most one.
KORVELIN_AUDIO= SDL_AUDIODRIVER=alsa "$cli" play -q --time 0.2 "$short" 2>"$work/err" || fail "play through ALSA: $(cat "$work/err")"
! grep -q "ALSA lib" "$work/err" || fail "ALSA's messages on standard error: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -le 1 ] || fail "play through ALSA said more than one line: $(cat "$work/err")"

# Through SDL's file-writing audio driver the song reaches the device.
if KORVELIN_AUDIO= SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sdl.raw" \
    "$cli" play "$short" 2>"$work/err" && ! grep -q "no audio device" "$work/err"; then
  python3 - "$work/sdl.raw" <<'PY'
import array, sys
samples = array.array("f", open(sys.argv[1], "rb").read())
assert len(samples) >= 2 * 48000 * 0.5, len(samples)
assert sum(1 for v in samples if abs(v) > 0.05) > 1000, "the device heard silence"
PY
fi

# Ctrl-C stops it at once and cleanly.
"$cli" play "$demo" 2>/dev/null &
pid=$!
sleep 0.5
kill -INT "$pid"
if wait "$pid"; then rc=0; else rc=$?; fi
[ "$rc" -eq 130 ] || fail "play after Ctrl-C: exit $rc"

# On a terminal, play shows where it is.
if command -v script >/dev/null; then
  script -qec "$cli play $short" /dev/null >"$work/tty.txt" </dev/null
  grep -q "^song    : cli test" "$work/tty.txt" || fail "no song line: $(cat -v "$work/tty.txt")"
  grep -Eq "position +[01]/2  pattern +[01]  row +[0-9]+  00:00 / 00:00" "$work/tty.txt" ||
    fail "no progress line: $(cat -v "$work/tty.txt")"
fi
echo ok
