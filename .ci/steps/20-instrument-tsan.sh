#!/usr/bin/env bash
# ThreadSanitizer run of the instrument engine's tests: parameters and the play trigger arrive
# from other threads while the audio thread renders. Builds only what those tests need.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-tsan-instrument
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_WERROR=ON \
  -DQV_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel --target instrument_core_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  timeout 600 "$build/tests/instrument/instrument_core_tests"
