#!/usr/bin/env bash
# Set-up, build, then the test print on the built-in virtual printer:
# leaves testpage.png in the current directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DMORVANE_BUILD_TOOLS=ON >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target morvane_cli morvane >/dev/null
"$root/build/tools/cli/morvane" print "$@"
