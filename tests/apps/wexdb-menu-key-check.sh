#!/usr/bin/env bash
# wexdb in a real window (run inside tests/support/xvfb-session.sh: Xvfb with openbox), driven
# by xdotool: a value the field refuses is typed into a number cell and, the cell's editor still
# open, a menu is opened by its key (Alt+S, Search). Again and again, with a Return and an Escape
# between: the refusal is told, the menu opens, and wexdb goes on (a message box run inside the
# menu bar's handling of the key crashed it); closed through its window it ends with exit code 0.
#   wexdb-menu-key-check.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; shot failure; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: run through tests/support/xvfb-session.sh"; exit 77; }
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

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
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$work/shots" "$work/data"
chmod 700 "$XDG_RUNTIME_DIR"

shot() {
  xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$work/shots/wexdb-menu-key-$1.png" 2>/dev/null || true
}
# wexdb's visible windows other than its main window (a menu, a message).
others() {
  local w
  for w in $(xdotool search --onlyvisible --class wexdb 2>/dev/null); do
    [ "$w" = "$main" ] || echo "$w"
  done
}

# A dBase table of 40 records whose first column holds numbers.
"$python" - "$work/data/NUMBERS.DBF" <<'PY'
import struct, sys
fields = [("ID", 'N', 10, 0), ("NAME", 'C', 20, 0)]
n = 40
reclen = 1 + sum(f[2] for f in fields)
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<BBBBIHH20x', 3, 126, 1, 1, n, 32 + 32 * len(fields) + 1, reclen))
    for name, t, l, d in fields:
        f.write(struct.pack('<11sc4xBB14x', name.encode(), t.encode(), l, d))
    f.write(b'\r')
    for i in range(1, n + 1):
        f.write(b' ' + str(i).rjust(10).encode() + ("Name %d" % i).ljust(20).encode())
    f.write(b'\x1a')
PY
printf '[System]\r\nProgramType=KVRDB\r\n' >"$work/data/wexdb.INI"
printf '[Language]\r\nLangCode=en\r\n' >"$work/data/Language.ini"

(cd "$work" && exec "$bin/wexdb" "/N$work/data" "$work/data/NUMBERS.DBF") >"$work/wexdb.out" 2>"$work/wexdb.err" &
pid=$!
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  for w in $(xdotool search --onlyvisible --class wexdb 2>/dev/null); do
    grep -q '^wexdb - ' <<<"$(xdotool getwindowname "$w" 2>/dev/null)" && main=$w
  done
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || { cat "$work/wexdb.err" >&2; fail "wexdb shows no window"; }
timeout 20 xdotool windowsize --sync "$main" 900 600 || xdotool windowsize "$main" 900 600
timeout 20 xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
sleep 1
shot first-window

id_x=82
for round in 1 2 3 4 5; do
  row=$((87 + 19 * round))
  xdotool mousemove --window "$main" "$id_x" "$row" click 1
  sleep 0.3
  xdotool type --delay 30 "abc"
  sleep 0.3
  xdotool key alt+s
  sleep 1
  shot "round$round-menu-key"
  kill -0 "$pid" 2>/dev/null || { cat "$work/wexdb.err" >&2; fail "wexdb ended at the menu key (round $round)"; }
  # the refusal is told in a message of its own
  told=
  for _ in $(seq 50); do
    for w in $(others); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null)" = wexdb ] && told=$w
    done
    [ -n "$told" ] && break
    sleep 0.1
  done
  [ -n "$told" ] || fail "the refused value was not told (round $round)"
  timeout 10 xdotool windowactivate --sync "$told" >/dev/null 2>&1 || true
  xdotool key Return
  sleep 0.5
  shot "round$round-told"
  kill -0 "$pid" 2>/dev/null || { cat "$work/wexdb.err" >&2; fail "wexdb ended after the message (round $round)"; }
  xdotool key Escape
  sleep 0.3
  xdotool key Escape
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || { cat "$work/wexdb.err" >&2; fail "wexdb ended at Escape (round $round)"; }
done
left=$(others)
[ -z "$left" ] || fail "a window stayed up: $(xdotool getwindowname $left 2>/dev/null)"

# On a loaded machine the key can reach the window manager before it gives the main window the
# focus back; a close that left no other window up is tried again.
for attempt in 1 2 3; do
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
kill -0 "$pid" 2>/dev/null && fail "wexdb did not end when its window was closed"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || { cat "$work/wexdb.err" >&2; fail "wexdb ended with exit code $status"; }
echo "the menu key over a refused cell value left wexdb working"
