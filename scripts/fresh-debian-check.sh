#!/usr/bin/env bash
# Release check, run by hand as root (it downloads Debian 12 from its mirror, about 300 MB):
# builds the Debian package from a test build, installs it with apt into a fresh minimal
# Debian 12 system, and there starts each program as its desktop entry does, headless, plus
# wexdb on the sample the installed sample maker makes.
#   scripts/fresh-debian-check.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
"$here/install-deps.sh" debian-packages-release.txt
work=$(mktemp -d /var/tmp/wexfresh.XXXXXX)
root=$work/root
cleanup() {
  for m in dev/pts dev proc; do mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log" >&2; fail "apt install of the package failed"; }
echo "installed $(basename "$deb") with $(grep -c '^Setting up' "$work/apt.log") packages"

start() { # name, expected pattern, command...
  local name=$1 expected=$2; shift 2
  local out
  out=$(in_root env QT_QPA_PLATFORM=offscreen WEX_START_CHECK=1 XDG_RUNTIME_DIR=/tmp/run \
    sh -c 'mkdir -p -m 700 /tmp/run; cd /root && exec timeout 60 "$@"' sh "$@" 2>&1) || true
  echo "$out" | sed "s/^/  $name: /"
  grep -qE "$expected" <<<"$out" || fail "$name did not come up as expected"
}
for app in wexdb torvelin rubrix; do
  entry=$root/usr/share/applications/$app.desktop
  [ -f "$entry" ] || fail "no desktop entry for $app"
  exec_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[fFuU]//')
  case $app in
    wexdb) expected='^menu &Hjælp' ;;
    torvelin) expected='^message TORVELIN' ;;
    rubrix) expected='^window .' ;;
  esac
  # shellcheck disable=SC2086
  start "$app (menu entry)" "$expected" $exec_line
done
in_root /usr/libexec/wexsuite/wexsample /root/sample >/dev/null
printf '[System]\nProgramType=KVRDB\n' > "$root/root/sample/wexdb.INI"
start "wexdb (sample)" '^menu &Rediger' wexdb /N/root/sample /root/sample/parts.dbf
echo "every program starts on a fresh Debian 12"
