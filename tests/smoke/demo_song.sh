#!/usr/bin/env bash
# The committed demo song is what the demo tool writes today.
set -euo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$KORVELIN_BINARY_DIR/korvelin-demo" "$out/demo.mod" >/dev/null
cmp "$out/demo.mod" "$KORVELIN_SOURCE_DIR/examples/demo.mod"
echo "demo song up to date"
