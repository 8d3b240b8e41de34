#!/usr/bin/env bash
# Builds the Windows installer (NSIS, resources/windows/installer.nsi) from the
# runnable folder that scripts/windows/build.sh makes:
#   scripts/windows/installer.sh     -> build-windows/pagora-setup-<version>.exe
#   PAGORA_DIST=DIR        the runnable folder (default: build-windows/dist)
#   PAGORA_ICON=FILE       the installer's and uninstaller's icon
#                          (default: build-windows/pagora.ico; NSIS's own without it)
#   PAGORA_SETUP_DIR=DIR   where the installer goes (default: build-windows)
#   PAGORA_VERSION=X.Y.Z   the version the installer names and registers, in place
#                          of CMakeLists.txt's; for tests of the update, which need
#                          an "older" install of the same files
# The version is the one of project(Pagora VERSION ...) in CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
started=$SECONDS

dist="$(realpath -ms "${PAGORA_DIST:-build-windows/dist}")"
icon="${PAGORA_ICON:-build-windows/pagora.ico}"
setup_dir="$(realpath -ms "${PAGORA_SETUP_DIR:-build-windows}")"

command -v makensis >/dev/null || {
  echo "installer.sh: makensis not found (apt-get install nsis)" >&2
  exit 1
}
for program in pagora.exe pagora-upload.exe; do
  [ -f "$dist/$program" ] || {
    echo "installer.sh: no $program in $dist (make it with scripts/windows/build.sh)" >&2
    exit 1
  }
done

version="${PAGORA_VERSION:-$(sed -n 's/^project(Pagora VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)}"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
  if [ -n "${PAGORA_VERSION:-}" ]; then
    echo "installer.sh: PAGORA_VERSION=$PAGORA_VERSION is no x.y.z version" >&2
  else
    echo "installer.sh: no x.y.z version in CMakeLists.txt's project() line" >&2
  fi
  exit 1
}

work="$(mktemp -d -t pagora-installer.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# --- the file lists ---------------------------------------------------------------
# Written out file by file, so that the uninstaller deletes exactly what this
# installer put there and leaves anything else in the folder alone.

nsis_string() { # a text inside an NSIS "..." string: only $ is special there
  printf '%s' "${1//\$/\$\$}"
}

install_nsh="$work/install.nsh"
uninstall_nsh="$work/uninstall.nsh"
# The BOM makes makensis read the lists as UTF-8, whatever its locale.
printf '\xef\xbb\xbf' > "$install_nsh"
printf '\xef\xbb\xbf' > "$uninstall_nsh"

# Folder by folder, the top one first, so that each gets one SetOutPath.
declare -a dirs=() files=()
while IFS= read -r -d '' path; do dirs+=("$path"); done < <(cd "$dist" && find . -mindepth 1 -type d -printf '%P\0' | LC_ALL=C sort -z)
for dir in . "${dirs[@]}"; do
  while IFS= read -r -d '' path; do files+=("${path#./}"); done < <(cd "$dist" && find "$dir" -mindepth 1 -maxdepth 1 -type f -printf '%p\0' | LC_ALL=C sort -z)
done
for path in "${dirs[@]}" "${files[@]}"; do
  # Names Windows cannot hold (and NSIS cannot quote) stop the build here
  # rather than in the user's installer.
  if [[ "$path" == *[\\\"\<\>:\|?*]* || "$path" == *$'\n'* ]]; then
    echo "installer.sh: $dist/$path: not a valid Windows file name" >&2
    exit 1
  fi
done
if [ "$(find "$dist" ! -type f ! -type d | wc -l)" -ne 0 ]; then
  echo "installer.sh: $dist holds something that is neither a file nor a folder (a link?):" >&2
  find "$dist" ! -type f ! -type d >&2
  exit 1
fi

{
  # Folders without files come along too.
  for dir in "${dirs[@]}"; do
    echo "CreateDirectory \"\$INSTDIR\\$(nsis_string "${dir//\//\\}")\""
  done
  current=""
  n=0
  mkdir "$work/files"
  echo "SetOutPath \"\$INSTDIR\""
  for file in "${files[@]}"; do
    dir="$(dirname "$file")"
    [ "$dir" = "." ] && dir=""
    if [ "$dir" != "$current" ]; then
      echo "SetOutPath \"\$INSTDIR${dir:+\\}$(nsis_string "${dir//\//\\}")\""
      current="$dir"
    fi
    # makensis takes the source as a pattern (*, ?) and unescapes no $ in it:
    # each file is read through a link of a plain name.
    ln -s "$dist/$file" "$work/files/$n"
    echo "File \"/oname=$(nsis_string "$(basename "$file")")\" \"$work/files/$n\""
    n=$((n + 1))
  done
  # The working folder of what follows (and of the shortcut) is the program's.
  echo "SetOutPath \"\$INSTDIR\""
} >> "$install_nsh"

{
  for file in "${files[@]}"; do
    echo "Delete \"\$INSTDIR\\$(nsis_string "${file//\//\\}")\""
  done
  # Deepest first; RMDir without /r leaves a folder that still holds anything.
  for ((i = ${#dirs[@]} - 1; i >= 0; i--)); do
    echo "RMDir \"\$INSTDIR\\$(nsis_string "${dirs[i]//\//\\}")\""
  done
} >> "$uninstall_nsh"

size_kb=$(( ($(find "$dist" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }') + 1023) / 1024 ))

# --- makensis -----------------------------------------------------------------------

defines=(
  "-DVERSION=$version"
  "-DOUTFILE=$setup_dir/pagora-setup-$version.exe"
  "-DINSTALL_NSH=$install_nsh"
  "-DUNINSTALL_NSH=$uninstall_nsh"
  "-DSIZE_KB=$size_kb"
)
if [ -f "$icon" ]; then
  defines+=("-DICON=$(realpath "$icon")")
else
  echo "installer.sh: warning: no icon at $icon; the installer shows NSIS's own" >&2
fi

mkdir -p "$setup_dir"
setup="$setup_dir/pagora-setup-$version.exe"
rm -f "$setup"
# -WX: a warning (an unused define, a file not found) is a broken installer.
nice makensis -V2 -WX -INPUTCHARSET UTF8 "${defines[@]}" "$root/resources/windows/installer.nsi" >&2

echo "installer.sh: $setup: $(stat -c %s "$setup") bytes ($(du -h "$setup" | cut -f1)), ${#files[@]} files of $dist, $((SECONDS - started)) s"
