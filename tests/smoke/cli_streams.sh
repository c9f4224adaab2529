#!/bin/bash
# shellcheck disable=SC2002  # cat makes the pipes: standard input must be one
# korvelin-cli with inputs that are no files: standard input ("-"), a pipe
# (<(...)) and a FIFO give what the file gives, for every command; each is
# read once, so a render of four stems in four children shares one read.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
demo="$KORVELIN_SOURCE_DIR/examples/demo.mod"
export KORVELIN_AUDIO=null

"$cli" info --json "$demo" >"$work/info.json"
"$cli" trace "$demo" >"$work/trace.txt"
"$cli" convert "$demo" "$work/file.mod"
"$cli" render "$demo" --split-tracks -o "$work/file.wav"

# Standard input as a pipe, and <(...).
cat "$demo" | "$cli" info --json - >"$work/stdin.json" || fail "info of standard input"
cmp -s "$work/info.json" "$work/stdin.json" || fail "info of standard input: $(cat "$work/stdin.json")"
"$cli" trace <(cat "$demo") >"$work/pipe.txt" || fail "trace of a pipe"
cmp -s "$work/trace.txt" "$work/pipe.txt" || fail "the trace of a pipe differs"
cat "$demo" | "$cli" convert - "$work/stdin.mod" || fail "convert of standard input"
cmp -s "$work/file.mod" "$work/stdin.mod" || fail "convert of standard input differs"
# OUT "-" is standard output, through a pipe too, never a file named "-".
(cd "$work" && cat "$demo" | "$cli" convert - - | cat >"$work/stdout.mod") || fail "convert to standard output"
cmp -s "$work/file.mod" "$work/stdout.mod" || fail "convert to standard output differs"
[ ! -e "$work/-" ] || fail "convert wrote a file named -"
cat "$demo" | "$cli" play -q --time 0.2 - || fail "play of standard input"
"$cli" play -q --time 0.2 <(cat "$demo") || fail "play of a pipe"

# A FIFO, written once: four stems, each as the file's.
mkfifo "$work/fifo"
cat "$demo" >"$work/fifo" &
started $!
timeout 20 "$cli" render "$work/fifo" --split-tracks -j 4 -o "$work/fifo.wav" || fail "render of a FIFO"
for t in 1 2 3 4; do
  cmp -s "$work/file.$t.wav" "$work/fifo.$t.wav" || fail "stem $t of a FIFO differs from the file's"
done

# Into a folder, an input with no name of its own is named after its song
# (made a file name: no slash, no leading dot, no controls), else "stdin";
# two of the same name are two files. A FIFO keeps its own name.
python3 - "$demo" "$work" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
for name, title in (("odd", b"..AC/DC\x01 live  "), ("unnamed", b"")):
    b[0:20] = title.ljust(20, b"\0")
    open(f"{sys.argv[2]}/{name}.mod", "wb").write(b)
PY
mkdir "$work/named"
cat "$work/odd.mod" | "$cli" render - -o "$work/named" || fail "render of standard input into a folder"
"$cli" render <(cat "$work/unnamed.mod") <(cat "$work/unnamed.mod") -o "$work/named" --split-tracks ||
  fail "render of two pipes into a folder"
cat "$demo" >"$work/fifo" &
started $!
timeout 20 "$cli" render "$work/fifo" -o "$work/named/" || fail "render of a FIFO into a folder"
want=$(printf '%s\n' "AC-DC live.wav" fifo.wav stdin-2.{1,2,3,4}.wav stdin.{1,2,3,4}.wav | sort)
[ "$(ls "$work/named" | sort)" = "$want" ] || fail "names in the folder: $(ls "$work/named")"
cmp -s "$work/file.1.wav" "$work/named/stdin.1.wav" || fail "the first pipe's stem differs from the file's"

# Nothing, and far more than any module: one line each, exit 1.
while IFS='|' read -r bytes said; do
  if head -c "$bytes" /dev/zero | "$cli" info - >/dev/null 2>"$work/err"; then fail "info of $bytes bytes: exit 0"; fi
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF -- "$said" "$work/err" || fail "info of $bytes bytes: $(cat "$work/err")"
done <<EOF
0|standard input: the file is empty
70000000|standard input: more than 64 MiB: too large for a module
EOF
echo ok
