#!/usr/bin/env bash
# The bash completion as bash drives it: for each command line, COMP_WORDS
# and COMP_CWORD as bash splits the line, then what _morvane offers. The
# printers offered after --usb, --device and --serial come from `morvane
# list` on umockdev's made-up machine (a USB printer 1234:5678:TP0001 with
# its /dev/usb/lp0, and a USB serial port /dev/ttyUSB0); with NO_MOCK those
# lines are skipped, as umockdev's preload cannot run a sanitized command.
#
#   check-completion.sh MORVANE COMPLETION MACHINE [NO_MOCK]
set -uo pipefail
morvane=$(realpath "$1") completion=$(realpath "$2") machine=$(realpath "$3") no_mock=${4-}
work=$(mktemp -d "${TEST_TMPDIR:-/tmp/}morvane-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "check-completion: $*" >&2
  failures=$((failures + 1))
}

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"
complete -p morvane >/dev/null || fail "the completion does not register for morvane"

# The command as the completion runs it for `morvane list`.
cat >"$work/morvane" <<EOF
#!/bin/sh
exec /usr/bin/umockdev-run --device "$machine" -- "$morvane" "\$@"
EOF
chmod +x "$work/morvane"

# Files for the values that are files.
mkdir "$work/files" "$work/files/sub"
touch "$work/files/page.png" "$work/files/notes.txt" "$work/files/libm.so.1"
cd "$work/files" || exit 1

# Outside of a real completion compopt only fails; here it notes what was
# asked.
nospace=no
compopt() {
  [[ $* == *"-o nospace"* ]] && nospace=yes
  return 0
}

# What _morvane offers for LINE, sorted, one space between; bash breaks the
# words at spaces and around "=" and ":".
offered() {
  local line=$1 word="" c i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    case $c in
      " ")
        [[ -n $word ]] && COMP_WORDS+=("$word")
        word=""
        ;;
      "=" | ":")
        [[ -n $word ]] && COMP_WORDS+=("$word")
        COMP_WORDS+=("$c")
        word=""
        ;;
      *) word+=$c ;;
    esac
  done
  COMP_WORDS+=("$word")
  COMP_WORDS[0]=$work/morvane
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$work/$line
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  nospace=no
  _morvane morvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

# LINE, what it must offer, and whether the word stays open (nospace).
expect() {
  local line=$1 wanted=$2 open=${3-no} got
  got=$(offered "$line")
  [[ $got == "$wanted" ]] || fail "'$line' offers '$got', not '$wanted'"
  offered "$line" >/dev/null
  [[ $nospace == "$open" ]] || fail "'$line' leaves the word open: $nospace, not $open"
}

status_options="--baud --color --device --fault --format --help --history --history-limit --jobs --json --output --profile --quiet --rtscts --serial --set --targets --tcp --timeout --trace --usb --verbose --virtual --virtual="
expect "morvane " "decode doctor drawer emulate help list print render status ui"
expect "morvane d" "decode doctor drawer"
expect "morvane --" "--help --library --version"
expect "morvane --library libm.so.1 st" "status"
expect "morvane help pr" "print"
expect "morvane frobnicate --" ""
expect "morvane status --" "$status_options"
expect "morvane status --tcp 192.0.2.7 --" "$status_options"
expect "morvane print --js" "--json"
expect "morvane print --vir" "--virtual --virtual="
expect "morvane print --max" ""
expect "morvane emulate --max-c" "--max-capture --max-connection-time --max-connections"
expect "morvane list --" "--help --json --tcp --timeout"
expect "morvane print --profile " "58mm 58mm-reduced 80mm 80mm-reduced 80mm-wide"
expect "morvane status --color " "always auto never"
expect "morvane print --virtual=5" "58mm 58mm-reduced"
expect "morvane print --virtual " ""
expect "morvane print --set " "drawer.close= drawer= firmware= info. kanji= maker= marked= model= name= serial="
expect "morvane print --set mak" "maker=" yes
expect "morvane print --set in" "info." yes
expect "morvane emulate --set=dr" "drawer.close= drawer="
expect "morvane print --fault " "baud= busy= cover-open cutter near-end offline paper-end= silent split unplug="
expect "morvane print --fault bu" "busy=" yes
expect "morvane print --fault sp" "split"
expect "morvane emulate --fault " "cover-open cutter near-end offline paper-end="
expect "morvane status --format " "json prometheus text"
expect "morvane status --format p" "prometheus"
expect "morvane print --baud 1" "115200 19200"
expect "morvane drawer " "0 1"
expect "morvane drawer 0 --timeout " ""
expect "morvane print -j " ""
expect "morvane print --png " "page.png sub"
expect "morvane render page.png --png " "page.png sub"
expect "morvane print --trace " "libm.so.1 notes.txt page.png sub"
expect "morvane emulate --out " "sub"
expect "morvane decode " "libm.so.1 notes.txt page.png sub"
expect "morvane print --library " "libm.so.1 sub"

if [[ -n $no_mock ]]; then
  echo "check-completion: the printers morvane list finds are not checked in this build ($no_mock)"
else
  expect "morvane print --usb " "1234:5678:TP0001"
  expect "morvane print --usb 1234:" "5678:TP0001"
  expect "morvane drawer --usb 1" "1234:5678:TP0001"
  expect "morvane drawer 1 --usb --j" "--jobs --json"
  # No ID begins so: the word is the drawer number.
  expect "morvane drawer --usb 0" "0"
  expect "morvane doctor --usb " "1234:5678:TP0001"
  expect "morvane print --device " "/dev/usb/lp0"
  expect "morvane print --serial /dev/tty" "/dev/ttyUSB0"
  # A file the listing does not know is still a file.
  expect "morvane print --device /dev/nul" "/dev/null"
  expect "morvane status --serial " "/dev/ttyUSB0"
fi

((failures == 0)) || exit 1
echo "check-completion: the completion offers what the command takes"
