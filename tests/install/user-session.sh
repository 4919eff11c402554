#!/usr/bin/env bash
# Run by user-check.sh as the normal user: an X server with the openbox window manager, then the
# installed programs, each in a real window that is closed through the window manager as a user
# closes it (Alt+F4), and where their files went.
#   user-session.sh PREFIX HOME
set -euo pipefail
prefix=$1
export HOME=$2
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$HOME/run" TMPDIR="$HOME/tmp"
# the CAD link's channel of this run only; its shared block is this session's by default
export WEX_CAD_RUNTIME_DIR="$HOME/cad"
export QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$WEX_CAD_RUNTIME_DIR" "$HOME/shots"
chmod 700 "$XDG_RUNTIME_DIR"
bin="$prefix/bin"
helpers="$prefix/libexec/wexsuite"
share="$prefix/share/wexsuite"
settings="$XDG_CONFIG_HOME/wexsuite"
exchange="$XDG_DATA_HOME/wexsuite"

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' TERM INT

shot() {
  [ -n "${DISPLAY:-}" ] || return 0
  xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$HOME/shots/install-$1.png" 2>/dev/null || true
}
fail() { echo "FAIL: $*" >&2; shot failure; exit 1; }

# A key of an ini file the programs wrote (ANSI, UTF-8 or UTF-16), or a key set in it, in its
# own encoding.
ini() {
  python3 - "$@" <<'PY'
import codecs, sys
mode, path, section, key = sys.argv[1:5]
raw = open(path, 'rb').read()
for bom, enc in ((codecs.BOM_UTF16_LE, 'utf-16-le'), (codecs.BOM_UTF8, 'utf-8')):
    if raw.startswith(bom):
        head, text = bom, raw[len(bom):].decode(enc)
        break
else:
    head, enc, text = b'', 'cp1252', raw.decode('cp1252')
lines = text.splitlines()
current, at, end = None, None, None
for i, line in enumerate(lines):
    s = line.strip()
    if s.startswith('['):
        current = s[1:s.find(']')].lower()
        if current == section.lower():
            end = i + 1
        continue
    if current == section.lower():
        end = i + 1
        if '=' in s and s.split('=', 1)[0].strip().lower() == key.lower():
            at = i
if mode == 'get':
    if at is None:
        sys.exit(1)
    print(lines[at].split('=', 1)[1].strip())
else:
    entry = key + '=' + sys.argv[5]
    if at is not None:
        lines[at] = entry
    elif end is not None:
        lines.insert(end, entry)
    else:
        lines += ['[' + section + ']', entry]
    open(path, 'wb').write(head + ('\r\n'.join(lines) + '\r\n').encode(enc))
PY
}

# The program folder as it stands, to show that nothing was written beside the programs.
listing() { find "$prefix" -printf '%P %y %s %T@\n' | sort; }

# The first visible window of a process whose title matches, waited for.
find_window() {
  local pid=$1 pattern=$2 w
  for _ in $(seq 900); do
    kill -0 "$pid" 2>/dev/null || return 1
    for w in $(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null); do
      if grep -qE "$pattern" <<<"$(xdotool getwindowname "$w" 2>/dev/null)"; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# Closes a window as a user does (Alt+F4 through the window manager) and waits for its program
# to end; a program that stays (a message box in the way) is a failure.
close_window() {
  local w=$1 pid=$2 name=$3
  timeout 20 xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    shot "$name-not-closed"
    fail "$name did not end when its window was closed"
  fi
  wait "$pid" || fail "$name ended with exit code $?"
}

# The X server and the window manager.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$HOME/display" >"$HOME/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$HOME/display" ] && break
  sleep 0.1
done
[ -s "$HOME/display" ] || { cat "$HOME/xvfb.log" >&2; fail "the X server did not start"; }
export DISPLAY=":$(tr -d '[:space:]' <"$HOME/display")"
openbox --sm-disable >"$HOME/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  xdotool get_num_desktops >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool get_num_desktops >/dev/null 2>&1 || { cat "$HOME/openbox.log" >&2; fail "the window manager did not start"; }

[ ! -w "$bin" ] || fail "the program folder $bin is writable by the user"
before=$(listing)

# ---- wexdb on a table of the sample, with no data folder given: the read-only viewer.
sample="$HOME/sample"
"$helpers/wexsample" "$sample" >/dev/null
(cd "$HOME" && exec "$bin/wexdb" "$sample/parts.dbf") >"$HOME/wexdb1.log" 2>&1 &
pid=$!
pids+=($pid)
w=$(find_window "$pid" '^wexdb - ') || { cat "$HOME/wexdb1.log" >&2; fail "wexdb shows no window on the sample table"; }
title=$(xdotool getwindowname "$w")
echo "wexdb: $title"
grep -qF '[skrivebeskyttet]' <<<"$title" || fail "wexdb without settings is not the read-only viewer: $title"
timeout 20 xdotool windowsize --sync "$w" 900 600 || xdotool windowsize "$w" 900 600
sleep 0.5
shot wexdb-first
close_window "$w" "$pid" wexdb
if grep -qi 'cannot create\|permission denied' "$HOME/wexdb1.log"; then cat "$HOME/wexdb1.log" >&2; fail "wexdb could not write"; fi

# where the user's settings went: the workstation folder of an installation under /usr or /opt,
# which the wexdb command made on first use; else the user's settings folder
program_folder="$(cd "$helpers" && pwd -P)/"
case $program_folder in
  /usr/* | /opt/*)
    data="$XDG_DATA_HOME/KANVARO/workstation"
    [ -f "$data/ws.id" ] || fail "the wexdb command made no workstation folder: $(ls -R "$XDG_DATA_HOME" 2>&1)"
    owner=$(ini get "$data/ws.id" System ID) || fail "ws.id names no program folder"
    [ "$owner" = "$program_folder" ] || fail "ws.id names $owner, not $program_folder"
    ;;
  *) data="$settings" ;;
esac
echo "wexdb's data folder: $data"
for f in wexdb.INI kvrdbdlg.ini; do
  [ -f "$data/$f" ] || fail "wexdb did not write $f into the user's folder $data: $(ls -A "$data" 2>&1)"
done
ini get "$data/kvrdbdlg.ini" MainForm Width >/dev/null || fail "wexdb kept no window geometry"
[ "$(listing)" = "$before" ] || fail "wexdb changed the program folder"

# the full editor, as the README says: ProgramType=KVRDB in the user's wexdb.INI; a second start
# reads it and the window's size back
ini set "$data/wexdb.INI" System ProgramType KVRDB
(cd "$HOME" && exec "$bin/wexdb" "$sample/parts.dbf") >"$HOME/wexdb2.log" 2>&1 &
pid=$!
pids+=($pid)
w=$(find_window "$pid" '^wexdb - ') || { cat "$HOME/wexdb2.log" >&2; fail "wexdb shows no window the second time"; }
sleep 0.5
title=$(xdotool getwindowname "$w")
echo "wexdb: $title"
grep -qF '[skrivebeskyttet]' <<<"$title" && fail "wexdb did not read ProgramType=KVRDB from the user's wexdb.INI"
size=$(xdotool getwindowgeometry "$w" | sed -n 's/^ *Geometry: //p')
[ "$size" = 900x600 ] || fail "wexdb did not read its window size back: $size"
shot wexdb-second
close_window "$w" "$pid" wexdb
[ "$(listing)" = "$before" ] || fail "wexdb changed the program folder"

# ---- Torvelin against the simulator on the demo panel: the simulator writes the drawing export
# files into the user's folder, where an installed Torvelin reads them; its settings
# (TORVELIN.INI) and DIRIVU.INI are in the user's settings folder.
mkdir -p "$settings" "$exchange"
printf '[SystemData]\r\nProgramOLEServerType=ORVAL\r\nOleServerFilename=\r\n' >"$settings/DIRIVU.INI"
cp "$share/demo/epautdat.csv" "$exchange/"
"$helpers/cadsim" --project "$share/demo" --library "$share/demo/symbols.json" \
  --server-path "$bin/kvrorval" --export "$exchange" --dump "$HOME/demo.json" >"$HOME/cadsim.log" 2>&1 &
sim=$!
pids+=($sim)
for _ in $(seq 300); do
  grep -q READY "$HOME/cadsim.log" && break
  kill -0 "$sim" 2>/dev/null || { cat "$HOME/cadsim.log" >&2; fail "the simulator did not start"; }
  sleep 0.1
done
grep -q READY "$HOME/cadsim.log" || fail "the simulator did not get ready"
[ -f "$exchange/symbolDl.csv" ] || fail "the simulator wrote no drawing files into $exchange"
(cd "$HOME" && exec "$bin/torvelin" "/SERVERPATH:$bin/") >"$HOME/torvelin.log" 2>&1 &
pid=$!
pids+=($pid)
w=$(find_window "$pid" '^TORVELIN 3') || { cat "$HOME/torvelin.log" >&2; fail "Torvelin shows no main dialog"; }
sleep 0.5
shot torvelin
close_window "$w" "$pid" torvelin
[ "$(ini get "$settings/TORVELIN.INI" SYSTEM VERSION)" = 3 ] || fail "Torvelin kept no TORVELIN.INI in $settings"
[ "$(listing)" = "$before" ] || fail "Torvelin changed the program folder"
# a second start reads the drawing from the user's folder again
out=$(cd "$HOME" && WEX_START_CHECK=1 timeout 120 "$bin/torvelin" "/SERVERPATH:$bin/" 2>"$HOME/torvelin2.log") ||
  { cat "$HOME/torvelin2.log" >&2; fail "Torvelin did not start the second time: $out"; }
grep -q '^window TORVELIN 3' <<<"$out" || fail "Torvelin shows no main dialog the second time: $out"

# ---- Rubrix: Danish by default; English once the user's Language.ini says so.
for lang in dk en; do
  if [ "$lang" = en ]; then
    printf '[Language]\r\nLangCode=en\r\n' >"$settings/Language.ini"
    want='^Kanvaro table to menu file wizard$'
  else
    want='^Kanvaro tabel til menufil guide$'
  fi
  (cd "$HOME" && exec "$bin/rubrix") >"$HOME/rubrix-$lang.log" 2>&1 &
  pid=$!
  pids+=($pid)
  w=$(find_window "$pid" "$want") || { cat "$HOME/rubrix-$lang.log" >&2; fail "Rubrix shows no window titled $want"; }
  shot "rubrix-$lang"
  close_window "$w" "$pid" rubrix
done
[ "$(listing)" = "$before" ] || fail "Rubrix changed the program folder"
echo "the installed programs keep what they write in the user's folders"
