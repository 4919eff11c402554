#!/bin/bash
# Starts the CAD simulator on the demo panel and then Torvelin against it. Torvelin reads the
# drawing files and the data tables from its own folder (build/bin): the simulator writes the
# drawing files there as the CAD program does (split at the locale's list separator, the rule
# Torvelin reads them by), the data tables and epautdat.csv are copied. The simulator writes
# the project to torvelin-demo.json in the user's runtime folder when it ends (each user of the
# machine has their own; without one, a new temporary folder).
set -eu
cd "$(dirname "$0")/.."
BIN="$PWD/build/bin"
if [ ! -x "$BIN/torvelin" ] || [ ! -x "$BIN/cadsim" ]; then
    source scripts/build-env.sh
    cmake -S . -B build -G Ninja "${WEX_LAUNCHER[@]}" >/dev/null
    cmake --build build -j3 --target torvelin cadsim
fi
cp dimension/data/demo/epautdat.csv "$BIN/"
mkdir -p "$BIN/DATA/DATA_FILES"
cp dimension/data/DATA/DATA_FILES/*.csv "$BIN/DATA/DATA_FILES/"
printf '[SystemData]\r\nProgramOLEServerType=ORVAL\r\nOleServerFilename=\r\n' > "$BIN/DIRIVU.INI"
LOG=$(mktemp)
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ -w "$XDG_RUNTIME_DIR" ]; then
    DUMP="$XDG_RUNTIME_DIR/torvelin-demo.json"
else
    DUMP="$(mktemp -d)/torvelin-demo.json"
fi
"$BIN/cadsim" --project dimension/data/demo --library dimension/data/demo/symbols.json \
    --server-path "$BIN/kvrorval" --export "$BIN" --dump "$DUMP" > "$LOG" 2>&1 &
SIM=$!
trap 'kill -INT $SIM 2>/dev/null; wait $SIM 2>/dev/null; rm -f "$LOG"; [ ! -f "$DUMP" ] || echo "Project dumped to $DUMP"' EXIT
# Torvelin starts once the simulator says it is ready.
for _ in $(seq 100); do
    grep -q READY "$LOG" && break
    kill -0 $SIM 2>/dev/null || { cat "$LOG"; exit 1; }
    sleep 0.1
done
"$BIN/torvelin" "/N$BIN" "/SERVERPATH:$BIN/"
