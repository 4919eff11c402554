#!/usr/bin/env bash
# Installs every Debian package of the given lists (default: scripts/debian-packages.txt) that is
# not installed yet. Idempotent: runs apt-get only when something is missing.
#   scripts/install-deps.sh                          what building and running needs (run.sh)
#   scripts/install-deps.sh debian-packages.txt debian-packages-test.txt     and the tests (test.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$@")
[ ${#lists[@]} -eq 0 ] && lists=(debian-packages.txt)
wanted=()
for list in "${lists[@]}"; do
  case "$list" in /*) file=$list ;; *) file=$here/$list ;; esac
  mapfile -t -O "${#wanted[@]}" wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$file" | grep -v '^$')
done
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
