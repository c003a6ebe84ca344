#!/usr/bin/env bash
# ThreadSanitizer run of the JUCE extension tests: the play head's fields shared between the
# audio and the message thread, the easing thread, MIDI input threads and the global MIDI bus.
# Builds only those tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-tsan-juce-extensions
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_WERROR=ON \
  -DQV_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel --target juce_extensions_tests
# One process for the whole suite, so that every test's threads meet the same message thread.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  timeout 900 "$build/tests/juce_extensions/juce_extensions_tests"
