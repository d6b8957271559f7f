#!/usr/bin/env bash
# The C++ lines changed since the tree was formatted follow .clang-format.
# The base is the last commit that touched .clang-format, where the whole
# tree was formatted with it, so older lines are never reflowed for a
# check; any change clang-format would make to a line changed since fails,
# with the diff. The C sources and the public C header keep C's own layout
# and are not checked. MORVANE_FORMAT_BASE names another base (a branch
# point, say).
set -euo pipefail
cd "$(dirname "$0")/.."
MORVANE_FORMAT=1 bash scripts/setup.sh
base=${MORVANE_FORMAT_BASE:-$(git log -1 --format=%H -- .clang-format)}
if [[ -z $base ]]; then
  echo "check-format: no commit touches .clang-format, so there is no formatted base to compare with" >&2
  exit 1
fi
diff=$(git clang-format --binary clang-format --extensions cpp,h --diff "$base" HEAD 2>&1) || true
case $diff in
  "" | "no modified files to format" | "clang-format did not modify any files")
    echo "check-format: the lines changed since ${base:0:12} follow .clang-format"
    ;;
  *)
    echo "$diff"
    echo "check-format: the lines above, changed since ${base:0:12}, do not follow .clang-format;" \
      "git clang-format $base reformats them" >&2
    exit 1
    ;;
esac
