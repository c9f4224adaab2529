#!/usr/bin/env bash
# Sets up, builds and starts korvelin; arguments go to the program. Installs
# and builds only what the program needs (scripts/test.sh adds the rest).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh" --program
bash "$here/scripts/build.sh" --program
exec "$here/build/korvelin" "$@"
