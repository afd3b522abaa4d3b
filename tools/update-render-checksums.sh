#!/bin/bash
# Regenerates the checksums of the render-equality test (tests/RenderChecksums.h)
# from an x86-64 Release build. Only for an intended change of the rendered
# bits: an optimisation must pass the test without this.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -m)" != "x86_64" ]; then
  echo "the stored checksums are those of x86-64; run this on an x86-64 machine" >&2
  exit 1
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target render_checksums
build/tests/render_checksums > tests/RenderChecksums.h.new
mv tests/RenderChecksums.h.new tests/RenderChecksums.h
echo "Wrote tests/RenderChecksums.h; review the change with git diff."
