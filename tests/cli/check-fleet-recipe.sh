#!/usr/bin/env bash
# The README's recipe for a fleet across shop machines, run as written: GNU
# parallel runs morvane status on every machine, tags each result line
# with the machine's name and keeps each machine's exit status in its job
# log. Here the machines are local shards: an ssh stand-in runs parallel's
# remote side on this machine, and a morvane stand-in reads the shard of
# the machine it runs for where the machine would read /etc/morvane/targets.
#
#   check-fleet-recipe.sh MORVANE LIBRARY README
set -euo pipefail
morvane=$1
library=$2
readme=$3

work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/morvane-fleet-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The recipe: the README's lines from parallel to the file they fill.
recipe=$(awk '/^parallel --will-cite --nonall /, /> fleet\.jsonl$/' "$readme")
if [[ -z $recipe ]]; then
  echo "FAIL the README holds no recipe that starts with parallel --will-cite --nonall" >&2
  exit 1
fi
echo "$recipe"

# shop1 has a printer that passes, shop2 one more on a port that refuses,
# and shop-down cannot be reached at all.
refused=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir shards bin
printf 'virtual\n' > shards/shop1.txt
printf 'virtual\ntcp:127.0.0.1:%s\n' "$refused" > shards/shop2.txt
cat > bin/ssh <<'SSH'
#!/bin/bash
# ssh HOST -- COMMAND: the remote shell runs COMMAND; a host that is down
# gives ssh's own 255.
host=$1
shift
[[ $host == shop-down ]] && { echo "ssh: connect to host $host port 22: Connection refused" >&2; exit 255; }
[[ ${1:-} == -- ]] && shift
exec /bin/sh -c "$*"
SSH
cat > bin/morvane <<'MORVANE'
#!/bin/bash
# The machine parallel runs this for reads its own targets file.
arguments=()
for argument in "$@"; do
  [[ $argument == /etc/morvane/targets ]] && argument=$MORVANE_SHARDS/$PARALLEL_SSHLOGIN.txt
  arguments+=("$argument")
done
exec "$MORVANE_BUILT" --library "$MORVANE_LIBRARY" "${arguments[@]}"
MORVANE
chmod +x bin/ssh bin/morvane
export PATH=$work/bin:$PATH PARALLEL_SSH=$work/bin/ssh MORVANE_SHARDS=$work/shards MORVANE_BUILT=$morvane \
  MORVANE_LIBRARY=$library PARALLEL_HOME=$work/parallel
# The README's machines are shop1 to shop3; here shop3 is the one that is down.
status=0
bash -o pipefail -c "${recipe//shop3/shop-down}" || status=$?

failures=0
fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}
# Under pipefail the exit status is parallel's, the number of machines that
# failed: shop2's
# refused printer and shop-down.
((status == 2)) || fail "parallel exited $status, not 2"
python3 - fleet.jsonl "$refused" <<'PY' || failures=$((failures + 1))
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
got = sorted((line["machine"], line["target"], line["verdict"]) for line in lines)
want = sorted([("shop1", "virtual:80mm", "pass"), ("shop2", "virtual:80mm", "pass"),
               ("shop2", "tcp:127.0.0.1:" + sys.argv[2], "fail")])
if got != want:
    sys.exit(f"FAIL fleet.jsonl holds {got}, not {want}")
# The machine comes first, before the command's own keys.
if any(next(iter(line)) != "machine" for line in lines):
    sys.exit("FAIL a line does not start with the machine")
PY
# Each machine's exit status: 0 all passed, 1 a printer failed, 255 unreached.
exits=$(awk -F'\t' 'NR > 1 { print $2, $7 }' fleet.joblog | sort)
[[ $exits == $'shop-down 255\nshop1 0\nshop2 1' ]] || fail "the job log gives $exits"
if ((failures)); then
  echo "check-fleet-recipe: $failures checks failed" >&2
  exit 1
fi
echo "check-fleet-recipe: three machines gathered into one file, each machine's exit status kept"
