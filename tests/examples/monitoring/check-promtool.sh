#!/usr/bin/env bash
# The monitoring examples and the command's metrics, checked by Prometheus's
# own promtool: the scrape configuration, the alert rules and their tests
# against series, and the metrics of runs with a printer of each state.
#
#   check-promtool.sh MORVANE LIBRARY
#
# Exits 77 (skipped) without promtool, unless CI is set, where that fails.
set -euo pipefail
morvane=$1
library=$2
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../../examples/monitoring" && pwd)

if ! command -v promtool > /dev/null; then
  if [[ -n ${CI:-} ]]; then
    echo "check-promtool: promtool is missing, and CI needs it" >&2
    exit 1
  fi
  echo "check-promtool: skipped: promtool is missing (scripts/setup.sh with MORVANE_TESTS=1 installs it)"
  exit 77
fi

work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/morvane-promtool-XXXXXX")
trap 'rm -rf "$work"' EXIT

promtool check config "$examples/prometheus.yml"
promtool check rules "$examples/morvane-alerts.yml"
promtool test rules "$here/morvane-alerts.test.yml"

# A port nothing listens on: the kernel refuses it at once.
refused=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
failures=0
check() {
  local what=$1 file=$2 line=$3
  if ! grep -qxF -- "$line" "$file"; then
    echo "FAIL $what: no line $line in:" >&2
    cat "$file" >&2
    failures=$((failures + 1))
  fi
}
# Each run: its arguments, then the lines its metrics must hold.
run() {
  local name=$1
  shift
  local status=0
  "$morvane" --library "$library" status --format prometheus "$@" > "$work/$name.prom" || status=$?
  if ((status > 1)); then
    echo "FAIL $name: exit $status" >&2
    failures=$((failures + 1))
  fi
  # Lint included: names, HELP and TYPE, label syntax.
  promtool check metrics < "$work/$name.prom"
}

run cover-open --virtual --fault cover-open
check cover-open "$work/cover-open.prom" 'morvane_printer_cover_open{target="virtual:80mm",transport="virtual"} 1'
check cover-open "$work/cover-open.prom" 'morvane_printer_online{target="virtual:80mm",transport="virtual"} 0'
check cover-open "$work/cover-open.prom" 'morvane_status_failure{target="virtual:80mm",transport="virtual",cause="cover-open"} 1'

run near-end --virtual --fault near-end
check near-end "$work/near-end.prom" 'morvane_printer_paper_near_end{target="virtual:80mm",transport="virtual"} 1'
check near-end "$work/near-end.prom" 'morvane_printer_paper_end{target="virtual:80mm",transport="virtual"} 0'

# A targets file of every kind the machine can give here: a printer on a
# loopback port that refuses, a device file that is no printer and one
# whose name is not UTF-8.
printf 'virtual\ntcp:127.0.0.1:%s\ndevice:/dev/null\ndevice:/dev/no-such-\xff-printer\n' "$refused" > "$work/fleet.txt"
run fleet --targets "$work/fleet.txt"
check fleet "$work/fleet.prom" 'morvane_printer_up{target="virtual:80mm",transport="virtual"} 1'
check fleet "$work/fleet.prom" "morvane_printer_up{target=\"tcp:127.0.0.1:$refused\",transport=\"tcp\"} 0"
check fleet "$work/fleet.prom" "morvane_status_failure{target=\"tcp:127.0.0.1:$refused\",transport=\"tcp\",cause=\"refused\"} 1"
check fleet "$work/fleet.prom" 'morvane_printer_up{target="device:/dev/no-such-�-printer",transport="device"} 0'

if ((failures)); then
  echo "check-promtool: $failures checks failed" >&2
  exit 1
fi
echo "check-promtool: the examples, the rules' tests and the metrics of 3 runs pass promtool"
