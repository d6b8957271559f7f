#!/usr/bin/env bash
# Cross-builds morvane.dll for x86-64 and i686 Windows with MinGW-w64, each in
# its own build directory, together with the Windows test programs and, for
# x86-64, morvane.exe, and packs what the two builds install into one zip.
# The engine's own suites are not part of these builds.
#
#   MORVANE_WIN64_BUILD_DIR  (default build-win64)
#   MORVANE_WIN32_BUILD_DIR  (default build-win32)
#   MORVANE_WINDOWS_PACKAGE_DIR  where the zips are made (default build-windows)
#   MORVANE_JOBS             parallel build jobs (default 2)
#
# The package, morvane-<version>-windows.zip, holds one folder a Windows
# architecture (x64, x86) with the DLL, its import libraries for MinGW-w64
# and for Microsoft's linker, its .def and every program the build installs
# beside it, the header once, README-windows.txt, the licence and the notices
# of the compiler's runtime linked into them.
# morvane-<version>-windows-debug.zip holds the debug information of the DLLs
# and programs in the same folders, so that unpacked over the package each
# file lands beside the one it describes.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${MORVANE_JOBS:-2}
# arch:build directory:toolchain:whether morvane.exe is built (x86-64 only).
builds=(
  "x64:${MORVANE_WIN64_BUILD_DIR:-build-win64}:cmake/toolchains/mingw-x86_64.cmake:ON"
  "x86:${MORVANE_WIN32_BUILD_DIR:-build-win32}:cmake/toolchains/mingw-i686.cmake:OFF"
)
for build in "${builds[@]}"; do
  IFS=: read -r _ dir toolchain tools <<<"$build"
  args=(-S . -B "$dir" -DMORVANE_WERROR=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_TOOLS="$tools")
  # The toolchain is read on the first configure only; cmake warns when it
  # is given again.
  [[ -f "$dir/CMakeCache.txt" ]] || args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain")
  cmake "${args[@]}"
  cmake --build "$dir" -j "$jobs"
done

package_dir=${MORVANE_WINDOWS_PACKAGE_DIR:-build-windows}
first_dir=$(IFS=: read -r _ dir _ <<<"${builds[0]}"; echo "$dir")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first_dir/CMakeCache.txt")
name=morvane-$version-windows
stage=$package_dir/$name
# Under its own folder, so that both zips unpack into the one $name.
debug_stage=$package_dir/debug/$name
rm -rf "$stage" "$package_dir/debug" "$package_dir/install"
mkdir -p "$stage/include" "$debug_stage"
cp windows/README-windows.txt "$stage/"
cp LICENSE "$stage/LICENSE.txt"
# The runtime linked into every binary, with the licences it comes under.
runtime_copyright=/usr/share/doc/mingw-w64-common/copyright
[[ -f $runtime_copyright ]] || { echo "build-windows: $runtime_copyright is missing (the package mingw-w64-common)" >&2; exit 1; }
cat windows/THIRD-PARTY-windows.txt "$runtime_copyright" >"$stage/THIRD-PARTY-NOTICES.txt"

shopt -s nullglob
for build in "${builds[@]}"; do
  IFS=: read -r arch dir _ <<<"$build"
  install=$package_dir/install/$arch
  cmake --install "$dir" --prefix "$install" >/dev/null
  cmake --install "$dir" --prefix "$install" --component debug >/dev/null
  mkdir -p "$stage/$arch" "$debug_stage/$arch"
  # The DLL and the programs, morvane.exe in x64, share the folder: a
  # program finds the DLL beside itself.
  binaries=("$install/bin/"*.dll "$install/bin/"*.exe)
  cp "${binaries[@]}" "$install/lib/libmorvane.dll.a" "$install/lib/morvane.lib" "$install/lib/morvane.def" "$stage/$arch/"
  cp "$install/bin/"*.debug "$debug_stage/$arch/"
  # The header is the same for both architectures.
  [[ -d "$stage/include/morvane" ]] || cp -r "$install/include/morvane" "$stage/include/"
done
shopt -u nullglob

rm -f "$package_dir/$name.zip" "$package_dir/$name-debug.zip"
(cd "$package_dir" && zip -q -r -X "$name.zip" "$name")
(cd "$package_dir/debug" && zip -q -r -X "../$name-debug.zip" "$name")
echo "build-windows: $package_dir/$name.zip and $package_dir/$name-debug.zip"
