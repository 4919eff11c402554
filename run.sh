#!/usr/bin/env bash
# Installs what is needed, builds, and starts wexdb on a sample database (made on first run).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
source scripts/build-env.sh
wex_build build "${WEX_RUN_OPTIONS[@]}"
sample="$PWD/sample"
if [ -x build/bin/wexsample ] && [ ! -e "$sample/.made" ]; then
  build/bin/wexsample "$sample" && touch "$sample/.made"
fi
# The sample folder is wexdb's data folder; its settings make wexdb the full editor.
if [ -d "$sample" ] && [ ! -e "$sample/wexdb.INI" ]; then
  printf '[System]\nProgramType=KVRDB\n' > "$sample/wexdb.INI"
fi
exec build/bin/wexdb "/N$sample" "$sample/parts.dbf" "$@"
