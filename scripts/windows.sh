#!/usr/bin/env bash
# Cross-builds the VST3 plug-in and the Standalone app for 64-bit Windows with Debian's mingw-w64
# toolchain, from the same sources as the Linux build. The PNG and JPEG libraries, which Debian ships
# for Linux only, are built here from Debian's own source packages. With --test it also builds the
# Windows test host and runs it under Wine against the bundle (see tools/kv3-wine-host/README.md).
#
# Everything lands in build-win/ (BUILD_WIN_DIR): deps/ (sources and the static libraries),
# kv3/ (the plug-in); the bundle is build-win/kv3/source/KV3_artefacts/Release/VST3/KV-3.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="${BUILD_WIN_DIR:-$root/build-win}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${JOBS:-$(nproc)}"
run_test=0
[ "${1:-}" = "--test" ] && run_test=1

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local packages=(cmake ninja-build pkg-config g++ dpkg-dev juce-modules-source fonts-inter
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev)
  [ "$run_test" -eq 1 ] && packages+=(wine wine64 xvfb xauth)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# `apt-get source` needs a deb-src entry; add one for Debian's archive if the machine has none.
ensure_source_entries() {
  if grep -rqs '^\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
  local suite
  suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$suite" "$suite" | as_root tee /etc/apt/sources.list.d/kv3-deb-src.sources >/dev/null
  as_root apt-get update -qq
}

# Fetches a Debian source package (with Debian's patches applied) into deps/src unless already there.
fetch_source() {
  local package="$1"
  mkdir -p "$out/deps/src"
  if ! ls -d "$out/deps/src/$package"-*/ >/dev/null 2>&1; then
    (cd "$out/deps/src" && apt-get source -qq "$package" >&2)
  fi
  ls -d "$out/deps/src/$package"-*/ | head -n 1
}

build_dependency() {
  local name="$1" source_dir="$2"; shift 2
  [ -f "$out/deps/$name.done" ] && return
  cmake -S "$source_dir" -B "$out/deps/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$out/deps/prefix" \
    -DCMAKE_PREFIX_PATH="$out/deps/prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@"
  cmake --build "$out/deps/build-$name" --parallel "$jobs"
  cmake --install "$out/deps/build-$name"
  touch "$out/deps/$name.done"
}

build_dependencies() {
  ensure_source_entries
  local png jpeg
  png="$(fetch_source libpng1.6)"
  jpeg="$(fetch_source libjpeg-turbo)"
  build_dependency libpng "$png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_USE_STATIC_LIBS=ON
  # No SIMD: its assembler sources would need nasm for a Windows target. JUCE's loader reaches into
  # the library's internal header, which the install step does not copy.
  build_dependency libjpeg "$jpeg" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF
  cp "$jpeg/jpegint.h" "$out/deps/prefix/include/"
  # The generated header skips its `boolean` typedef when the Windows RPC header came first, which
  # leaves the framework's sources without it; the MinGW headers define it compatibly.
  perl -0pi -e 's/#ifndef __RPCNDR_H__[^\n]*\n(typedef unsigned char boolean;\n)#endif\n/$1/' \
    "$out/deps/prefix/include/jconfig.h"
}

install_packages
build_dependencies

# The MinGW runtime is linked in: a module that imported its DLLs would not load on a plain Windows.
check_runtime_dlls() {
  local dlls
  dlls="$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')"
  echo "$(basename "$1") imports: $dlls"
  if grep -qiE 'libstdc|libgcc|libwinpthread|libpng|libjpeg|zlib1' <<<"$dlls"; then
    echo "$(basename "$1") needs MinGW or library DLLs" >&2
    return 1
  fi
}

build_plugin() {
  local juce_dir
  juce_dir="$(dirname "$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$' | head -n 1)")"
  cmake -S "$root" -B "$out/kv3" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKV3_WINDOWS_DEPS="$out/deps/prefix" \
    -DCMAKE_PREFIX_PATH="$out/deps/prefix" -DJUCE_DIR="$juce_dir"
  local targets=(KV3_VST3 KV3_Standalone)
  [ "$run_test" -eq 1 ] && targets+=(kv3-wine-host)
  cmake --build "$out/kv3" --parallel "$jobs" --target "${targets[@]}"
  check_runtime_dlls "$out/kv3/source/KV3_artefacts/Release/VST3/KV-3.vst3/Contents/x86_64-win/KV-3.vst3"
  check_runtime_dlls "$out/kv3/source/KV3_artefacts/Release/Standalone/KV-3.exe"
  echo "Windows VST3 bundle: $out/kv3/source/KV3_artefacts/Release/VST3/KV-3.vst3"
  echo "Windows Standalone:  $out/kv3/source/KV3_artefacts/Release/Standalone/KV-3.exe"
}

# The Linux build of the same host writes the reference from the Linux bundle (built in BUILD_DIR,
# default build/; KV3_LINUX_PREBUILT=1 takes that build as it is); the Windows host compares under Wine.
test_under_wine() {
  local linux_build="${BUILD_DIR:-build}"
  if [ "${KV3_LINUX_PREBUILT:-0}" != "1" ]; then
    [ -f "$linux_build/build.ninja" ] || cmake -S "$root" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$linux_build" --parallel "$jobs" --target KV3_VST3 kv3-wine-host
  fi
  mkdir -p "$out/wine-test"
  "$linux_build/kv3-wine-host" "$linux_build/source/KV3_artefacts/Release/VST3/KV-3.vst3" \
    --write "$out/wine-test/linux-reference" > "$out/wine-test/linux.log"

  export WINEPREFIX="$out/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Debian's `wine` front end runs 64-bit programs with wine64. Wine needs an X display for the
  # framework's message window; use a virtual one when there is none.
  local wine_run=(wine)
  [ -z "${DISPLAY:-}" ] && wine_run=(xvfb-run -a wine)
  [ -d "$WINEPREFIX" ] || "${wine_run[@]}" wineboot --init >/dev/null 2>&1 || true
  local bundle reference
  bundle="$(winepath -w "$out/kv3/source/KV3_artefacts/Release/VST3/KV-3.vst3" 2>/dev/null)"
  reference="$(winepath -w "$out/wine-test/linux-reference" 2>/dev/null)"
  "${wine_run[@]}" "$out/kv3/kv3-wine-host.exe" "$bundle" --compare "$reference" | tr -d '\r' | tee "$out/wine-test/windows.log"
}

build_plugin
if [ "$run_test" -eq 1 ]; then
  test_under_wine
fi
