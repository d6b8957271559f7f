#!/usr/bin/env bash
# Rendering a long text capture against decoding it: `morvane render` and
# `morvane decode` of the same 100 MB of receipt lines, the median wall time
# of several runs each, and their ratio (target: render within 2x decode).
# Past the page's height cap nothing more is drawn, so rendering the rest
# costs about what reading it does.
#
#   scripts/bench-render-text.sh [runs] [megabytes]     default 3 runs of 100 MB
set -euo pipefail
source "$(dirname "$0")/bench-tools-build.sh"
runs=${1:-3}
megabytes=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# yes ends by the broken pipe once head has its bytes.
yes "ITEM 0001 COFFEE BEANS 250 G   2 X 3.50     7.00" 2>/dev/null | head -c "$((megabytes << 20))" >"$work/text.bin" || true

# Milliseconds of wall time of one run of the command given.
timed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000))"
}
: >"$work/decode"
: >"$work/render"
for ((i = 0; i < runs; ++i)); do
  timed "$morvane" decode "$work/text.bin" >>"$work/decode"
  rm -f "$work/page.png"
  timed "$morvane" render "$work/text.bin" --png "$work/page.png" >>"$work/render"
  [[ -s $work/page.png ]] || { echo "no PNG written" >&2; exit 1; }
done
decode=$(median <"$work/decode")
render=$(median <"$work/render")
awk -v d="$decode" -v r="$render" -v mb="$megabytes" -v n="$runs" 'BEGIN {
  printf "%d MB of text, median of %d: decode %.2f s, render %.2f s: %.2f x (target: at most 2 x)\n",
    mb, n, d / 1000, r / 1000, r / d }'
