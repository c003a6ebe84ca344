#!/usr/bin/env bash
# Installs what the tests need (beyond the build's packages), builds the plug-ins, tests and
# benchmarks (incrementally) and runs the whole test suite with CTest. Window tests need an X
# server: without DISPLAY the suite runs under a private Xvfb.
#   QV_BUILD_DIR    build folder (default build)
#   QV_CMAKE_ARGS   extra CMake arguments for a new build folder
#   QV_BENCHMARKS   OFF to leave the benchmarks out
#   QV_CTEST_ARGS   extra CTest arguments
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh scripts/packages-build.txt scripts/packages-test.txt

build="${QV_BUILD_DIR:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV_CMAKE_ARGS:-}
fi
cmake -S . -B "$build" -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCHMARKS="${QV_BENCHMARKS:-ON}" >/dev/null
cmake --build "$build" --parallel
run=(ctest --test-dir "$build" --output-on-failure --timeout 600 --parallel "$(nproc)" ${QV_CTEST_ARGS:-})
bash scripts/with-x-server.sh "${run[@]}"
