#!/bin/sh
# memcheck-print.sh MORVANE LIBRARY PNG: a test print on the virtual printer
# under valgrind; any memory error or leak fails. Without valgrind it skips,
# except under CI, which installs it.
if ! command -v valgrind >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "valgrind is missing: install the package valgrind (scripts/setup.sh does)"
    exit 1
  fi
  echo "skipped: valgrind is not installed (the package valgrind; scripts/setup.sh installs it)"
  exit 77
fi
exec valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  --quiet "$1" --library "$2" print --virtual --quiet --png "$3"
