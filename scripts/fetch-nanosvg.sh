#!/usr/bin/env bash
# Puts nanosvg's two headers (and its licence) into DIR/include/nanosvg/:
#   scripts/fetch-nanosvg.sh [DIR]
# DIR defaults to the source cache itself,
#   ${PAGORA_NANOSVG_DIR:-$HOME/.cache/pagora-nanosvg}
# which is where the Linux build looks for them (the comparison test draws
# every icon with nanosvg and Qt Svg); scripts/windows/build-deps.sh passes its
# prefix. The source is Debian's package of trixie (bookworm has none),
# fetched once into the cache through apt with a deb-src list of this run
# only: the machine's apt configuration and package lists stay as they are.
# A mirror that serves the upstream tarball but not Debian's .dsc gets the
# tarball alone, checked against the SHA-256 in the signed source index.
set -euo pipefail

upstream_version="0.0~git20241219.ea6a6ac"
cache="${PAGORA_NANOSVG_DIR:-$HOME/.cache/pagora-nanosvg}"
dest="${1:-$cache}/include/nanosvg"
source_dir="$cache/src/nanosvg-$upstream_version"
files=(src/nanosvg.h src/nanosvgrast.h LICENSE.txt)

installed() {
  local file
  for file in "${files[@]}"; do
    [ -f "$dest/$(basename "$file")" ] || return 1
  done
}

if installed; then
  echo "fetch-nanosvg: nothing to do, nanosvg $upstream_version is in $dest"
  exit 0
fi

for tool in apt-get apt-cache curl sha256sum tar; do
  command -v "$tool" >/dev/null || { echo "fetch-nanosvg: '$tool' is missing" >&2; exit 1; }
done

apt_dir=""
cleanup() { [ -n "$apt_dir" ] && rm -rf "$apt_dir"; return 0; }
trap cleanup EXIT

# Unpacks trixie's source of the pinned upstream version (its newest Debian
# revision) into the cache.
fetch_source() {
  apt_dir="$(mktemp -d)"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/download"
  local key=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "deb-src [signed-by=$key] http://deb.debian.org/debian trixie main" > "$apt_dir/sources.list"
  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
                  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                  -o "APT::Sandbox::User=$(id -un)")
  echo "fetch-nanosvg: reading trixie's source package list" >&2
  apt-get "${apt_opts[@]}" -q update > "$apt_dir/update.log" 2>&1 || { tail -n 20 "$apt_dir/update.log" >&2; exit 1; }
  local version
  version="$(apt-cache "${apt_opts[@]}" showsrc nanosvg | awk '/^Version:/ {print $2}' | sort -u -r -V |
             while read -r v; do [ "${v%-*}" = "$upstream_version" ] && { echo "$v"; break; }; done)"
  [ -n "$version" ] || { echo "fetch-nanosvg: trixie lists no nanosvg $upstream_version" >&2; exit 1; }

  mkdir -p "$cache/src"
  if (cd "$apt_dir/download" && apt-get "${apt_opts[@]}" -q source --only-source "nanosvg=$version") \
      > "$apt_dir/source.log" 2>&1; then
    rm -rf "$source_dir"
    mv "$apt_dir/download/nanosvg-$upstream_version" "$source_dir"
    return 0
  fi
  echo "fetch-nanosvg: the mirror does not serve Debian's whole source package; taking the upstream tarball" >&2
  local uri name size sum
  while read -r uri name size sum; do
    case "$name" in *.orig.tar.*) break ;; esac
  done < <(apt-get "${apt_opts[@]}" -qq --print-uris source --only-source "nanosvg=$version")
  case "$name" in *.orig.tar.*) ;; *) echo "fetch-nanosvg: no upstream tarball in nanosvg $version" >&2; exit 1 ;; esac
  uri="${uri//\'/}"
  curl -fsS -o "$apt_dir/download/$name" "$uri" || { echo "fetch-nanosvg: cannot download $uri" >&2; exit 1; }
  echo "${sum#SHA256:}  $apt_dir/download/$name" | sha256sum -c --quiet - ||
    { echo "fetch-nanosvg: $name does not match the signed index" >&2; exit 1; }
  rm -rf "$source_dir"
  tar -x -f "$apt_dir/download/$name" -C "$cache/src"
  [ -d "$source_dir" ] || { echo "fetch-nanosvg: $name holds no nanosvg-$upstream_version folder" >&2; exit 1; }
}

[ -f "$source_dir/src/nanosvg.h" ] || fetch_source
mkdir -p "$dest"
for file in "${files[@]}"; do
  install -m 644 "$source_dir/$file" "$dest/"
done
echo "fetch-nanosvg: nanosvg $upstream_version installed into $dest"
