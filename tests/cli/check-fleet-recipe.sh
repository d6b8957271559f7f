#!/usr/bin/env bash
# The README's recipes for a fleet across shop machines, run as written:
# GNU parallel over ssh and an Ansible ad-hoc command run morvane status on
# every machine, and the results are gathered into one file, each line with
# its machine's name, with each machine's exit status kept. Here the
# machines are local: for parallel, an ssh stand-in runs its remote side on
# this machine; for Ansible, an inventory of local connections; and a
# morvane stand-in reads the shard of the machine it runs for where the
# machine would read /etc/morvane/targets. One machine in each cannot be
# reached (ssh to a loopback port that refuses).
#
#   check-fleet-recipe.sh MORVANE LIBRARY README
#
# Exits 77 (skipped) without ansible or jq, unless CI is set, where that
# fails; the parallel recipe has then run all the same.
set -euo pipefail
morvane=$1
library=$2
readme=$3

work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/morvane-fleet-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A recipe: the README's lines from the first match to the second.
recipe() {
  local text
  text=$(awk "/$1/, /$2/" "$readme")
  if [[ -z $text ]]; then
    echo "FAIL the README holds no recipe from /$1/ to /$2/" >&2
    exit 1
  fi
  echo "$text"
}
parallel_recipe=$(recipe '^parallel --will-cite --nonall ' '> fleet\.jsonl$')
ansible_recipe=$(recipe '^ansible shops ' '^jq -r ')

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
# A login sets the remote side's SHELL, which parallel's remote wrapper runs
# the command with; a CI runner's environment may hold none.
export SHELL=/bin/sh
exec /bin/sh -c "$*"
SSH
cat > bin/morvane <<'MORVANE'
#!/bin/bash
# The machine this runs for, as parallel or Ansible tells it, reads its own targets file.
shop=${PARALLEL_SSHLOGIN:-$MORVANE_SHOP}
arguments=()
for argument in "$@"; do
  [[ $argument == /etc/morvane/targets ]] && argument=$MORVANE_SHARDS/$shop.txt
  arguments+=("$argument")
done
exec "$MORVANE_BUILT" --library "$MORVANE_LIBRARY" "${arguments[@]}"
MORVANE
chmod +x bin/ssh bin/morvane
export PATH=$work/bin:$PATH MORVANE_SHARDS=$work/shards MORVANE_BUILT=$morvane MORVANE_LIBRARY=$library HOME=$work
failures=0
fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}
# The gathered file: a line a printer, each starting with its machine.
gathered() {
  python3 - "$1" "$refused" <<'PY' || failures=$((failures + 1))
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
got = sorted((line["machine"], line["target"], line["verdict"]) for line in lines)
want = sorted([("shop1", "virtual:80mm", "pass"), ("shop2", "virtual:80mm", "pass"),
               ("shop2", "tcp:127.0.0.1:" + sys.argv[2], "fail")])
if got != want:
    sys.exit(f"FAIL {sys.argv[1]} holds {got}, not {want}")
if any(next(iter(line)) != "machine" for line in lines):
    sys.exit(f"FAIL a line of {sys.argv[1]} does not start with the machine")
PY
}

echo "$parallel_recipe"
mkdir parallel
# The README's machines are shop1 to shop3; here shop3 is the one that is down.
status=0
(cd parallel && PARALLEL_SSH=$work/bin/ssh PARALLEL_HOME=$work/parallel-home \
  bash -o pipefail -c "${parallel_recipe//shop3/shop-down}") || status=$?
# Under pipefail the exit status is parallel's, the number of machines that
# failed: shop2's refused printer and shop-down.
((status == 2)) || fail "parallel exited $status, not 2"
gathered parallel/fleet.jsonl
# Each machine's exit status: 0 all passed, 1 a printer failed, 255 unreached.
exits=$(awk -F'\t' 'NR > 1 { print $2, $7 }' parallel/fleet.joblog | sort)
[[ $exits == $'shop-down 255\nshop1 0\nshop2 1' ]] || fail "parallel's job log gives $exits"

if ! command -v ansible > /dev/null || ! command -v jq > /dev/null; then
  if [[ -n ${CI:-} ]]; then
    echo "check-fleet-recipe: ansible or jq is missing, and CI needs them" >&2
    exit 1
  fi
  echo "check-fleet-recipe: the Ansible recipe skipped: ansible or jq is missing (scripts/setup.sh with MORVANE_TESTS=1 installs them)"
  ((failures == 0)) && exit 77
  exit 1
fi
echo "$ansible_recipe"
mkdir ansible
# Local machines, each told apart by the Python that runs its module; shop3
# is ssh to a loopback port that refuses.
for shop in shop1 shop2; do
  printf '#!/bin/sh\nMORVANE_SHOP=%s exec /usr/bin/python3 "$@"\n' "$shop" > "bin/python-$shop"
  chmod +x "bin/python-$shop"
done
cat > inventory <<INVENTORY
[shops]
shop1 ansible_connection=local ansible_python_interpreter=$work/bin/python-shop1
shop2 ansible_connection=local ansible_python_interpreter=$work/bin/python-shop2
shop3 ansible_host=127.0.0.1 ansible_port=$refused
INVENTORY
statuses=$(cd ansible && ANSIBLE_INVENTORY=$work/inventory ANSIBLE_HOST_KEY_CHECKING=False \
  ANSIBLE_LOCAL_TEMP=$work/ansible-tmp bash -c "$ansible_recipe")
gathered ansible/fleet.jsonl
[[ $statuses == $'shop1 0\nshop2 1\nshop3 not reached' ]] || fail "the Ansible recipe gives the statuses $statuses"

if ((failures)); then
  echo "check-fleet-recipe: $failures checks failed" >&2
  exit 1
fi
echo "check-fleet-recipe: both recipes gathered three machines into one file, each machine's exit status kept"
