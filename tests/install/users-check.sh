#!/usr/bin/env bash
# Two users of one machine, installed: each runs the CAD simulator and Torvelin on the demo panel
# in their own session, one after the other and side by side, with the CAD link's defaults (no
# block name or runtime folder set). A user's simulator that was killed leaves nothing in the way
# of the other user, and its own next session takes over; once a session's programs have ended,
# its shared block is gone. Needs root to make the users; skipped (exit 77) otherwise.
#   users-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: making two user accounts needs root; run this test as root (as CI does)"
  exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
users=()
prefix=
cleanup() {
  set +e
  local u f
  # the simulators the sessions started and left running
  for f in "$work"/*/cadsim-*.pid; do
    [ -f "$f" ] && kill -KILL "$(cat "$f")" 2>/dev/null
  done
  for u in "${users[@]}"; do
    rm -f /dev/shm/KanvaroOLESharedDataBlock."$(id -u "$u" 2>/dev/null)".* 2>/dev/null
    userdel "$u" 2>/dev/null
  done
  [ -n "$prefix" ] && rm -rf "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$(mktemp -d /opt/wexsuite-users.XXXXXX)
chmod 755 "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
bin="$prefix/bin"
helpers="$prefix/libexec/wexsuite"
share="$prefix/share/wexsuite"

# One user's session script: start the simulator (it writes the demo's drawing files into the
# user's exchange folder) and wait until it is listed, run Torvelin to its main dialog, and leave
# the simulator as asked: "stop" (ended as a user ends it), "kill" (SIGKILL) or "keep".
cat >"$work/session.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
prefix=$1 name=$2 leave=$3
bin="$prefix/bin" helpers="$prefix/libexec/wexsuite" share="$prefix/share/wexsuite"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_RUNTIME_DIR="$HOME/run"
export TMPDIR="$HOME/tmp" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"
settings="$XDG_CONFIG_HOME/wexsuite" exchange="$XDG_DATA_HOME/wexsuite"
mkdir -p "$settings" "$exchange"
printf '[SystemData]\r\nProgramOLEServerType=ORVAL\r\nOleServerFilename=\r\n' >"$settings/DIRIVU.INI"
cp "$share/demo/epautdat.csv" "$exchange/"
log="$HOME/cadsim-$name.log"
"$helpers/cadsim" --project "$share/demo" --library "$share/demo/symbols.json" \
  --server-path "$bin/kvrorval" --export "$exchange" --dump "$HOME/demo-$name.json" >"$log" 2>&1 &
sim=$!
echo "$sim" >"$HOME/cadsim-$name.pid"
for _ in $(seq 300); do
  grep -q READY "$log" && break
  kill -0 "$sim" 2>/dev/null || { cat "$log" >&2; echo "FAIL: $(id -un)'s CAD simulator did not start" >&2; exit 1; }
  sleep 0.1
done
grep -q READY "$log" || { echo "FAIL: $(id -un)'s CAD simulator did not get ready" >&2; exit 1; }
out=$(cd "$HOME" && WEX_START_CHECK=1 timeout 120 "$bin/torvelin" "/SERVERPATH:$bin/" 2>"$HOME/torvelin-$name.err") || {
  cat "$HOME/torvelin-$name.err" >&2
  echo "FAIL: $(id -un)'s Torvelin did not come up: $out" >&2
  kill "$sim" 2>/dev/null
  exit 1
}
grep -q '^window TORVELIN 3' <<<"$out" || { echo "FAIL: $(id -un)'s Torvelin shows no main dialog: $out" >&2; exit 1; }
case $leave in
  stop) kill -INT "$sim"; wait "$sim" || { echo "FAIL: the simulator ended with $?" >&2; exit 1; } ;;
  kill) kill -KILL "$sim"; wait "$sim" 2>/dev/null || true ;;
  keep) disown "$sim" ;;
esac
EOF
chmod 755 "$work/session.sh"

for who in a b; do
  u="wex${who}$$"
  useradd --no-create-home --home-dir "$work/$who" --shell /usr/sbin/nologin "$u" || fail "cannot make the user $u"
  users+=("$u")
  mkdir -p "$work/$who"
  chown "$u:" "$work/$who"
done
ua=${users[0]} ub=${users[1]}

session() {
  local u=$1 home=$2
  shift 2
  local vars=(HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8)
  # a sanitized build's programs keep the run's settings (its leak suppressions among them)
  for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -n "${!v:-}" ] && vars+=("$v=${!v}")
  done
  runuser -u "$u" -- env -i "${vars[@]}" bash "$work/session.sh" "$prefix" "$@"
}
blocks_of() { find /dev/shm -maxdepth 1 -user "$1" -name 'KanvaroOLESharedDataBlock*' -printf '%f %m\n'; }

# the first user runs the demo; their simulator is killed and leaves its block behind
session "$ua" "$work/a" first kill || fail "the first user could not run Torvelin against the simulator"
left=$(blocks_of "$ua")
echo "left by the killed simulator: $left"
[ -n "$left" ] || fail "the killed simulator left no block (the test would show nothing)"
grep -qv ' 600$' <<<"$left" && fail "the block is readable by others: $left"

# the second user, while the first one's block is still there, and then with the first user
# running at the same time
session "$ub" "$work/b" second keep || fail "the second user cannot use Torvelin after the first one ran it"
session "$ua" "$work/a" again stop || fail "the first user cannot use Torvelin while the second one runs it"
[ -z "$(blocks_of "$ua")" ] || fail "the first user's block stays after their programs ended: $(blocks_of "$ua")"

# the second user's simulator ends as a user ends it: their block goes with it
kill -INT "$(cat "$work/b/cadsim-second.pid")"
for _ in $(seq 100); do
  [ -z "$(blocks_of "$ub")" ] && break
  sleep 0.1
done
[ -z "$(blocks_of "$ub")" ] || fail "the second user's block stays after their programs ended: $(blocks_of "$ub")"
echo "two users ran Torvelin on one machine, each with a block of their own"
