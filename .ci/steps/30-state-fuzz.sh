#!/usr/bin/env bash
# Bounded fuzzing of the adapter's state restore: builds the libFuzzer target with clang
# (AddressSanitizer + UndefinedBehaviorSanitizer on the adapter) and feeds arbitrary blocks to
# setStateInformation of an adapter hosting Quorvalin.so, once per wrapper kind.
# QV_FUZZ_SECONDS sets the time per wrapper kind (default 25 s, about 100 s in all).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${QV_FUZZ_BUILD_DIR:-build-state-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_SANITIZE=OFF -DQV_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target adapter_state_fuzzer --parallel
fuzzer="$build/fuzz/adapter_state_fuzzer"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_odr_violation=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for kind in vst3 aax au other; do
  echo "--- state fuzzing, wrapper kind $kind"
  mkdir -p "$work/$kind"
  QV_FUZZ_WRAPPER="$kind" "$fuzzer" -max_total_time="${QV_FUZZ_SECONDS:-25}" -max_len=4096 -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/$kind-" \
    "$work/$kind" tests/data/state_corpus
done
