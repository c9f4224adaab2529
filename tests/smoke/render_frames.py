# Checks renders against the traces of the same runs: a render holds every
# interrupt from the start of the song to the end of its last row (the first
# interrupt plays row 0, each row lasts speed ticks, at least one, of
# samples_per_tick interrupts, the last row too).
# Each argument: WAV:channels:rate:TRACE:samples-per-tick.
import os, struct, sys, wave
for arg in sys.argv[1:]:
    path, channels, rate, trace, per_tick = arg.split(":")
    rows = [list(map(int, l.split())) for l in open(trace)]
    frames = 1 + int(per_tick) * sum(max(r[3], 1) for r in rows)
    w = wave.open(path)
    got = (w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())
    want = (int(channels), int(rate), 1, frames)
    assert got == want, f"{path}: channels, rate, width, frames {got}, want {want}"
    # A plain 44-byte header, and the data chunk padded to an even length.
    data = frames * int(channels)
    size = os.path.getsize(path)
    riff = struct.unpack("<I", open(path, "rb").read(8)[4:])[0]
    assert size == 44 + data + data % 2 and riff == size - 8, (path, size, riff, data)
