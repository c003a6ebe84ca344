#!/usr/bin/env bash
# Builds (incrementally) and runs the whole test suite. Window tests need an X server: without
# DISPLAY the suite runs under a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QV_BUILD_DIR:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV_CMAKE_ARGS:-}
fi
cmake --build "$build" --parallel
run=(ctest --test-dir "$build" --output-on-failure --timeout 600 --parallel "$(nproc)" ${QV_CTEST_ARGS:-})
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "${run[@]}"
else
  "${run[@]}"
fi
