#!/bin/bash
# Regenerates the checksums of the render-equality test: x86-64's
# (tests/plugin/RenderChecksums.h) from a native Release build in build/, AArch64's
# (tests/plugin/RenderChecksumsAarch64.h) from the cross build of
# tools/build-aarch64.sh in build-aarch64/, rendered under qemu-aarch64.
# Then runs the test against them.
# Only for an intended change of the rendered bits: an optimisation must pass
# the test without this. AArch64's bits also change with the compiler and
# its flags (fused multiply-adds), so a change there may need its set alone:
#
#   tools/update-render-checksums.sh            # both
#   tools/update-render-checksums.sh aarch64    # or x86-64
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
processors=("$@")
[ ${#processors[@]} -gt 0 ] || processors=(x86-64 aarch64)
for processor in "${processors[@]}"; do
  case $processor in
    x86-64)
      if [ "$(uname -m)" != "x86_64" ]; then
        echo "x86-64's checksums come from a native build; run this on an x86-64 machine" >&2
        exit 1
      fi ;;
    aarch64) ;;
    *)
      echo "usage: $0 [x86-64|aarch64]..." >&2
      exit 2 ;;
  esac
done

# The renderer is built and run before the test program is compiled, which
# then includes the new checksums.
for processor in "${processors[@]}"; do
  echo "=== $processor: rendering the scenario ==="
  if [ "$processor" = x86-64 ]; then
    dir=build
    # The main job configures this tree without its tests.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROTARY_BUILD_TESTS=ON
    cmake --build "$dir" -j "$jobs" --target update-render-checksums
    cmake --build "$dir" -j "$jobs" --target plugin_tests
  else
    dir=build-aarch64
    TARGETS=update-render-checksums tools/build-aarch64.sh "$dir"
    TARGETS=plugin_tests tools/build-aarch64.sh "$dir"
  fi
  echo "=== $processor: the render-equality test against the new checksums ==="
  ctest --test-dir "$dir" -L render-equality --output-on-failure
done

git status --short -- tests/plugin/RenderChecksums.h tests/plugin/RenderChecksumsAarch64.h
echo "Review the change with git diff, then commit it with the change of the sound."
