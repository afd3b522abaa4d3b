#!/bin/bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc)

echo "=== native build and tests (x86-64) ==="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "=== AArch64 cross build, tests under qemu-aarch64 ==="
tools/build-aarch64.sh build-aarch64 -DROTARY_NATIVE_SCENARIO_RENDER="$PWD/build/tests/scenario_render"
ctest --test-dir build-aarch64 -j "$jobs" --output-on-failure
