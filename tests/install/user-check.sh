#!/usr/bin/env bash
# The installed programs run by a normal user, whose program folder is read-only, in real
# windows (Xvfb with the openbox window manager, driven by xdotool): what they write goes to the
# user's folders and nothing beside the programs, and a second start reads it back. As root the
# installation goes under /opt (where wexdb takes the workstation folder its command makes) and
# the programs run as a user made for the test; otherwise the current user runs them from a
# staging folder made read-only.
#   user-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb openbox xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/debian-packages-test.txt)"
done

work=$(mktemp -d)
user=
prefix=
cleanup() {
  set +e
  # the session ends its own processes; the user goes with it
  [ -n "$user" ] && userdel "$user" 2>/dev/null
  [ -n "$prefix" ] && [ -d "$prefix" ] && chmod -R u+w "$prefix" && rm -rf "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" = 0 ]; then
  prefix=$(mktemp -d /opt/wexsuite-check.XXXXXX)
  chmod 755 "$prefix" "$work"
  user="wexchk$$"
  useradd --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user" ||
    fail "cannot make the test user"
  mkdir -p "$work/home"
  chown "$user:" "$work/home"
  # the X server's socket folder belongs to root
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
else
  prefix="$work/usr"
  mkdir -p "$work/home"
fi
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$src/tests/install/user-session.sh" "$work/"
if [ -z "$user" ]; then
  chmod -R a-w "$prefix"
fi

run_session() {
  local vars=(HOME="$work/home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8)
  # a sanitized build's programs keep the run's settings (its leak suppressions among them)
  for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -n "${!v:-}" ] && vars+=("$v=${!v}")
  done
  if [ -n "$user" ]; then
    runuser -u "$user" -- env -i "${vars[@]}" bash "$work/user-session.sh" "$prefix" "$work/home"
  else
    env -i "${vars[@]}" bash "$work/user-session.sh" "$prefix" "$work/home"
  fi
}
status=0
run_session || status=$?
# the screenshots, kept for looking at when asked
if [ -n "${WEX_RENDER_DIR:-}" ] && [ -d "$work/home/shots" ]; then
  mkdir -p "$WEX_RENDER_DIR" && cp "$work/home/shots"/*.png "$WEX_RENDER_DIR"/ 2>/dev/null || true
fi
exit $status
