# What the real-window checks of wexdb share; sourced by them after they set SHOT_NAME (the
# pictures' name prefix) and bin. Gives a session folder with its own home and temporary folder
# ($work, removed at the end, pictures copied to WEX_RENDER_DIR), fail, shot, others,
# start_wexdb and close_main. pid is the running wexdb, main its main window.
[ -n "${DISPLAY:-}" ] || { echo "no X display: run through tests/support/xvfb-session.sh"; exit 77; }
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

fail() { echo "FAIL: $*" >&2; shot failure; exit 1; }

work=$(mktemp -d)
pid=
main=
cleanup() {
  set +e
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  if [ -n "${WEX_RENDER_DIR:-}" ] && [ -d "$work/shots" ]; then
    mkdir -p "$WEX_RENDER_DIR" && cp "$work/shots"/*.png "$WEX_RENDER_DIR"/ 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
# a wexdb running elsewhere for this user is another session's: its instance lock is in its TMPDIR
export TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$work/shots" "$work/cwd"
chmod 700 "$XDG_RUNTIME_DIR"

# The screen as the user sees it: the root window with each of wexdb's windows laid on it, the
# main window first (a freshly mapped window is not always in the root's picture yet under Xvfb).
shot() {
  local out="$work/shots/$SHOT_NAME-$1.png" screen="$work/screen.ppm" w x y
  xwd -root -silent 2>/dev/null | xwdtopnm >"$screen" 2>/dev/null || return 0
  for w in ${main:-} $(others); do
    x=$(xwininfo -id "$w" 2>/dev/null | sed -n 's/^ *Absolute upper-left X: *//p') || true
    y=$(xwininfo -id "$w" 2>/dev/null | sed -n 's/^ *Absolute upper-left Y: *//p') || true
    [ -n "$x" ] && [ -n "$y" ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] || continue
    xwd -silent -id "$w" 2>/dev/null | xwdtopnm 2>/dev/null >"$work/window.ppm" || continue
    pnmpaste "$work/window.ppm" "$x" "$y" "$screen" >"$work/pasted.ppm" 2>/dev/null &&
      mv "$work/pasted.ppm" "$screen"
  done
  pnmtopng "$screen" >"$out" 2>/dev/null || true
}

# wexdb's visible windows other than its main window (a menu, a dialog, a message).
others() {
  local w
  for w in $(xdotool search --onlyvisible --class wexdb 2>/dev/null); do
    [ "$w" = "$main" ] || echo "$w"
  done
}

# Starts wexdb with the given arguments (from $work/cwd) and waits for its main window.
start_wexdb() {
  (cd "$work/cwd" && exec "$bin/wexdb" "$@") >"$work/wexdb.out" 2>"$work/wexdb.err" &
  pid=$!
  main=
  local w
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    for w in $(xdotool search --onlyvisible --class wexdb 2>/dev/null); do
      grep -q '^wexdb - ' <<<"$(xdotool getwindowname "$w" 2>/dev/null)" && main=$w
    done
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || { cat "$work/wexdb.err" >&2; fail "wexdb shows no window"; }
}

# Closes the main window as a user does (Alt+F4 through the window manager); wexdb must end
# with exit code 0. On a loaded machine the key can reach the window manager before it gives
# the main window the focus back; a close that left no other window up is tried again.
close_main() {
  local status=0 left
  for _ in 1 2 3; do
    timeout 20 xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers alt+F4
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || break
    left=$(others)
    [ -z "$left" ] || fail "closing the window left a window up: $(xdotool getwindowname $left 2>/dev/null)"
  done
  if kill -0 "$pid" 2>/dev/null; then fail "wexdb did not end when its window was closed"; fi
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || { cat "$work/wexdb.err" >&2; fail "wexdb ended with exit code $status"; }
}
