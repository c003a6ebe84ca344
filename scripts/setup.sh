#!/usr/bin/env bash
# Sets this machine up (Debian packages), builds both plug-ins and installs them for the current
# user: ~/.vst/Kestrova/Quorvalin/Quorvalin.so (VST 2.4) and ~/.vst3/Quorvalin.vst3 (VST3).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
# shellcheck disable=SC2046
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
  $(grep -v '^#' scripts/debian-packages.txt)

build="${QV_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV_CMAKE_ARGS:-}
cmake --build "$build" --parallel

vst2_dir="$HOME/.vst/Kestrova/Quorvalin"
if [ -f "$build/instrument/Quorvalin.so" ]; then
  mkdir -p "$vst2_dir"
  install -m 0644 "$build/instrument/Quorvalin.so" "$vst2_dir/Quorvalin.so"
  echo "installed $vst2_dir/Quorvalin.so"
fi
bundle_src="$build/adapter/QuorvalinVst3_artefacts/RelWithDebInfo/VST3/Quorvalin.vst3"
if [ -d "$bundle_src" ]; then
  mkdir -p "$HOME/.vst3"
  rm -rf "$HOME/.vst3/Quorvalin.vst3"
  cp -R "$bundle_src" "$HOME/.vst3/Quorvalin.vst3"
  # A copy of the VST2 module inside the bundle lets the VST3 work on its own.
  if [ -f "$build/instrument/Quorvalin.so" ]; then
    mkdir -p "$HOME/.vst3/Quorvalin.vst3/Contents/Resources"
    install -m 0644 "$build/instrument/Quorvalin.so" "$HOME/.vst3/Quorvalin.vst3/Contents/Resources/Quorvalin.so"
  fi
  echo "installed $HOME/.vst3/Quorvalin.vst3"
fi
