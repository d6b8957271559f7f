#!/usr/bin/env bash
# Cross-builds morvane.dll for x86-64 and i686 Windows with MinGW-w64, each in
# its own build directory, together with the Windows test programs. The
# engine's own suites and the Linux tools are not part of these builds.
#
#   MORVANE_WIN64_BUILD_DIR  (default build-win64)
#   MORVANE_WIN32_BUILD_DIR  (default build-win32)
#   MORVANE_JOBS             parallel build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${MORVANE_JOBS:-2}
builds=(
  "${MORVANE_WIN64_BUILD_DIR:-build-win64}:cmake/toolchains/mingw-x86_64.cmake"
  "${MORVANE_WIN32_BUILD_DIR:-build-win32}:cmake/toolchains/mingw-i686.cmake"
)
for build in "${builds[@]}"; do
  dir=${build%%:*}
  toolchain=${build#*:}
  args=(-S . -B "$dir" -DMORVANE_WERROR=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_TOOLS=OFF)
  # The toolchain is read on the first configure only; cmake warns when it
  # is given again.
  [[ -f "$dir/CMakeCache.txt" ]] || args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain")
  cmake "${args[@]}"
  cmake --build "$dir" -j "$jobs"
done
