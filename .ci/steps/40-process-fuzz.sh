#!/usr/bin/env bash
# Bounded fuzzing of the VST3 processing boundary, built with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer on the plug-in code): whole process calls (sample counts, buses and
# claimed channels, event lists, parameter changes, contexts) into Quorvalin.vst3's plug-in code
# hosting Quorvalin.so, with the fuzzer's own cost oracle (time and lasting heap growth in
# proportion to what each input handed over) and its rule oracle (every call's parameter changes
# reach the stored state). Two campaigns side by side, QV_PROCESS_FUZZ_SECONDS each (default 60 s),
# both seeded with tests/data/vst3_process_corpus (inputs that once failed). Reuses the state
# fuzzers' build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${QV_FUZZ_BUILD_DIR:-build-state-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_SANITIZE=OFF -DQV_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target adapter_vst3_process_fuzzer --parallel

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_odr_violation=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A claimed 64 MB data event must never be copied: the malloc limit stops any single allocation
# near that size.
common=(-max_len=4096 -timeout=20 -rss_limit_mb=4096 -malloc_limit_mb=48 -print_final_stats=1)

pids=()
for run in 1 2; do
  mkdir -p "$work/$run"
  "$build/fuzz/adapter_vst3_process_fuzzer" -max_total_time="${QV_PROCESS_FUZZ_SECONDS:-60}" -seed="$run" \
    "${common[@]}" -artifact_prefix="$artifacts/process-$run-" "$work/$run" tests/data/vst3_process_corpus \
    > "$work/$run.log" 2>&1 &
  pids+=($!)
done

failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
for run in 1 2; do
  echo "--- process fuzzing, campaign $run"
  if [ "$failed" = 1 ]; then cat "$work/$run.log"; else grep -E "^stat::|^Done|ERROR" "$work/$run.log" || true; fi
done
exit "$failed"
