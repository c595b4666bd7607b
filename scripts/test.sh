#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV3_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900

# Every test again under ThreadSanitizer (plug-in, hosts and tools all instrumented): instances run
# on several audio threads at once and share the group bus.
if [ "${KV3_SKIP_TSAN:-0}" != "1" ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV3_BUILD_TESTS=ON -DKV3_SANITIZE_THREAD=ON
  cmake --build build-tsan --parallel "$(nproc)"
  # the drawing, state-fuzzing and offline-render tests run on one thread and are left to the other builds
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitizer/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure --timeout 900 --label-exclude '^(look|fuzz|render)$'
fi

# And under AddressSanitizer with UndefinedBehaviorSanitizer: any report ends the run.
if [ "${KV3_SKIP_ASAN:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV3_BUILD_TESTS=ON -DKV3_SANITIZE_ADDRESS=ON
  cmake --build build-asan --parallel "$(nproc)"
  ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 abort_on_error=0" \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    ctest --test-dir build-asan --output-on-failure --timeout 900
fi
