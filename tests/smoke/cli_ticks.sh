#!/bin/bash
# korvelin-cli trace --ticks: one line per tick, as many for each row as the
# row trace says it lasts, numbered from the row tick; and the effects inside
# a row (arpeggio, vibrato) show as the periods and steps of its ticks.
# The last row too runs all its ticks (its event ends the song at its row
# tick, and the song stops at the next row tick), as other players play it.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

# Row 0: a note with arpeggio 047 at speed 6; rows 1-3 speeds 3, 1 and 31;
# row 4 speed 6 and a note with vibrato 488 on track 2; row 5 breaks to the
# end of the song.
python3 - "$work/fx.mod" <<'PY'
import struct, sys
def cell(period=0, sample=0, command=0, parameter=0):
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | command, parameter])
rows = [[bytes(4)] * 4 for _ in range(64)]
rows[0][0] = cell(428, 1, 0x0, 0x47)
rows[1][3] = cell(0, 0, 0xF, 3)
rows[2][3] = cell(0, 0, 0xF, 1)
rows[3][3] = cell(0, 0, 0xF, 31)
rows[4][3] = cell(0, 0, 0xF, 6)
rows[4][1] = cell(428, 1, 0x4, 0x88)
rows[5][3] = cell(0, 0, 0xD, 0)
head = b"effects".ljust(20, b"\0")
head += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", 64, 0, 64, 0, 64)
for _ in range(30):
    head += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
head += bytes([1, 127]) + bytes(128) + b"M.K."
body = b"".join(b"".join(r) for r in rows)
open(sys.argv[1], "wb").write(head + body + bytes([0x40]) * 64 + bytes([0xC0]) * 64)
PY

"$cli" trace "$work/fx.mod" >"$work/rows.txt"
"$cli" trace --ticks "$work/fx.mod" >"$work/ticks.txt"
python3 - "$work/rows.txt" "$work/ticks.txt" <<'PY'
import itertools, sys
rows = [list(map(int, l.split())) for l in open(sys.argv[1])]
ticks = [list(map(int, l.split())) for l in open(sys.argv[2])]
assert all(len(t) == 4 + 4 * 3 for t in ticks), "a tick line is not position pattern row tick + 4 x 3"
groups = [list(g) for _, g in itertools.groupby(ticks, key=lambda t: tuple(t[:3]))]
assert [tuple(g[0][:3]) for g in groups] == [tuple(r[:3]) for r in rows], "ticks and rows name other rows"
assert [r[3] for r in rows] == [6, 3, 1, 31, 6, 6], [r[3] for r in rows]
# Every row lasts its speed (at least one tick), the last one too.
for r, g in zip(rows, groups):
    assert [t[3] for t in g] == list(range(max(r[3], 1))), (r[:4], [t[3] for t in g])
assert len(ticks) == sum(max(r[3], 1) for r in rows)

# Arpeggio 047 on C-2 (428): the track keeps the note's period, and the
# mixer steps through the note, a major third and a fifth above it, one a
# tick, in a cycle of three.
assert [t[4] for t in groups[0]] == [428] * 6
steps = [t[5] for t in groups[0]]
assert steps[:3] == steps[3:] and len(set(steps)) == 3, steps
base, third, fifth = sorted(set(steps))
assert abs(third / base - 2 ** (4 / 12)) < 0.05 and abs(fifth / base - 2 ** (7 / 12)) < 0.05, steps
# Vibrato on track 2: its step swings below and above the note's inside row 4.
vib = [t[8] for t in groups[4]]
assert vib[0] == base and min(vib) < base < max(vib), vib
PY
echo ok
