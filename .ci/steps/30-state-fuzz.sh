#!/usr/bin/env bash
# Bounded fuzzing of stored state, built with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer on the plug-in code):
# - the adapter's restore: arbitrary blocks to setStateInformation of an adapter hosting
#   Quorvalin.so, once per wrapper kind (QV_FUZZ_SECONDS each, default 25 s);
# - the VST3 boundary: whole stored streams to the processor component's setState and the
#   controller's state calls of the plug-in code (QV_STREAM_FUZZ_SECONDS, default 60 s).
# Both fail an input whose restore makes the heap grow by more than a fixed multiple of its size
# plus a small constant (fuzz/HeapGrowthOracle.h), besides every sanitizer report.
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

# The five campaigns are independent single-threaded processes: they run side by side, each with a
# log of its own that is printed when all have ended.
pids=()
for kind in vst3 aax au other; do
  mkdir -p "$work/$kind"
  QV_FUZZ_WRAPPER="$kind" "$build/fuzz/adapter_state_fuzzer" -max_total_time="${QV_FUZZ_SECONDS:-25}" \
    "${common[@]}" -artifact_prefix="$artifacts/$kind-" "$work/$kind" tests/data/state_corpus \
    > "$work/$kind.log" 2>&1 &
  pids+=($!)
done
mkdir -p "$work/streams"
"$build/fuzz/adapter_vst3_stream_fuzzer" -max_total_time="${QV_STREAM_FUZZ_SECONDS:-60}" "${common[@]}" \
  -artifact_prefix="$artifacts/stream-" "$work/streams" tests/data/vst3_stream_corpus > "$work/streams.log" 2>&1 &
pids+=($!)

failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
for kind in vst3 aax au other streams; do
  if [ "$kind" = streams ]; then
    echo "--- stored stream fuzzing at the VST3 boundary"
  else
    echo "--- state fuzzing, wrapper kind $kind"
  fi
  # The whole log when a campaign failed, its summary otherwise.
  if [ "$failed" = 1 ]; then cat "$work/$kind.log"; else grep -E "^stat::|^Done|ERROR|HeapGrowthOracle" "$work/$kind.log" || true; fi
done
exit "$failed"
