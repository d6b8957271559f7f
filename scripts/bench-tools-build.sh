# Sourced by the tool benchmarks: builds the morvane command and the library
# into $toolsBuild (MORVANE_TOOLS_BUILD, default build-bench-tools) and sets
# $morvane. The project's default optimised build type is used.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolsBuild=${MORVANE_TOOLS_BUILD:-$root/build-bench-tools}
MORVANE_BENCH=1 bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$toolsBuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON \
  -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_TOOLS=ON -DMORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$toolsBuild" -j2 --target morvane_cli morvane >/dev/null
morvane=$toolsBuild/tools/cli/morvane
[[ -x $morvane ]] || { echo "the morvane command did not build" >&2; exit 1; }

# The value of a numeric field of a JSON line.
jsonNumber() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }

# The median of numbers, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
