"""What the render benchmarks measure: a whole process's CPU time and the
length of the sound it wrote."""
import os
import subprocess
import sys
import wave


def cpu_seconds(argv):
    """User + system CPU of one run of argv (its own rusage, not the caller's);
    the caller ends, naming it, when it fails."""
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if code != 0:
        sys.exit(f"failed ({code}): {' '.join(argv)}: {err.strip()}")
    return usage.ru_utime + usage.ru_stime


def audio_seconds(path):
    """The length of a WAV file's sound."""
    w = wave.open(path)
    return w.getnframes() / w.getframerate()
