#!/usr/bin/env bash
# 100 virtual printers on loopback TCP (one `morvane emulate` each), tested
# at once by one `morvane print`, against the same command with one printer.
#
#   scripts/bench-many-printers.sh [printers] [runs]    default 100 printers, 3 runs
#
# MORVANE_BASE_PORT (default 19100) is the first of the ports used.
# Target: the many at most 2 x the time of one (medians of the wall times).
# Beside the wall times: the CPU time of the command itself and of all the
# emulators together during the runs, which shows whose work the wall time is.
set -euo pipefail
source "$(dirname "$0")/bench-tools-build.sh"
printers=${1:-100}
runs=${2:-3}
basePort=${MORVANE_BASE_PORT:-19100}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

targets=()
for ((i = 0; i < printers; ++i)); do
  port=$((basePort + i))
  mkdir -p "$work/printer$i"
  "$morvane" emulate --listen "127.0.0.1:$port" --out "$work/printer$i" >"$work/printer$i.log" 2>&1 &
  pids+=($!)
  targets+=(--tcp "127.0.0.1:$port")
done
# Every emulator listening before the first run.
for ((tries = 0; tries < 100; ++tries)); do
  listening=$(ss -Hltn "sport >= :$basePort and sport < :$((basePort + printers))" | wc -l)
  ((listening == printers)) && break
  sleep 0.1
done
((listening == printers)) || { echo "only $listening of $printers emulators are listening" >&2; exit 1; }

# CPU seconds the emulators have used so far, all together.
emulatorCpu() {
  local ticks=0 pid fields
  for pid in "${pids[@]}"; do
    read -ra fields <"/proc/$pid/stat"
    ticks=$((ticks + fields[13] + fields[14]))
  done
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f", t / hz }'
}

# Each emulator serves one connection at a time and draws its page once the
# host has gone; a run starts when every page of the runs before is drawn, so
# that it times the command against ready printers.
echo 0 >"$work/served"
waitDrawn() {
  local tries served
  served=$(<"$work/served")
  for ((tries = 0; tries < 300; ++tries)); do
    (($(find "$work" -name '*.png' | wc -l) >= served)) && return 0
    sleep 0.05
  done
  echo "the emulators did not draw their pages" >&2
  exit 1
}

# Median wall time in milliseconds of `runs` runs of one command, and the
# median CPU time (user + system) of the command.
timeRuns() {
  : >"$work/times"
  : >"$work/cpu"
  for ((r = 0; r < runs; ++r)); do
    waitDrawn
    start=$(date +%s%N)
    { TIMEFORMAT='%3U %3S'; time "$morvane" print "$@" --json --quiet >"$work/lines"; } 2>"$work/time" ||
      { echo "a test failed:" >&2; grep -v '"success":true' "$work/lines" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(($(<"$work/served") + $# / 2)) >"$work/served"
    echo "$(((end - start) / 1000))" >>"$work/times"
    awk '{ print ($1 + $2) * 1000 }' "$work/time" >>"$work/cpu"
  done
  printf '%s %s\n' "$(median <"$work/times" | awk '{ printf "%.1f", $1 / 1000 }')" "$(median <"$work/cpu")"
}

before=$(emulatorCpu)
read -r one oneCpu < <(timeRuns "${targets[@]:0:2}")
middle=$(emulatorCpu)
read -r many manyCpu < <(timeRuns "${targets[@]}")
after=$(emulatorCpu)
awk -v o="$one" -v oc="$oneCpu" -v m="$many" -v mc="$manyCpu" -v n="$printers" -v r="$runs" \
    -v e1="$(awk -v a="$before" -v b="$middle" 'BEGIN { print b - a }')" \
    -v en="$(awk -v a="$middle" -v b="$after" 'BEGIN { print b - a }')" -v cores="$(nproc)" 'BEGIN {
  printf "%-13s %10s %14s %22s\n", "", "wall", "command CPU", "emulators CPU per run"
  printf "%-13s %8.1f ms %11.0f ms %19.0f ms\n", "one printer", o, oc, e1 * 1000 / r
  printf "%-13s %8.1f ms %11.0f ms %19.0f ms\n", n " printers", m, mc, en * 1000 / r
  printf "ratio: %.2f x (target: at most 2 x); %d cores\n", m / o, cores }'
