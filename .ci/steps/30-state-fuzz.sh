#!/usr/bin/env bash
# Bounded fuzzing of stored state, built with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer on the plug-in code):
# - the adapter's restore: arbitrary blocks to setStateInformation of an adapter hosting
#   Quorvalin.so, once per wrapper kind (QV_FUZZ_SECONDS each, default 25 s);
# - the VST3 boundary: whole stored streams to the processor component's setState and the
#   controller's state calls of the plug-in code (QV_STREAM_FUZZ_SECONDS, default 60 s).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${QV_FUZZ_BUILD_DIR:-build-state-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_SANITIZE=OFF -DQV_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target adapter_state_fuzzer adapter_vst3_stream_fuzzer --parallel

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_odr_violation=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
common=(-max_len=4096 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1)

for kind in vst3 aax au other; do
  echo "--- state fuzzing, wrapper kind $kind"
  mkdir -p "$work/$kind"
  QV_FUZZ_WRAPPER="$kind" "$build/fuzz/adapter_state_fuzzer" -max_total_time="${QV_FUZZ_SECONDS:-25}" \
    "${common[@]}" -artifact_prefix="$artifacts/$kind-" "$work/$kind" tests/data/state_corpus
done

echo "--- stored stream fuzzing at the VST3 boundary"
mkdir -p "$work/streams"
"$build/fuzz/adapter_vst3_stream_fuzzer" -max_total_time="${QV_STREAM_FUZZ_SECONDS:-60}" "${common[@]}" \
  -artifact_prefix="$artifacts/stream-" "$work/streams" tests/data/vst3_stream_corpus
