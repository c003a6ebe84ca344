#!/usr/bin/env bash
# Sets this machine up (the Debian packages the build needs), builds the two plug-ins and installs
# them for the current user: ~/.vst/Kestrova/Quorvalin/Quorvalin.so (VST 2.4) and
# ~/.vst3/Quorvalin.vst3 (VST3, with its own copy of Quorvalin.so). Tests are not built here:
# scripts/test.sh builds and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh scripts/packages-build.txt

build="${QV_BUILD_DIR:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV_CMAKE_ARGS:-}
fi
cmake -S . -B "$build" -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel
cmake --install "$build" --strip --prefix "$HOME" --component plugins
