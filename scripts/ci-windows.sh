#!/usr/bin/env bash
# The Windows part of CI: installs MinGW-w64 and wine, builds both DLLs,
# morvane.exe and the package, and runs the Windows checks for x86-64 and
# i686: the host test under wine in a fresh prefix, the export tables, the
# stripped DLLs, and the C host of the export checks built from the unpacked
# package alone, once linked with the import library and once loading the DLL
# by name and by ordinal; then the package's morvane.exe against the suite's
# test printers beside the Linux command, built in the Linux build directory
# (MORVANE_BUILD_DIR, default build). Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."

MORVANE_WINDOWS=1 bash scripts/setup.sh
bash scripts/build-windows.sh

win64=${MORVANE_WIN64_BUILD_DIR:-build-win64}
win32=${MORVANE_WIN32_BUILD_DIR:-build-win32}
package_dir=${MORVANE_WINDOWS_PACKAGE_DIR:-build-windows}
host_marker=MORVANE-WINDOWS-HOST-OK
c_host_marker="c host ok"

# One win64 prefix runs the programs of both architectures.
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

fail() {
  echo "ci-windows: $*" >&2
  exit 1
}

for dir in "$win64" "$win32"; do
  log="$dir/ctest-windows.log"
  ctest --test-dir "$dir/windows" --no-tests=error -V 2>&1 | tee "$log"
  # The host test must have run, not merely been left out.
  grep -q "$host_marker" "$log" || fail "the host test of $dir did not print $host_marker"
done

# The package as a host's developer gets it: unpacked, nothing else used.
work=$package_dir/link-check
rm -rf "$work"
mkdir -p "$work"
zip=$(find "$package_dir" -maxdepth 1 -name 'morvane-*-windows.zip' | head -n 1)
[[ -n "$zip" ]] || fail "no package in $package_dir"
unzip -q "$zip" -d "$work"
root=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
# How many times a program's import table names morvane.dll.
imports_of_morvane() {
  "${1#*:}-objdump" -p "$2" | grep -c "DLL Name: morvane.dll" || true
}
for target in x64:x86_64-w64-mingw32 x86:i686-w64-mingw32; do
  arch=${target%%:*}
  cc=${target#*:}-gcc
  flags=(-std=c11 -Wall -Wextra -Werror -pedantic -O2 -I"$root/include")
  # The C host of the Linux export checks, built into the DLL's folder,
  # where a program finds it: once with the import library, once with the
  # functions resolved at run time instead.
  "$cc" "${flags[@]}" tests/exports/CHost.c -L"$root/$arch" -lmorvane -o "$root/$arch/c-host-imports.exe"
  "$cc" "${flags[@]}" tests/exports/CHost.c tests/windows/RuntimeBinding.c -o "$root/$arch/c-host-runtime.exe"
  [[ $(imports_of_morvane "$target" "$root/$arch/c-host-imports.exe") == 1 &&
     $(imports_of_morvane "$target" "$root/$arch/c-host-runtime.exe") == 0 ]] ||
    fail "the $arch C hosts do not bind morvane.dll as built"
  for run in "c-host-imports.exe import" "c-host-runtime.exe name" "c-host-runtime.exe ordinal"; do
    read -r program how <<<"$run"
    echo "== $arch: $program, bound by $how"
    # The program's text mode ends its lines with CR LF.
    output=$(cd "$root/$arch" && MORVANE_RESOLVE=$how timeout 120 wine "./$program" 2>&1 | tr -d '\r') || true
    echo "$output"
    grep -qx "$c_host_marker" <<<"$output" || fail "the $arch C host bound by $how did not print '$c_host_marker'"
  done
done
# A host as Microsoft's tools build one: compiled for the MSVC target and
# linked by a linker of that kind against the package's morvane.lib, on i686
# under /SAFESEH, its default there, which MinGW's import library cannot pass.
for target in x64:x86_64 x86:i686; do
  arch=${target%%:*}
  object=$work/linker-host-$arch.obj
  clang --target="${target#*:}-pc-windows-msvc" -ffreestanding -O2 -Wall -Wextra -Werror -I"$root/include" \
    -c tests/windows/LinkerHost.c -o "$object"
  link=(lld-link /nologo /nodefaultlib /entry:LinkerHostEntry /subsystem:console "$object")
  [[ $arch == x86 ]] && link+=(/safeseh)
  "${link[@]}" "$root/$arch/morvane.lib" /out:"$root/$arch/linker-host.exe" ||
    fail "the $arch host does not link against morvane.lib"
  if [[ $arch == x86 ]] && "${link[@]}" "$root/$arch/libmorvane.dll.a" /out:"$work/mingw-host.exe" 2>/dev/null; then
    fail "MinGW's x86 import library passed /SAFESEH: README-windows.txt says it does not"
  fi
  echo "== $arch: a host linked against morvane.lib"
  status=0
  (cd "$root/$arch" && timeout 120 wine ./linker-host.exe) || status=$?
  ((status == 0)) || fail "the $arch host linked against morvane.lib got wrong answers from the DLL (exit $status)"
done
# morvane.exe as the package has it, beside its DLL, and the Linux command
# with the test printers it is held against.
linux=${MORVANE_BUILD_DIR:-build}
cmake -S . -B "$linux" -DMORVANE_WERROR=ON -DMORVANE_BUILD_TESTS=ON -DMORVANE_BUILD_TOOLS=ON >/dev/null
cmake --build "$linux" -j "${MORVANE_JOBS:-2}" --target morvane_windows_command_tests
echo "== x64: morvane.exe against the test printers"
MORVANE_WINDOWS_COMMAND="$(cd "$root/x64" && pwd)/morvane.exe" timeout 600 "$linux/tests/cli/morvane_windows_command_tests" ||
  fail "morvane.exe does not do what the Linux command does"
echo "ci-windows: all Windows checks passed"
