#!/bin/sh
# memcheck-print.sh MORVANE LIBRARY PNG: a test print on the virtual printer
# under valgrind; any memory error or leak fails.
if ! command -v valgrind >/dev/null 2>&1; then
  echo "skipped: valgrind is not installed (scripts/setup.sh installs it)"
  exit 77
fi
exec valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  --quiet "$1" --library "$2" print --quiet --png "$3"
