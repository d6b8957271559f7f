#!/usr/bin/env bash
# The test print through the virtual printer on a slow link: the printer
# takes bytes at the given rate (10 bits a byte), and the time of the whole
# test is set against the time the bytes need on the wire.
#
#   scripts/bench-link-speed.sh [runs]     default 3 runs per rate; the median counts
#
# Wire time of the bytes sent: bytesSent x 10 / baud. The replies cross the
# same wire and the engine waits for each, so the wire time of all bytes
# (sent and received) is shown too. Target: measured at most 1.02 x wire.
# "base" is the same test with no rate set: the library, the virtual
# printer's interpreter and renderer and the command around them, which the
# virtual printer runs in series with its byte delays.
set -euo pipefail
source "$(dirname "$0")/bench-tools-build.sh"
runs=${1:-3}
profile=${MORVANE_PROFILE:-80mm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The median of `runs` test times (seconds, as the command reports them).
timeTest() {
  : >"$work/seconds"
  for ((i = 0; i < runs; ++i)); do
    "$morvane" print --virtual="$profile" "$@" --json --quiet --png "$work/page.png" >"$work/line"
    jsonNumber seconds <"$work/line" >>"$work/seconds"
  done
  median <"$work/seconds"
}

base=$(timeTest)
printf 'base (no rate): %.3fs\n' "$base"
printf '%-8s %7s %7s %10s %12s %12s %9s %9s %12s\n' baud sent recvd measured "wire(sent)" "wire(all)" "x sent" "x all" "x all-base"
for baud in 115200 9600; do
  measured=$(timeTest --fault "baud=$baud")
  sent=$(jsonNumber bytesSent <"$work/line")
  received=$(jsonNumber bytesReceived <"$work/line")
  awk -v baud="$baud" -v s="$sent" -v r="$received" -v m="$measured" -v b="$base" 'BEGIN {
    ws = s * 10 / baud; wa = (s + r) * 10 / baud
    printf "%-8d %7d %7d %9.3fs %11.3fs %11.3fs %8.3fx %8.3fx %11.3fx\n", baud, s, r, m, ws, wa, m / ws, m / wa, (m - b) / wa }'
done
echo "target: at most 1.020 x the wire time"
