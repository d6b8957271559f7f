#!/usr/bin/env bash
# Drawing a long text capture against reading it: the benchmarks read 100 MB
# of receipt lines through the interpreter alone (what decoding it costs
# before any listing) and draw them as render does, PNG included (target:
# drawing within 2x reading); then `morvane render` of the same capture from
# a cold process, the median wall time of several runs. Past the page's
# height cap nothing more is drawn, so the rest costs about what reading it
# does. (`morvane decode` stops reading once its listing is full, so its own
# time says nothing of a whole capture.)
#
#   scripts/bench-render-text.sh [runs]     default 3
set -euo pipefail
source "$(dirname "$0")/bench-tools-build.sh"
cmake --build "$toolsBuild" -j2 --target morvane_vp_bench >/dev/null
runs=${1:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Milliseconds of one iteration of a benchmark.
benchMs() {
  "$toolsBuild/bench/morvane_vp_bench" --benchmark_filter="^$1/100/" --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 { t = $3; u = $5; gsub(/"/, "", u)
      f = (u == "ns") ? 1e-6 : (u == "us") ? 1e-3 : (u == "ms") ? 1 : 1000
      printf "%.0f\n", t * f }'
}
read=$(benchMs BM_TextInterpreted)
drawn=$(benchMs BM_TextRendered)
awk -v r="$read" -v d="$drawn" 'BEGIN {
  printf "100 MB of text: read %.2f s, drawn with its PNG %.2f s: %.2f x (target: at most 2 x)\n", r / 1000, d / 1000, d / r }'

# yes ends by the broken pipe once head has its bytes.
yes "ITEM 0001 COFFEE BEANS 250 G   2 X 3.50     7.00" 2>/dev/null | head -c "$((100 << 20))" >"$work/text.bin" || true
: >"$work/render"
for ((i = 0; i < runs; ++i)); do
  rm -f "$work/page.png"
  start=$(date +%s%N)
  "$morvane" render "$work/text.bin" --png "$work/page.png" >/dev/null
  end=$(date +%s%N)
  [[ -s $work/page.png ]] || { echo "no PNG written" >&2; exit 1; }
  echo "$(((end - start) / 1000000))" >>"$work/render"
done
awk -v r="$(median <"$work/render")" -v n="$runs" 'BEGIN {
  printf "morvane render of it, median of %d: %.2f s wall\n", n, r / 1000 }'
