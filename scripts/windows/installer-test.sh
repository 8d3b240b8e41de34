#!/usr/bin/env bash
# Tests the Windows installer under Wine: a silent install, upgrade in place,
# the wait for a running program (its single-instance mutex) and the
# uninstaller, in a Wine prefix of its own that is removed afterwards.
#   scripts/windows/installer-test.sh                 the installer of build-windows/dist
#                                                     (built by scripts/windows/installer.sh)
#   scripts/windows/installer-test.sh --sample-dist   a small made-up runnable folder instead,
#                                                     for machines without the Windows build
#   PAGORA_DIST=DIR     the runnable folder (default: build-windows/dist); without
#                       its pagora.exe the script says "skipped" and exits with 0
#   PAGORA_SETUP=FILE   test this installer instead of building one
# Prints one line per check; exits with 1 when any failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
root="$PWD"

triplet=x86_64-w64-mingw32
version="$(sed -n 's/^project(Pagora VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pagora'

sample_dist=0
[ "${1:-}" = "--sample-dist" ] && sample_dist=1
dist="$(realpath -ms "${PAGORA_DIST:-build-windows/dist}")"
if [ "$sample_dist" = 0 ] && [ ! -f "$dist/pagora.exe" ]; then
  echo "skipped: no $dist/pagora.exe (make it with scripts/windows/build.sh, or use --sample-dist)"
  exit 0
fi

work="$(mktemp -d -t pagora-installer-test.XXXXXX)"
holders=()
# Also run by wine-prefix.sh's own clean-up once the prefix is made.
wine_cleanup_extra() {
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap wine_cleanup_extra EXIT

. scripts/windows/checks.sh

# --- the runnable folder and the installer ------------------------------------------

if [ "$sample_dist" = 1 ]; then
  dist="$work/dist"
  mkdir -p "$dist/platforms" "$dist/styles" "$dist/fonts/sub folder" "$dist/empty"
  cat > "$work/upload.c" <<'EOF'
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("pagora-upload %s\n", PAGORA_VERSION);
        return 0;
    }
    return 2;
}
EOF
  printf '#include <windows.h>\nint WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { return 0; }\n' > "$work/gui.c"
  $triplet-gcc-posix -O2 -s -DPAGORA_VERSION="\"$version\"" "$work/upload.c" -o "$dist/pagora-upload.exe" || exit 1
  $triplet-gcc-posix -O2 -s -mwindows "$work/gui.c" -o "$dist/pagora.exe" || exit 1
  head -c 300000 /dev/urandom > "$dist/Qt6Core.dll"
  head -c 4000 /dev/urandom > "$dist/platforms/qwindows.dll"
  head -c 4000 /dev/urandom > "$dist/styles/qmodernwindowsstyle.dll"
  echo "a font" > "$dist/fonts/Open Sans Regular.ttf"
  echo "a name NSIS must not read as a variable" > "$dist/fonts/sub folder/Grüße \$INSTDIR.txt"
  printf '[Paths]\nPrefix = .\nPlugins = .\n' > "$dist/qt.conf"
fi

if [ -n "${PAGORA_SETUP:-}" ]; then
  setup="$(realpath "$PAGORA_SETUP")"
else
  setup_dir="$root/build-windows"
  [ "$sample_dist" = 1 ] && setup_dir="$work"
  PAGORA_DIST="$dist" PAGORA_SETUP_DIR="$setup_dir" bash scripts/windows/installer.sh || exit 1
  setup="$setup_dir/pagora-setup-$version.exe"
fi

$triplet-gcc-posix -O2 -Wall -Wextra -municode tests/windows/hold-mutex.c -o "$work/hold-mutex.exe" || exit 1

# --- the Wine prefix -------------------------------------------------------------------

# winemenubuilder would turn the Start-menu shortcut into a desktop entry.
wine_dll_overrides="winemenubuilder.exe=d"
. scripts/windows/wine-prefix.sh
wine_env() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
wineserver -w
win_localappdata="$(wine_env LOCALAPPDATA)"
win_appdata="$(wine_env APPDATA)"
win_install_dir="$win_localappdata\\Programs\\Pagora"
install_dir="$(winepath -u "$win_install_dir" 2>/dev/null)"
appdata="$(winepath -u "$win_appdata" 2>/dev/null)"
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Pagora.lnk"
user_data="$appdata/PagoraForQX"
if [ -z "$win_localappdata" ] || [ -z "$install_dir" ] || [ -z "$appdata" ]; then
  echo "FAILED: no user folders in the Wine prefix"
  exit 1
fi

# --- helpers ------------------------------------------------------------------------------

reg_value() { # reg_value NAME: the value's data as reg prints it, or nothing
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $1    REG_[A-Z_]*    //p"
}

# Every file's content and the registry entry: what "unchanged" compares.
install_state() {
  (cd "$install_dir" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum)
  wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r'
}


# start_holder SECONDS NAME: a process holding the program's mutex, until
# SECONDS have passed or $work/NAME.stop exists; returns once it holds it.
holder_pid=""
start_holder() {
  rm -f "$work/$2".*
  wine "$work/hold-mutex.exe" "$1" "$(windows_path "$work/$2.ready")" "$(windows_path "$work/$2.released")" \
    "$(windows_path "$work/$2.stop")" &
  holder_pid=$!
  holders+=("$holder_pid")
  for _ in $(seq 600); do
    [ -f "$work/$2.ready" ] && return 0
    kill -0 "$holder_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "FAILED: the mutex holder $2 did not start"
  exit 1
}
stop_holder() { # stop_holder NAME: ends it and waits for it; its exit code
  touch "$work/$1.stop"
  wait "$holder_pid"
}

run_setup() { # run_setup ARGUMENT...: the installer's exit code
  wine "$setup" "$@" >/dev/null 2>&1
}

# --- a silent install ------------------------------------------------------------------

run_setup /SILENT
rc=$?
check "install with /SILENT exits with 0 (it gave $rc)" [ "$rc" = 0 ]
check "every file of dist is installed with its content into $win_install_dir, beside uninstall.exe" \
  installed_matches_dist

expected_size_kb=$(( ($(find "$dist" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }') + 1023) / 1024 ))
registry_ok=1
while IFS='|' read -r name expected; do
  actual="$(reg_value "$name")"
  if [ "$actual" != "$expected" ]; then
    echo "  $name: '$actual', expected '$expected'"
    registry_ok=0
  fi
done <<EOF
DisplayName|Pagora
DisplayVersion|$version
Publisher|Lumivex
DisplayIcon|$win_install_dir\\pagora.exe,0
InstallLocation|$win_install_dir
UninstallString|"$win_install_dir\\uninstall.exe"
QuietUninstallString|"$win_install_dir\\uninstall.exe" /S
EstimatedSize|$(printf '0x%x' "$expected_size_kb")
NoModify|0x1
NoRepair|0x1
EOF
check "the Apps & features entry in $uninstall_key has its ten values" [ "$registry_ok" = 1 ]

shortcut_target_ok() { # the link's target path is stored as plain text
  [ -f "$shortcut" ] || return 1
  local texts
  texts="$(strings -a "$shortcut"; strings -a -el "$shortcut")"
  grep -qixF "$win_install_dir\\pagora.exe" <<< "$texts"
}
check "the Start-menu shortcut leads to the installed pagora.exe" shortcut_target_ok

upload_version="$(cd "$work" && wine "$install_dir/pagora-upload.exe" --version 2>/dev/null | tr -d '\r')"
check "the installed pagora-upload.exe --version prints '$upload_version'" [ "$upload_version" = "pagora-upload $version" ]

# --- upgrade in place -------------------------------------------------------------------

rm -f "$install_dir/qt.conf"
wine reg add "$uninstall_key" /v DisplayVersion /d 0.0.1 /f >/dev/null 2>&1
run_setup /S
rc=$?
check "install with /S over the installed copy exits with 0 (it gave $rc)" [ "$rc" = 0 ]
upgraded() { installed_matches_dist && [ "$(reg_value DisplayVersion)" = "$version" ]; }
check "after it the install folder is complete again and the entry has version $version" upgraded

# --- the wait for a running program ----------------------------------------------------

# Held for 3 s, well inside the default bound of 30 s. A file the installer
# writes is newer than the moment the holder let go: it waited.
rm -f "$install_dir/qt.conf"
start_holder 3 short
run_setup /S
rc=$?
stop_holder short
holder_rc=$?
waited_for_release() { # the restored file's change time (nanoseconds) against the marker's
  [ -f "$install_dir/qt.conf" ] && [ -f "$work/short.released" ] || return 1
  local written released
  written="$(stat -c %.9Z "$install_dir/qt.conf")"
  released="$(stat -c %.9Y "$work/short.released")"
  [ "${written/./}" -ge "${released/./}" ]
}
check "with the program's mutex held for 3 s, the installer exits with 0 (it gave $rc; the holder $holder_rc)" \
  [ "$rc:$holder_rc" = 0:0 ]
check "it wrote the files only after the mutex was let go" waited_for_release
check "and the install folder is complete" installed_matches_dist

# Held past the bound (/WAIT=3 instead of 30 s; the holder keeps it until
# told to stop): a silent installer gives up, changing nothing. The install
# is marked first, so that a new copy would show.
echo "changed by the test" >> "$install_dir/qt.conf"
wine reg add "$uninstall_key" /v DisplayVersion /d 0.0.2 /f >/dev/null 2>&1
before="$(install_state)"
start_holder 600 long
run_setup /S /WAIT=3
rc=$?
after="$(install_state)"
check "with the mutex held past the bound, the silent installer exits with 2 (it gave $rc)" [ "$rc" = 2 ]
check "and the previous install (files and entry) is unchanged" [ "$before" = "$after" ]

# The same for the uninstaller; _?= makes it run in place and wait.
wine "$install_dir/uninstall.exe" /S /WAIT=3 "_?=$win_install_dir" >/dev/null 2>&1
rc=$?
after="$(install_state)"
stop_holder long
holder_rc=$?
check "with the mutex held, the silent uninstaller exits with 2 (it gave $rc; the holder $holder_rc)" \
  [ "$rc:$holder_rc" = 2:0 ]
check "and leaves the install as it was" [ "$before" = "$after" ]

# --- uninstall --------------------------------------------------------------------------

mkdir -p "$user_data"
echo "the user's settings" > "$user_data/options.ini"
echo "the user's own file" > "$install_dir/notes.txt"
# The uninstaller starts a copy of itself and returns at once; the copy is
# done when Wine has no process left.
wine "$install_dir/uninstall.exe" /S >/dev/null 2>&1
rc=$?
timeout 600 wineserver -w
check "uninstall.exe /S exits with 0 (it gave $rc)" [ "$rc" = 0 ]
only_users_file_left() {
  [ "$(file_list "$install_dir")" = notes.txt ] && [ -z "$(find "$install_dir" -mindepth 1 -type d)" ]
}
check "it removed every installed file and folder and left the user's own file" only_users_file_left
check "it removed the Start-menu shortcut" [ ! -e "$shortcut" ]
key_gone() { ! wine reg query "$uninstall_key" >/dev/null 2>&1; }
check "it removed $uninstall_key" key_gone
check "the user's data in %APPDATA%\\PagoraForQX stays" \
  grep -qxF "the user's settings" "$user_data/options.ini"

if [ "$failures" -ne 0 ]; then
  echo "installer-test: $failures check(s) FAILED ($setup)"
  exit 1
fi
echo "installer-test: all checks passed ($setup)"
