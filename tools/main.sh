#!/bin/bash
# Installs the packages that are missing for the build, builds the plug-in
# and the renderer (no tests, no benchmarks), installs the bundle into the
# user's LV2 folder (~/.lv2), where every LV2 host finds it, and rotary-render
# into ~/.local/bin, then renders the demo into out/: the synthesised organ
# part, the same played through the cabinet (slow, fast, slow, then stopped
# and parked) by each of the two plug-ins, and the classic one's spectrogram.
set -euo pipefail
cd "$(dirname "$0")/.."

die() { echo "main: $*" >&2; exit 1; }

tools/install-deps.sh main

lv2dir="$HOME/.lv2"
bindir="$HOME/.local/bin"
for dir in "$lv2dir" "$bindir"; do
  { mkdir -p "$dir" 2> /dev/null && [ -w "$dir" ]; } || die "cannot write to $dir (check its owner and permissions)"
done

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DROTARY_BUILD_TESTS=OFF -DROTARY_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX="${bindir%/bin}"
cmake --build build -j "$(nproc)"
# Under the per-user prefix the bundle goes to ~/.lv2.
cmake --install build
echo "Installed the bundle into $lv2dir/rotary.lv2 and rotary-render into $bindir"
# Another copy, the Debian package's say, makes hosts see every plug-in twice.
copies=$(tools/lv2-copies.sh "$lv2dir/rotary.lv2" "cmake --build $PWD/build --target uninstall")
[ -z "$copies" ] || { echo "main: warning: more than one copy of the bundle is installed." && echo "$copies"; } >&2
case ":$PATH:" in
  *":$bindir:"*) ;;
  *) echo "main: warning: $bindir is not on your PATH; add it, e.g. in ~/.profile: PATH=\"\$HOME/.local/bin:\$PATH\"" >&2 ;;
esac

# The demo uses the bundle just built and no other: lilv would mix two
# bundles of the same plug-in (the installed copy, or the package's in
# /usr/lib/lv2) if both were on the path.
export LV2_PATH="$PWD/build/lv2"
mkdir -p out
build/tools/demo-signal out/demo-organ.wav
# The same organ part and the same automation through both plug-ins.
automation=(--set stopMode=1 --at 6 speed=fast --at 14 speed=slow --at 22 speed=stop)
build/tools/rotary-render --plugin classic "${automation[@]}" out/demo-organ.wav out/demo.wav
build/tools/rotary-render --plugin studio "${automation[@]}" out/demo-organ.wav out/demo-studio.wav

# Microphone 1 only, up to 5 kHz, where the horn's partials are; the
# 85 ms window still resolves the fast vibrato's 0.15 s period.
build/tools/demo-sonogram --channel 1 --top 5000 --range 60 --gain 6 \
  --title "Tumbrel Rotary demo, microphone 1: Slow, Fast at 6 s, Slow at 14 s, Stop with parking at 22 s" \
  out/demo.wav out/demo-sonogram.png

echo "Demo: out/demo.wav and, through the studio plug-in, out/demo-studio.wav (input out/demo-organ.wav), spectrogram out/demo-sonogram.png"
