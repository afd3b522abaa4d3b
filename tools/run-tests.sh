#!/bin/bash
# Installs what is missing, builds and runs every test.
# The hour-long soak is left out (label "soak"); run it with
#   ctest --test-dir build -L soak -V
# FUZZ_SECONDS sets how long the fuzzer runs (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh test

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "=== native build and tests (x86-64) ==="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure -LE soak


# The same suite with every memory error, leak and undefined operation fatal.
echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build and tests ==="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DROTARY_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
# Debian's own hosts (lv2apply, lv2bench, jalv) lack the sanitizer runtime
# that a sanitized plug-in library needs, so they cannot load this build's
# bundle; the native run above covers them.
ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE soak \
  -E '^HostTools\.(Lv2apply|Lv2bench)|^JackHost\.'


# Instances on many threads, with every data race reported.
echo "=== ThreadSanitizer: many instances on many threads ==="
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DROTARY_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target instance_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -R '^ManyInstances\.'

# Replays the committed corpus, then fuzzes for a bounded time from it. New
# inputs go to build-fuzz/corpus; crashes are written to build-fuzz/.
echo "=== libFuzzer: replay of the corpus, then ${fuzz_seconds} s of fuzzing ==="
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DROTARY_SANITIZE=address,undefined,fuzzer-no-link -DROTARY_BUILD_TESTS=OFF -DROTARY_BUILD_FUZZER=ON
cmake --build build-fuzz -j "$jobs" --target rotary_fuzzer
mkdir -p build-fuzz/corpus
build-fuzz/fuzz/rotary_fuzzer -runs=0 fuzz/corpus
build-fuzz/fuzz/rotary_fuzzer -max_total_time="$fuzz_seconds" -timeout=30 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus

# Last, so that ctest's summary of the Arm run closes the output.
echo "=== AArch64 cross build, tests under qemu-aarch64 ==="
tools/build-aarch64.sh build-aarch64 -DROTARY_NATIVE_SCENARIO_RENDER="$PWD/build/tests/scenario_render"
ctest --test-dir build-aarch64 -j "$jobs" --output-on-failure -LE soak
