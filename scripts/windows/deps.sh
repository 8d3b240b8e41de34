#!/usr/bin/env bash
# The Windows libraries, once: lays out the prebuilt cache from
# ../shared/windows-deps when this machine has none, then builds on top what
# it lacks (header-only libraries such as nanosvg, seconds). Qt and OpenSSL
# take most of an hour to build: this script never builds them; without the
# prebuilt cache it says how to get them (scripts/windows/build-deps.sh).
#   scripts/windows/deps.sh
#   PAGORA_WIN_DEPS=DIR   the cache (default: ~/.cache/pagora-win-deps)
set -euo pipefail
cd "$(dirname "$0")/../.."
cache="${PAGORA_WIN_DEPS:-$HOME/.cache/pagora-win-deps}"
prebuilt=../shared/windows-deps

if [ ! -f "$cache/stamps/qtbase" ] || [ ! -f "$cache/stamps/openssl" ]; then
  if [ ! -f "$prebuilt/unpack.sh" ]; then
    echo "deps.sh: no Windows libraries at $cache and no prebuilt cache at $prebuilt;" \
         "build them once with scripts/windows/build-deps.sh (about an hour)" >&2
    exit 1
  fi
  bash "$prebuilt/unpack.sh" "$cache"
fi
bash scripts/windows/build-deps.sh
