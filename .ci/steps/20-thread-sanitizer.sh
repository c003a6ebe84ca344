#!/usr/bin/env bash
# ThreadSanitizer runs, all from one build folder, of the suites where threads meet:
# - the instrument engine: parameters and the play trigger from other threads while the audio
#   thread renders;
# - the editor: parameter changes from a host thread while the interface thread draws, and a host
#   that constructs the effect on a loader thread and keeps setting parameters there while its
#   interface thread opens the editor;
# - the JUCE extension module: the play head's fields shared between the audio and the message
#   thread, the easing thread, MIDI input threads and the global MIDI bus (one process for the
#   whole suite, so that every test's threads meet the same message thread);
# - the adapter: Quorvalin.vst3 constructed, processed, saved and restored on the host's threads
#   while the plug-in's own JUCE message thread runs, and its editor dragged, opened and closed on
#   the host's UI thread while the audio thread writes the module's values (races inside JUCE that
#   are JUCE's are named, each with its reason, in tests/support/tsan.supp).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_WERROR=ON \
  -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
echo "--- instrument engine"
timeout 600 "$build/tests/instrument/instrument_core_tests"
echo "--- editor"
timeout 600 "$build/tests/editor/editor_tests" \
  --gtest_filter='*AnotherThread*:*LoaderThread*:*ChoosingChannel*:*PageButton*'
echo "--- JUCE extension module"
timeout 900 "$build/tests/juce_extensions/juce_extensions_tests"
echo "--- adapter"
export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/tests/support/tsan.supp"
run=(ctest --test-dir "$build/tests/adapter" --output-on-failure --timeout 600 --parallel "$(nproc)")
bash scripts/with-x-server.sh "${run[@]}"
