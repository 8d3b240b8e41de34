#!/usr/bin/env bash
# Builds the Windows (x86-64, mingw-w64) libraries the product needs, once,
# from Debian's source packages, into a cache outside the work tree:
#   ${PAGORA_WIN_DEPS:-$HOME/.cache/pagora-win-deps}/
#     prefix/   the installation (headers, import libraries, DLLs in bin/,
#               Qt plug-ins in plugins/); what scripts/windows/build.sh uses
#     src/      the unpacked source packages
#     build/    one build folder per library
#     stamps/   one file per finished library: a second run skips it
#     logs/     one log per library
#
#   scripts/windows/build-deps.sh [LIBRARY...]   (default: all, in order)
#   JOBS=N   parallel jobs (default: the number of processors)
#
# Libraries are DLLs, as an installer would ship them. Qt is cross-built with
# the host's Qt 6.4.2 tools (moc, rcc, uic from Debian's qt6-base-dev-tools),
# which must match the version of the qt6-base source. Source packages come
# through apt with a deb-src list of this run only: the machine's apt
# configuration and package lists stay as they are. nanosvg, which bookworm
# lacks, comes from trixie through scripts/fetch-nanosvg.sh (its source stays
# in that script's cache).
set -euo pipefail
cd "$(dirname "$0")/../.."
project_dir="$PWD"

cache="${PAGORA_WIN_DEPS:-$HOME/.cache/pagora-win-deps}"
prefix="$cache/prefix"
src="$cache/src"
build="$cache/build"
stamps="$cache/stamps"
logs="$cache/logs"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
triplet=x86_64-w64-mingw32
cc="$triplet-gcc-posix"
cxx="$triplet-g++-posix"
toolchain="$project_dir/cmake/mingw-w64.cmake"
host_qt_cmake=/usr/lib/x86_64-linux-gnu/cmake

all_libs=(zlib pcre2 qtbase nanosvg openssl curl minizip libzip libdeflate pugixml googletest nlohmann-json cpp-httplib)
libs=("$@")
[ ${#libs[@]} -eq 0 ] && libs=("${all_libs[@]}")

started=$SECONDS
mkdir -p "$prefix" "$src" "$build" "$stamps" "$logs"

# Only this script's libraries, never the host's, answer pkg-config here.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
# Configure checks may run test programs under Wine: in a prefix of our own.
export WINEPREFIX="$cache/wine"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

for tool in "$cc" "$cxx" cmake ninja apt-get dpkg-source; do
  command -v "$tool" >/dev/null || {
    echo "build-deps: '$tool' is missing (packages: g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev libwine-dev)" >&2
    exit 1
  }
done

# --- source packages ---------------------------------------------------------

apt_dir=""
apt_opts=()
cleanup() { [ -n "$apt_dir" ] && rm -rf "$apt_dir"; return 0; }
trap cleanup EXIT

# A deb-src list, package lists and cache of this run only.
apt_setup() {
  [ -n "$apt_dir" ] && return 0
  apt_dir="$(mktemp -d)"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local key=/usr/share/keyrings/debian-archive-keyring.gpg
  cat > "$apt_dir/sources.list" <<EOF
deb-src [signed-by=$key] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$key] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$key] http://deb.debian.org/debian-security bookworm-security main
EOF
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o "APT::Sandbox::User=$(id -un)")
  echo "build-deps: reading Debian's source package lists" >&2
  apt-get "${apt_opts[@]}" -q update > "$logs/apt-update.log" 2>&1 || {
    tail -n 20 "$logs/apt-update.log" >&2
    exit 1
  }
}

# fetch PACKAGE: unpacks Debian's source package into src/ (once) and prints
# its folder. The newest version first; a mirror that lacks it gets the next.
fetch() {
  local package="$1" dir
  dir="$(find "$src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -n 1)"
  if [ -z "$dir" ]; then
    apt_setup
    local versions
    versions="$(apt-cache "${apt_opts[@]}" showsrc "$package" | awk '/^Version:/ {print $2}' | sort -u -r -V)"
    for version in $versions; do
      if (cd "$src" && apt-get "${apt_opts[@]}" -q source --only-source "$package=$version") \
          >> "$logs/fetch-$package.log" 2>&1; then
        break
      fi
    done
    dir="$(find "$src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -n 1)"
    [ -n "$dir" ] || { echo "build-deps: could not fetch the source of $package (see $logs/fetch-$package.log)" >&2; exit 1; }
  fi
  echo "$dir"
}

# --- helpers -----------------------------------------------------------------

# cmake_lib NAME SOURCE_DIR [CMAKE ARGS...]: configure, build and install a
# CMake project with the cross toolchain.
cmake_lib() {
  local name="$1" source_dir="$2"
  shift 2
  cmake -S "$source_dir" -B "$build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPAGORA_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=ON "$@"
  cmake --build "$build/$name" --parallel "$jobs"
  cmake --install "$build/$name"
}

# shared_c_lib NAME DLL IMPLIB CFLAGS SOURCES... -- LIBS...: a DLL from plain C
# files, for sources whose own build files do not cross-build.
shared_c_lib() {
  local name="$1" dll="$2" implib="$3" cflags="$4"
  shift 4
  local out="$build/$name" sources=() objects=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do sources+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  rm -rf "$out" && mkdir -p "$out"
  for source in "${sources[@]}"; do
    local object="$out/$(basename "${source%.c}").o"
    # shellcheck disable=SC2086
    "$cc" -O2 $cflags -c "$source" -o "$object"
    objects+=("$object")
  done
  "$cc" -shared -o "$out/$dll" "${objects[@]}" -Wl,--out-implib,"$out/$implib" -L"$prefix/lib" "$@"
  install -D -m 644 "$out/$implib" "$prefix/lib/$implib"
  install -D -m 755 "$out/$dll" "$prefix/bin/$dll"
}

write_pc() { # write_pc NAME VERSION LIBS CFLAGS [REQUIRES]
  mkdir -p "$prefix/lib/pkgconfig"
  cat > "$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (mingw-w64 build)
Version: $2
Requires.private: ${5:-}
Libs: -L\${libdir} $3
Cflags: -I\${includedir} $4
EOF
}

version_of() { basename "$1" | sed -E 's/^[a-z0-9-]+-([0-9][0-9.]*[0-9]).*/\1/'; }

# --- the libraries -------------------------------------------------------------

build_zlib() {
  local dir; dir="$(fetch zlib)"
  # Debian's source has no Windows makefile; zlib1.dll and libz.dll.a are the
  # names every Windows build of zlib uses.
  shared_c_lib zlib zlib1.dll libz.dll.a "-I$dir" \
    "$dir"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
  mkdir -p "$prefix/include"
  install -m 644 "$dir/zlib.h" "$dir/zconf.h" "$prefix/include/"
  write_pc zlib "$(version_of "$dir")" "-lz" ""
}

build_pcre2() {
  local dir; dir="$(fetch pcre2)"
  cmake_lib pcre2 "$dir" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=ON -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
    -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
}

# Debian's qt6-base source leaves out the tablet (Wintab) headers; the
# Windows platform plug-in needs their declarations only (it loads the
# driver's DLL when one is there). Wine's headers (libwine-dev) hold them,
# in Wine's dialect.
add_wintab_headers() {
  local wintab="$1/src/3rdparty/wintab" wine_include=/usr/include/wine/wine/windows
  [ -f "$wintab/wintab.h" ] && return 0
  [ -f "$wine_include/wintab.h" ] || { echo "build-deps: $wine_include/wintab.h is missing (package libwine-dev)" >&2; return 1; }
  mkdir -p "$wintab"
  {
    echo '#ifndef DECL_WINELIB_TYPE_AW'
    echo '#define DECL_WINELIB_TYPE_AW(type) typedef type##W type;'
    echo '#define WINELIB_NAME_AW(name) name##W'
    echo '#endif'
    echo '#ifndef API'
    echo '#define API WINAPI'
    echo '#endif'
    cat "$wine_include/wintab.h"
  } > "$wintab/wintab.h"
  cp "$wine_include/pktdef.h" "$wintab/pktdef.h"
}

build_qtbase() {
  local dir; dir="$(fetch qt6-base)"
  add_wintab_headers "$dir"
  # Without OpenGL the plug-in's window code must not ask about dynamic
  # OpenGL, which Qt 6.4 leaves switched on.
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$dir/src/plugins/platforms/windows/qwindowswindow.cpp"
  # Core, Gui, Widgets, Test and the windows/offscreen platform plug-ins; the
  # rest of qtbase is switched off.
  cmake_lib qtbase "$dir" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_qt_cmake" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
    -DFEATURE_zstd=OFF -DFEATURE_system_zlib=ON -DFEATURE_system_pcre2=ON -DFEATURE_icu=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF
}

# Qt Svg's sources are not served here; the window draws its SVG pictures
# with nanosvg's two headers instead. They come from trixie, through the
# script that fetches them for the Linux build (and its cache).
build_nanosvg() {
  bash "$project_dir/scripts/fetch-nanosvg.sh" "$prefix"
}

build_openssl() {
  local dir; dir="$(fetch openssl)"
  # no-module: the providers (DES lives in the legacy one) are built into
  # libcrypto, so nothing is loaded from a folder fixed at build time.
  rm -rf "$build/openssl" && mkdir -p "$build/openssl"
  (cd "$build/openssl" &&
   "$dir/Configure" mingw64 --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" \
     CC="$cc" CXX="$cxx" AR="$triplet-ar" RANLIB="$triplet-ranlib" RC="$triplet-windres" \
     shared no-module no-tests no-ui-console &&
   make -j"$jobs" build_libs &&
   make install_dev install_runtime_libs)
}

build_curl() {
  local dir; dir="$(fetch curl)"
  # OpenSSL, as on Linux; the program asks for Windows' own certificate store.
  cmake_lib curl "$dir" -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_GSSAPI=OFF \
    -DOPENSSL_ROOT_DIR="$prefix" -DZLIB_ROOT="$prefix"
}

build_minizip() {
  local dir; dir="$(fetch minizip)"
  shared_c_lib minizip libminizip-1.dll libminizip.dll.a "-I$dir -I$prefix/include" \
    "$dir"/{ioapi,mztools,unzip,zip,iowin32}.c -- -lz
  mkdir -p "$prefix/include/minizip"
  install -m 644 "$dir"/{crypt,ioapi,mztools,unzip,zip,iowin32}.h "$prefix/include/minizip/"
  write_pc minizip "$(version_of "$dir")" "-lminizip" "" zlib
}

build_libzip() {
  local dir; dir="$(fetch libzip)"
  cmake_lib libzip "$dir" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DZLIB_ROOT="$prefix"
}

build_libdeflate() {
  local dir; dir="$(fetch libdeflate)"
  # Version 1.14 has only a GNU makefile; its sources build as they are.
  shared_c_lib libdeflate libdeflate.dll libdeflate.dll.a "-I$dir -std=c99 -DLIBDEFLATE_DLL -DBUILDING_LIBDEFLATE" \
    "$dir"/lib/*.c "$dir"/lib/x86/*.c
  install -D -m 644 "$dir/libdeflate.h" "$prefix/include/libdeflate.h"
  write_pc libdeflate "$(version_of "$dir")" "-ldeflate" ""
}

build_pugixml() {
  local dir; dir="$(fetch pugixml)"
  cmake_lib pugixml "$dir" -DPUGIXML_BUILD_TESTS=OFF
}

build_googletest() {
  local dir; dir="$(fetch googletest)"
  # Static: a GoogleTest DLL needs its own import/export markers everywhere.
  cmake_lib googletest "$dir" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_nlohmann-json() {
  local dir; dir="$(fetch nlohmann-json3)"
  cmake_lib nlohmann-json "$dir" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

build_cpp-httplib() {
  local dir; dir="$(fetch cpp-httplib)"
  # Header-only here; HTTPS through OpenSSL as in Debian's build.
  install -D -m 644 "$dir/httplib.h" "$prefix/include/httplib.h"
  write_pc cpp-httplib "$(version_of "$dir")" "-lssl -lcrypto -lz -lws2_32 -lcrypt32" \
    "-DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT"
}

# --- main ---------------------------------------------------------------------

# The source package of a library; none for those whose build fetches its own.
package_of() {
  case "$1" in
    qtbase) echo qt6-base ;;
    nanosvg) ;;
    nlohmann-json) echo nlohmann-json3 ;;
    *) echo "$1" ;;
  esac
}

built=0
for lib in "${libs[@]}"; do
  declare -F "build_$lib" >/dev/null || { echo "build-deps: unknown library '$lib' (known: ${all_libs[*]})" >&2; exit 2; }
  if [ -f "$stamps/$lib" ]; then
    echo "build-deps: $lib is up to date ($(cat "$stamps/$lib"))"
    continue
  fi
  # Fetched here, in this shell: the build runs in a subshell of its own.
  package="$(package_of "$lib")"
  [ -z "$package" ] || fetch "$package" > /dev/null
  echo "build-deps: building $lib (log: $logs/$lib.log)"
  lib_started=$SECONDS
  # In the background and waited for: in a condition, "set -e" would not
  # stop the build at its first failing command.
  (set -x; "build_$lib") > "$logs/$lib.log" 2>&1 &
  if ! wait $!; then
    tail -n 40 "$logs/$lib.log" >&2
    echo "build-deps: $lib FAILED after $((SECONDS - lib_started)) s; the full log is $logs/$lib.log" >&2
    exit 1
  fi
  echo "built in $((SECONDS - lib_started)) s on $(date -u +%F)" > "$stamps/$lib"
  echo "build-deps: $lib done in $((SECONDS - lib_started)) s"
  built=$((built + 1))
done

if [ "$built" -eq 0 ]; then
  echo "build-deps: nothing to do, every library is built in $cache"
fi
echo "build-deps: $built libraries built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s;" \
     "cache $(du -sh "$cache" | cut -f1), prefix $(du -sh "$prefix" | cut -f1) at $prefix"
