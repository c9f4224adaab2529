#!/bin/bash
# korvelin-cli render for pipes and for mixing: standard output, bare
# samples, 16 bits, stems, muting, no-clobber, the 4 GiB edge of WAV, size
# limits, long names, the end of the options and the reader's warnings.
set -euo pipefail
cli="$KORVELIN_BINARY_DIR/korvelin-cli"
demo="$KORVELIN_SOURCE_DIR/examples/demo.mod"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KORVELIN_AUDIO=null

fail() { echo "FAIL: $*" >&2; exit 1; }

# -o -: the same bytes as the file, for the driver's values, the devices
# heard through the machine, 16 bits and another rate; nothing but the
# sound on standard output.
for opts in "" "--device speaker" "--device adlib --bits 16" "--bits 16" "--resample 44100" \
            "--resample 48000 --resample-quality high" "--time 3.5 --fade 1.5" "--mute 2,3"; do
  # shellcheck disable=SC2086
  "$cli" render "$demo" $opts -o "$tmp/file.wav"
  # shellcheck disable=SC2086
  "$cli" render "$demo" $opts -o - >"$tmp/pipe.wav" 2>"$tmp/err"
  cmp -s "$tmp/file.wav" "$tmp/pipe.wav" || fail "-o - $opts differs from the file"
  [ ! -s "$tmp/err" ] || fail "-o - $opts said: $(cat "$tmp/err")"
done
# Through a real pipe, as aplay or sox would read it.
"$cli" render "$demo" -o - | cat >"$tmp/cat.wav"
"$cli" render "$demo" -o "$tmp/file.wav"
cmp -s "$tmp/cat.wav" "$tmp/file.wav" || fail "render -o - | cat differs"

# --format raw: the WAV's samples without a header, described on standard
# error.
"$cli" render "$demo" --bits 16 --format raw -o - >"$tmp/raw" 2>"$tmp/err"
"$cli" render "$demo" --bits 16 -o "$tmp/w16.wav"
python3 - "$tmp/raw" "$tmp/w16.wav" "$tmp/file.wav" "$tmp/err" <<'PY'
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
  script -qec "$cli render $demo -o -" /dev/null >"$tmp/tty.txt" </dev/null || true
  grep -q "standard output is a terminal" "$tmp/tty.txt" || fail "-o - on a terminal: $(cat -v "$tmp/tty.txt")"
fi

# Muting as Tracks & Volumes does: a track off sounds nothing and the others
# are as they were (the mixer's volumes of trace --ticks, per track).
while IFS='|' read -r opts sounding; do
  # shellcheck disable=SC2086
  "$cli" trace --ticks "$demo" $opts | awk '{for (t = 0; t < 4; t++) if ($(7 + 3 * t) > 0) on[t + 1] = 1}
    END {for (t = 1; t <= 4; t++) printf "%s", (t in on) ? t : "-"; print ""}' >"$tmp/on"
  [ "$(cat "$tmp/on")" = "$sounding" ] || fail "trace $opts: tracks $(cat "$tmp/on"), want $sounding"
done <<'EOF'
|1234
--mute 1,3|-2-4
--solo 2|-2--
--solo 1,4|1--4
--solo 1,2 --mute 2|1---
--mute 4 --mute 1|-23-
EOF
"$cli" trace "$demo" --mute 2 | awk '$8 != 0 {exit 1}' || fail "trace --mute 2 shows track 2's volume"
"$cli" render "$demo" --mute 1,2,3,4 -o "$tmp/quiet.wav"
python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); assert set(w.readframes(w.getnframes())) == {128}' \
  "$tmp/quiet.wav" || fail "every track muted still sounds"

# Stems: NAME.1.wav .. NAME.4.wav, each the render of that track alone (the
# other three muted), for one file and for files into a folder.
"$cli" render "$demo" --split-tracks -o "$tmp/stem.wav"
for t in 1 2 3 4; do
  others=$(echo 1 2 3 4 | tr ' ' '\n' | grep -v "^$t$" | paste -sd,)
  "$cli" render "$demo" --mute "$others" -o "$tmp/alone.wav"
  cmp -s "$tmp/stem.$t.wav" "$tmp/alone.wav" || fail "stem $t differs from the render with $others muted"
  "$cli" render "$demo" --solo "$t" -o "$tmp/solo.wav"
  cmp -s "$tmp/solo.wav" "$tmp/alone.wav" || fail "--solo $t differs from --mute $others"
done
mkdir "$tmp/stems"
cp "$demo" "$tmp/other.mod"
"$cli" render "$demo" "$tmp/other.mod" --split-tracks --format flac -o "$tmp/stems"
[ "$(cd "$tmp/stems" && ls | tr '\n' ' ')" = "demo.1.flac demo.2.flac demo.3.flac demo.4.flac other.1.flac other.2.flac other.3.flac other.4.flac " ] ||
  fail "stems in a folder: $(ls "$tmp/stems")"

# -n / --no-clobber: what is there stays, is named, and the exit code is 1;
# the other outputs are written. Without it an output is replaced.
echo keep >"$tmp/kept.wav"
if "$cli" render "$demo" -n -o "$tmp/kept.wav" 2>"$tmp/err"; then fail "-n over a file gave exit 0"; fi
[ "$(cat "$tmp/kept.wav")" = keep ] || fail "-n replaced the file"
grep -qF "kept.wav: already there; left alone (--no-clobber)" "$tmp/err" || fail "-n: $(cat "$tmp/err")"
mkdir "$tmp/some"
echo keep >"$tmp/some/demo.wav"
if "$cli" render "$demo" "$tmp/other.mod" --no-clobber -o "$tmp/some" 2>"$tmp/err"; then fail "-n into a folder gave exit 0"; fi
[ "$(cat "$tmp/some/demo.wav")" = keep ] && [ -s "$tmp/some/other.wav" ] || fail "-n into a folder"
"$cli" render "$demo" -o "$tmp/kept.wav"
[ "$(head -c 4 "$tmp/kept.wav")" = RIFF ] || fail "without -n the file was not replaced"
[ -z "$(find "$tmp" -name '.*' -type f)" ] || fail "temporary files left: $(find "$tmp" -name '.*')"

# The 4 GiB edge, without writing 4 GiB: the header is decided by the length
# before the first byte, so its first bytes through a pipe tell. The last
# frame a RIFF WAV holds (16-bit stereo at 66,288 Hz: 4 bytes a frame), and
# one more: RF64 with the sizes in its ds64 chunk.
loop="$tmp/loop.mod"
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
  { "$cli" render "$loop" --loops 65535 --mixing-rate 65535 --bits 16 --time "$t" -o - || true; } | head -c 80 >"$tmp/head"
  python3 - "$tmp/head" "$frames" <<'PY'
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

# A size limit (ulimit -f) is a write that fails: said, exit 1, no file.
if (ulimit -f 64; "$cli" render "$demo" -o "$tmp/limit.wav" 2>"$tmp/err"); then fail "render past the size limit gave exit 0"; fi
grep -q "write failed: .*limit.wav: File too large" "$tmp/err" || fail "size limit: $(cat "$tmp/err")"
[ -z "$(find "$tmp" -name '*limit*')" ] || fail "size limit left $(find "$tmp" -name '*limit*')"

# Names up to the file-name limit work: the temporary name fits too.
long=$(printf 'n%.0s' $(seq 251)).wav
"$cli" render "$demo" -o "$tmp/$long"
[ -s "$tmp/$long" ] || fail "a 255-byte name"

# -- ends the options: a module whose name starts with a dash.
cp "$demo" "$tmp/-x.mod"
(cd "$tmp" && "$cli" render -o dash.wav -- -x.mod) || fail "render -- -x.mod"
cmp -s "$tmp/dash.wav" "$tmp/kept.wav" || fail "-x.mod rendered differently"

# The reader's warnings on standard error, the file still made (exit 0):
# a song cut short, and a Scream Tracker song without its instruments.
head -c 3000 "$demo" >"$tmp/cut.mod"
"$cli" render "$tmp/cut.mod" -o "$tmp/cut.wav" 2>"$tmp/err"
grep -qF "cut.mod: the file is " "$tmp/err" || fail "render of a cut file: $(cat "$tmp/err")"
"$cli" convert "$tmp/cut.mod" "$tmp/cut2.mod" 2>"$tmp/err"
grep -qF "cut.mod: the file is " "$tmp/err" || fail "convert of a cut file: $(cat "$tmp/err")"
"$cli" play -q "$tmp/cut.mod" --time 0.1 2>"$tmp/err"
grep -qF "cut.mod: the file is " "$tmp/err" || fail "play of a cut file: $(cat "$tmp/err")"

# The fade: the end of --time falls to silence over its last seconds, the
# length is the same and what comes before is untouched.
"$cli" render "$demo" --device da --time 4 -o "$tmp/nofade.wav"
"$cli" render "$demo" --device da --time 4 --fade 2 -o "$tmp/fade.wav"
python3 - "$tmp/nofade.wav" "$tmp/fade.wav" <<'PY'
import sys, wave
a, b = (wave.open(p) for p in sys.argv[1:])
assert a.getnframes() == b.getnframes() == round(4 * 1193182 / 74)
x, y = a.readframes(a.getnframes()), b.readframes(b.getnframes())
half = len(x) // 2 - 400  # the fade starts 2 s before the end, at the tick
assert x[:half] == y[:half], "the fade changed what comes before it"
loud = lambda s: max(abs(v - 128) for v in s)
assert loud(y[-800:]) <= 2 < loud(x[-16000:]) and loud(y[-16000:]) < loud(x[-16000:]), (loud(y[-800:]), loud(x[-16000:]))
PY
echo ok
