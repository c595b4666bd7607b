#!/usr/bin/env bash
# Takes the README's screenshots: opens a Bass and a Kick window of the built KV-3 VST3 on a virtual X
# display while generated kick and bass material plays through both instances, and captures each window
# as a PNG (the Bass window also at 200 %).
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

shoot() { # role, size in percent, window width x height, file
  local work
  work="$(mktemp -d)"
  xvfb-run -a -s '-screen 0 2048x1152x24' bash -c '
    "$1" --role "$2" --size "$3" --seconds 4 --ready "$4/ready" --done "$4/done" &
    pid=$!
    for _ in $(seq 300); do [ -e "$4/ready" ] && break; sleep 0.1; done
    import -window root -crop "$5+0+0" +repage "$6"
    touch "$4/done"
    wait "$pid"' _ "$tool" "$1" "$2" "$work" "$3" "$4"
  rm -rf "$work"
  echo "screenshots: $4"
}

shoot bass 100 982x520 "$out/screenshot-bass.png"
shoot kick 100 982x520 "$out/screenshot-kick.png"
shoot bass 200 1964x1040 "$out/screenshot-bass-200.png"
