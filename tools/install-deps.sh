#!/bin/bash
# Installs the Debian packages the project needs, only those that are missing.
# Usage: tools/install-deps.sh [extra-package ...]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  lv2-dev liblilv-dev lilv-utils sordi libsndfile1-dev
  libgtest-dev googletest libbenchmark-dev
  g++-aarch64-linux-gnu qemu-user
  clang libclang-rt-14-dev valgrind
  sox libsox-fmt-base jalv jackd2
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
