#!/bin/bash
# Installs what is missing, builds the plug-in, installs the bundle into the
# user's LV2 folder (~/.lv2), where every LV2 host finds it, and renders the
# demo into out/: the synthesised organ part, the same played through the
# cabinet (slow, fast, slow, then stopped and parked) and its spectrogram.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target rotary rotary-render demo-signal
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/rotary.lv2"
cp -r build/lv2/rotary.lv2 "$HOME/.lv2/"
echo "Installed the bundle into $HOME/.lv2/rotary.lv2"

# The demo uses the bundle just built, not the installed copy: lilv would mix
# two bundles of the same plug-in if both were on the path.
export LV2_PATH="$PWD/build/lv2:/usr/lib/lv2"
mkdir -p out
build/tools/demo-signal out/demo-organ.wav
build/tools/rotary-render --set stopMode=1 \
  --at 6 speed=fast --at 14 speed=slow --at 22 speed=stop \
  out/demo-organ.wav out/demo.wav

# Microphone 1 only, resampled to 10 kHz so the picture spends its height on
# the horn's partials; the 1024-point window (about 0.1 s) still resolves the
# fast vibrato's 0.15 s period.
sox -V1 out/demo.wav -n remix 1 rate 10k gain 6 \
  spectrogram -x 1500 -y 513 -z 60 \
  -t "Tumbrel Rotary demo, microphone 1: Slow, Fast at 6 s, Slow at 14 s, Stop with parking at 22 s" \
  -c "" -o out/demo-sonogram.png

echo "Demo: out/demo.wav (input out/demo-organ.wav), spectrogram out/demo-sonogram.png"
