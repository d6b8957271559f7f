#!/usr/bin/env bash
# The manual pages, the README and the bash completion against the command
# they describe: pages groff reads without a warning, every option of a help
# screen on its page, every JSON key the command prints documented, the
# README's JSON example as the command prints it and its layout table as git
# tracks the tree, and every profile and fault kind the completion offers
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

# Every key the virtual printer's runs print is on the pages of their command.
keys_of() { grep -oE '"[a-zA-Z]+":' | tr -d '":' | sort -u; }
"$morvane" --library "$library" print --json --quiet --png "$work/page.png" >"$work/print.json" ||
  fail "morvane print --json failed"
"$morvane" --library "$library" drawer 1 --json --quiet >"$work/drawer.json" || fail "morvane drawer --json failed"
for command in print drawer; do
  keys=$(keys_of <"$work/$command.json")
  [[ -n $keys ]] || fail "morvane $command --json printed no keys"
  section=$(sed -n '/^\.SH JSON KEYS/,/^\.SH /p' "$man_dir/morvane-$command.1")
  for key in $keys; do
    grep -qx ".B $key" <<<"$section" || grep -qF "\\fB$key\\fR" <<<"$section" ||
      fail "morvane-$command(1) does not document the JSON key $key"
  done
done

# The error key appears with the printer's first problem too, and its entry
# says so.
if "$morvane" --library "$library" status --fault offline --json --quiet >"$work/offline.json"; then
  fail "morvane status of an offline printer passed"
fi
grep -qF '"error":"the printer is offline"' "$work/offline.json" ||
  fail "morvane status of an offline printer gives no error key: $(cat "$work/offline.json")"
for command in print drawer status; do
  entry=$(sed -n '/^\.SH JSON KEYS/,/^\.SH /p' "$man_dir/morvane-$command.1" | sed -n '/^\.B error$/,/^\.TP$/p')
  grep -qF "printer's first problem" <<<"$(tr '\n' ' ' <<<"$entry")" ||
    fail "morvane-$command(1) does not say that the error key gives the printer's first problem"
done

# The README's example of `morvane status --json` has the keys the command
# prints, in their order.
readme=$(dirname "${BASH_SOURCE[0]}")/../../README.md
in_order() { grep -oE '"[a-zA-Z]+":' | tr -d '":' | tr '\n' ' '; }
shown=$(sed -n '/^\$ morvane status --json$/{n;p;q}' "$readme" | in_order)
printed=$("$morvane" --library "$library" status --json --quiet | in_order) || true
[[ -n $shown && $shown == "$printed" ]] ||
  fail "README's morvane status --json shows the keys '$shown', the command prints '$printed'"

# Every folder git tracks at the top, and in src/ and tools/, has its row in
# the README's layout table. The tree a package is built from is no checkout
# and has the build's folders in it, so there this one check has nothing to
# compare with.
layout=$(sed -n '/^## Layout/,/^## /p' "$readme")
root=$(dirname "$readme")
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  folders=$(git -C "$root" ls-files | awk -F/ 'NF > 1 { print $1 "/" } NF > 2 && ($1 == "src" || $1 == "tools") { print $1 "/" $2 "/" }' | sort -u)
  [[ -n $folders ]] || fail "git lists no folders under $root"
  for folder in $folders; do
    case $folder in src/ | tools/) continue ;; esac
    grep -qF "| \`$folder" <<<"$layout" || fail "README's layout table has no row for $folder"
  done
fi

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
