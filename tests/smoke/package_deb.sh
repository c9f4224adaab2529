#!/usr/bin/env bash
# The Debian package as cpack makes it from this build: its files (all the
# install puts under /usr, nothing else) and its Depends (the SDL2,
# libsndfile and libsoxr runtimes and the console fonts the window loads).
# It is unpacked into a throwaway folder (dpkg -x), never installed here.
# Skips without dpkg-deb or cpack.
set -euo pipefail
build="$KORVELIN_BINARY_DIR"
src="$KORVELIN_SOURCE_DIR"
command -v dpkg-deb >/dev/null || { echo "no dpkg-deb: package not checked"; exit 77; }
command -v cpack >/dev/null || { echo "no cpack: package not checked"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/korvelin_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single korvelin_*.deb"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = korvelin ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libsdl2-2.0-0 libsndfile1 libsoxr0 console-setup-linux libc6; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done

dpkg -x "$deb" "$work/root"
expected=(usr/bin/korvelin usr/bin/korvelin-cli usr/share/korvelin/korvelin.hlp
  usr/share/korvelin/korvelin-default.cfg usr/share/applications/korvelin.desktop
  usr/share/icons/hicolor/scalable/apps/korvelin.svg usr/share/doc/korvelin/copyright)
for m in "$src"/man/*.1; do expected+=("usr/share/man/man1/$(basename "$m")"); done
for f in "${expected[@]}"; do
  [ -f "$work/root/$f" ] || fail "not in the package: /$f"
done
stray=$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$stray" ] || fail "files outside /usr: $stray"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' && fail "files not owned by root"
cmp -s "$work/root/usr/share/korvelin/korvelin-default.cfg" "$build/korvelin-default.cfg" ||
  fail "the packaged settings are not the built ones"
# The unpacked programs run from where they lie.
"$work/root/usr/bin/korvelin-cli" info "$src/examples/demo.mod" | grep -q "korvelin demo" ||
  fail "the packaged korvelin-cli does not run"
echo "package ${deb##*/} checked: Depends: $depends"
