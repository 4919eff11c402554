#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for FUZZ_SECONDS (default 60), starting
# from its committed seeds (tests/fuzz/corpus/<target>); new inputs go to the build folder, and
# an input that fails is left as crash-* in the current folder (commit it to the target's
# corpus once it is mended). FUZZ_JOBS targets run at once (default 1).
# Usage: scripts/fuzz.sh [target ...]   (default: all wex_fuzz_* targets)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh debian-packages.txt debian-packages-test.txt
dir=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
cmake -S . -B "$dir" -G Ninja -DFUZZ=ON -DWEX_PCH=OFF -DWEX_TESTS=OFF -DWEX_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(ninja -C "$dir" -t targets all | sed -n 's/^\(wex_fuzz_[a-z0-9_]*\): .*/\1/p' | grep -v '_autogen' | sort -u)
fi
cmake --build "$dir" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"
run() {
  local t=$1 corpus="$dir/corpus/$1"
  mkdir -p "$corpus"
  local out
  out=$("$dir/bin/$t" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 -rss_limit_mb=4096 \
    "$corpus" "$PWD/tests/fuzz/corpus/$t" 2>&1) && status=0 || status=$?
  printf '== %s (exit %s)\n%s\n' "$t" "$status" "$(grep -E 'stat::number_of_executed_units|stat::new_units_added|cov:|ERROR|SUMMARY' <<<"$out" | tail -n 5)"
  return "$status"
}
failed=0
pids=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "${FUZZ_JOBS:-1}" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
