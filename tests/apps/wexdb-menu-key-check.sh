#!/usr/bin/env bash
# wexdb in a real window (run inside tests/support/xvfb-session.sh: Xvfb with openbox), driven
# by xdotool: a value the field refuses is typed into a number cell and, the cell's editor still
# open, a menu is opened by its key (Alt+S, Search). Again and again, with a Return and an Escape
# between: the refusal is told, the menu opens, and wexdb goes on (a message box run inside the
# menu bar's handling of the key crashed it); closed through its window it ends with exit code 0.
#   wexdb-menu-key-check.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
SHOT_NAME=wexdb-menu-key
source "$(dirname "${BASH_SOURCE[0]}")/wexdb-window-lib.sh"
mkdir -p "$work/data"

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

start_wexdb "/N$work/data" "$work/data/NUMBERS.DBF"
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

close_main
echo "the menu key over a refused cell value left wexdb working"
