#!/usr/bin/env bash
# The README's host example against the emulated printer: a healthy printer
# confirms the page, one with its cover open or out of paper says so and the
# example fails, and no printer at all is its usage error.
#
#   run-host-example.sh EXAMPLE MORVANE
set -euo pipefail
example=$1 morvane=$2
work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/morvane-host-example-XXXXXX")
emulator=
stop_emulator() {
  if [[ -n $emulator ]]; then
    kill "$emulator" 2>/dev/null || true
    wait "$emulator" 2>/dev/null || true
    emulator=
  fi
}
trap 'stop_emulator; rm -rf "$work"' EXIT
failures=0

# check FAULT STATUS LINES...: the example against an emulator with FAULT
# ("" for none) exits STATUS and prints exactly LINES.
check() {
  local fault=$1 expected=$2 status=0 port=
  shift 2
  local faults=()
  [[ -z $fault ]] || faults=(--fault "$fault")
  mkdir -p "$work/captures"
  # Emptied here: the emulator's own redirection may come after the first
  # look for its port, which would then read the last emulator's port.
  : >"$work/emulator.out"
  "$morvane" emulate --listen 127.0.0.1:0 --out "$work/captures" "${faults[@]}" >"$work/emulator.out" 2>&1 &
  emulator=$!
  for ((tries = 0; tries < 200; ++tries)); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/emulator.out")
    [[ -z $port ]] || break
    sleep 0.05
  done
  if [[ -z $port ]]; then
    echo "run-host-example: the emulator did not start: $(cat "$work/emulator.out")" >&2
    failures=$((failures + 1))
    stop_emulator
    return
  fi
  timeout 60 "$example" 127.0.0.1 "$port" >"$work/example.out" 2>&1 || status=$?
  stop_emulator
  local wanted
  wanted=$(printf '%s\n' "$@")
  if [[ $status != "$expected" || $(cat "$work/example.out") != "$wanted" ]]; then
    echo "run-host-example: with fault '$fault' the example exited $status (not $expected) and printed:" >&2
    cat "$work/example.out" >&2
    echo "run-host-example: where it should print:" >&2
    echo "$wanted" >&2
    failures=$((failures + 1))
  fi
}

check "" 0 "the printer has the page and reports no problem"
check cover-open 1 "problem: offline" "problem: cover open" "the printer cannot print"
check near-end 0 "warning: paper near end" "the printer has the page and reports no problem"
check paper-end=600 1 "problem: offline" "problem: printing stopped by paper end" "problem: paper end" \
  "the printer cannot print"

status=0
"$example" 127.0.0.1 >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || { echo "run-host-example: without a port the example exited $status, not 2" >&2; failures=$((failures + 1)); }

((failures == 0)) || exit 1
echo "run-host-example: the host example confirms what the printer says"
