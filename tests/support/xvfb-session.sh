#!/bin/bash
# Runs a command in a real window session: a headless X server (Xvfb) on a free display with
# the openbox window manager, configured with a known title font and button layout so that
# tests can reason about title bars. The command gets DISPLAY, QT_QPA_PLATFORM=xcb and
# WEX_WM_TITLE_FONT ("family,point size,bold") and WEX_WM_TITLE_BUTTONS (the title bar's
# buttons and icon). Exits 77 (skipped) when the tools are missing.
set -u
for tool in Xvfb openbox xdotool xwd xwdtopnm xwininfo xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "xvfb-session: $tool is not installed: skipped"; exit 77; }
done

work=$(mktemp -d)
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null && wait "$x_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display and writes its number to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
x_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "xvfb-session: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

cat >"$work/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <keepBorder>yes</keepBorder>
    <font place="ActiveWindow"><name>DejaVu Sans</name><size>10</size><weight>Bold</weight><slant>Normal</slant></font>
    <font place="InactiveWindow"><name>DejaVu Sans</name><size>10</size><weight>Bold</weight><slant>Normal</slant></font>
  </theme>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
XML
openbox --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is up when it has claimed the root window's supporting-WM property.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

export QT_QPA_PLATFORM=xcb
export WEX_WM_TITLE_FONT="DejaVu Sans,10,bold"
export WEX_WM_TITLE_BUTTONS=4
"$@"
rc=$?
exit $rc
