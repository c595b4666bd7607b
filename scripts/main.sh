#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in Release, installs the VST3 bundle into the
# user's VST3 folder and renders the built-in demo through it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target KV3_VST3 kv3-render

bundle="$BUILD_DIR/source/KV3_artefacts/Release/VST3/KV-3.vst3"
dest="${VST3_DIR:-$HOME/.vst3}"
mkdir -p "$dest"
rm -rf "$dest/KV-3.vst3"
cp -r "$bundle" "$dest/"
echo "Installed the VST3 bundle to $dest/KV-3.vst3"

"$BUILD_DIR/kv3-render" --plugin "$dest/KV-3.vst3" --out-dir "${DEMO_DIR:-demo}"
