#!/usr/bin/env bash
# package-test.sh BUILD_DIR VERSION
# Builds the .deb from the build folder, unpacks it into a temporary root and
# checks what a user and the desktop see of it.
set -euo pipefail
build_dir="$1"
version="$2"
work="$(mktemp -d -t pagora-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
failures=0
# The programs write their log and settings under the user's data folder:
# one of the test's own.
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what="$1"; shift; "$@" || fail "$what"; }

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb="$work/out/pagora_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no package $deb" >&2; ls "$work/out" >&2; exit 1; }

# The control file: name, version, maintainer, and the libraries found by
# dpkg-shlibdeps besides the run-time plug-ins named by hand.
control="$(dpkg-deb --field "$deb")"
echo "$control"
for field in "Package: pagora" "Version: $version" "Maintainer: " "Description: " "Section: graphics"; do
  check "control field '$field'" grep -q "^$field" <<<"$control"
done
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libqt6widgets6 libqt6svg6 libcurl4 libzip4 libpugixml1v5 libssl3 libc6 qt6-qpa-plugins; do
  check "dependency on $library" grep -q "\b$library\b" <<<"$depends"
done

root="$work/root"
dpkg-deb --extract "$deb" "$root"

# Only the product: the two programs, nothing of the stand-ins or tests.
check "programs in /usr/bin" test "$(ls "$root/usr/bin" | tr '\n' ' ')" = "pagora pagora-upload "
for program in pagora pagora-upload; do
  check "$program is executable" test -x "$root/usr/bin/$program"
done

# The installed command answers from any folder.
output="$(cd "$work" && "$root/usr/bin/pagora-upload" --version)" || fail "--version exit code"
check "--version prints the version ($output)" test "$output" = "pagora-upload $version"
help="$(cd "$work" && "$root/usr/bin/pagora-upload" --help)" || fail "--help exit code"
for option in --port --dir --name --email --password --team --project --prototype --new-prototype --watch \
  --json --service --list --quiet --version --help; do
  check "--help has a line for $option" grep -qE "^  (-h, )?$option( |$)" <<<"$help"
done

# Where the desktop looks: the entry in share/applications, valid, starting
# the installed program, and its icon in the hicolor theme.
entry="$root/usr/share/applications/pagora.desktop"
check "desktop entry" test -f "$entry"
check "desktop entry is valid" desktop-file-validate "$entry"
check "desktop entry starts pagora" grep -qx "Exec=pagora" "$entry"
check "desktop entry names the icon" grep -qx "Icon=pagora" "$entry"
check "scalable icon" test -s "$root/usr/share/icons/hicolor/scalable/apps/pagora.svg"
for size in 16 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/pagora.png"
  if [ ! -s "$png" ]; then
    fail "icon ${size}x${size}"
    continue
  fi
  # PNG signature, then the IHDR chunk's width and height (big-endian).
  header="$(od -An -tx1 -N24 "$png" | tr -d ' \n')"
  check "icon ${size}x${size} is a PNG" test "${header:0:16}" = "89504e470d0a1a0a"
  check "icon ${size}x${size} has its size" test "$((16#${header:32:8}))x$((16#${header:40:8}))" = "${size}x${size}"
done

# The manual page and the documents.
man_page="$root/usr/share/man/man1/pagora-upload.1.gz"
check "manual page" test -s "$man_page"
if command -v groff >/dev/null; then
  warnings="$(zcat "$man_page" | groff -man -Tutf8 -ww -z 2>&1)"
  check "manual page renders without warnings: $warnings" test -z "$warnings"
fi
check "manual page names the version" bash -c "zcat '$man_page' | grep -q 'pagora-upload $version'"
for doc in README.md LICENSE; do
  check "share/doc/pagora/$doc" test -s "$root/usr/share/doc/pagora/$doc"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB): all checks passed"
