#!/usr/bin/env bash
# The standing mutation check: puts each one-line fault of
# scripts/mutations.txt into the source, builds what its tests need in a
# build directory of its own, runs those tests, and puts the line back. A
# fault is caught when a test fails. Prints each fault's outcome and
# "caught N of M"; exits 0 when at least 90 % are caught, 1 when fewer, 2
# when the list or the tree is wrong. Slow (a build for each fault), so CI
# does not run it.
#
#   bash scripts/mutation-check.sh [WORD...]   # only the faults whose name holds a WORD
#   bash scripts/mutation-check.sh --list       # checks the list only: each line there once
#
# MORVANE_MUTATION_BUILD_DIR (build-mutation), MORVANE_JOBS (4) and
# MORVANE_MUTATIONS (scripts/mutations.txt) change the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVANE_MUTATION_BUILD_DIR:-build-mutation}
jobs=${MORVANE_JOBS:-4}
list=${MORVANE_MUTATIONS:-scripts/mutations.txt}
mkdir -p "$build/tmp"
export TEST_TMPDIR=${TEST_TMPDIR:-$PWD/$build/tmp/}
logs="$build/mutation-logs"
mkdir -p "$logs"

# The file a fault is in and its own bytes, kept until the fault is undone,
# also when the run is interrupted.
mutated=""
original="$build/mutation-original"
restore() {
  if [[ -n "$mutated" ]]; then
    cat "$original" >"$mutated"
    mutated=""
  fi
}
# The build or the tests of a fault run in a session of their own, waited
# for here, so that an interrupt reaches this script at once (a test that
# catches the interrupt would otherwise look like a failed test, a caught
# fault) and ends the whole of them.
child=""
exec 3>&2  # the check's own standard error, for a trap run while a log is open
run() {
  setsid "$@" 3>&- &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}
interrupted() {
  if [[ -n "$child" ]]; then
    kill -TERM -- "-$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  restore
  echo "mutation check: interrupted, the source is restored" >&3
  exit 130
}
trap restore EXIT
trap interrupted INT TERM HUP

# Records: "name:", "file:", "from:" (the text the fault changes, on one
# line), "to:", "after:" (optional: a line once in the file, the fault is
# at the first "from:" below it), "build:" (targets) and "tests:" (ctest's
# selection), separated by blank lines; "#" starts a comment line.
names=() files=() froms=() tos=() afters=() builds=() tests=()
add_record() {
  [[ -z "${r_name:-}" ]] && return 0
  for key in file from build tests; do
    local value="r_$key"
    if [[ -z "${!value:-}" ]]; then
      echo "mutation check: $list: '$r_name' has no $key:" >&2
      exit 2
    fi
  done
  names+=("$r_name") files+=("$r_file") froms+=("$r_from") tos+=("${r_to:-}") afters+=("${r_after:-}")
  builds+=("$r_build") tests+=("$r_tests")
  r_name="" r_file="" r_from="" r_to="" r_after="" r_build="" r_tests=""
}
r_name="" r_file="" r_from="" r_to="" r_after="" r_build="" r_tests=""
while IFS= read -r line || [[ -n "$line" ]]; do
  case "$line" in
    "#"*) ;;
    "") add_record ;;
    name:*) add_record; r_name=${line#name: } ;;
    file:*) r_file=${line#file: } ;;
    from:*) r_from=${line#from: } ;;
    to:*) r_to=${line#to:}; r_to=${r_to# } ;;
    after:*) r_after=${line#after: } ;;
    build:*) r_build=${line#build: } ;;
    tests:*) r_tests=${line#tests: } ;;
    *) echo "mutation check: $list: a line of no record: $line" >&2; exit 2 ;;
  esac
done <"$list"
add_record

only_list=false
if [[ "${1:-}" == --list ]]; then
  only_list=true
  shift
fi
chosen=()
for i in "${!names[@]}"; do
  if [[ $# -eq 0 ]]; then
    chosen+=("$i")
    continue
  fi
  for word in "$@"; do
    if [[ "${names[$i]}" == *"$word"* ]]; then
      chosen+=("$i")
      break
    fi
  done
done
if [[ ${#chosen[@]} -eq 0 ]]; then
  echo "mutation check: no fault of $list is named by: $*" >&2
  exit 2
fi

# The file with the fault in it on standard output: the first "from" text
# (below the "after" line when there is one) replaced. awk takes the texts
# from its environment, where no escape is read.
mutant() {
  FROM=${froms[$1]} TO=${tos[$1]} AFTER=${afters[$1]} awk '
    BEGIN { armed = ENVIRON["AFTER"] == "" }
    !done && armed && (at = index($0, ENVIRON["FROM"])) > 0 {
      $0 = substr($0, 1, at - 1) ENVIRON["TO"] substr($0, at + length(ENVIRON["FROM"]))
      done = 1
    }
    !armed && index($0, ENVIRON["AFTER"]) > 0 { armed = 1 }
    { print }
    END { exit done ? 0 : 1 }' "${files[$1]}"
}

# Every fault's line is there once (its "after" line once, and the line
# below it) before anything is built.
for i in "${chosen[@]}"; do
  if [[ ! -f "${files[$i]}" ]]; then
    echo "mutation check: '${names[$i]}': no file ${files[$i]}" >&2
    exit 2
  fi
  anchor=${afters[$i]:-${froms[$i]}}
  count=$(grep -cF -- "$anchor" "${files[$i]}" || true)
  if [[ "$count" != 1 ]] || ! mutant "$i" >/dev/null; then
    echo "mutation check: '${names[$i]}': ${files[$i]} has its line $count times, not once: $anchor" >&2
    exit 2
  fi
done

if $only_list; then
  echo "mutation check: ${#chosen[@]} faults, each line found once"
  exit 0
fi

cmake -S . -B "$build" -DMORVANE_WERROR=ON -DMORVANE_BUILD_TOOLS=ON -DMORVANE_BUILD_TESTS=ON >"$logs/configure.log"
echo "mutation check: building the untouched tree in $build"
cmake --build "$build" -j "$jobs" >"$logs/build.log"

caught=0 survived=() unbuilt=()
for i in "${chosen[@]}"; do
  name=${names[$i]} file=${files[$i]}
  log="$logs/$(printf '%03d' "$i").log"
  cp -- "$file" "$original"
  mutated=$file
  mutant "$i" >"$original.mutant"
  cat "$original.mutant" >"$file"
  # shellcheck disable=SC2086 # the targets and ctest's selection are words
  if ! run cmake --build "$build" -j "$jobs" --target ${builds[$i]} >"$log" 2>&1; then
    restore
    unbuilt+=("$name")
    echo "unbuilt   $name (see $log)"
    continue
  fi
  # shellcheck disable=SC2086
  if run ctest --test-dir "$build" -j "$jobs" --no-tests=error --stop-on-failure ${tests[$i]} >>"$log" 2>&1; then
    outcome=survived
  elif grep -q "(INTERRUPT)" "$log"; then
    # A test that was sent an interrupt from outside caught nothing.
    interrupted
  elif grep -q "No tests were found" "$log"; then
    outcome=untested
  else
    outcome=caught
  fi
  restore
  case $outcome in
    caught)
      caught=$((caught + 1))
      failed=$(grep -m1 -E '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Child aborted)' "$log" |
        sed -E 's/^[[:space:]]*[0-9]+ - //' || true)
      echo "caught    $name${failed:+ by $failed}" ;;
    survived)
      survived+=("$name")
      echo "SURVIVED  $name" ;;
    untested)
      unbuilt+=("$name")
      echo "untested  $name: its tests: select none" ;;
  esac
done

total=${#chosen[@]}
echo "mutation check: caught $caught of $total"
for name in "${survived[@]}"; do echo "  survived: $name"; done
for name in "${unbuilt[@]}"; do echo "  not run (the list's entry is wrong): $name"; done
if [[ ${#unbuilt[@]} -gt 0 ]]; then exit 2; fi
if [[ $((caught * 10)) -lt $((total * 9)) ]]; then exit 1; fi
