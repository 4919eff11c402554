#!/usr/bin/env bash
# Builds the Debian package with CPack and checks its contents and its dependencies: the
# runtime packages named in scripts/debian-packages.txt.
#   package-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
wanted=$(sed -n 's/^[a-z0-9][^#]*# *runtime://p' "$src/scripts/debian-packages.txt" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
[ -n "$wanted" ] || fail "the package list names no runtime package"
for p in $wanted; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "the package does not depend on $p"
  # each is a real package of this system
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || fail "$p is not installed here"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/wexdb ./usr/libexec/wexsuite/wexdb ./usr/bin/torvelin ./usr/bin/rubrix ./usr/bin/aliasedit \
         ./usr/libexec/wexsuite/rubrix ./usr/libexec/wexsuite/aliasedit ./usr/libexec/wexsuite/wexreader \
         ./usr/libexec/wexsuite/wexsample ./usr/share/wexsuite/dk_kvrdb.rc ./usr/share/wexsuite/dk_rubrix.rc \
         ./usr/share/applications/wexdb.desktop ./usr/share/applications/torvelin.desktop \
         ./usr/share/applications/rubrix.desktop ./usr/share/icons/hicolor/48x48/apps/wexdb.png \
         ./usr/share/icons/hicolor/scalable/apps/torvelin.svg; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
# every shared library the programs load comes from a dependency or from what one brings along
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances $wanted 2>/dev/null | sed -n 's/^ *\(Pre\)\{0,1\}Depends: //p; s/^\([^ <].*\)$/\1/p' |
  sed 's/:any$//' | sort -u)
libs=$(for exe in wexdb torvelin rubrix aliasedit; do ldd "$build/bin/$exe" | awk '/=> \//{print $3}'; done | sort -u)
# one look-up for all: the path as loaded and its real file (either may be the one registered)
owners=$(dpkg -S $(for lib in $libs; do echo "$lib" "$(readlink -f "$lib")"; done) 2>/dev/null || true)
# a build for the sanitizer run loads their runtimes, which no release package brings
sanitized=$(grep -qx 'WEX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && echo 1 || true)
for lib in $libs; do
  [ -n "$sanitized" ] && case $(basename "$lib") in libasan.so* | libubsan.so*) continue ;; esac
  pkg=$(awk -v a="$lib" -v b="$(readlink -f "$lib")" -F': ' '$2 == a || $2 == b {print $1; exit}' <<<"$owners" | cut -d: -f1)
  [ -n "$pkg" ] || fail "$lib, which the programs load, belongs to no package"
  grep -qxF "$pkg" <<<"$closure" || fail "the programs load $lib from $pkg, which no dependency brings"
done
echo "package $(basename "$deb") is complete"
