#!/usr/bin/env bash
# The status timer's units as the package installs them: systemd-analyze
# verifies them (no running systemd needed), rates the service's sandbox,
# and the service's own command line, run here as systemd would run it,
# leaves a metrics file for the collector.
#
#   check-units.sh UNIT_DIR MORVANE LIBRARY INSTALLED_COMMAND MAN_DIR
#
# UNIT_DIR holds the units as configured for installation, whose command is
# INSTALLED_COMMAND; the checks point them at the built MORVANE instead, and
# find the manual pages they name in the built MAN_DIR.
# Exits 77 (skipped) without systemd-analyze, unless CI is set.
set -euo pipefail
units=$1
morvane=$2
library=$3
installed=$4
man_dir=$5

if ! command -v systemd-analyze > /dev/null; then
  if [[ -n ${CI:-} ]]; then
    echo "check-units: systemd-analyze is missing, and CI needs it" >&2
    exit 1
  fi
  echo "check-units: skipped: systemd-analyze is missing (scripts/setup.sh with MORVANE_TESTS=1 installs it)"
  exit 77
fi

work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/morvane-units-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/units"
for unit in morvane-status.service morvane-status.timer; do
  sed "s#^ExecStart=$installed #ExecStart=$morvane #" "$units/$unit" > "$work/units/$unit"
done
if ! grep -q "^ExecStart=$morvane status " "$work/units/morvane-status.service"; then
  echo "FAIL the service runs something other than $installed status" >&2
  exit 1
fi

# Whatever it finds is an error: an unknown setting, a command that is not
# there, a timer without its service, a manual page that man cannot find.
mkdir -p "$work/man/man1"
cp "$man_dir"/*.1 "$work/man/man1/"
MANPATH=$work/man systemd-analyze verify "$work/units/morvane-status.service" "$work/units/morvane-status.timer"

# The sandbox, rated as systemd rates it (0 is the tightest, 10 none): a
# service that opens printers and writes one file needs little.
rating=$(systemd-analyze security --offline=true "$work/units/morvane-status.service" 2>&1 | tail -1)
echo "$rating"
score=$(sed -n 's/.*exposure level for morvane-status.service: \([0-9.]*\).*/\1/p' <<< "$rating")
if [[ -z $score ]] || ! awk -v s="$score" 'BEGIN { exit !(s <= 2.5) }'; then
  echo "FAIL the service's exposure is ${score:-unknown}, above 2.5" >&2
  exit 1
fi

# The service's command line with what systemd would give it: the state
# directory, and the targets file, here one naming the virtual printer.
command=$(sed -n 's/^ExecStart=//p' "$work/units/morvane-status.service")
mkdir "$work/state"
printf 'virtual\n' > "$work/targets"
state='${STATE_DIRECTORY}'
targets=/etc/morvane/targets
command=${command//"$state"/$work/state}
command=${command//"$targets"/$work/targets}
read -r -a words <<< "$command"
"${words[0]}" --library "$library" "${words[@]:1}"
prom="$work/state/morvane.prom"
if ! grep -qxF 'morvane_printer_up{target="virtual:80mm",transport="virtual"} 1' "$prom"; then
  echo "FAIL the service's command left no metrics of the printer in $prom" >&2
  exit 1
fi
# The collector's directory is another package's: the unit moves the file
# there whole, by a rename, and names it as the collector reads (*.prom).
if ! grep -qx 'ExecStartPost=+/bin/mv -f -T ${STATE_DIRECTORY}/morvane.prom /var/lib/prometheus/node-exporter/morvane.prom' \
  "$work/units/morvane-status.service"; then
  echo "FAIL the service does not put the file where the collector reads" >&2
  exit 1
fi
echo "check-units: the units verify, the sandbox rates $score, the command leaves its metrics"
