#!/usr/bin/env bash
# wexdb in a real window (run inside tests/support/xvfb-session.sh: Xvfb with openbox), driven
# by xdotool as a user drives it, on a copy of the sample database:
#  - the first window's grid scroll bar stands at the top, on the first record;
#  - a value typed into a cell of a deleted record, the edit still pending, then the grid's pop-up
#    menu -> Undelete record: wexdb goes on without a message, and once the window is closed
#    (Alt+F4) the typed value and the undelete are in the table file;
#  - File -> New -> New Access database: once the database is made, the last page's Close button
#    (Alt+C, as its page names it) ends the wizard;
#  - each step is photographed for looking at (WEX_RENDER_DIR), the grid's short text columns too.
#   wexdb-window-check.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
SHOT_NAME=wexdb-window
source "$(dirname "${BASH_SOURCE[0]}")/wexdb-window-lib.sh"
"$python" -c 'import dbfread' 2>/dev/null ||
  { echo "FAIL: python3-dbfread is not installed (scripts/debian-packages-test.txt)" >&2; exit 1; }

# Waits until a window titled by the pattern shows (a dialog) or, with "gone", until it went.
wait_title() {
  local pattern=$1 want=${2:-shown} w found
  for _ in $(seq 100); do
    found=
    for w in $(others); do
      grep -qE "$pattern" <<<"$(xdotool getwindowname "$w" 2>/dev/null)" && found=$w
    done
    if [ "$want" = gone ]; then [ -z "$found" ] && return 0; else [ -n "$found" ] && echo "$found" && return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Starts wexdb on the sample's parts table and waits for its main window.
start() { start_wexdb "/N$sample" "$sample/parts.dbf"; }

# ---- the sample, wexdb the full editor, in English
sample="$work/sample"
"$bin/wexsample" "$sample" >/dev/null
printf '[System]\r\nProgramType=KVRDB\r\n' >"$sample/wexdb.INI"
printf '[Language]\r\nLangCode=en\r\n' >"$sample/Language.ini"
start
timeout 20 xdotool windowsize --sync "$main" 900 600 || xdotool windowsize "$main" 900 600
timeout 20 xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
sleep 1
# the tree stands on its root: the grid shows the two parts without a code, Z-9001 first, and
# its scroll bar's handle stands at the top: down the bar's column beside the window's right
# edge, the first long run of one colour is the handle, the lightest of them
shot first-window
xwd -silent -id "$main" | xwdtopnm >"$work/main.ppm" 2>/dev/null || fail "cannot photograph the window"
"$python" - "$work/main.ppm" <<'PY' || fail "the grid's scroll bar does not stand at the top on the first record"
import sys
raw = open(sys.argv[1], 'rb').read()
magic, w, h, maxval, data = raw.split(maxsplit=4)
w, h = int(w), int(h)
x = w - 8
runs = []
for y in range(60, h - 40):
    i = (y * w + x) * 3
    v = sum(data[i:i + 3])
    if runs and runs[-1][1] == v:
        runs[-1][2] += 1
    else:
        runs.append([y, v, 1])
long = [r for r in runs if r[2] >= 20]
print('scroll bar column:', [(y, v // 3, n) for y, v, n in long])
sys.exit(0 if len(long) >= 2 and long[0][1] == max(r[1] for r in long) else 1)
PY

# ---- the first record deleted, a value typed into its name, undeleted from the grid's menu
row=85 name_x=457 code_x=320
xdotool mousemove --window "$main" "$name_x" "$row" click 1
sleep 0.5
xdotool key ctrl+Delete
ask=$(wait_title '^Delete record$') || fail "Ctrl+Del asked nothing"
timeout 20 xdotool windowactivate --sync "$ask" >/dev/null 2>&1 || true
shot delete-asked
xdotool key Return
wait_title '^Delete record$' gone || fail "the delete question stayed"
sleep 0.5
xdotool type --delay 40 'Typed by hand'
sleep 0.5
shot typed
# the grid's own menu pops for a right-click beside the cell being edited
xdotool mousemove --window "$main" "$code_x" "$row" click 3
menu=
for _ in $(seq 50); do
  menu=$(others | head -n1)
  [ -n "$menu" ] && break
  sleep 0.1
done
[ -n "$menu" ] || fail "a right-click in the grid popped no menu"
sleep 0.3
shot grid-menu
xdotool key u
for _ in $(seq 100); do
  others | grep -qx "$menu" || break
  sleep 0.1
done
sleep 1
shot undeleted
kill -0 "$pid" 2>/dev/null || { cat "$work/wexdb.err" >&2; fail "wexdb ended at the undelete"; }
if grep -E 'terminate called|EDBEngineError|Aborted' "$work/wexdb.err" >&2; then
  fail "wexdb reported an uncaught error at the undelete"
fi
left=$(others)
[ -z "$left" ] || fail "a window stayed up after the undelete: $(xdotool getwindowname $left 2>/dev/null)"

# closed as a user closes it; the typing and the undelete are in the file
close_main
stored=$("$python" - "$sample/parts.dbf" <<'PY'
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252', load=True)
for r in t.records:
    if r['PARTNO'] == 'Z-9001':
        print('live', r['NAME'])
for r in t.deleted:
    if r['PARTNO'] == 'Z-9001':
        print('deleted', r['NAME'])
PY
)
[ "$stored" = 'live Typed by hand' ] || fail "the table holds for Z-9001: '$stored', not the typed name undeleted"
echo "the typed value was kept through the undelete"

# ---- a second start: the grid wide enough for every column on a menu point with codes, then
# File -> New -> New Access database, whose last page is left with its Close button
start
timeout 20 xdotool windowsize --sync "$main" 1260 700 || xdotool windowsize "$main" 1260 700
sleep 0.5
xdotool mousemove --window "$main" 76 85 click 1
sleep 1
shot short-text-columns
xdotool key alt+f
sleep 0.5
xdotool key n
wizard=$(wait_title '^New database or table$') || fail "File -> New showed no wizard"
timeout 20 xdotool windowactivate --sync "$wizard" >/dev/null 2>&1 || true
xdotool key alt+a
sleep 0.3
xdotool key Return
sleep 0.5
xdotool key Return
made=
for _ in $(seq 100); do
  made=$(find "$sample" "$work/cwd" -name 'New database.mdb' 2>/dev/null | head -n1)
  [ -n "$made" ] && break
  sleep 0.1
done
[ -n "$made" ] || fail "the wizard made no new Access database"
sleep 0.5
shot new-access-database-made
# the page says "Click Next to create a table in it, or Close to finish": Alt+C is its Close
xdotool key alt+c
wait_title '^New database or table$' gone || fail "the wizard's last page did not close with its Close button"
close_main
echo "the new-database wizard ends with its Close button"
