#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in Release, installs the VST3 and LV2 bundles into the
# user's VST3 and LV2 folders and renders the built-in demo through the VST3 one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target KV3_VST3 KV3_LV2 kv3-render

bundle="$BUILD_DIR/source/KV3_artefacts/Release/VST3/KV-3.vst3"
dest="${VST3_DIR:-$HOME/.vst3}"
mkdir -p "$dest"
rm -rf "$dest/KV-3.vst3"
cp -r "$bundle" "$dest/"
echo "Installed the VST3 bundle to $dest/KV-3.vst3"

lv2_dest="${LV2_DIR:-$HOME/.lv2}"
mkdir -p "$lv2_dest"
rm -rf "$lv2_dest/KV-3.lv2"
cp -r "$BUILD_DIR/source/KV3_artefacts/Release/LV2/KV-3.lv2" "$lv2_dest/"
echo "Installed the LV2 bundle to $lv2_dest/KV-3.lv2"

"$BUILD_DIR/kv3-render" --plugin "$dest/KV-3.vst3" --out-dir "${DEMO_DIR:-demo}"
