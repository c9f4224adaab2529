#!/usr/bin/env bash
# The README's commands on a fresh Debian machine: a minimal root made with
# debootstrap from the package source this machine's apt uses, with a user
# who may use sudo; a clean clone of HEAD (and ../shared beside it, when
# there is one) copied in for root and for the user, and there:
#
#   user: scripts/run.sh --version         the run command first: only the
#                                          program's packages, no tests built
#   root: scripts/test.sh                  the test command as written, where a
#                                          smoke test's missing tool fails it
#   root: scripts/run.sh examples/demo.mod in tmux, to the first screen, Alt-X
#   user: scripts/package.sh --install     the package, through apt-get
#   user: lintian                          Debian's own checks of the package
#   user: korvelin --version, korvelin-cli info, man -w korvelin
#                                          the installed programs, from an
#                                          empty folder
#
# One line per step with its time and result. Needs root (through sudo
# otherwise) and the network to the package source; without a package
# source it says so and exits 77 (a skip). Every mount lives in a mount
# namespace of its own and the root is removed whatever happens.
# KORVELIN_FRESH_DIR: where the root is made (default /tmp).
set -euo pipefail
# Read whole before it runs (braces): a checkout that changes this file
# meanwhile changes nothing in a run.
{
here="$(cd "$(dirname "$0")/../.." && pwd)"

if [ "${1:-}" = "--inside" ]; then
  inside=1
  root="$2"
  logs="$3"
else
  inside=0
fi

stamp() { date -u +%H:%M:%S; }
# step NAME COMMAND...: one line with the time, the result and the seconds;
# the command's output goes to its own log, whose end is shown on failure.
step_number=0
step() {
  local name="$1" log start rc=0
  shift
  step_number=$((step_number + 1))
  log="$logs/$(printf %02d $step_number)-${name//[^A-Za-z0-9.-]/_}.log"
  start=$SECONDS
  "$@" >"$log" 2>&1 || rc=$?
  if [ $rc -eq 0 ]; then
    printf '%s  %-38s ok     %4d s%s\n' "$(stamp)" "$name" $((SECONDS - start)) "$(note "$log")"
  elif [ $rc -eq 77 ]; then
    printf '%s  %-38s skipped: %s\n' "$(stamp)" "$name" "$(tail -n 1 "$log")"
    exit 77
  else
    printf '%s  %-38s FAILED %4d s (exit %d)\n' "$(stamp)" "$name" $((SECONDS - start)) $rc
    tail -n 40 "$log" | sed 's/^/    | /'
    echo "    (whole log: $log)"
    exit 1
  fi
}
# What a step's log says in short, after its line.
note() {
  local n
  n=$(grep -E '^(NOTE: |[0-9]+% tests passed|[0-9]+ tests skipped)' "$1" | sed 's/^NOTE: //' | paste -sd ';' - || true)
  [ -n "$n" ] && echo "  ($n)"
  return 0
}

if [ $inside -eq 0 ]; then
  # As a user, through sudo, as scripts/setup.sh does.
  if [ "$(id -u)" -ne 0 ]; then
    exec sudo -- bash "$0" "$@"
  fi
  logs=$(mktemp -d /tmp/korvelin-fresh-logs.XXXXXX)
  trap 'rc=$?; [ $rc -eq 0 ] || [ $rc -eq 77 ] && rm -rf "$logs"; exit $rc' EXIT
  # The host's package source: apt's own reading of its sources files. The
  # release itself (no "-updates", "-security"), and beside it the updates of
  # the same release, which the root gets in its sources too.
  targets=$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 2>/dev/null | sort -u)
  read -r mirror suite _ < <(awk '$2 !~ /[-\/]/ {print; exit}' <<<"$targets") || true
  if [ -z "${mirror:-}" ]; then
    echo "$(stamp)  skipped: apt names no Debian release to make a root from"
    exit 77
  fi
  components=$(awk -v s="$suite" -v m="$mirror" '$1 == m && $2 == s {print $3}' <<<"$targets" | paste -sd, -)
  sources=$(awk -v s="$suite" '$2 == s || index($2, s "-") == 1 {print "deb " $1 " " $2 " " $3}' <<<"$targets")

  if ! bash "$here/scripts/setup.sh" --fresh-check >"$logs/00-host-setup.log" 2>&1; then
    echo "$(stamp)  skipped: debootstrap could not be installed: $(tail -n 1 "$logs/00-host-setup.log")"
    exit 77
  fi
  if ! wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$suite/Release"; then
    echo "$(stamp)  skipped: debootstrap cannot reach the package source ($suite)"
    exit 77
  fi
  echo "$(stamp)  fresh Debian $suite from the machine's package source; logs in $logs"

  base=$(mktemp -d "${KORVELIN_FRESH_DIR:-/tmp}/korvelin-fresh.XXXXXX")
  root="$base/root"
  mkdir "$root"
  # Whatever still runs in the root (a tmux server, a test) ends.
  kill_root() {
    local p
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
    done
    return 0
  }
  cleanup() {
    local rc=$?
    kill_root
    # The mounts were the namespace's; none may be left here before the
    # root goes (--one-file-system keeps rm out of anything mounted).
    if grep -qF " $root/" /proc/self/mounts; then
      grep -F " $root/" /proc/self/mounts | awk '{print $2}' | sort -r | xargs -r -n1 umount -l
    fi
    rm -rf --one-file-system "$base" || true
    [ -e "$base" ] && echo "$(stamp)  could not remove $base"
    { [ $rc -eq 0 ] || [ $rc -eq 77 ]; } && rm -rf "$logs"
    exit $rc
  }
  trap cleanup EXIT

  head=$(git -C "$here" rev-parse HEAD)
  export mirror suite components sources head
  # The rest in a mount namespace of its own, whose mounts end with it even
  # when it is killed, and in a process group of its own (debootstrap, apt
  # and the builds end with it); in the background, so that a signal here
  # is taken at once rather than after the command in the foreground.
  setsid unshare --mount --propagation private bash "$0" --inside "$root" "$logs" &
  inner=$!
  stop() {
    local i
    trap - INT TERM HUP
    kill -TERM -- "-$inner" 2>/dev/null || true
    kill_root
    for ((i = 0; i < 50; i++)); do
      kill -0 -- "-$inner" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$inner" 2>/dev/null || true
    wait "$inner" 2>/dev/null || true
    exit "$1"
  }
  trap 'stop 130' INT
  trap 'stop 143' TERM
  trap 'stop 129' HUP
  rc=0
  wait "$inner" || rc=$?
  exit $rc
fi

# --- inside the namespace -----------------------------------------------------
unmount_all() {
  local m
  for m in dev/pts dev/shm dev proc sys; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
  done
  return 0
}
trap unmount_all EXIT

make_root() {
  if ! debootstrap --variant=minbase --components="$components" "$suite" "$root" "$mirror"; then
    # The package source went away halfway: no fault of the program's.
    if grep -qE "Couldn't download|Failed getting release file|Couldn't get" "$root/debootstrap/debootstrap.log" 2>/dev/null; then
      echo "debootstrap cannot reach the package source"
      return 77
    fi
    return 1
  fi
  printf '%s\n' "$sources" >"$root/etc/apt/sources.list"
  echo "NOTE: $(chroot "$root" dpkg-query -W -f='.\n' | wc -l) packages"
}
mount_all() {
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  # Its own terminals, and its own shared memory.
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}
# A user who may use sudo, as a desktop machine has one.
add_user() {
  in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo'
  in_root 'useradd -m -s /bin/bash tracker && echo "tracker ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/tracker'
  echo "NOTE: user tracker, sudo"
}
# The clone twice: root's in /work, the user's in the home folder, each with
# ../shared beside it.
copy_clone() {
  local where
  for where in work home/tracker; do
    git clone -q --no-hardlinks "$here" "$root/$where/korvelin"
    git -C "$root/$where/korvelin" checkout -q --detach "$head"
    # A copy, not a link out of the root.
    [ -d "$here/../shared" ] && cp -RL "$here/../shared" "$root/$where/shared"
  done
  in_root 'chown -R tracker:tracker /home/tracker'
  echo "NOTE: HEAD $(git -C "$root/work/korvelin" log -1 --format=%h)$([ -d "$here/../shared" ] && echo " and ../shared")"
}
# A login shell's environment on that machine, as root and as the user.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=xterm-256color LANG=C.UTF-8 \
    bash -c "$1"
}
as_user() {
  chroot --userspec=tracker:tracker "$root" /usr/bin/env -i HOME=/home/tracker USER=tracker LOGNAME=tracker \
    SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 \
    bash -c "cd && $1"
}

# The user's first command: only the program's packages (through sudo), and
# no test built.
run_program_only() {
  as_user 'cd korvelin && scripts/run.sh --version' | tee "$logs/version.out"
  grep -q '^korvelin ' "$logs/version.out" || { echo "no version printed"; return 1; }
  if in_root 'dpkg-query -W -f="\${Status}" libgtest-dev 2>/dev/null' | grep -q "install ok installed"; then
    echo "the run command installed the test packages"
    return 1
  fi
  if [ -e "$root/home/tracker/korvelin/build/tests" ]; then
    echo "the run command built the tests"
    return 1
  fi
  echo "NOTE: $(in_root 'dpkg-query -W -f=".\n"' | wc -l) packages, no tests"
}
test_command() {
  in_root 'cd /work/korvelin && KORVELIN_REQUIRE_TOOLS=1 scripts/test.sh'
}
run_in_tmux() {
  local i screen=""
  in_root "cd /work/korvelin && tmux -L fresh new-session -d -s k -x 100 -y 30 \
    'scripts/run.sh examples/demo.mod; echo EXITED=\$?; sleep 60'"
  for ((i = 0; i < 600; i++)); do
    screen=$(in_root 'tmux -L fresh capture-pane -p -t k')
    grep -qF "F10 Menu" <<<"$screen" && break
    sleep 0.1
  done
  printf '%s\n' "$screen"
  grep -qF "korvelin demo" <<<"$screen" || { echo "the first screen did not show the demo song"; return 1; }
  in_root 'tmux -L fresh send-keys -t k M-x'
  for ((i = 0; i < 100; i++)); do
    screen=$(in_root 'tmux -L fresh capture-pane -p -t k')
    grep -qF "EXITED=" <<<"$screen" && break
    sleep 0.1
  done
  in_root 'tmux -L fresh kill-server' || true
  printf '%s\n' "$screen"
  grep -qF "EXITED=0" <<<"$screen" || { echo "Alt-X did not end the program with exit code 0"; return 1; }
}
# The user's package, installed through sudo: apt-get install ./korvelin_*.deb.
package_command() {
  as_user 'cd korvelin && scripts/package.sh --install'
  in_root 'dpkg-query -W -f="\${Status} \${Version}\n" korvelin' | grep "install ok installed" || return 1
  echo "NOTE: $(as_user 'ls korvelin/build/korvelin_*.deb' | sed 's|.*/||') installed"
}
lintian_check() {
  as_user 'lintian --fail-on error,warning --info korvelin/build/korvelin_*.deb'
}
installed_programs() {
  as_user 'set -e; cd "$(mktemp -d)"
    korvelin --version
    korvelin-cli info ~/korvelin/examples/demo.mod >../info.txt
    grep -q "korvelin demo" ../info.txt
    man -w korvelin
    echo "NOTE: $(korvelin --version), $(man -w korvelin)"
    [ -z "$(ls -A)" ]'
}

step "debootstrap minbase" make_root
step "mounts" mount_all
step "a user with sudo" add_user
step "clean clone of HEAD" copy_clone
step "user: scripts/run.sh --version" run_program_only
step "root: scripts/test.sh" test_command
step "root: scripts/run.sh in tmux, Alt-X" run_in_tmux
step "user: scripts/package.sh --install" package_command
step "user: lintian" lintian_check
step "user: installed programs" installed_programs
echo "$(stamp)  fresh-machine check passed"
exit 0
}
