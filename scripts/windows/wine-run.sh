#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, for CTest and GoogleTest's
# test discovery (the build's cross-compiling emulator):
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# The DLLs of PREFIX (the Windows libraries) and of mingw-w64's runtime are on
# the program's search path, Qt finds its plug-ins in PREFIX, and the
# program's standard output loses the carriage returns Windows puts before
# each line feed, so that test names read as on Linux.
# The Wine prefix (WINEPREFIX) is the caller's: scripts/windows/test.sh
# makes a temporary one.
set -uo pipefail
prefix="$1"
shift

windows_path() { # a Linux path as Wine sees it, through its Z: drive
  local path="${1//\//\\}"
  echo "Z:$path"
}

runtime_dirs=("$prefix/bin" /usr/x86_64-w64-mingw32/lib)
for dir in /usr/lib/gcc/x86_64-w64-mingw32/*-posix; do
  runtime_dirs+=("$dir")
done
path=""
for dir in "${runtime_dirs[@]}"; do
  path="${path:+$path;}$(windows_path "$dir")"
done
export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
export QT_PLUGIN_PATH="$(windows_path "$prefix/plugins")"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine "$@" | tr -d '\r'
