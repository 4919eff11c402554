#!/usr/bin/env bash
# wexdb in a real window (run inside tests/support/xvfb-session.sh: Xvfb with openbox), driven
# by xdotool as a user drives it, with a second user in a process of its own:
#  - an Access-type table: a name typed into a cell, then the Refresh button: the typing is
#    posted, nothing is said, and once the window is closed the file holds it;
#  - a Paradox table: a name typed into a cell, the other user deletes that record, the post is
#    refused "Record/Key deleted.", then Refresh says the record is gone and ends the edit: the
#    grid moves on without a further word, the window closes without a message, and nothing
#    typed is in the file;
#  - each step is photographed for looking at (WEX_RENDER_DIR).
#   wexdb-refresh-check.sh BIN_DIR PEER
set -euo pipefail
bin=$(cd "$1" && pwd)
peer=$2
SHOT_NAME=wexdb-refresh
source "$(dirname "${BASH_SOURCE[0]}")/wexdb-window-lib.sh"

# The one message wexdb shows, waited for; its text is not read, only that it is up.
wait_message() {
  local w
  for _ in $(seq 100); do
    w=$(others | head -n1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Closes the message up with Return and waits until it went.
answer_message() {
  local w=$1
  timeout 20 xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
  xdotool key Return
  for _ in $(seq 100); do
    others | grep -qx "$w" || return 0
    sleep 0.1
  done
  return 1
}
# Nothing but the main window is up for a while after a step (a message would come at once).
no_message() {
  local w
  for _ in $(seq 10); do
    w=$(others | head -n1)
    [ -z "$w" ] || { shot "unexpected-$1"; fail "$1: wexdb showed '$(xdotool getwindowname "$w" 2>/dev/null)'"; }
    sleep 0.1
  done
}
data="$work/data"
mkdir -p "$data"
printf '[System]\r\nProgramType=KVRDB\r\n' >"$data/wexdb.INI"
printf '[Language]\r\nLangCode=en\r\n' >"$data/Language.ini"

# the grid's second row; NAME is the third column of the Access table (after ID), the second of
# the Paradox one; the Refresh button beside the state text while a record is edited
row2=104 access_name_x=300 paradox_name_x=170
refresh_x=360 refresh_y=585

open_table() {
  start_wexdb "/N$data" "$1"
  timeout 20 xdotool windowsize --sync "$main" 900 600 || xdotool windowsize "$main" 900 600
  timeout 20 xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  sleep 1
}
type_name() {
  xdotool mousemove --window "$main" "$1" "$row2" click 1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 40 'Typed by hand'
  sleep 0.5
}
click_refresh() {
  xdotool mousemove --window "$main" "$refresh_x" "$refresh_y" click 1
  sleep 0.5
}

# ---- Access-type: Refresh posts the typing
"$peer" access "$data/shop.mdb"
open_table "$data/shop.mdb;PARTS"
shot access-open
type_name "$access_name_x"
shot access-typed
click_refresh
no_message "Refresh of the typed Access record"
shot access-refreshed
close_main
stored=$("$peer" dump "$data/shop.mdb" PARTS | grep '^P2 ' || true)
[ "$stored" = 'P2 Typed by hand' ] || fail "after Refresh the Access file holds '$stored' for P2, not the typing"
echo "Refresh posted the typing on the Access-type table"

# ---- Paradox: the record being typed into is deleted by the other user
"$peer" paradox "$data"
open_table "$data/PARTS.DB"
type_name "$paradox_name_x"
shot paradox-typed
"$peer" delete "$data/PARTS.DB" PARTS.DB P2
# the post, by going to the next row: refused
xdotool key Down
msg=$(wait_message) || fail "the post into the deleted record was not refused"
shot paradox-post-refused
answer_message "$msg" || fail "the refusal stayed up"
click_refresh
msg=$(wait_message) || fail "Refresh said nothing of the record that went"
shot paradox-refresh-says-gone
answer_message "$msg" || fail "Refresh's message stayed up"
sleep 0.5
shot paradox-refreshed
# the edit ended: moving on posts nothing and says nothing
xdotool key Down
no_message "moving on after Refresh"
shot paradox-moved-on
close_main
stored=$("$peer" dump "$data/PARTS.DB" PARTS.DB | tr '\n' ',' )
[ "$stored" = 'P1 Part 1,P3 Part 3,P4 Part 4,P5 Part 5,P6 Part 6,' ] ||
  fail "the Paradox file holds '$stored' after Refresh"
echo "Refresh after the refusal ended the edit on the Paradox table"
