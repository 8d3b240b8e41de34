#!/usr/bin/env bash
# Cross-builds the product for 64-bit Windows with mingw-w64 into
# build-windows/ (pagora.exe, pagora-upload.exe, the test programs) and
# collects build-windows/dist/: the two programs with every DLL they load and
# Qt's plug-ins, what an installer would put into the program's folder.
#   scripts/windows/build.sh
#   JOBS=N                    parallel jobs (default: the number of processors)
#   PAGORA_WIN_DEPS=DIR       the dependency cache of scripts/windows/build-deps.sh
#                             (default: ~/.cache/pagora-win-deps)
#   PAGORA_STRICT=ON          warnings are errors (CI)
set -euo pipefail
cd "$(dirname "$0")/../.."

cache="${PAGORA_WIN_DEPS:-$HOME/.cache/pagora-win-deps}"
prefix="$cache/prefix"
build_dir="build-windows"
dist="$build_dir/dist"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
triplet=x86_64-w64-mingw32

if [ ! -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "build.sh: no Windows dependency cache at $cache (build it with scripts/windows/build-deps.sh)" >&2
  exit 1
fi

# The Windows icon is rendered by the build machine's svg-render, from a
# Linux build folder (the one CI and scripts/windows/test.sh use).
linux_build="${PAGORA_LINUX_BUILD:-build}"
mkdir -p "$build_dir"
if [ ! -x "$linux_build/svg-render" ]; then
  [ -f "$linux_build/CMakeCache.txt" ] ||
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build_dir/host-tools.log" 2>&1 ||
    { cat "$build_dir/host-tools.log" >&2; exit 1; }
  cmake --build "$linux_build" --target svg-render
fi
svg_render="$(cd "$linux_build" && pwd)/svg-render"

# pkg-config answers from the Windows libraries only.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DPAGORA_WIN_PREFIX="$prefix" \
  -DPAGORA_WINE:STRING="$PWD/scripts/windows/wine-run.sh;$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DPAGORA_HOST_SVG_RENDER="$svg_render" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DPAGORA_STRICT="${PAGORA_STRICT:-OFF}" \
  -DPAGORA_BUILD_BENCH=OFF > "$build_dir/configure.log" 2>&1 || {
  cat "$build_dir/configure.log" >&2
  exit 1
}
cmake --build "$build_dir" --parallel "$jobs"

# --- the runnable folder ------------------------------------------------------

# Where the DLLs a program names may come from; a name found in none of them
# is Windows' own.
dll_dirs=("$prefix/bin" /usr/lib/gcc/$triplet/*-posix /usr/$triplet/lib)

find_dll() {
  local dir
  for dir in "${dll_dirs[@]}"; do
    [ -f "$dir/$1" ] && { echo "$dir/$1"; return 0; }
  done
  return 1
}

# copy_with_dlls FILE DEST_DIR: FILE and, into dist/, every DLL it needs that
# is not Windows' own, followed through those DLLs' own imports.
copy_with_dlls() {
  install -D -m 755 "$1" "$2/$(basename "$1")"
  local queue=("$1") file name dll
  while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    while read -r name; do
      [ -f "$dist/$name" ] && continue
      dll="$(find_dll "$name")" || continue
      install -m 755 "$dll" "$dist/$name"
      queue+=("$dll")
    done < <("$triplet-objdump" -p "$file" | awk '/DLL Name:/ {print $3}')
  done
}

rm -rf "$dist"
mkdir -p "$dist"
copy_with_dlls "$build_dir/src/pagora.exe" "$dist"
copy_with_dlls "$build_dir/src/pagora-upload.exe" "$dist"
# Qt's plug-ins: the Windows platform (and the offscreen one, for runs without
# a desktop), the window styles, SVG and other image formats, SVG icons.
for kind in platforms styles imageformats iconengines; do
  [ -d "$prefix/plugins/$kind" ] || continue
  for plugin in "$prefix/plugins/$kind"/*.dll; do
    case "$(basename "$plugin")" in
      qminimal.dll|qdirect2d.dll) continue ;;
    esac
    copy_with_dlls "$plugin" "$dist/$kind"
  done
done
# The window's fonts, the same as the Linux package depends on, with their
# licences: the window looks the same on both.
mkdir -p "$dist/fonts"
install -m 644 "$build_dir"/src/fonts/* "$dist/fonts/"
install -m 644 /usr/share/doc/fonts-open-sans/copyright "$dist/fonts/OpenSans-LICENSE.txt"
install -m 644 /usr/share/doc/fonts-wqy-microhei/copyright "$dist/fonts/WenQuanYi-LICENSE.txt"
install -m 644 LICENSE "$dist/LICENSE.txt"
# The plug-ins lie beside the programs.
printf '[Paths]\nPrefix = .\nPlugins = .\n' > "$dist/qt.conf"
"$triplet-strip" --strip-unneeded "$dist"/*.exe "$dist"/*.dll "$dist"/*/*.dll

echo "build.sh: $build_dir/dist: $(find "$dist" -type f | wc -l) files, $(du -sh "$dist" | cut -f1)"
