#!/usr/bin/env bash
# Builds the Debian package build/korvelin_VERSION_ARCH.deb from the
# programs' build; --install then installs it with apt-get (through sudo
# when not root), which brings what it depends on.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
install=0
case "${1:-}" in
  "") ;;
  --install) install=1 ;;
  *)
    echo "usage: scripts/package.sh [--install]" >&2
    exit 2
    ;;
esac
bash "$here/scripts/setup.sh" --package
bash "$here/scripts/build.sh" --program
cd "$here/build"
rm -f korvelin_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls korvelin_*.deb)
echo "built $here/build/$deb"
if [ $install -eq 1 ]; then
  SUDO=()
  [ "$(id -u)" -ne 0 ] && SUDO=(sudo)
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$deb"
fi
