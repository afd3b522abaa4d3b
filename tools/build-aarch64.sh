#!/bin/bash
# Cross-builds the bundle and the test suite for 64-bit Arm Linux.
# Usage: [TARGETS="target ..."] tools/build-aarch64.sh [BUILD_DIR] [extra cmake arguments]
# The bundle lands in BUILD_DIR/lv2/rotary.lv2; `ctest --test-dir BUILD_DIR`
# runs the tests under qemu-aarch64. TARGETS builds those targets alone,
# JOBS sets the parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-aarch64}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "$@"
# shellcheck disable=SC2086  # a list of target names
cmake --build "$dir" -j "${JOBS:-$(nproc)}" ${TARGETS:+--target $TARGETS}
