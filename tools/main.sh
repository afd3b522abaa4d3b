#!/bin/bash
# Installs what is missing, builds the plug-in and installs the bundle into
# the user's LV2 folder (~/.lv2), where every LV2 host finds it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target rotary
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/rotary.lv2"
cp -r build/lv2/rotary.lv2 "$HOME/.lv2/"
echo "Installed the bundle into $HOME/.lv2/rotary.lv2"
