#!/usr/bin/env bash
# The Debian package as cpack makes it from this build: its files (all the
# install puts under /usr, nothing else), its Depends (the SDL2, libsndfile
# and libsoxr runtimes and the console fonts the window loads, each once),
# the programs' hardening, the desktop entry and the AppStream metainfo as
# their validators see them, and lintian, when these are installed
# (scripts/setup.sh installs them): no error, no warning. It is unpacked
# into a throwaway folder (dpkg -x), never installed here.
# Skips without dpkg-deb or cpack.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
build="$KORVELIN_BINARY_DIR"
src="$KORVELIN_SOURCE_DIR"
need dpkg-deb cpack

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
twice=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | sort | uniq -d)
[ -z "$twice" ] || fail "Depends names $twice more than once: $depends"

dpkg -x "$deb" "$work/root"
expected=(usr/bin/korvelin usr/bin/korvelin-cli usr/share/korvelin/korvelin.hlp
  usr/share/korvelin/korvelin-default.cfg usr/share/applications/korvelin.desktop
  usr/share/icons/hicolor/scalable/apps/korvelin.svg usr/share/doc/korvelin/copyright
  usr/share/doc/korvelin/changelog.gz usr/share/metainfo/org.korvelin.Korvelin.metainfo.xml)
for m in "$src"/man/*.1; do expected+=("usr/share/man/man1/$(basename "$m").gz"); done
for f in "${expected[@]}"; do
  [ -f "$work/root/$f" ] || fail "not in the package: /$f"
done
stray=$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$stray" ] || fail "files outside /usr: $stray"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' && fail "files not owned by root"
cmp -s "$work/root/usr/share/korvelin/korvelin-default.cfg" "$build/korvelin-default.cfg" ||
  fail "the packaged settings are not the built ones"
for m in "$src"/man/*.1; do
  gzip -dc "$work/root/usr/share/man/man1/$(basename "$m").gz" | cmp -s - "$m" || fail "$(basename "$m") is not the compressed page"
done
gzip -dc "$work/root/usr/share/doc/korvelin/changelog.gz" | head -1 | grep -q "^korvelin ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the changelog's first entry is not this version"

# Debian's hardening: position-independent, read-only relocations bound at
# start, the stack protector and the fortified calls. A sanitizer build
# (clang, ASan) is built for its checks instead, and is nobody's package:
# hardening and lintian are for the others.
shipped=1
grep -qsE '^KORVELIN_(SANITIZE|FUZZ):BOOL=ON' "$build/CMakeCache.txt" && shipped=0
for p in korvelin korvelin-cli; do
  [ $shipped = 1 ] || break
  bin="$work/root/usr/bin/$p"
  dyn=$(readelf -dW "$bin")
  grep -q 'Flags:.*PIE' <<<"$dyn" || fail "$p is not a position-independent executable"
  grep -q 'BIND_NOW' <<<"$dyn" || fail "$p is not linked with -z now"
  readelf -lW "$bin" | grep -q GNU_RELRO || fail "$p has no RELRO segment"
  syms=$(readelf --dyn-syms -W "$bin")
  grep -q '__stack_chk_fail' <<<"$syms" || fail "$p is not built with the stack protector"
  grep -qE '__[a-z]+_chk@' <<<"$syms" || fail "$p calls no fortified function"
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/root/usr/share/applications/korvelin.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.korvelin.Korvelin.metainfo.xml" >"$work/as.log" 2>&1 ||
    { cat "$work/as.log"; fail "appstreamcli validate"; }
fi
if [ $shipped = 1 ] && command -v lintian >/dev/null; then
  # As root lintian says once that it would rather not be; that is no finding.
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
  grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian found the above"
fi

# The unpacked programs run from where they lie.
"$work/root/usr/bin/korvelin-cli" info "$src/examples/demo.mod" | grep -q "korvelin demo" ||
  fail "the packaged korvelin-cli does not run"
[ $shipped = 1 ] || echo "a sanitizer build: hardening and lintian not checked"
echo "package ${deb##*/} checked: Depends: $depends"
