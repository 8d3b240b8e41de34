#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent and quiet; run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang clang-format libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
  libcurl4-openssl-dev libssl-dev curl zip
  nlohmann-json3-dev libpugixml-dev libzip-dev libminizip-dev libdeflate-dev zlib1g-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  g++-mingw-w64-x86-64-posix wine wine64 nsis
  xvfb xauth xdotool x11-utils imagemagick
  dpkg-dev desktop-file-utils groff-base lintian python3 unzip
  fonts-open-sans fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# nanosvg is no package of bookworm: its headers come from trixie's source
# package into the user's cache (the tests draw every icon with it too).
bash "$(dirname "$0")/fetch-nanosvg.sh" >/dev/null
