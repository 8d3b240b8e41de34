#!/usr/bin/env bash
# The Windows build under Wine: builds it (scripts/windows/build.sh), runs
# its tests (ctest in build-windows/, offscreen Qt), publishes a synthetic
# export with dist/pagora-upload.exe from the Linux preview stand-in to the
# Linux service stand-in, in full and then in part, and takes a picture of
# dist/pagora.exe's sign-in view on a virtual X display
# (build-windows/screenshots/login-wine.png).
#   scripts/windows/test.sh
#   PAGORA_WIN_DEPS=DIR     the dependency cache (default: ~/.cache/pagora-win-deps);
#                           without it the script says so and exits with 0
#   PAGORA_LINUX_BUILD=DIR  a Linux build folder for the stand-ins (default: build);
#                           their two targets are built there when missing
#   JOBS=N                  parallel jobs
# Everything runs in a Wine prefix of its own that is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"

cache="${PAGORA_WIN_DEPS:-$HOME/.cache/pagora-win-deps}"
if [ ! -f "$cache/prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "skipped: no Windows dependency cache at $cache (build it with scripts/windows/build-deps.sh)"
  exit 0
fi
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
build_dir="$root/build-windows"
dist="$build_dir/dist"
linux_build="${PAGORA_LINUX_BUILD:-build}"

step_started=$SECONDS
step() {
  echo "test.sh: $1 ($((SECONDS - step_started)) s)"
  step_started=$SECONDS
}

bash scripts/windows/build.sh
step "Windows build done"

# --- a Wine prefix of this run --------------------------------------------------

work="$(mktemp -d -t pagora-wine-test.XXXXXX)"
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEARCH=win64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

windows_path() { local path="${1//\//\\}"; echo "Z:$path"; }

wineboot --init >/dev/null 2>&1
# The user's data and documents folders follow variables, so that each test
# program (support/TestMain.cpp) and each run below has folders of its own.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
wine reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d '%PAGORA_TEST_DATA%' /f >/dev/null 2>&1
wine reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d '%PAGORA_TEST_DOCUMENTS%' /f >/dev/null 2>&1
wineserver -w
step "Wine prefix ready"

# --- the test programs -----------------------------------------------------------

failed=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" \
  > "$build_dir/ctest.log" 2>&1 || failed=1
tail -n 40 "$build_dir/ctest.log"
step "tests under Wine done"

# --- an upload through the Linux stand-ins -------------------------------------------

if [ ! -x "$linux_build/tools/service-standin" ] || [ ! -x "$linux_build/tools/preview-server" ] ||
   [ ! -x "$linux_build/tools/sample-export" ]; then
  [ -f "$linux_build/CMakeCache.txt" ] || cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$linux_build" --parallel "$jobs" --target service-standin preview-server sample-export
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
service_port="$(free_port)"
preview_port="$(free_port)"
export_dir="$work/export/Wine shop"
"$linux_build/tools/sample-export" "$export_dir" >/dev/null
"$linux_build/tools/service-standin" --port "$service_port" > "$work/service.log" 2>&1 &
pids+=($!)
"$linux_build/tools/preview-server" --root "$export_dir" --port "$preview_port" > "$work/preview.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  curl -fs "http://127.0.0.1:$service_port/standin/state" >/dev/null &&
    curl -fs "http://127.0.0.1:$preview_port/start.html" >/dev/null && break
  sleep 0.1
done

mkdir -p "$work/upload-data" "$work/upload-tmp"
upload() { # the program as installed: from dist/, with nothing but its own folder
  PAGORA_TEST_DATA="$(windows_path "$work/upload-data")" PAGORA_TEST_DOCUMENTS="$(windows_path "$work/upload-data")" \
  TMP="$(windows_path "$work/upload-tmp")" TEMP="$(windows_path "$work/upload-tmp")" \
    wine "$dist/pagora-upload.exe" --port "$preview_port" --service "http://127.0.0.1:$service_port" "$@" \
    2> "$work/upload.err" | tr -d '\r'
}
uploads_and_files() { # how often proto-home was uploaded, and how many files the service holds
  curl -fs "http://127.0.0.1:$service_port/standin/state" | python3 -c '
import json, sys
state = json.load(sys.stdin)
home = [p for p in state["prototypes"]["app-shop"] if p["_id"] == "proto-home"][0]
print(home["uploads"], len(home["files"]))'
}

e2e_failed=0
export_files="$(find "$export_dir" -type f | wc -l)"
first="$(upload --email demo@example.com --password demo-pass --team team-1 --project app-shop --prototype proto-home)" ||
  e2e_failed=1
read -r uploads files < <(uploads_and_files)
echo "e2e: full upload: '${first##*$'\n'}', service holds $files of $export_files files, $uploads upload(s)"
[ "${first##*$'\n'}" = "key_upload_success http://127.0.0.1:37800/app/app-shop/prototype/proto-home" ] &&
  [ "$uploads" = 1 ] && [ "$files" = "$export_files" ] || e2e_failed=1

# One page changes: the next upload carries that page and the shared data files.
page="$(find "$export_dir" -maxdepth 1 -name '*.html' ! -name start.html ! -name index.html | sort | head -n 1)"
printf '<!-- changed under Wine -->\n' >> "$page"
second="$(upload)" || e2e_failed=1
read -r uploads files < <(uploads_and_files)
patch_entries="$(unzip -Z1 "$work/upload-tmp/proto-home_patch.zip" 2>/dev/null | wc -l)"
echo "e2e: partial upload: '${second##*$'\n'}', $patch_entries files in the patch, $uploads upload(s)"
[ "${second##*$'\n'}" = "key_upload_success http://127.0.0.1:37800/app/app-shop/prototype/proto-home" ] &&
  [ "$uploads" = 2 ] && [ "$patch_entries" -gt 0 ] && [ "$patch_entries" -lt "$export_files" ] || e2e_failed=1
if [ "$e2e_failed" = 1 ]; then
  echo "e2e: FAILED; the program's standard error:"
  cat "$work/upload.err"
  failed=1
fi
step "upload under Wine done"

# --- a picture of the sign-in view ------------------------------------------------

mkdir -p "$build_dir/screenshots" "$work/window-data"
screenshot="$build_dir/screenshots/login-wine.png"
rm -f "$screenshot"
PAGORA_TEST_DATA="$(windows_path "$work/window-data")" PAGORA_TEST_DOCUMENTS="$(windows_path "$work/window-data")" \
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine "$1" >/dev/null 2>&1 &
  # The window is up once X knows a window of that title; then it is given
  # a moment to paint.
  for _ in $(seq 120); do
    xwininfo -root -tree 2>/dev/null | grep -qi "pagora" && break
    sleep 0.5
  done
  sleep 3
  import -window root "$2"
  wineserver -k' _ "$dist/pagora.exe" "$screenshot" >/dev/null 2>&1 || true
if [ -s "$screenshot" ]; then
  echo "screenshot: $screenshot"
else
  echo "screenshot: FAILED (no picture of pagora.exe's window)"
  failed=1
fi
step "screenshot done"

exit "$failed"
