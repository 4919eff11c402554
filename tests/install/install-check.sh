#!/usr/bin/env bash
# Installs the build into a staging folder and starts each installed program headless with
# WEX_START_CHECK=1: wexdb on the sample database, Rubrix, and Torvelin against the CAD simulator
# on the demo panel. Each must come up with its first window, its texts and data found in the
# installation's share folder (nothing lies beside the installed programs).
#   install-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
sim=
cleanup() { [ -n "$sim" ] && kill -INT "$sim" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
# the CAD link's channel of this run only, apart from tests running beside it; the shared block
# follows it, as each session has its own
export WEX_CAD_RUNTIME_DIR="$work/cad"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$WEX_CAD_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

prefix="$work/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null
bin="$prefix/bin"
helpers="$prefix/libexec/wexsuite"
share="$prefix/share/wexsuite"

# the layout
for f in bin/wexdb bin/torvelin bin/rubrix bin/aliasedit libexec/wexsuite/wexreader libexec/wexsuite/wexsample \
         libexec/wexsuite/cadsim; do
  [ -x "$prefix/$f" ] || fail "$f is not installed"
done
for f in dk_kvrdb.rc en_kvrdb.rc kvrdb_ids.inc dk_rubrix.rc en_rubrix.rc DATA/DATA_FILES demo/symbols.json; do
  [ -e "$share/$f" ] || fail "share/wexsuite/$f is not installed"
done
[ -z "$(find "$bin" -name '*.rc' -o -name DATA)" ] || fail "shipped files lie beside the installed programs"
for app in wexdb torvelin rubrix; do
  desktop-file-validate "$prefix/share/applications/$app.desktop" || fail "$app.desktop does not validate"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$app.svg" ] || fail "no SVG icon for $app"
  for size in 16 22 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$app.png"
    [ -s "$png" ] || fail "no ${size}x${size} icon for $app"
    dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims, not ${size}x${size}"
  done
  exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/applications/$app.desktop")
  [ -x "$bin/${exec_line%% *}" ] || fail "$app.desktop starts ${exec_line%% *}, which is not installed"
done

# wexdb opens for the file types of its desktop entry; each is one the shared MIME database knows
mimes=$(sed -n 's/^MimeType=//p' "$prefix/share/applications/wexdb.desktop" | tr ';' ' ')
for t in application/x-dbf application/vnd.ms-access application/vnd.ms-excel \
         application/vnd.openxmlformats-officedocument.spreadsheetml.sheet; do
  grep -qw "$t" <<<"$mimes" || fail "wexdb.desktop does not name $t"
done
for t in $mimes; do
  [ -f "/usr/share/mime/$t.xml" ] || fail "wexdb.desktop names $t, which the shared MIME database does not know"
done
# wexdb lies with the helpers; the wexdb command starts it, and Rubrix and the alias editor,
# which it starts from its folder, are linked there
[ -x "$helpers/wexdb" ] || fail "wexdb is not installed in libexec/wexsuite"
for f in rubrix aliasedit; do
  [ "$(readlink -f "$helpers/$f")" = "$(readlink -f "$bin/$f")" ] || fail "libexec/wexsuite/$f does not start bin/$f"
done

# wexdb on the sample database the installed sample maker makes
sample="$work/sample"
"$helpers/wexsample" "$sample" >/dev/null
printf '[System]\nProgramType=KVRDB\n' > "$sample/wexdb.INI"
out=$(cd "$HOME" && WEX_START_CHECK=1 timeout 60 "$bin/wexdb" "/N$sample" "$sample/parts.dbf" 2>"$work/wexdb.err") ||
  { cat "$work/wexdb.err" >&2; fail "wexdb did not start: $out"; }
echo "$out"
grep -qF "window wexdb - $sample" <<<"$out" || fail "wexdb shows no window on the sample database"
grep -qx 'menu &Rediger' <<<"$out" || fail "wexdb opened no table of the sample"
grep -qx 'menu &Filer' <<<"$out" || fail "wexdb's menus lack their Danish texts"
grep -qx 'menu &Hjælp' <<<"$out" || fail "wexdb's menus lack their Danish texts"
# the wexdb command made the user's workstation folder for this installation on first use
ws=$(grep -lx "ID=$(cd "$helpers" && pwd -P)/"$'\r' "$XDG_DATA_HOME"/KANVARO/workstation*/ws.id 2>/dev/null || true)
[ "$(wc -l <<<"$ws")" = 1 ] && [ -n "$ws" ] || fail "the wexdb command made no workstation folder naming wexdb's folder"
(cd "$HOME" && WEX_START_CHECK=1 timeout 60 "$bin/wexdb" "/N$sample" "$sample/parts.dbf" >/dev/null 2>&1) ||
  fail "wexdb did not start a second time"
[ "$(ls -d "$XDG_DATA_HOME"/KANVARO/workstation* | wc -l)" = 1 ] || fail "the wexdb command made a second workstation folder"

# Rubrix
out=$(cd "$HOME" && WEX_START_CHECK=1 timeout 60 "$bin/rubrix" 2>"$work/rubrix.err") ||
  { cat "$work/rubrix.err" >&2; fail "Rubrix did not start: $out"; }
echo "$out"
grep -q '^window .' <<<"$out" || fail "Rubrix shows no window"

# Torvelin against the simulator on the demo panel: the simulator writes the drawing files into
# Torvelin's folder as the CAD program does, as scripts/torvelin-demo.sh has it; the data tables
# are not copied there.
cp "$share/demo/epautdat.csv" "$bin/"
printf '[SystemData]\r\nProgramOLEServerType=ORVAL\r\nOleServerFilename=\r\n' > "$bin/DIRIVU.INI"
"$helpers/cadsim" --project "$share/demo" --library "$share/demo/symbols.json" \
  --server-path "$bin/kvrorval" --export "$bin" --dump "$work/demo.json" > "$work/cadsim.log" 2>&1 &
sim=$!
for _ in $(seq 200); do
  grep -q READY "$work/cadsim.log" && break
  kill -0 "$sim" 2>/dev/null || { cat "$work/cadsim.log" >&2; fail "the simulator did not start"; }
  sleep 0.1
done
grep -q READY "$work/cadsim.log" || fail "the simulator did not get ready"
out=$(cd "$HOME" && WEX_START_CHECK=1 timeout 60 "$bin/torvelin" "/N$bin" "/SERVERPATH:$bin/" 2>"$work/torvelin.err") ||
  { cat "$work/torvelin.err" >&2; fail "Torvelin did not start: $out"; }
echo "$out"
grep -q '^window .' <<<"$out" || fail "Torvelin shows no window"
echo "every installed program started"
