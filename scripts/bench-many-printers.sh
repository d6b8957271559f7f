#!/usr/bin/env bash
# The morvane command over fleets of printers on loopback TCP: how fast and in
# how much it tests 1 to 10,000 of them, one row a run.
#
#   scripts/bench-many-printers.sh [emulators]    default 100 emulators in the last row
#
# The printers are the fleet printer's (tests/support/fleet): many listeners
# in one process that answer each query at once (fast) or after 50 ms
# (slow) and draw nothing, so the rows measure the command. The last row is
# `morvane emulate` processes, which draw each page they get; it shows the
# emulators' cost, not the command's. Every printer's address is the one its
# own process reported, so no other program's listener is ever tested.
#
# Each row: wall time, the command's CPU time (user + system), peak threads,
# peak open descriptors and peak resident memory, sampled from /proc.
# Targets: fast printers at 5,000 a second or more and under 100 MB resident
# at 10,000; slow ones with --jobs J within 1.2 x ceil(N / J) x one; 10,000
# under `ulimit -n 256` and 1 GB of address space all tested.
set -euo pipefail
source "$(dirname "$0")/bench-tools-build.sh"
cmake --build "$toolsBuild" -j2 --target morvane_fleet_printer_program >/dev/null
fleetPrinter=$toolsBuild/tests/morvane-fleet-printer
[[ -x $fleetPrinter ]] || fleetPrinter=$(find "$toolsBuild" -name morvane-fleet-printer -type f | head -1)
[[ -x $fleetPrinter ]] || { echo "the fleet printer did not build" >&2; exit 1; }
emulators=${1:-100}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts COUNT fleet printers answering after DELAY ms; their targets file
# is $work/NAME.txt. The printers serve until their standard input closes.
startFleet() {
  local name=$1 count=$2 delay=$3 tries
  mkfifo "$work/$name.in"
  "$fleetPrinter" "$count" "$delay" <"$work/$name.in" >"$work/$name.addresses" 2>"$work/$name.log" &
  pids+=($!)
  exec {holder}>"$work/$name.in"
  eval "hold_$name=$holder"
  for ((tries = 0; tries < 600; ++tries)); do
    grep -qx ready "$work/$name.addresses" && break
    sleep 0.05
  done
  grep -qx ready "$work/$name.addresses" || { echo "the $name printers did not start: $(<"$work/$name.log")" >&2; exit 1; }
  grep -v '^ready$' "$work/$name.addresses" | sed 's/^/tcp:/' >"$work/$name.txt"
}

# One run of the command over the first N targets of FILE with the options
# after; prints "wall cpu threads descriptors rssKB ok" (ok: every target
# succeeded and was reported once).
measure() {
  local file=$1 count=$2 limits=$3
  shift 3
  head -n "$count" "$file" >"$work/run.txt"
  local start end pid threads=0 fds=0 t f
  start=$(date +%s%N)
  bash -c "$limits exec /usr/bin/time -f '%U %S %M' -o '$work/time' \"\$@\"" _ \
    "$morvane" print --targets "$work/run.txt" --json --quiet "$@" >"$work/lines" 2>"$work/errors" &
  local runner=$!
  # The command itself is the child of time.
  while kill -0 "$runner" 2>/dev/null; do
    pid=$(pgrep -P "$runner" -x morvane || true)
    if [[ -n $pid ]]; then
      t=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
      f=$({ find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null || true; } | wc -l)
      ((t > threads)) && threads=$t
      ((f > fds)) && fds=$f
    fi
    sleep 0.005
  done
  wait "$runner" || true
  end=$(date +%s%N)
  local ok=no
  if (($(grep -c '"success":true' "$work/lines") == count)) &&
     (($(sed -n 's/.*"target":"\([^"]*\)".*/\1/p' "$work/lines" | sort -u | wc -l) == count)); then
    ok=yes
  fi
  read -r user system rss <"$work/time"
  awk -v w="$(((end - start) / 1000))" -v u="$user" -v s="$system" -v th="$threads" -v fd="$fds" -v r="$rss" -v ok="$ok" \
    'BEGIN { printf "%.3f %.3f %d %d %d %s\n", w / 1e6, u + s, th, fd, r, ok }'
}

header() {
  printf '%-34s %9s %9s %11s %8s %12s %9s %s\n' "run" "wall s" "CPU s" "targets/s" "threads" "descriptors" "RSS MB" "all ok"
}
row() {
  local label=$1 count=$2 wall cpu threads fds rss ok
  read -r wall cpu threads fds rss ok
  # A run shorter than the sampling shows no threads or descriptors: "-".
  ((threads > 0)) || threads=- fds=-
  printf '%-34s %9.3f %9.3f %11.0f %8s %12s %9.1f %s\n' "$label" "$wall" "$cpu" "$(awk -v n="$count" -v w="$wall" 'BEGIN { print n / w }')" \
    "$threads" "$fds" "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$ok"
  echo "$wall $rss $ok" >"$work/last"
}

echo "$(nproc) cores; the command from $toolsBuild"
# Both fleets listen before the first connection: a listener needs a port of
# the ephemeral range that nothing else holds, and the runs leave thousands
# of closed connections waiting there for a minute (run the script again a
# minute after the last).
startFleet fast 10000 0
startFleet slow 10000 50
header
for n in 1 100 1000 10000; do
  measure "$work/fast.txt" "$n" "" | row "$n fast" "$n"
done
read -r fastWall fastRss fastOk <"$work/last"
measure "$work/fast.txt" 10000 "ulimit -n 256; ulimit -v 1048576;" --jobs 64 | row "10000 fast, -n 256, 1 GB" 10000
read -r _ _ limitedOk <"$work/last"
eval "exec {hold_fast}>&-"

measure "$work/slow.txt" 1 "" | row "1 slow (50 ms)" 1
read -r oneWall _ _ <"$work/last"
slowLines=()
for n in 1000 10000; do
  measure "$work/slow.txt" "$n" "" --jobs 1000 | row "$n slow, --jobs 1000" "$n"
  read -r wall _ ok <"$work/last"
  slowLines+=("$(awk -v n="$n" -v w="$wall" -v o="$oneWall" -v ok="$ok" 'BEGIN {
    rounds = int((n + 999) / 1000); bound = 1.2 * rounds * o
    printf "%d slow: %.3f s against 1.2 x %d x %.3f s = %.3f s: %s", n, w, rounds, o, bound, (w <= bound && ok == "yes") ? "met" : "missed" }')")
done
eval "exec {hold_slow}>&-"

# The emulators, each its own process on a port it chose and reported.
for ((i = 0; i < emulators; ++i)); do
  mkdir -p "$work/emulator$i"
  "$morvane" emulate --listen 127.0.0.1:0 --out "$work/emulator$i" >"$work/emulator$i.log" 2>&1 &
  pids+=($!)
done
: >"$work/emulators.txt"
for ((i = 0; i < emulators; ++i)); do
  for ((tries = 0; tries < 200; ++tries)); do
    address=$(sed -n 's/^listening on \([^ ]*\) .*/\1/p' "$work/emulator$i.log")
    [[ -n $address ]] && break
    sleep 0.05
  done
  [[ -n $address ]] || { echo "emulator $i did not start" >&2; exit 1; }
  echo "tcp:$address" >>"$work/emulators.txt"
done
measure "$work/emulators.txt" "$emulators" "" | row "$emulators emulators (they draw)" "$emulators"

echo
awk -v w="$fastWall" -v r="$fastRss" -v ok="$fastOk" 'BEGIN {
  printf "10000 fast: %.0f printers/s (target 5,000 or more): %s\n", 10000 / w, (10000 / w >= 5000 && ok == "yes") ? "met" : "missed"
  printf "10000 fast: %.1f MB resident (target under 100 MB): %s\n", r / 1024, (r < 100 * 1024) ? "met" : "missed" }'
for line in "${slowLines[@]}"; do echo "$line"; done
echo "10000 fast under ulimit -n 256 and 1 GB of address space, --jobs 64: every target tested: $limitedOk"
