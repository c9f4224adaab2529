#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need
# (clang and its runtimes only for scripts/fuzz.sh).
# Runs apt-get only when something is missing; uses sudo when not root.
# Exit code 3: packages are missing and nothing could install them (not
# root, no sudo); the message says which.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libsndfile1-dev libsoxr-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  console-setup-linux
  tmux xvfb xauth xdotool python3
  xmp openmpt123
  clang libclang-rt-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    # Installing needs root: say what is missing and how to get it.
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root, and there is no sudo; as root run:" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 3
  fi
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
