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

wine_home="$(mktemp -d -t pagora-wine.XXXXXX)"
export HOME="$wine_home" WINEPREFIX="$wine_home/prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$wine_home"
}
trap cleanup EXIT

# Creating the prefix prints notices about parts this machine does not need.
wineboot --init >/dev/null 2>&1
ctest --test-dir "$build_dir" --output-on-failure
