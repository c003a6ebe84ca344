#!/usr/bin/env bash
# Installs the Debian packages named in the given lists (one per line; # starts a comment) that
# are not installed yet, with sudo when not run as root.
set -euo pipefail
missing=()
for package in $(grep -hv '^[[:space:]]*#' "$@"); do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
