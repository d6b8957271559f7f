#!/usr/bin/env bash
# Counts the instructions the library spends on one whole test page, with
# callgrind (deterministic, unlike time on a shared machine).
#
#   scripts/count-instructions.sh [layout...]    default: all five layouts
#
# Environment: MORVANE_BENCH_BUILD (build dir, default build-bench),
# MORVANE_PAGES (pages of the long run, default 100).
#
# Only DeviceTestPrint is collected; the inclusive cost of the instant port's
# four entries is taken out, so what is left is the library's own work
# (allocation and the C library calls it makes included). A run of 1 page and
# one of 1 + N pages are counted: their difference over N is the cost of a
# page in a running host, the 1-page run the cost of the first page of a
# freshly loaded library (symbol binding and the first clock reading with it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_BENCH_BUILD:-$root/build-bench}
pages=${MORVANE_PAGES:-100}
target=40000
layouts=("$@")
((${#layouts[@]})) || layouts=(58mm 58mm-reduced 80mm 80mm-reduced 80mm-wide)

command -v valgrind >/dev/null || { echo "valgrind is missing (scripts/setup.sh installs it)" >&2; exit 1; }
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVANE_WERROR=ON -DMORVANE_BUILD_BENCH=ON \
    -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_TOOLS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target morvane_page_driver >/dev/null
driver=$build/bench/morvane_page_driver

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "<library instructions> <port instructions>" of one run.
count() {
  local n=$1 layout=$2 out=$work/callgrind.$1.$2
  valgrind --tool=callgrind --toggle-collect=DeviceTestPrint --callgrind-out-file="$out" \
    "$driver" "$n" "$layout" >/dev/null 2>"$work/valgrind.log" || { cat "$work/valgrind.log" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null | awk '
    function value(field) { gsub(",", "", field); return field + 0 }
    /PROGRAM TOTALS/ { total = value($1) }
    /morvane::bench::InstantPort(Write|Read|Check|Name)\(/ { port += value($1) }
    END { printf "%d %d\n", total - port, port }'
}

printf '%-14s %16s %16s %14s\n' layout "per page" "first page" "port per page"
worst=0
for layout in "${layouts[@]}"; do
  read -r one onePort < <(count 1 "$layout")
  read -r many manyPort < <(count $((pages + 1)) "$layout")
  perPage=$(((many - one) / pages))
  portPerPage=$(((manyPort - onePort) / pages))
  ((perPage > worst)) && worst=$perPage
  printf '%-14s %16d %16d %14d\n' "$layout" "$perPage" "$one" "$portPerPage"
done
printf 'library instructions per page, worst layout: %d (target: at most %d)\n' "$worst" "$target"
