#!/usr/bin/env bash
# The install as a packager or a user makes it: cmake --install into a
# prefix of its own and under DESTDIR, every file where it belongs; the
# installed programs then run from the staged tree: korvelin-cli reads a
# song this test writes, and korvelin, started in an empty folder with empty
# user folders, finds its help and its shipped settings in
# PREFIX/share/korvelin (F1 shows the desktop's page; Setup > Save writes the
# Sound Blaster Pro into the user's settings folder).
set -euo pipefail
build="$KORVELIN_BINARY_DIR"
src="$KORVELIN_SOURCE_DIR"
work=$(mktemp -d)
sock="kvinstall$$"
tm() { tmux -L "$sock" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

files=(bin/korvelin bin/korvelin-cli share/korvelin/korvelin.hlp share/korvelin/korvelin-default.cfg
  share/applications/korvelin.desktop share/icons/hicolor/scalable/apps/korvelin.svg
  share/doc/korvelin/LICENSE share/doc/korvelin/copyright share/doc/korvelin/changelog.gz
  share/metainfo/org.korvelin.Korvelin.metainfo.xml)
for m in "$src"/man/*.1; do files+=("share/man/man1/$(basename "$m").gz"); done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >/dev/null
for root in "$work/prefix" "$work/dest/usr"; do
  for f in "${files[@]}"; do
    [ -f "$root/$f" ] || fail "not installed: ${root#"$work"/}/$f"
  done
  [ -x "$root/bin/korvelin" ] && [ -x "$root/bin/korvelin-cli" ] || fail "the programs are not executable"
  cmp -s "$root/share/korvelin/korvelin-default.cfg" "$build/korvelin-default.cfg" || fail "shipped settings differ"
  cmp -s "$root/share/korvelin/korvelin.hlp" "$build/korvelin.hlp" || fail "help file differs"
done
[ -z "$(find "$work/dest" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "DESTDIR holds more than usr/"

# korvelin-cli from the staged trees.
"$build/korvelin-demo" "$work/song.mod" >/dev/null
for root in "$work/prefix" "$work/dest/usr"; do
  cli="$root/bin/korvelin-cli"
  "$cli" --version >"$work/version" 2>&1 || fail "korvelin-cli --version failed"
  grep -q "^korvelin-cli " "$work/version" || fail "korvelin-cli --version printed no version"
  "$root/bin/korvelin" --version >"$work/version" 2>&1 || fail "korvelin --version failed"
  grep -q "^korvelin " "$work/version" || fail "korvelin --version printed no version"
  "$cli" info "$work/song.mod" >"$work/info" || fail "korvelin-cli info failed"
  grep -q "korvelin demo" "$work/info" || fail "info does not name the song"
done

if ! command -v tmux >/dev/null; then
  echo "install checked; no tmux: the installed korvelin was not started"
  exit 0
fi
# The moved tree: installed for /usr, found relative to the executable.
mkdir -p "$work/empty"
tm start-server \; new-session -d -s k -x 100 -y 30 -c "$work/empty" \
  "XDG_CONFIG_HOME='$work/config' XDG_DATA_HOME='$work/data' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null \
   '$work/dest/usr/bin/korvelin'; echo \"EXITED=\$?\"; sleep 60"
wait_for() {  # text, seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    tm capture-pane -p -t k | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  tm capture-pane -p -t k | sed 's/^/  | /'
  fail "\"$1\" did not appear"
}
wait_for "F10 Menu" 10
tm send-keys -t k F1
wait_for "THE DESKTOP" 5
tm send-keys -t k Escape
sleep 0.3
tm send-keys -t k M-s
sleep 0.3
tm send-keys -t k s
saved="$work/config/korvelin/korvelin.cfg"
for ((i = 0; i < 50; i++)); do [ -f "$saved" ] && break; sleep 0.1; done
[ -f "$saved" ] || fail "Setup > Save wrote nothing into the user's settings folder"
tm send-keys -t k M-x
wait_for "EXITED=0" 5
[ "$(stat -c %s "$saved")" = 357 ] || fail "the saved settings are not 357 bytes"
[ "$(od -An -tu1 -j337 -N1 "$saved" | tr -d ' ')" = 5 ] || fail "the shipped Sound Blaster Pro was not in use"
[ -z "$(ls -A "$work/empty")" ] || fail "the program wrote into the folder it was started in"
echo "staged install passed"
