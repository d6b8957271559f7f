#!/usr/bin/env bash
# Set-up, build, then the test print on the built-in virtual printer:
# leaves testpage.png in the current directory. Installs and builds only
# what the command needs; the options are scripts/run-tests.sh's, so that
# the suite later builds on this build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DMORVANE_WERROR="${MORVANE_WERROR:-ON}" -DMORVANE_BUILD_TOOLS=ON >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target morvane_cli morvane >/dev/null
"$root/build/tools/cli/morvane" print --virtual "$@"
