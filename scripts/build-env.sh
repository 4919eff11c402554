# Shared by run.sh, test.sh and CI: configure and build into a folder. Each command passes its
# own options every time, so that one command's settings never stay behind in the cache for the
# other.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # Paths relative to the checkout, so that another clone of the tree reuses the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  WEX_LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
else
  WEX_LAUNCHER=()
fi

# The programs only (run.sh) and everything with the tests (test.sh).
WEX_RUN_OPTIONS=(-DWEX_TESTS=OFF -DWEX_BENCH=OFF)
WEX_TEST_OPTIONS=(-DWEX_TESTS=ON -DWEX_BENCH=ON)

wex_configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${WEX_LAUNCHER[@]}" "$@" >/dev/null
}

wex_build() {
  local dir=$1; shift
  wex_configure "$dir" "$@"
  cmake --build "$dir" -j "$(nproc)"
}
