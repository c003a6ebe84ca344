#!/usr/bin/env bash
# The editor's meetings of threads under ThreadSanitizer: parameter changes from a host thread
# while the interface thread draws, and a host that constructs the effect on a loader thread and
# keeps setting parameters there while its interface thread opens the editor. Builds only the
# editor's off-screen tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-tsan-editor
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON -DQV_WERROR=ON -DQV_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target editor_tests --parallel
TSAN_OPTIONS="halt_on_error=1" timeout 600 "$build/tests/editor/editor_tests" \
  --gtest_filter='*AnotherThread*:*LoaderThread*:*ChoosingChannel*:*PageButton*'
