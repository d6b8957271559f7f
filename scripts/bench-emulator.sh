#!/usr/bin/env bash
# How many pages a second one `morvane emulate` draws for many hosts at once:
# the test page and a 10 KB receipt with a logo, a stored image and a QR
# code, each sent by 64 hosts at a time, one row a run; then a burst of
# 1,000 hosts at once, each a `morvane print` with its own reply timeout,
# and how many of them the emulator answered.
#
#   scripts/bench-emulator.sh [pages [rounds]]        default 640 pages, 3 rounds
#   MORVANE_BENCH_BASELINE=path/to/morvane scripts/bench-emulator.sh
#
# The hosts are the bare client (bench/BareClient.c), 64 blocking threads
# each holding one conversation: the test page's as the command holds it
# (taken from its trace), or the receipt's bytes in one go. A run lasts from
# the first connection until the last page's PNG is in the emulator's folder.
# With MORVANE_BENCH_BASELINE another build of the command (an older one) is
# measured beside this one, its runs alternating with this one's in each
# round, and the ratio of their medians is printed.
set -euo pipefail
source "$(dirname "$0")/bench-tools-build.sh"
cmake --build "$toolsBuild" -j2 --target morvane_bare_client >/dev/null
bareClient=$(find "$toolsBuild" -name morvane-bare-client -type f -perm -u+x | head -1)
[[ -x $bareClient ]] || { echo "the bare client did not build" >&2; exit 1; }
pages=${1:-640}
rounds=${2:-3}
baseline=${MORVANE_BENCH_BASELINE:-}
[[ -z $baseline || -x $baseline ]] || { echo "MORVANE_BENCH_BASELINE is not a program: $baseline" >&2; exit 1; }
work=$(mktemp -d)
emulatorPid=
cleanup() {
  [[ -n $emulatorPid ]] && kill "$emulatorPid" 2>/dev/null && wait "$emulatorPid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts PROGRAM's emulator on a free port into DIR; sets $emulatorPid and
# $emulatorAddress.
startEmulator() {
  local program=$1 dir=$2 tries
  mkdir -p "$dir"
  "$program" emulate --listen 127.0.0.1:0 --out "$dir" >"$dir.log" 2>&1 &
  emulatorPid=$!
  emulatorAddress=
  for ((tries = 0; tries < 200; ++tries)); do
    emulatorAddress=$(sed -n 's/^listening on \([^ ]*\) .*/\1/p' "$dir.log")
    [[ -n $emulatorAddress ]] && break
    sleep 0.05
  done
  [[ -n $emulatorAddress ]] || { echo "the emulator did not start: $(<"$dir.log")" >&2; exit 1; }
}

stopEmulator() {
  kill -TERM "$emulatorPid" 2>/dev/null || true
  wait "$emulatorPid" 2>/dev/null || true
  emulatorPid=
}

# The test page's conversation, as the command holds it: one step a write or
# a reply, from its trace against an emulator.
startEmulator "$morvane" "$work/trace"
"$morvane" print --tcp "$emulatorAddress" --quiet --trace "$work/page.trace" >/dev/null
stopEmulator
awk '$3 == ">" || $3 == "<" {
  bytes = ""
  for (i = 5; i <= NF && $i !~ /^\|/; ++i) bytes = bytes " " $i
  if ($4 == 0) { if (started) print kind, (kind == "w" ? data : count); kind = ($3 == ">") ? "w" : "r"; data = ""; count = 0; started = 1 }
  data = data bytes; count += split(bytes, ignored, " ")
} END { if (started) print kind, (kind == "w" ? data : count) }' "$work/page.trace" >"$work/testpage.script"

# A receipt as point-of-sale software sends it: a centred raster logo
# (GS v 0), a stored image printed centred (GS ( L), item lines, a QR code,
# a partial cut. Bytes as hex, one byte a word.
receiptHex() {
  local logo image
  # A 384 x 96 dot logo and a 256 x 64 dot image: rings and bars, so the
  # picture has edges in every row.
  logo=$(awk 'BEGIN { for (y = 0; y < 96; ++y) for (b = 0; b < 48; ++b) { v = 0
    for (bit = 0; bit < 8; ++bit) { x = b * 8 + bit; dx = x - 192; dy = (y - 48) * 2; r = int(sqrt(dx * dx + dy * dy))
      if ((r % 24) < 10 || (x % 64) < 6) v += 2 ^ (7 - bit) }
    printf " %02x", v } }')
  image=$(awk 'BEGIN { for (y = 0; y < 64; ++y) for (b = 0; b < 32; ++b) printf " %02x", ((y + b) % 3 == 0) ? 255 : (y % 8 < 4 ? 170 : 85) }')
  printf ' 1b 40 1b 61 01'
  printf ' 1d 76 30 00 30 00 60 00%s' "$logo"
  printf ' 0a 1b 21 30'; printf 'CORNER SHOP' | od -An -v -tx1 | tr -d '\n'; printf ' 0a 1b 21 00'
  # GS ( L fn 112: monochrome, 1 x 1, 256 x 64 dots; then fn 50 prints it.
  printf ' 1d 28 4c 0a 08 30 70 30 01 01 31 00 01 40 00%s' "$image"
  printf ' 1d 28 4c 02 00 30 32 1b 61 00'
  for ((i = 1; i <= 60; ++i)); do
    printf 'Item %02d  Widget, blue, size M   x1   %3d.%02d\n' "$i" $((i * 3)) $((i * 7 % 100)) | od -An -v -tx1 | tr -d '\n'
  done
  printf ' 1b 61 01'
  local data="https://shop.example/receipt/2026-11-01/000123456789?total=1234.56"
  local length=$((${#data} + 3))
  printf ' 1d 28 6b 04 00 31 41 32 00 1d 28 6b 03 00 31 43 06 1d 28 6b 03 00 31 45 31'
  printf ' 1d 28 6b %02x %02x 31 50 30' $((length % 256)) $((length / 256))
  printf '%s' "$data" | od -An -v -tx1 | tr -d '\n'
  printf ' 1d 28 6b 03 00 31 51 30 0a 0a 1d 56 42 00'
}
# The bare client takes lines of up to 8 KB: a write of at most 2,000 bytes a line.
receiptHex | tr -s ' ' '\n' | grep -v '^$' | awk '{ line = line " " $0; if (++n == 2000) { print "w" line; line = ""; n = 0 } }
  END { if (n) print "w" line }' >"$work/receipt.script"
receiptBytes=$(awk '{ n += NF - 1 } END { print n }' "$work/receipt.script")

# One run: PROGRAM's emulator, SCRIPT from 64 hosts at a time until PAGES
# pages are drawn. Prints "seconds peakResidentKB ok".
measure() {
  local program=$1 script=$2 dir=$work/run$RANDOM start end drawn ok=no tries rss
  startEmulator "$program" "$dir"
  for ((i = 0; i < pages; ++i)); do echo "tcp:$emulatorAddress"; done >"$work/targets.txt"
  start=$(date +%s%N)
  if "$bareClient" "$script" "$work/targets.txt" 64 >"$work/client.log" 2>&1; then ok=yes; fi
  for ((tries = 0; tries < 30000; ++tries)); do
    drawn=$(find "$dir" -maxdepth 1 -name '[0-9]*.png' | wc -l)
    ((drawn >= pages)) && break
    sleep 0.01
  done
  end=$(date +%s%N)
  ((drawn >= pages)) || ok=no
  rss=$(awk '/^VmHWM:/ { print $2 }' "/proc/$emulatorPid/status" 2>/dev/null || echo 0)
  stopEmulator
  rm -rf "$dir"
  awk -v w="$(((end - start) / 1000))" -v r="$rss" -v ok="$ok" 'BEGIN { printf "%.3f %d %s\n", w / 1e6, r, ok }'
}

# A burst: 1,000 test prints at once from the command (--jobs 1000, its
# default reply timeout). Prints "passed seconds".
burst() {
  local program=$1 dir=$work/burst$RANDOM start end passed
  startEmulator "$program" "$dir"
  for ((i = 0; i < 1000; ++i)); do echo "tcp:$emulatorAddress"; done >"$work/burst.txt"
  start=$(date +%s%N)
  "$morvane" print --targets "$work/burst.txt" --jobs 1000 --json --quiet >"$work/burst.out" 2>/dev/null || true
  end=$(date +%s%N)
  passed=$(grep -c '"verdict":"pass"' "$work/burst.out" || true)
  stopEmulator
  rm -rf "$dir"
  awk -v w="$(((end - start) / 1000))" -v p="$passed" 'BEGIN { printf "%d %.3f\n", p, w / 1e6 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg); this emulator from $toolsBuild${baseline:+; the baseline $baseline}"
echo "$pages pages a run from 64 hosts at a time; the test page's conversation: $(grep -c '^w' "$work/testpage.script") writes," \
  "$(grep -c '^r' "$work/testpage.script") replies; the receipt: $receiptBytes bytes"
programs=("$morvane")
[[ -n $baseline ]] && programs+=("$baseline")
for ((round = 1; round <= rounds; ++round)); do
  for workload in testpage receipt; do
    for program in "${programs[@]}"; do
      read -r seconds rss ok < <(measure "$program" "$work/$workload.script")
      label=$([[ $program == "$morvane" ]] && echo this || echo baseline)
      echo "$label $workload $seconds $rss $ok" >>"$work/results"
    done
  done
  for program in "${programs[@]}"; do
    read -r passed seconds < <(burst "$program")
    echo "$([[ $program == "$morvane" ]] && echo this || echo baseline) $passed $seconds" >>"$work/bursts"
  done
done

printf '%-10s %-10s %9s %10s %10s %s\n' "emulator" "workload" "median s" "pages/s" "peak MB" "all ok"
for label in this baseline; do
  for workload in testpage receipt; do
    grep -q "^$label $workload " "$work/results" || continue
    seconds=$(awk -v l="$label" -v w="$workload" '$1 == l && $2 == w { print $3 }' "$work/results" | median)
    rss=$(awk -v l="$label" -v w="$workload" '$1 == l && $2 == w { if ($4 > m) m = $4 } END { print m }' "$work/results")
    ok=$(awk -v l="$label" -v w="$workload" '$1 == l && $2 == w && $5 != "yes" { bad = 1 } END { print bad ? "no" : "yes" }' "$work/results")
    printf '%-10s %-10s %9.3f %10.1f %10.1f %s\n' "$label" "$workload" "$seconds" "$(awk -v p="$pages" -v s="$seconds" 'BEGIN { print p / s }')" \
      "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$ok"
    echo "$label $workload $seconds" >>"$work/medians"
  done
done
for label in this baseline; do
  grep -q "^$label " "$work/bursts" || continue
  awk -v l="$label" '$1 == l { runs = runs sprintf("%s%d of 1000 (%.2f s)", n++ ? ", " : "", $2, $3) } END { print l ": a burst of 1000 hosts, hosts answered: " runs }' "$work/bursts"
done
if [[ -n $baseline ]]; then
  for workload in testpage receipt; do
    awk -v w="$workload" '$2 == w { s[$1] = $3 } END { printf "%s: %.2f x the baseline'"'"'s pages a second\n", w, s["baseline"] / s["this"] }' "$work/medians"
  done
fi
