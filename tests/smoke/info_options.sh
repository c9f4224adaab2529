#!/bin/bash
# --help and --version of both programs: exit 0 with their text on standard
# output, and a failure said when standard output cannot be written (a full
# disk), never exit 0 with the text lost.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

for p in "$bin" "$cli"; do
  name=$(basename "$p")
  for o in --help --version; do
    "$p" $o >"$work/out" 2>"$work/err" || fail "$name $o: exit $?"
    grep -qi "^$name " "$work/out" || fail "$name $o: $(head -1 "$work/out")"
    [ -s "$work/err" ] && fail "$name $o wrote to standard error: $(cat "$work/err")"
    if [ -w /dev/full ]; then
      if "$p" $o >/dev/full 2>"$work/err"; then fail "$name $o into a full disk: exit 0"; fi
      grep -q "^$name: cannot write" "$work/err" || fail "$name $o into a full disk said: $(cat "$work/err")"
    fi
  done
done
# info's summary too
demo=$(cd "$(dirname "$0")/../.." && pwd)/examples/demo.mod
if [ -w /dev/full ]; then
  if "$cli" info "$demo" >/dev/full 2>"$work/err"; then fail "info into a full disk: exit 0"; fi
  grep -q "^korvelin-cli: cannot write" "$work/err" || fail "info into a full disk said: $(cat "$work/err")"
fi
echo "ok"
