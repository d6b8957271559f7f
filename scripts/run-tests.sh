#!/usr/bin/env bash
# Set-up, build and the whole test suite, from a fresh Debian 12 machine.
# The build directory is the one scripts/print-test-page.sh builds in, with
# the same options, so the suite adds its tests to that build rather than
# building the library and the tools again.
set -euo pipefail
cd "$(dirname "$0")/.."
MORVANE_TESTS=1 bash scripts/setup.sh
build=${MORVANE_BUILD_DIR:-build}
jobs=${MORVANE_JOBS:-$(nproc)}
cmake -S . -B "$build" -DMORVANE_WERROR="${MORVANE_WERROR:-ON}" -DMORVANE_BUILD_TOOLS=ON -DMORVANE_BUILD_TESTS=ON ${MORVANE_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --no-tests=error --output-on-failure -j "$jobs" ${MORVANE_CTEST_ARGS:-}
