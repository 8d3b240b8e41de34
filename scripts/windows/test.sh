#!/usr/bin/env bash
# The Windows build under Wine, end to end:
#   1. builds it (scripts/windows/build.sh);
#   2. runs the whole test suite of build-windows/ under Wine (offscreen Qt),
#      cases that cannot run there skip with their reason;
#   3. publishes a synthetic export with dist/pagora-upload.exe to the Linux
#      service stand-in, from the Linux preview stand-in (--port) and from the
#      folder (--dir): in full, unchanged, and with one page changed;
#   4. builds the installer and tests it (scripts/windows/installer-test.sh);
#   5. installs it and drives the installed window under Xvfb: sign-in, an
#      upload, pictures, the update flow (scripts/windows/window-test.sh).
#   scripts/windows/test.sh
#   PAGORA_WIN_DEPS=DIR     the dependency cache (default: ~/.cache/pagora-win-deps);
#                           without it the script says so and exits with 0
#                           (with 1 when PAGORA_STRICT=ON, as in CI)
#   PAGORA_LINUX_BUILD=DIR  a Linux build folder for the stand-ins (default: build);
#                           their targets are built there when missing
#   JOBS=N                  parallel jobs
# Every Wine program runs in a Wine prefix of its own, removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"

cache="${PAGORA_WIN_DEPS:-$HOME/.cache/pagora-win-deps}"
if [ ! -f "$cache/prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "skipped: no Windows dependency cache at $cache (unpack ../shared/windows-deps or run scripts/windows/build-deps.sh)"
  [ "${PAGORA_STRICT:-OFF}" = ON ] && exit 1
  exit 0
fi
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
build_dir="$root/build-windows"
dist="$build_dir/dist"
linux_build="${PAGORA_LINUX_BUILD:-build}"
export PAGORA_LINUX_BUILD="$linux_build"

step_started=$SECONDS
step() {
  echo "== test.sh: $1 ($((SECONDS - step_started)) s)"
  step_started=$SECONDS
}
failed=0

bash scripts/windows/build.sh
step "Windows build"

# The stand-ins run on Linux.
if [ ! -x "$linux_build/tools/service-standin" ] || [ ! -x "$linux_build/tools/preview-server" ] ||
   [ ! -x "$linux_build/tools/sample-export" ]; then
  [ -f "$linux_build/CMakeCache.txt" ] || cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$linux_build" --parallel "$jobs" --target service-standin preview-server sample-export
fi

# --- the test suite ------------------------------------------------------------

bash scripts/windows/suite.sh || failed=1
step "tests under Wine"

# --- uploads with the command through the Linux stand-ins --------------------------------

bash scripts/windows/upload-test.sh || failed=1
step "uploads with pagora-upload.exe"

# --- the installer and the installed window ---------------------------------------------

bash scripts/windows/installer-test.sh || failed=1
step "installer"
bash scripts/windows/window-test.sh || failed=1
step "installed window"

[ "$failed" = 0 ] && echo "test.sh: all passed" || echo "test.sh: FAILED (see above)"
exit "$failed"
