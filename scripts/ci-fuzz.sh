#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan+UBSan and runs each for
# a bounded time on a copy of its committed corpus; any finding fails, and so
# does a run that executes fewer units than the floor fuzz/Targets.cmake
# states for its target. MORVANE_FUZZ_SECONDS: seconds per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
MORVANE_FUZZ=1 bash scripts/setup.sh
seconds=${MORVANE_FUZZ_SECONDS:-60}
build=${MORVANE_FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DMORVANE_WERROR=ON -DMORVANE_BUILD_FUZZ=ON \
  -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_TOOLS=OFF
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
ran=0
while read -r target floor; do
  ran=$((ran + 1))
  floor=$((floor * seconds / 60))
  binary="$build/fuzz/fuzz_${target//-/_}"
  corpus="$work/$target"
  mkdir -p "$corpus" "$work/findings-$target"
  cp fuzz/corpus/"$target"/* "$corpus"/
  echo "== fuzz $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/findings-$target/" "$corpus" </dev/null >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    for finding in "$work/findings-$target"/*; do
      [[ -f "$finding" ]] && { echo "-- $finding"; xxd "$finding" | head -n 40; }
    done
    failed+=("$target")
  fi
  units=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$work/$target.log")
  echo "$target: ${units:-no} executed units (floor $floor)"
  if [[ -z "$units" || "$units" -lt "$floor" ]]; then
    echo "fuzz $target ran ${units:-no} units, below its floor of $floor" >&2
    failed+=("$target")
  fi
done <"$build/fuzz/targets.txt"
if ((ran == 0)); then
  echo "fuzz: $build/fuzz/targets.txt lists no target" >&2
  exit 1
fi

if ((${#failed[@]})); then
  echo "fuzz failed in: ${failed[*]}"
  exit 1
fi
echo "fuzz: $ran targets ran without a finding, each above its floor"
