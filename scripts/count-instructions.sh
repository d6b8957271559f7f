#!/usr/bin/env bash
# Counts the instructions the library spends on one whole test page, with
# callgrind (deterministic, unlike time on a shared machine).
#
#   scripts/count-instructions.sh [layout...]    default: all five layouts
#
# Environment: MORVANE_BENCH_BUILD (build dir, default build-bench),
# MORVANE_BUILD_TYPE (for a new build dir, default Release),
# MORVANE_PAGES (pages of the long run, default 100).
#
# Collection runs inside DeviceTestPrint only and stops while one of the
# instant port's four entries runs, so what is counted is the library's own
# work (allocation and the C library calls it makes included); a second run
# without the port toggle gives the port's share. A run of 1 page and one of
# 1 + N pages are counted: their difference over N is the cost of a page in a
# running host, the 1-page run the cost of the first page of a freshly loaded
# library (lazy symbol binding and the first clock reading with it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_BENCH_BUILD:-$root/build-bench}
pages=${MORVANE_PAGES:-100}
target=40000
layouts=("$@")
((${#layouts[@]})) || layouts=(58mm 58mm-reduced 80mm 80mm-reduced 80mm-wide)

MORVANE_BENCH=1 bash "$root/scripts/setup.sh"
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${MORVANE_BUILD_TYPE:-Release}" -DMORVANE_WERROR=ON -DMORVANE_BUILD_BENCH=ON \
    -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_TOOLS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target morvane_page_driver >/dev/null
driver=$build/bench/morvane_page_driver

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the instructions collected in one run of `pages` pages.
collected() {
  local pages=$1 layout=$2
  shift 2
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=DeviceTestPrint "$@" \
    "$driver" "$pages" "$layout" >/dev/null 2>"$work/valgrind.log" || { cat "$work/valgrind.log" >&2; exit 1; }
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.log"
}
withoutPort=('--toggle-collect=morvane::test::CTablePort::*Entry*')

printf '%-14s %16s %16s %14s\n' layout "per page" "first page" "port per page"
worst=0
for layout in "${layouts[@]}"; do
  one=$(collected 1 "$layout" "${withoutPort[@]}")
  many=$(collected $((pages + 1)) "$layout" "${withoutPort[@]}")
  oneAll=$(collected 1 "$layout")
  manyAll=$(collected $((pages + 1)) "$layout")
  perPage=$(((many - one) / pages))
  portPerPage=$(((manyAll - oneAll) / pages - perPage))
  ((perPage > worst)) && worst=$perPage
  printf '%-14s %16d %16d %14d\n' "$layout" "$perPage" "$one" "$portPerPage"
done
printf 'library instructions per page, worst layout: %d (target: at most %d)\n' "$worst" "$target"
