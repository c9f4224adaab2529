#!/usr/bin/env bash
# Installs the Debian packages a command needs, each named where it is used:
#
#   scripts/setup.sh                 everything: build, program, tests, smoke
#                                    tests, benchmarks, fuzzing and packaging
#   scripts/setup.sh --program       only building and running the program
#                                    (scripts/run.sh)
#   scripts/setup.sh --package       that and making the Debian package
#                                    (scripts/package.sh)
#   scripts/setup.sh --fresh-check   what tests/fresh/fresh_debian.sh needs on
#                                    the host
#
# Runs apt-get only when something is missing; uses sudo when not root.
# Exit code 3: packages are missing and nothing could install them (not
# root, no sudo); the message says which.
set -euo pipefail

# Building and running the program.
PROGRAM=(
  build-essential cmake pkg-config           # the build (CMakeLists.txt)
  libsdl2-dev libsndfile1-dev libsoxr-dev    # window and audio, sound files, resampling
  libx11-dev                                 # the window: a lost X display, drops with an answer
  zlib1g-dev                                 # compressed sample libraries
  console-setup-linux                        # the window's VGA fonts (/usr/share/consolefonts)
)
# Making the Debian package (cpack -G DEB): file types, dpkg-shlibdeps.
PACKAGE=(file dpkg-dev)
# The rest of what scripts/test.sh, scripts/fuzz.sh, tests/bench and the
# package commands of README use.
TESTS=(
  libgtest-dev libgmock-dev                  # tests/*/ (GoogleTest, GoogleMock)
  libbenchmark-dev                           # tests/bench (kv_bench)
  tmux                                       # tests/smoke: the program in a terminal
  xvfb xauth xdotool                         # tests/smoke/window_xvfb.sh: the program in a window
  x11-apps x11-utils openbox python3-xlib    # tests/smoke/window_*.sh: sizes under a window manager, drops
  python3                                    # tests/smoke: WAV and JSON checks, render_frames.py
  xmp openmpt123                             # tests and tests/bench: other players to compare with
  clang libclang-rt-dev                      # scripts/test.sh --sanitize and scripts/fuzz.sh
  desktop-file-utils appstream               # package_deb.sh: desktop-file-validate, appstreamcli validate
  lintian man-db                             # package_deb.sh: Debian's own package checks, man -w
)
# The host side of the fresh-machine check.
FRESH=(
  debootstrap                                # tests/fresh/fresh_debian.sh: a minimal Debian root
)

case "${1:-}" in
  "") PACKAGES=("${PROGRAM[@]}" "${PACKAGE[@]}" "${TESTS[@]}") ;;
  --program) PACKAGES=("${PROGRAM[@]}") ;;
  --package) PACKAGES=("${PROGRAM[@]}" "${PACKAGE[@]}") ;;
  --fresh-check) PACKAGES=("${FRESH[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [--program | --package | --fresh-check]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    # Installing needs root: say what is missing and how to get it.
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root, and there is no sudo; as root run:" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 3
  fi
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
# Another apt (a first boot's updates) may hold the lock a while: wait.
lock=(-o DPkg::Lock::Timeout=600)
"${SUDO[@]}" apt-get "${lock[@]}" update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
