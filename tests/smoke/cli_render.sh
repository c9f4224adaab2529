#!/bin/bash
# korvelin-cli render for pipes and for mixing: standard output, bare
# samples, 16 bits, stems, muting, no-clobber, the 4 GiB edge of WAV, size
# limits, long names, the end of the options and the reader's warnings.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
demo="$KORVELIN_SOURCE_DIR/examples/demo.mod"
export KORVELIN_AUDIO=null

# -o -: the same bytes as the file, for the driver's values, the devices
# heard through the machine, 16 bits and another rate; nothing but the
# sound on standard output.
for opts in "" "--device speaker" "--device adlib --bits 16" "--bits 16" "--resample 44100" \
            "--resample 44100 --resample-quality quick" "--resample 48000 --resample-quality high" "--time 3.5 --fade 1.5" "--mute 2,3"; do
  # shellcheck disable=SC2086
  "$cli" render "$demo" $opts -o "$work/file.wav"
  # shellcheck disable=SC2086
  "$cli" render "$demo" $opts -o - >"$work/pipe.wav" 2>"$work/err"
  cmp -s "$work/file.wav" "$work/pipe.wav" || fail "-o - $opts differs from the file"
  [ ! -s "$work/err" ] || fail "-o - $opts said: $(cat "$work/err")"
done
# Through a real pipe, as aplay or sox would read it.
"$cli" render "$demo" -o - | cat >"$work/cat.wav"
"$cli" render "$demo" -o "$work/file.wav"
cmp -s "$work/cat.wav" "$work/file.wav" || fail "render -o - | cat differs"

# --format raw: the WAV's samples without a header, described on standard
# error.
"$cli" render "$demo" --bits 16 --format raw -o - >"$work/raw" 2>"$work/err"
"$cli" render "$demo" --bits 16 -o "$work/w16.wav"
python3 - "$work/raw" "$work/w16.wav" "$work/file.wav" "$work/err" <<'PY'
import struct, sys, wave
raw = open(sys.argv[1], "rb").read()
w = wave.open(sys.argv[2])
assert (w.getsampwidth(), w.getnchannels(), w.getframerate()) == (2, 2, 16124), w.getparams()
data = w.readframes(w.getnframes())
assert raw == data, (len(raw), len(data))
# 16 bits: the device's values scaled exactly.
eight = wave.open(sys.argv[3])
bytes8 = eight.readframes(eight.getnframes())
values = struct.unpack("<%dh" % (len(data) // 2), data)
assert len(values) == len(bytes8) and all(v == (b - 128) * 256 for b, v in zip(bytes8, values))
err = open(sys.argv[4]).read()
want = "korvelin-cli: raw samples on standard output: 16-bit signed little-endian, 2 channels, 16124 Hz, %d frames\n" % w.getnframes()
assert err == want, err
PY
# A terminal gets no sound bytes.
if command -v script >/dev/null; then
  script -qec "$cli render $demo -o -" /dev/null >"$work/tty.txt" </dev/null || true
  grep -q "standard output is a terminal" "$work/tty.txt" || fail "-o - on a terminal: $(cat -v "$work/tty.txt")"
fi

# Muting as Tracks & Volumes does: a track off sounds nothing and the others
# are as they were (the mixer's volumes of trace --ticks, per track).
while IFS='|' read -r opts sounding; do
  # shellcheck disable=SC2086
  "$cli" trace --ticks "$demo" $opts | awk '{for (t = 0; t < 4; t++) if ($(7 + 3 * t) > 0) on[t + 1] = 1}
    END {for (t = 1; t <= 4; t++) printf "%s", (t in on) ? t : "-"; print ""}' >"$work/on"
  [ "$(cat "$work/on")" = "$sounding" ] || fail "trace $opts: tracks $(cat "$work/on"), want $sounding"
done <<'EOF'
|1234
--mute 1,3|-2-4
--solo 2|-2--
--solo 1,4|1--4
--solo 1,2 --mute 2|1---
--mute 4 --mute 1|-23-
EOF
"$cli" trace "$demo" --mute 2 | awk '$8 != 0 {exit 1}' || fail "trace --mute 2 shows track 2's volume"
"$cli" render "$demo" --mute 1,2,3,4 -o "$work/quiet.wav"
python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); assert set(w.readframes(w.getnframes())) == {128}' \
  "$work/quiet.wav" || fail "every track muted still sounds"

# Stems: NAME.1.wav .. NAME.4.wav, each the render of that track alone (the
# other three muted), for one file and for files into a folder.
"$cli" render "$demo" --split-tracks -o "$work/stem.wav"
for t in 1 2 3 4; do
  others=$(echo 1 2 3 4 | tr ' ' '\n' | grep -v "^$t$" | paste -sd,)
  "$cli" render "$demo" --mute "$others" -o "$work/alone.wav"
  cmp -s "$work/stem.$t.wav" "$work/alone.wav" || fail "stem $t differs from the render with $others muted"
  "$cli" render "$demo" --solo "$t" -o "$work/solo.wav"
  cmp -s "$work/solo.wav" "$work/alone.wav" || fail "--solo $t differs from --mute $others"
done
mkdir "$work/stems"
cp "$demo" "$work/other.mod"
"$cli" render "$demo" "$work/other.mod" --split-tracks --format flac -o "$work/stems"
[ "$(cd "$work/stems" && ls | tr '\n' ' ')" = "demo.1.flac demo.2.flac demo.3.flac demo.4.flac other.1.flac other.2.flac other.3.flac other.4.flac " ] ||
  fail "stems in a folder: $(ls "$work/stems")"

# -n / --no-clobber: what is there stays, is named, and the exit code is 1;
# the other outputs are written. Without it an output is replaced.
echo keep >"$work/kept.wav"
if "$cli" render "$demo" -n -o "$work/kept.wav" 2>"$work/err"; then fail "-n over a file gave exit 0"; fi
[ "$(cat "$work/kept.wav")" = keep ] || fail "-n replaced the file"
grep -qF "kept.wav: already there; left alone (--no-clobber)" "$work/err" || fail "-n: $(cat "$work/err")"
mkdir "$work/some"
echo keep >"$work/some/demo.wav"
if "$cli" render "$demo" "$work/other.mod" --no-clobber -o "$work/some" 2>"$work/err"; then fail "-n into a folder gave exit 0"; fi
[ "$(cat "$work/some/demo.wav")" = keep ] && [ -s "$work/some/other.wav" ] || fail "-n into a folder"
"$cli" render "$demo" -o "$work/kept.wav"
[ "$(head -c 4 "$work/kept.wav")" = RIFF ] || fail "without -n the file was not replaced"

# An output that is a link: its target gets the sound and keeps its mode, the
# link stays; for stems and for files into a folder (rendered side by side)
# as for one file. With -n the link is what is there, so it is left alone.
mkdir "$work/real" "$work/linked"
: >"$work/real/stem.2.wav"
chmod 600 "$work/real/stem.2.wav"
ln -s ../real/stem.2.wav "$work/linked/stem.2.wav"
"$cli" render "$demo" --split-tracks -o "$work/linked/stem.wav"
cmp -s "$work/real/stem.2.wav" "$work/stem.2.wav" || fail "a linked stem did not get the sound"
[ -L "$work/linked/stem.2.wav" ] && [ "$(stat -c %a "$work/real/stem.2.wav")" = 600 ] || fail "a linked stem: $(ls -l "$work/linked" "$work/real")"
ln -s ../real/other.wav "$work/linked/other.wav"
"$cli" render "$demo" "$work/other.mod" -j 2 -o "$work/linked"
[ -L "$work/linked/other.wav" ] && cmp -s "$work/real/other.wav" "$work/linked/demo.wav" || fail "a dangling link in a folder: $(ls -l "$work/linked" "$work/real")"
if "$cli" render "$demo" -n -o "$work/linked/stem.2.wav" 2>"$work/err"; then fail "-n over a link gave exit 0"; fi
cmp -s "$work/real/stem.2.wav" "$work/stem.2.wav" || fail "-n wrote through a link"
[ -z "$(find "$work" -name '.*' -type f)" ] || fail "temporary files left: $(find "$work" -name '.*')"

# The 4 GiB edge, without writing 4 GiB: the header is decided by the length
# before the first byte, so its first bytes through a pipe tell. The last
# frame a RIFF WAV holds (16-bit stereo at 66,288 Hz: 4 bytes a frame), and
# one more: RF64 with the sizes in its ds64 chunk.
loop="$work/loop.mod"
python3 - "$loop" <<'PY'
import struct, sys
head = b"loop".ljust(20, b"\0") + b"s".ljust(22, b"\0") + struct.pack(">HBBHH", 32, 0, 64, 0, 32)
for _ in range(30):
    head += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
head += bytes([1, 127]) + bytes(128) + b"M.K."
rows = bytearray(1024)
rows[0:4] = bytes([0x01, 0xAC, 0x10, 0x00])
rows[1008 + 2:1008 + 4] = bytes([0x0B, 0x00])  # row 63 jumps back to position 0
open(sys.argv[1], "wb").write(head + bytes(rows) + bytes(range(64)))
PY
rate=$(python3 -c 'print(1193182 / 18)')
for frames in 1073741814 1073741815; do
  t=$(python3 -c "print('%.9f' % ($frames / $rate))")
  { "$cli" render "$loop" --loops 65535 --mixing-rate 65535 --bits 16 --time "$t" -o - || true; } | head -c 80 >"$work/head"
  python3 - "$work/head" "$frames" <<'PY'
import struct, sys
h = open(sys.argv[1], "rb").read()
frames = int(sys.argv[2])
data = frames * 4
if data + 36 <= 0xFFFFFFFF:
    assert h[:4] == b"RIFF" and struct.unpack("<I", h[4:8])[0] == 36 + data, h[:8]
    assert h[36:40] == b"data" and struct.unpack("<I", h[40:44])[0] == data, h[36:44]
else:
    assert h[:4] == b"RF64" and h[4:8] == b"\xff\xff\xff\xff" and h[12:16] == b"ds64", h[:16]
    riff, size, count = struct.unpack("<QQQ", h[20:44])
    assert (riff, size, count) == (72 + data, data, frames), (riff, size, count)
    assert h[72:80] == b"data\xff\xff\xff\xff", h[72:80]
PY
done

# A render killed outright (SIGKILL: no clean-up runs) leaves nothing: the
# file being written has no name until it is whole.
mkdir "$work/killed"
# (a few hours of sound: its length is measured first quickly, its writing
# takes long enough to be killed midway, in the sanitizers' build too)
"$cli" render "$loop" --loops 2000 --resample 96000 --resample-quality high -o "$work/killed/long.wav" 2>/dev/null &
pid=$!
started "$pid"
wait_until 20 sh -c "ls -l /proc/$pid/fd 2>/dev/null | grep -q '$work/killed'" || fail "the render never opened its output"
[ -z "$(ls -A "$work/killed")" ] || fail "a name in the folder while the render runs: $(ls -A "$work/killed")"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
forget "$pid"
[ -z "$(ls -A "$work/killed")" ] || fail "left behind by a killed render: $(ls -A "$work/killed")"

# A size limit (ulimit -f) is a write that fails: said, exit 1, no file.
if (ulimit -f 64; "$cli" render "$demo" -o "$work/limit.wav" 2>"$work/err"); then fail "render past the size limit gave exit 0"; fi
grep -q "write failed: .*limit.wav: File too large" "$work/err" || fail "size limit: $(cat "$work/err")"
[ -z "$(find "$work" -name '*limit*')" ] || fail "size limit left $(find "$work" -name '*limit*')"

# Names up to the file-name limit work: the temporary name fits too.
long=$(printf 'n%.0s' $(seq 251)).wav
"$cli" render "$demo" -o "$work/$long"
[ -s "$work/$long" ] || fail "a 255-byte name"

# -- ends the options: a module whose name starts with a dash.
cp "$demo" "$work/-x.mod"
(cd "$work" && "$cli" render -o dash.wav -- -x.mod) || fail "render -- -x.mod"
cmp -s "$work/dash.wav" "$work/kept.wav" || fail "-x.mod rendered differently"

# The reader's warnings on standard error, the file still made (exit 0):
# a song cut short, and a Scream Tracker song without its instruments.
head -c 3000 "$demo" >"$work/cut.mod"
"$cli" render "$work/cut.mod" -o "$work/cut.wav" 2>"$work/err"
grep -qF "cut.mod: the file is " "$work/err" || fail "render of a cut file: $(cat "$work/err")"
"$cli" convert "$work/cut.mod" "$work/cut2.mod" 2>"$work/err"
grep -qF "cut.mod: the file is " "$work/err" || fail "convert of a cut file: $(cat "$work/err")"
"$cli" play -q "$work/cut.mod" --time 0.1 2>"$work/err"
grep -qF "cut.mod: the file is " "$work/err" || fail "play of a cut file: $(cat "$work/err")"

# The fade: the end of --time falls to silence over its last seconds, the
# length is the same and what comes before is untouched.
"$cli" render "$demo" --device da --time 4 -o "$work/nofade.wav"
"$cli" render "$demo" --device da --time 4 --fade 2 -o "$work/fade.wav"
python3 - "$work/nofade.wav" "$work/fade.wav" <<'PY'
import sys, wave
a, b = (wave.open(p) for p in sys.argv[1:])
assert a.getnframes() == b.getnframes() == round(4 * 1193182 / 74)
x, y = a.readframes(a.getnframes()), b.readframes(b.getnframes())
half = len(x) // 2 - 400  # the fade starts 2 s before the end, at the tick
assert x[:half] == y[:half], "the fade changed what comes before it"
loud = lambda s: max(abs(v - 128) for v in s)
assert loud(y[-800:]) <= 2 < loud(x[-16000:]) and loud(y[-16000:]) < loud(x[-16000:]), (loud(y[-800:]), loud(x[-16000:]))
PY

# The quick converter (our own filter) follows libsoxr's high quality: a
# misplaced phase or a wrong tap would put the difference near the signal.
for rate in 44100 48000; do
  for q in quick high; do
    "$cli" render "$demo" --time 4 --resample "$rate" --resample-quality "$q" --format raw -o - >"$work/$q.raw" 2>/dev/null
  done
  python3 - "$work/quick.raw" "$work/high.raw" "$rate" <<'PY'
import array, math, sys
def samples(f):
    a = array.array("h")
    a.frombytes(open(f, "rb").read())
    return a
quick, high = samples(sys.argv[1]), samples(sys.argv[2])
assert len(quick) == len(high) and abs(len(high) - 2 * 4 * int(sys.argv[3])) <= 4, (len(quick), len(high))
level = lambda v: 10 * math.log10(max(sum(x * x for x in v) / len(v), 1e-9) / 32768.0 ** 2)
signal, diff = level(high), level([a - b for a, b in zip(quick, high)])
assert signal > -40 and diff < signal - 20, (signal, diff)
PY
done
echo ok
