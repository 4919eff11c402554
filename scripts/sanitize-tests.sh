#!/usr/bin/env bash
# Builds every program and test with AddressSanitizer and UndefinedBehaviorSanitizer (a Debug
# build, so that Qt's own checks are compiled in too) into a build folder of its own
# (build-sanitize) and runs every test there, the real-window tests under Xvfb as in test.sh: a
# memory error, a leak or undefined behaviour ends the program and fails the test that reached it.
# Usage: scripts/sanitize-tests.sh [ctest options]
#   SANITIZE_BUILD_DIR: the build folder; SANITIZE_JOBS: parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh debian-packages.txt debian-packages-test.txt
source scripts/build-env.sh
dir=${SANITIZE_BUILD_DIR:-build-sanitize}
jobs=${SANITIZE_JOBS:-$(nproc)}
wex_configure "$dir" -DWEX_TESTS=ON -DWEX_BENCH=OFF -DWEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
# Undefined behaviour ends the program (the build also says so); a report names its source line.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan-suppressions.txt:print_suppressions=0}
cd "$dir"
# No test found is a failure, never a pass; the checks make the tests slower than in test.sh.
ctest --no-tests=error --output-on-failure --timeout 900 -j "$jobs" "$@"
