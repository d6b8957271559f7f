#!/usr/bin/env bash
# `morvane print` from a cold process to the PNG written, on the virtual
# printer: the median wall time of several runs, and where it goes.
#
#   scripts/bench-cold-start.sh [runs]     default 11
#
# The command reports the test's own time (opening the virtual printer, the
# library's page with the interpreter and renderer running inside each
# write); the rest of the wall time is process start, loading the library,
# the PNG encoding and exit. The benchmark pieces split the test further.
set -euo pipefail
source "$(dirname "$0")/bench-tools-build.sh"
cmake --build "$toolsBuild" -j2 --target morvane_vp_bench morvane_bench >/dev/null
runs=${1:-11}
profile=${MORVANE_PROFILE:-80mm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: >"$work/wall"
: >"$work/test"
for ((i = 0; i < runs; ++i)); do
  rm -f "$work/page.png"
  start=$(date +%s%N)
  "$morvane" print --virtual="$profile" --json --quiet --png "$work/page.png" >"$work/line"
  end=$(date +%s%N)
  [[ -s $work/page.png ]] || { echo "no PNG written" >&2; exit 1; }
  echo "$(((end - start) / 1000))" >>"$work/wall"
  jsonNumber seconds <"$work/line" >>"$work/test"
done
wall=$(median <"$work/wall")
test=$(median <"$work/test")
awk -v w="$wall" -v t="$test" 'BEGIN {
  printf "cold start to PNG (%s), median of '"$runs"': %.1f ms wall (target: under 100 ms)\n", "'"$profile"'", w / 1000
  printf "  test as the command reports it:      %.1f ms\n", t * 1000
  printf "  process, library load, PNG, exit:    %.1f ms\n", w / 1000 - t * 1000 }'

# The pieces, from the benchmarks (mean time of one each, in ms).
pieceMs() {
  "$toolsBuild/bench/$1" --benchmark_filter="$2" --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 { t = $3; u = $5; gsub(/"/, "", u)
      f = (u == "ns") ? 1e-6 : (u == "us") ? 1e-3 : (u == "ms") ? 1 : 1000
      printf "%.4f\n", t * f }'
}
piece() { printf "  %-36s %9.3f ms\n" "$3:" "$(pieceMs "$1" "$2")"; }
echo "split, from the benchmarks:"
piece morvane_bench "^BM_DeviceTestPrint/$profile\$" "library (page on an instant port)"
piece morvane_vp_bench "^BM_Interpreter/$profile\$" "interpreter"
piece morvane_vp_bench "^BM_GlyphSourceOpen\$" "renderer font set-up"
piece morvane_vp_bench "^BM_InterpreterAndRenderer/$profile\$" "interpreter and renderer (font incl.)"
piece morvane_vp_bench "^BM_Picture/$profile\$" "picture of the page"
piece morvane_vp_bench "^BM_PngEncode/$profile\$" "PNG encoding"
# The PNG's share of drawing the page: of the interpreter and renderer, the
# picture and the PNG together.
drawn=$(pieceMs morvane_vp_bench "^BM_InterpreterAndRenderer/$profile\$")
picture=$(pieceMs morvane_vp_bench "^BM_Picture/$profile\$")
png=$(pieceMs morvane_vp_bench "^BM_PngEncode/$profile\$")
awk -v d="$drawn" -v p="$picture" -v g="$png" 'BEGIN {
  printf "  %-36s %9.0f %%\n", "PNG share of drawing the page:", 100 * g / (d + p + g) }'
