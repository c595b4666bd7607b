#!/usr/bin/env bash
# Takes the README's screenshots: opens a Bass and a Kick window of KV-3 on a virtual X display while
# generated kick and bass material plays through both instances, and captures each window as a PNG.
#   scripts/screenshots.sh [output directory, default docs]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

bash scripts/setup.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target kv3_screenshot --parallel "$(nproc)"
tool="$PWD/build/tools/kv3-screenshot/kv3_screenshot"
command -v import >/dev/null || { echo "screenshots: ImageMagick's import is missing (scripts/setup.sh installs it)"; exit 1; }

for role in bass kick; do
  work="$(mktemp -d)"
  xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
    "$1" --role "$2" --seconds 4 --ready "$3/ready" --done "$3/done" &
    pid=$!
    for _ in $(seq 200); do [ -e "$3/ready" ] && break; sleep 0.1; done
    import -window root -crop 982x520+0+0 +repage "$4"
    touch "$3/done"
    wait "$pid"' _ "$tool" "$role" "$work" "$out/screenshot-$role.png"
  rm -rf "$work"
  echo "screenshots: $out/screenshot-$role.png"
done
