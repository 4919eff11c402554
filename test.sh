#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh debian-packages.txt debian-packages-test.txt
source scripts/build-env.sh
wex_build "${BUILD_DIR:-build}" "${WEX_TEST_OPTIONS[@]}"
export QT_QPA_PLATFORM=offscreen
cd "${BUILD_DIR:-build}"
# No test found is a failure, never a pass.
ctest --no-tests=error --output-on-failure --timeout 300 -j "$(nproc)" "$@"
