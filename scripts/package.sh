#!/usr/bin/env bash
# Builds the Debian packages from a clean build folder (build-package/, a
# release build without tests) and leaves them in the project folder:
#   pagora-cli_<version>_<arch>.deb  the command pagora-upload alone, for CI
#   pagora_<version>_<arch>.deb      the window; depends on pagora-cli
# Extra arguments go to CMake, e.g. the service's addresses:
#   scripts/package.sh -DPAGORA_API_HOST=https://api.example.com
# Install both with: sudo apt-get install ./pagora-cli_*.deb ./pagora_*.deb
# (or only the first on a machine without a desktop).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="build-package"
rm -rf "$build_dir"
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DPAGORA_BUILD_TESTS=OFF \
  -DPAGORA_BUILD_BENCH=OFF \
  "$@"
cmake --build "$build_dir" --parallel "$(nproc 2>/dev/null || echo 2)"
(cd "$build_dir" && cpack -G DEB)
for deb in "$build_dir"/pagora-cli_*.deb "$build_dir"/pagora_*.deb; do
  cp "$deb" .
  echo "Built $(basename "$deb")"
done
