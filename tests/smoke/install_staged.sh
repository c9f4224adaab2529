#!/usr/bin/env bash
# The install as a packager or a user makes it: cmake --install into a
# prefix of its own and under DESTDIR, every file where it belongs; the
# installed programs then run from the staged tree: korvelin-cli reads a
# song this test writes, and korvelin, started in an empty folder with empty
# user folders, finds its help and its shipped settings in
# PREFIX/share/korvelin (F1 shows the desktop's page; Setup > Save writes the
# Sound Blaster Pro into the user's settings folder).
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
build="$KORVELIN_BINARY_DIR"
src="$KORVELIN_SOURCE_DIR"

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
. "$(dirname "$0")/lib/tmux.sh"
# The moved tree: installed for /usr, found relative to the executable.
mkdir -p "$work/empty"
tmux_start -c "$work/empty" \
  "XDG_CONFIG_HOME='$work/config' XDG_DATA_HOME='$work/data' KORVELIN_DISPLAY=term KORVELIN_AUDIO=null \
   '$work/dest/usr/bin/korvelin'; echo \"EXITED=\$?\"; sleep 60"
wait_for "F10 Menu" 10
keys F1
wait_for "THE DESKTOP" 5
keys Escape
wait_gone "THE DESKTOP" 5
keys M-s
sleep 0.3
keys s
saved="$work/config/korvelin/korvelin.cfg"
wait_until 5 test -f "$saved" || fail "Setup > Save wrote nothing into the user's settings folder"
keys M-x
wait_for "EXITED=0" 5
[ "$(stat -c %s "$saved")" = 357 ] || fail "the saved settings are not 357 bytes"
[ "$(od -An -tu1 -j337 -N1 "$saved" | tr -d ' ')" = 5 ] || fail "the shipped Sound Blaster Pro was not in use"
[ -z "$(ls -A "$work/empty")" ] || fail "the program wrote into the folder it was started in"
echo "staged install passed"
