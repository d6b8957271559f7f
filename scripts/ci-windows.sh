#!/usr/bin/env bash
# The Windows part of CI: installs MinGW-w64 and wine, builds both DLLs, and
# runs the Windows checks: the host test under wine in a fresh prefix and the
# export tables of the x86-64 and i686 DLLs. Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."

MORVANE_WINDOWS=1 bash scripts/setup.sh
bash scripts/build-windows.sh

win64=${MORVANE_WIN64_BUILD_DIR:-build-win64}
win32=${MORVANE_WIN32_BUILD_DIR:-build-win32}
marker=MORVANE-WINDOWS-HOST-OK

export WINEPREFIX="$PWD/$win64/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No prompts to install the .NET and HTML runtimes.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs only; a display would only invite dialogs.
unset DISPLAY WAYLAND_DISPLAY

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# A server kept alive between the test runs, and a prefix made before ctest,
# so that no test waits on wine's own start-up processes.
wineserver -p
timeout 600 wine wineboot --init

log="$win64/ctest-windows.log"
ctest --test-dir "$win64/windows" --no-tests=error -V 2>&1 | tee "$log"
ctest --test-dir "$win32/windows" --no-tests=error -V
# The host test must have run, not merely been left out.
if ! grep -q "$marker" "$log"; then
  echo "ci-windows: the host test did not print $marker" >&2
  exit 1
fi
echo "ci-windows: all Windows checks passed"
