#!/usr/bin/env bash
# Builds the Windows side of the platform layer and its tests with mingw-w64
# and runs them under Wine, in a Wine prefix of their own that is removed
# afterwards (the real user folders are never touched).
#   scripts/windows/platform-tests.sh        build in build-windows-platform/
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir="build-windows-platform"
cmake -S tests/windows -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPAGORA_STRICT="${PAGORA_STRICT:-OFF}" >/dev/null
cmake --build "$build_dir"

. scripts/windows/wine-prefix.sh
ctest --test-dir "$build_dir" --output-on-failure
