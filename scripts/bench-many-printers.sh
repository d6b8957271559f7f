#!/usr/bin/env bash
# The morvane command over fleets of printers on loopback TCP: how fast and in
# how much it tests 1 to 10,000 of them, against a bare client that sends the
# same bytes.
#
#   scripts/bench-many-printers.sh [rounds [emulators]]   default 5 rounds, 100 emulators
#
# The printers are the fleet printer's (tests/support/fleet): many listeners
# in one process that answer each query at once (fast) or after 50 ms
# (slow) and draw nothing, so the rows measure the command. The reference
# rows are the bare client (bench/BareClient.c): the conversation of one
# page, taken from the command's own trace, held with every printer by 64
# blocking threads with no library, engine or result lines. The last row is
# `morvane emulate` processes, which draw each page they get; it shows the
# emulators' cost, not the command's. Every printer's address is the one its
# own process reported, so no other program's listener is ever tested.
#
# Every row runs once a round; a round runs the rows in turn, the reference
# just before its command row in odd rounds and just after it in even ones,
# so that a drift of the machine's load falls on both alike. Each row shows
# the medians over the rounds of: wall time, CPU time (user + system),
# targets a second, peak threads, peak open descriptors and peak resident
# memory; the ratios set the command against the reference of the same
# round, and their median is given with the lowest and highest.
# Targets: fast printers at 5,000 a second or more and under 100 MB resident
# at 10,000; slow ones with --jobs J within 1.2 x ceil(N / J) x one; 10,000
# under `ulimit -n 256` and 1 GB of address space all tested.
set -euo pipefail
source "$(dirname "$0")/bench-tools-build.sh"
cmake --build "$toolsBuild" -j2 --target morvane_fleet_printer_program morvane_bare_client morvane_measure >/dev/null
program() {
  local found
  found=$(find "$toolsBuild" -name "$1" -type f -perm -u+x | head -n 1)
  [[ -n $found ]] || { echo "$1 did not build" >&2; exit 1; }
  echo "$found"
}
fleetPrinter=$(program morvane-fleet-printer)
bareClient=$(program morvane-bare-client)
measure=$(program morvane-measure)
rounds=${1:-5}
emulators=${2:-100}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts COUNT fleet printers answering after DELAY ms; their targets file
# is $work/NAME.txt. Returns once the printers say they listen, however
# long that takes (many listeners on a crowded port range take a while), or
# when their process ends; a minute with no new listener is a failure. The
# printers serve until their standard input closes.
startFleet() {
  local name=$1 count=$2 delay=$3 line=
  mkfifo "$work/$name.in" "$work/$name.out"
  "$fleetPrinter" "$count" "$delay" <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.log" &
  pids+=($!)
  exec {holder}>"$work/$name.in"
  eval "hold_$name=$holder"
  exec {reader}<"$work/$name.out"
  : >"$work/$name.txt"
  while IFS= read -r -t 60 -u "$reader" line && [[ $line != ready ]]; do
    echo "tcp:$line" >>"$work/$name.txt"
  done
  [[ $line == ready ]] || { echo "the $name printers did not start: $(<"$work/$name.log")" >&2; exit 1; }
  eval "read_$name=$reader"
}

# One run over the first N targets of FILE; prints "wall cpu threads
# descriptors rssKB ok" (ok: every target succeeded and was reported once).
#   run KIND FILE N LIMITS [OPTIONS...]   KIND: morvane, or bare for the reference
run() {
  local kind=$1 file=$2 count=$3 limits=$4 ok=no
  shift 4
  head -n "$count" "$file" >"$work/run.txt"
  if [[ $kind == bare ]]; then
    bash -c "$limits exec \"\$@\"" _ "$measure" "$work/result" "$bareClient" "$work/page.script" "$work/run.txt" 64 \
      >"$work/lines" 2>"$work/errors" || true
    grep -qx "$count of $count printers done" "$work/lines" && ok=yes
  else
    bash -c "$limits exec \"\$@\"" _ "$measure" "$work/result" "$morvane" print --targets "$work/run.txt" --json --quiet "$@" \
      >"$work/lines" 2>"$work/errors" || true
    if (($(grep -c '"success":true' "$work/lines") == count)) &&
       (($(sed -n 's/.*"target":"\([^"]*\)".*/\1/p' "$work/lines" | sort -u | wc -l) == count)); then
      ok=yes
    fi
  fi
  read -r wall cpu threads fds rss _ <"$work/result"
  echo "$wall $cpu $threads $fds $rss $ok"
}

# The rows, each "LABEL|KIND|FILE|N|LIMITS|OPTIONS", and for a reference the
# row it is the reference of.
rows=()
reference=()
addRow() { rows+=("$1"); reference+=("${2:-}"); }

echo "$(nproc) cores; the command from $toolsBuild; $rounds rounds"
# Both fleets listen before the first connection: a listener needs a port of
# the ephemeral range that nothing else holds, and the runs leave thousands
# of closed connections waiting there for a minute (run the script again a
# minute after the last).
startFleet fast 10000 0
startFleet slow 10000 50

# The page's conversation, as the command holds it with one fast printer:
# one step a write or a reply, from its trace.
head -n 1 "$work/fast.txt" >"$work/one.txt"
"$morvane" print --targets "$work/one.txt" --quiet --trace "$work/page.trace" >/dev/null
awk '$3 == ">" || $3 == "<" {
  bytes = ""
  for (i = 5; i <= NF && $i !~ /^\|/; ++i) bytes = bytes " " $i
  if ($4 == 0) { if (started) print kind, (kind == "w" ? data : count); kind = ($3 == ">") ? "w" : "r"; data = ""; count = 0; started = 1 }
  data = data bytes; count += split(bytes, ignored, " ")
} END { if (started) print kind, (kind == "w" ? data : count) }' "$work/page.trace" >"$work/page.script"
echo "the page's conversation: $(grep -c '^w' "$work/page.script") writes, $(grep -c '^r' "$work/page.script") replies"

# The emulators, each its own process on a port it chose and reported.
for ((i = 0; i < emulators; ++i)); do
  mkdir -p "$work/emulator$i"
  "$morvane" emulate --listen 127.0.0.1:0 --out "$work/emulator$i" >"$work/emulator$i.log" 2>&1 &
  pids+=($!)
done
: >"$work/emulators.txt"
for ((i = 0; i < emulators; ++i)); do
  address=
  for ((tries = 0; tries < 600; ++tries)); do
    address=$(sed -n 's/^listening on \([^ ]*\) .*/\1/p' "$work/emulator$i.log")
    [[ -n $address ]] && break
    kill -0 "${pids[-emulators + i]}" 2>/dev/null || break
    sleep 0.05
  done
  [[ -n $address ]] || { echo "emulator $i did not start: $(<"$work/emulator$i.log")" >&2; exit 1; }
  echo "tcp:$address" >>"$work/emulators.txt"
done

for n in 1 100 1000 10000; do
  addRow "$n fast|morvane|$work/fast.txt|$n||"
  if ((n >= 1000)); then addRow "$n fast, bare client|bare|$work/fast.txt|$n||" $((${#rows[@]} - 1)); fi
done
addRow "10000 fast, -n 256, 1 GB|morvane|$work/fast.txt|10000|ulimit -n 256; ulimit -v 1048576;|--jobs 64"
addRow "1 slow (50 ms)|morvane|$work/slow.txt|1||"
addRow "1000 slow, --jobs 1000|morvane|$work/slow.txt|1000||--jobs 1000"
addRow "10000 slow, --jobs 1000|morvane|$work/slow.txt|10000||--jobs 1000"
addRow "$emulators emulators (they draw)|morvane|$work/emulators.txt|$emulators||"

runRow() {
  local row=$1 round=$2 label kind file count limits options
  IFS='|' read -r label kind file count limits options <<<"${rows[row]}"
  # shellcheck disable=SC2086 # the options are words
  run "$kind" "$file" "$count" "$limits" $options >>"$work/row$row"
  echo "$round $(tail -n 1 "$work/row$row")" >"$work/row$row.last"
}
for ((round = 1; round <= rounds; ++round)); do
  for ((row = 0; row < ${#rows[@]}; ++row)); do
    [[ -n ${reference[row]} ]] && continue
    referenceRow=
    for ((other = 0; other < ${#rows[@]}; ++other)); do
      [[ ${reference[other]} == "$row" ]] && referenceRow=$other
    done
    if [[ -n $referenceRow ]] && ((round % 2 == 1)); then runRow "$referenceRow" "$round"; fi
    runRow "$row" "$round"
    if [[ -n $referenceRow ]] && ((round % 2 == 0)); then runRow "$referenceRow" "$round"; fi
  done
  echo "round $round of $rounds done" >&2
done

# Column K of a row's rounds, one a line.
column() { awk -v k="$2" '{ print $k }' "$work/row$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
medianOf() { column "$1" "$2" | median; }
allOk() { if grep -qv ' yes$' "$work/row$1"; then echo no; else echo yes; fi; }

echo
printf '%-34s %9s %9s %11s %8s %12s %9s %s\n' "run (median of $rounds)" "wall s" "CPU s" "targets/s" "threads" "descriptors" "RSS MB" "all ok"
for ((row = 0; row < ${#rows[@]}; ++row)); do
  IFS='|' read -r label _ _ count _ _ <<<"${rows[row]}"
  wall=$(medianOf "$row" 1)
  threads=$(medianOf "$row" 3)
  fds=$(medianOf "$row" 4)
  # A run shorter than the sampling shows no threads or descriptors: "-".
  [[ $threads == 0 ]] && threads=- fds=-
  printf '%-34s %9.3f %9.3f %11.0f %8s %12s %9.1f %s\n' "$label" "$wall" "$(medianOf "$row" 2)" \
    "$(awk -v n="$count" -v w="$wall" 'BEGIN { print n / w }')" "$threads" "$fds" \
    "$(awk -v r="$(medianOf "$row" 5)" 'BEGIN { print r / 1024 }')" "$(allOk "$row")"
done

echo
for ((row = 0; row < ${#rows[@]}; ++row)); do
  [[ -n ${reference[row]} ]] || continue
  of=${reference[row]}
  IFS='|' read -r label _ _ count _ _ <<<"${rows[of]}"
  for what in "2 CPU" "1 wall time"; do
    read -r k name <<<"$what"
    paste -d' ' <(column "$of" "$k") <(column "$row" "$k") | awk '{ print $1 / $2 }' >"$work/ratios"
    printf '%s: the command'"'"'s %s is %.2f x the bare client'"'"'s (rounds from %.2f to %.2f; medians %.3f s and %.3f s)\n' \
      "$label" "$name" "$(median <"$work/ratios")" "$(sort -g "$work/ratios" | head -n 1)" "$(sort -g "$work/ratios" | tail -n 1)" \
      "$(medianOf "$of" "$k")" "$(medianOf "$row" "$k")"
  done
done

echo
rowOf() {
  local row
  for ((row = 0; row < ${#rows[@]}; ++row)); do
    if [[ ${rows[row]%%|*} == "$1" ]]; then echo "$row"; fi
  done
}
fast=$(rowOf "10000 fast")
awk -v w="$(medianOf "$fast" 1)" -v r="$(medianOf "$fast" 5)" -v ok="$(allOk "$fast")" 'BEGIN {
  printf "10000 fast: %.0f printers/s (target 5,000 or more): %s\n", 10000 / w, (10000 / w >= 5000 && ok == "yes") ? "met" : "missed"
  printf "10000 fast: %.1f MB resident (target under 100 MB): %s\n", r / 1024, (r < 100 * 1024) ? "met" : "missed" }'
oneWall=$(medianOf "$(rowOf "1 slow (50 ms)")" 1)
for n in 1000 10000; do
  row=$(rowOf "$n slow, --jobs 1000")
  awk -v n="$n" -v w="$(medianOf "$row" 1)" -v o="$oneWall" -v ok="$(allOk "$row")" 'BEGIN {
    rounds = int((n + 999) / 1000); bound = 1.2 * rounds * o
    printf "%d slow: %.3f s against 1.2 x %d x %.3f s = %.3f s: %s\n", n, w, rounds, o, bound, (w <= bound && ok == "yes") ? "met" : "missed" }'
done
echo "10000 fast under ulimit -n 256 and 1 GB of address space, --jobs 64: every target tested: $(allOk "$(rowOf "10000 fast, -n 256, 1 GB")")"
