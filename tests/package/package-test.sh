#!/usr/bin/env bash
# package-test.sh BUILD_DIR VERSION
# Builds the two .deb files from the build folder (pagora-cli: the command;
# pagora: the window, which depends on the first), checks their control
# fields, unpacks each into a root of its own, checks what it holds and what a
# user and the desktop see of it, and runs lintian on both.
set -euo pipefail
# CI installs lintian (scripts/install-deps.sh); a package it was not run on
# is not a tested one.
command -v lintian >/dev/null || {
  echo "FAIL: lintian is not installed; scripts/install-deps.sh installs it" >&2
  exit 1
}
build_dir="$1"
version="$2"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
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
arch="$(dpkg --print-architecture)"
declare -A deb=([cli]="$work/out/pagora-cli_${version}_${arch}.deb" [desktop]="$work/out/pagora_${version}_${arch}.deb")
for package in cli desktop; do
  [ -f "${deb[$package]}" ] || { echo "FAIL: no package ${deb[$package]}" >&2; ls "$work/out" >&2; exit 1; }
done
check "two packages, no others: $(cd "$work/out" && echo *.deb)" test "$(ls "$work/out"/*.deb | wc -l)" = 2

# The control files: name, version, section, maintainer, a synopsis; the
# libraries come from dpkg-shlibdeps, the run-time plug-ins and fonts of the
# window are named by hand.
for package in cli desktop; do
  dpkg-deb --field "${deb[$package]}"
  echo
done
while read -r package field value; do
  actual="$(dpkg-deb --field "${deb[$package]}" "$field")"
  check "$package: $field is '$value', not '$actual'" test "$actual" = "$value"
done <<EOF
cli Package pagora-cli
cli Version $version
cli Architecture $arch
cli Section utils
cli Source pagora
desktop Package pagora
desktop Version $version
desktop Architecture $arch
desktop Section graphics
desktop Source pagora
desktop Recommends fonts-wqy-microhei, xdg-utils, x11-utils
EOF
for package in cli desktop; do
  maintainer="$(dpkg-deb --field "${deb[$package]}" Maintainer)"
  check "$package: maintainer is a name and an address ($maintainer)" grep -qE '^[^<]+ <[^@ ]+@[^> ]+>$' <<<"$maintainer"
  synopsis="$(dpkg-deb --field "${deb[$package]}" Description | sed -n 1p)"
  check "$package: a synopsis" test -n "$synopsis"
done
check "the synopses differ" test "$(dpkg-deb --field "${deb[cli]}" Description | sed -n 1p)" != \
  "$(dpkg-deb --field "${deb[desktop]}" Description | sed -n 1p)"

# Depends as one entry a line, without version constraints.
depends_of() { dpkg-deb --field "${deb[$1]}" Depends | tr ',' '\n' | sed -E 's/^ +//; s/ *\(.*//; s/ +$//'; }
cli_depends="$(depends_of cli)"
desktop_depends="$(depends_of desktop)"
for library in libqt6core6 libcurl4 libssl3 libzip4 libpugixml1v5 libc6; do
  check "cli: dependency on $library" grep -qx "$library" <<<"$cli_depends"
done
# The command's package is for machines without a desktop: no Qt Gui, no X11,
# xcb, OpenGL or font libraries, nothing of the window's package.
desktop_only="$(grep -E '^(libqt6(gui|widgets|svg|dbus|opengl|xcbqpa)|libx(11|cb|kbcommon|ext|render|randr|fixes|cursor|i[0-9])|lib(gl|egl|opengl|glx|gles)[0-9]|libfontconfig|libfreetype|libwayland|libdrm|qt6-qpa-plugins|fonts-|pagora$)' <<<"$cli_depends" || true)"
check "cli: no desktop libraries among its dependencies: $(echo $desktop_only)" test -z "$desktop_only"
for dependency in libqt6widgets6 libqt6gui6 libqt6svg6 libqt6core6 libc6 qt6-qpa-plugins fonts-open-sans; do
  check "desktop: dependency on $dependency" grep -qx "$dependency" <<<"$desktop_depends"
done
desktop_depends_field="$(dpkg-deb --field "${deb[desktop]}" Depends)"
check "desktop: depends on pagora-cli (= $version): $desktop_depends_field" \
  grep -qE "(^|, )pagora-cli \(= $version\)(,|$)" <<<"$desktop_depends_field"

declare -A root=([cli]="$work/cli" [desktop]="$work/desktop")
for package in cli desktop; do
  dpkg-deb --extract "${deb[$package]}" "${root[$package]}"
done

# What each package holds, and nothing else: no stand-ins, tests or tools,
# and no file in both.
expected_files() {
  case "$1" in
    cli)
      printf '%s\n' usr/bin/pagora-upload usr/share/man/man1/pagora-upload.1.gz \
        usr/share/doc/pagora-cli/{README.md,copyright,changelog.gz} ;;
    desktop)
      printf '%s\n' usr/bin/pagora usr/share/man/man1/pagora.1.gz usr/share/applications/pagora.desktop \
        usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256,512x512}/apps/pagora.png \
        usr/share/icons/hicolor/scalable/apps/pagora.svg usr/share/doc/pagora/{README.md,copyright,changelog.gz} ;;
  esac
}
for package in cli desktop; do
  difference="$(diff <(expected_files "$package" | sort) <(cd "${root[$package]}" && find . ! -type d | sed 's|^\./||' | sort))" ||
    fail "$package: the files differ from the expected ones (< missing, > extra):
$difference"
done

for program in cli:pagora-upload desktop:pagora; do
  check "${program#*:} is executable" test -x "${root[${program%%:*}]}/usr/bin/${program#*:}"
done

# The installed command answers from any folder, from its own package alone.
upload="${root[cli]}/usr/bin/pagora-upload"
output="$(cd "$work" && "$upload" --version)" || fail "--version exit code"
check "--version prints the version ($output)" test "$output" = "pagora-upload $version"
help="$(cd "$work" && "$upload" --help)" || fail "--help exit code"
for option in --port --dir --name --email --password --team --project --prototype --new-prototype --watch \
  --json --service --list --quiet --version --help; do
  check "--help has a line for $option" grep -qE "^  (-h, )?$option( |$)" <<<"$help"
done

# Where the desktop looks: the entry in share/applications, valid, starting
# the installed program, and its icon in the hicolor theme.
entry="${root[desktop]}/usr/share/applications/pagora.desktop"
check "desktop entry" test -f "$entry"
check "desktop entry is valid" desktop-file-validate "$entry"
check "desktop entry starts pagora" grep -qx "Exec=pagora" "$entry"
check "desktop entry names the icon" grep -qx "Icon=pagora" "$entry"
check "scalable icon" test -s "${root[desktop]}/usr/share/icons/hicolor/scalable/apps/pagora.svg"
for size in 16 24 32 48 64 128 256 512; do
  png="${root[desktop]}/usr/share/icons/hicolor/${size}x${size}/apps/pagora.png"
  if [ ! -s "$png" ]; then
    fail "icon ${size}x${size}"
    continue
  fi
  # PNG signature, then the IHDR chunk's width and height (big-endian).
  header="$(od -An -tx1 -N24 "$png" | tr -d ' \n')"
  check "icon ${size}x${size} is a PNG" test "${header:0:16}" = "89504e470d0a1a0a"
  check "icon ${size}x${size} has its size" test "$((16#${header:32:8}))x$((16#${header:40:8}))" = "${size}x${size}"
done

# The manual pages, each in the package of its program.
for program in cli:pagora-upload desktop:pagora; do
  name="${program#*:}"
  man_page="${root[${program%%:*}]}/usr/share/man/man1/$name.1.gz"
  check "manual page of $name" test -s "$man_page"
  [ -s "$man_page" ] || continue
  if command -v groff >/dev/null; then
    warnings="$(zcat "$man_page" | groff -man -Tutf8 -ww -z 2>&1)"
    check "manual page of $name renders without warnings: $warnings" test -z "$warnings"
  fi
  man_text="$(zcat "$man_page")"
  check "manual page of $name names the version" grep -qF "\"$name $version\"" <<<"$man_text"
done

# The documents Debian wants: the licence as a machine-readable copyright
# file with LICENSE's holder and text, and the changelog of this version.
holder="$(sed -nE 's/^Copyright \([cC]\) (.+)$/\1/p' "$source_dir/LICENSE")"
license_sentence="$(grep -m1 '^Permission is hereby granted' "$source_dir/LICENSE")"
for package in cli:pagora-cli desktop:pagora; do
  name="${package#*:}"
  doc="${root[${package%%:*}]}/usr/share/doc/$name"
  check "$name: README.md" test -s "$doc/README.md"
  copyright="$(cat "$doc/copyright" 2>/dev/null || true)"
  check "$name: copyright is in the machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$copyright"
  check "$name: copyright names the holder ($holder)" grep -qx "Copyright: $holder" <<<"$copyright"
  check "$name: copyright names the licence" grep -qx 'License: Expat' <<<"$copyright"
  check "$name: copyright holds the licence's text" grep -qxF " $license_sentence" <<<"$copyright"
  changelog="$(zcat "$doc/changelog.gz" 2>/dev/null || true)"
  check "$name: changelog entry of $version" grep -qE "^pagora \($version\) unstable; urgency=medium$" <<<"$changelog"
  check "$name: changelog signed with a date" grep -qE '^ -- .+ <.+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} ' <<<"$changelog"
done

# Debian's own checks: any error or warning fails; information tags are
# shown and may stay.
for package in cli desktop; do
  status=0
  report="$(lintian --fail-on error,warning --display-info "${deb[$package]}" 2>&1)" || status=$?
  echo "lintian $(basename "${deb[$package]}"):"
  echo "${report:-(nothing to report)}"
  if grep -qE '^[EW]: ' <<<"$report"; then
    fail "lintian reports errors or warnings for $(basename "${deb[$package]}")"
  elif [ "$status" -ne 0 ]; then
    fail "lintian failed on $(basename "${deb[$package]}") (exit code $status)"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
for package in cli desktop; do
  echo "package $(basename "${deb[$package]}") ($(du -k "${deb[$package]}" | cut -f1) KiB): all checks passed"
done
