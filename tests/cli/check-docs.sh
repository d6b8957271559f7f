#!/usr/bin/env bash
# The manual pages, the README and the bash completion against the command
# they describe: pages groff reads without a warning, every option of a help
# screen on its page, every JSON key the command prints documented, the
# README's JSON example as the command prints it and its layout table as the
# tree holds it, and every profile and fault kind the completion offers
# taken by the command.
#
#   check-docs.sh MORVANE LIBRARY MAN_DIR COMPLETION
set -euo pipefail
morvane=$1 library=$2 man_dir=$3 completion=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "check-docs: $*" >&2
  failures=$((failures + 1))
}

# Each command of the overview has a page, each page reads cleanly, and each
# option its help names is on it.
commands=$("$morvane" --help | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p')
[[ -n $commands ]] || fail "no commands found in morvane --help"
for command in "" $commands; do
  page=$man_dir/morvane${command:+-$command}.1
  if [[ ! -s $page ]]; then
    fail "no page $page"
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
  [[ -z $warnings ]] || fail "$page: $warnings"
  for option in $("$morvane" $command --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$page lacks $option"
  done
  for heading in "NAME" "SYNOPSIS" "DESCRIPTION" "EXIT STATUS" "SEE ALSO"; do
    grep -qx ".SH $heading" "$page" || fail "$page has no $heading section"
  done
done

# Every key the virtual printer's runs print is on the pages of their command,
# from passing runs and from failing ones: some keys appear only when a test
# fails, and each run below must fail for the reason it names.
keys_of() { grep -oE '"[a-zA-Z]+":' | tr -d '":' | sort -u; }
run() {  # run NAME EXPECTED_STATUS ARGS...: the JSON of one run into $work/NAME.json
  local name=$1 expected=$2 status=0
  shift 2
  "$morvane" --library "$library" "$@" --json --quiet >"$work/$name.json" || status=$?
  [[ $status == "$expected" ]] || fail "morvane $* exited $status, not $expected: $(cat "$work/$name.json")"
}
has_key() { grep -qF "\"$2\":" "$work/$1.json" || fail "the $1 run printed no $2 key: $(cat "$work/$1.json")"; }
run print-passes 0 print --virtual --png "$work/page.png"
run drawer-passes 0 drawer 1 --virtual
run status-passes 0 status --virtual
run print-offline 1 print --virtual --fault offline --png "$work/offline.png"
has_key print-offline error
run print-unplugged 1 print --virtual --fault unplug=1995 --png "$work/unplugged.png"
run drawer-offline 1 drawer 0 --virtual --fault offline
has_key drawer-offline drawerKicks
run drawer-no-sensor 1 drawer 1 --virtual --set drawer=none --require-sensor
run status-offline 1 status --virtual --fault offline
run drawer-dry-run 0 drawer 0 --device /dev/null
# A page that cannot be written: the file size limit stops it part way, and
# the signal that limit sends is ignored so that the write fails instead.
if (trap '' XFSZ; ulimit -f 1; exec "$morvane" --library "$library" print --virtual --json --quiet --png "$work/big.png" 2>/dev/null) |
    cat >"$work/print-unwritable.json"; then
  fail "morvane print passed with a page it could not write: $(cat "$work/print-unwritable.json")"
fi
has_key print-unwritable pngError
# A run stopped by SIGINT: the page crawls at 300 baud, and the signal is sent
# once the command has its handler, so it lands inside the test. The name is
# read before the handlers: read after, it could be the command's while the
# handlers were still those of the shell that started it, which a background
# job's command starts with SIGINT ignored.
"$morvane" --library "$library" print --virtual --fault baud=300 --json --quiet --png "$work/stopped.png" \
  >"$work/print-interrupted.json" &
pid=$!
for ((tries = 0; tries < 200; ++tries)); do
  if [[ $(cat "/proc/$pid/comm" 2>/dev/null) == morvane ]]; then
    caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || break
    [[ -n $caught ]] && ((0x$caught & 2)) && break
  fi
  sleep 0.05
done
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
[[ $status == 130 ]] || fail "morvane print stopped by SIGINT exited $status, not 130"
has_key print-interrupted interrupted
for command in print drawer status; do
  keys=$(cat "$work/$command"-*.json | keys_of)
  [[ -n $keys ]] || fail "morvane $command --json printed no keys"
  section=$(sed -n '/^\.SH JSON KEYS/,/^\.SH /p' "$man_dir/morvane-$command.1")
  for key in $keys; do
    grep -qx ".B $key" <<<"$section" || grep -qF "\\fB$key\\fR" <<<"$section" ||
      fail "morvane-$command(1) does not document the JSON key $key"
  done
done

# decode --json: the keys of its objects, the last one of a listing that
# stopped among them, are on its page.
yes '' 2>/dev/null | head -c 200100 >"$work/lines.bin" || true
printf '\033a\001OK\n\007\035(L' >"$work/short.bin"
{ "$morvane" decode --json "$work/short.bin" && "$morvane" decode --json "$work/lines.bin"; } >"$work/decode.json" ||
  fail "morvane decode --json failed"
grep -qF '"notListedFrom":200000,"notListedBytes":100}' "$work/decode.json" ||
  fail "morvane decode --json gave no notListedFrom object for a listing that stopped"
section=$(sed -n '/^\.SH JSON KEYS/,/^\.SH /p' "$man_dir/morvane-decode.1")
for key in $(keys_of <"$work/decode.json"); do
  grep -qx ".B $key" <<<"$section" || fail "morvane-decode(1) does not document the JSON key $key"
done

# The doctor's keys, from a refused port and from a serial target that is no
# serial port (the rate it answered at is then null).
{
  "$morvane" doctor --tcp 127.0.0.1:1 --json || true
  "$morvane" doctor --serial /dev/null --json || true
} >"$work/doctor.json"
section=$(sed -n '/^\.SH JSON KEYS/,/^\.SH /p' "$man_dir/morvane-doctor.1")
keys=$(keys_of <"$work/doctor.json")
for key in target checks causes headline baud; do
  grep -qx "$key" <<<"$keys" || fail "morvane doctor --json printed no $key key: $(cat "$work/doctor.json")"
done
for key in $keys; do
  grep -qx ".B $key" <<<"$section" || grep -qF "\\fB$key\\fR" <<<"$section" ||
    fail "morvane-doctor(1) does not document the JSON key $key"
done

# The error key appears with the printer's first problem too, with what to
# check, and its entry says so.
grep -qF '"error":"the printer is offline; ' "$work/status-offline.json" ||
  fail "morvane status of an offline printer gives no error key: $(cat "$work/status-offline.json")"
for command in print drawer status; do
  entry=$(sed -n '/^\.SH JSON KEYS/,/^\.SH /p' "$man_dir/morvane-$command.1" | sed -n '/^\.B error$/,/^\.TP$/p')
  grep -qF "first problem" <<<"$(tr '\n' ' ' <<<"$entry")" ||
    fail "morvane-$command(1) does not say that the error key gives the first problem"
done


# The README's example of `morvane status --json` has the keys the command
# prints, in their order.
readme=$(dirname "${BASH_SOURCE[0]}")/../../README.md
in_order() { grep -oE '"[a-zA-Z]+":' | tr -d '":' | tr '\n' ' '; }
shown=$(sed -n '/^\$ morvane status --virtual --json$/{n;p;q}' "$readme" | in_order)
printed=$("$morvane" --library "$library" status --virtual --json --quiet | in_order) || true
[[ -n $shown && $shown == "$printed" ]] ||
  fail "README's morvane status --virtual --json shows the keys '$shown', the command prints '$printed'"

# The README's host example is the file the suite builds and runs.
example=$(dirname "${BASH_SOURCE[0]}")/../exports/HostExample.c
shown=$(awk '/^```c$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme")
[[ -n $shown && $shown == "$(cat "$example")" ]] ||
  fail "README's C host example is not tests/exports/HostExample.c as the suite builds it"

# Every folder of the tree at the top, and in src/ and tools/, has its row in
# the README's layout table. In a checkout they are the folders git tracks;
# a tree that is not one (a package's source, a copy in a checkout's ignored
# build folder) is read from disk, less its build trees and what the
# checkout's .gitignore leaves out at the top.
layout=$(sed -n '/^## Layout/,/^## /p' "$readme")
root=$(cd "$(dirname "$readme")" && pwd -P)
if [[ $(git -C "$root" rev-parse --show-toplevel 2>/dev/null) == "$root" ]]; then
  folders=$(git -C "$root" ls-files | awk -F/ 'NF > 1 { print $1 "/" } NF > 2 && ($1 == "src" || $1 == "tools") { print $1 "/" $2 "/" }' | sort -u)
else
  ignored=$(sed -n 's|^/\([^/]*\)/$|\1|p' "$root/.gitignore" 2>/dev/null || true)
  folders=$(cd "$root" && for folder in */ .[!.]*/ src/*/ tools/*/; do
    [[ -d $folder && ! -f $folder/CMakeCache.txt && $folder != .git/ ]] || continue
    for pattern in $ignored; do
      # shellcheck disable=SC2053 # the pattern is a glob
      [[ ${folder%/} == $pattern ]] && continue 2
    done
    echo "$folder"
  done | sort -u)
fi
[[ -n $folders ]] || fail "no folders found under $root"
for folder in $folders; do
  case $folder in src/ | tools/) continue ;; esac
  grep -qF "| \`$folder" <<<"$layout" || fail "README's layout table has no row for $folder"
done

# The completion loads, and what it offers is what the command takes.
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"
complete -p morvane >/dev/null || fail "the completion does not register for morvane"
for profile in $_morvane_profiles; do
  "$morvane" render /dev/null --png "$work/p.png" --profile "$profile" --quiet ||
    fail "the completion offers profile $profile, which the command refuses"
done
if "$morvane" render /dev/null --png "$work/p.png" --profile no-such-profile --quiet 2>/dev/null; then
  fail "an unknown profile is taken, so the profile check proves nothing"
fi
for fault in $_morvane_faults; do
  [[ $fault == *= ]] && fault+=300  # within the range of every kind (baud from 300)
  "$morvane" print --fault "$fault" --help >/dev/null || fail "the completion offers fault $fault, which the command refuses"
done

((failures == 0)) || exit 1
echo "check-docs: pages and completion agree with the command"
