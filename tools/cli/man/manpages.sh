#!/bin/sh
# Writes every manual page of the command to DIR: morvane(1), and
# morvane-COMMAND(1) for each command the overview of its help lists, each
# made by manpage.sh with the sections file of its name in this folder when
# there is one. The pages are made new at every build, into a fresh folder,
# so that a command gone leaves no page behind.
#
#   manpages.sh DIR PROGRAM VERSION
set -eu
dir=$1 program=$2 version=$3
here=$(dirname "$0")

commands=$("$program" --help | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p')
if [ -z "$commands" ]; then
  echo "manpages.sh: $program --help lists no commands" >&2
  exit 1
fi
# A sections file that no command takes is one renamed or gone.
for file in "$here"/morvane-*.sections; do
  [ -e "$file" ] || continue
  name=${file##*/morvane-}
  name=${name%.sections}
  if ! printf '%s\n' $commands | grep -qx -- "$name"; then
    echo "manpages.sh: $file belongs to no command of $program" >&2
    exit 1
  fi
done

trap 'rm -rf "$dir.tmp"' EXIT
rm -rf "$dir.tmp"
mkdir -p "$dir.tmp"
for page in morvane $(printf 'morvane-%s ' $commands); do
  if [ -f "$here/$page.sections" ]; then
    sh "$here/manpage.sh" "$dir.tmp/$page.1" "$program" "$page" "$version" "$here/$page.sections"
  else
    sh "$here/manpage.sh" "$dir.tmp/$page.1" "$program" "$page" "$version"
  fi
done
rm -rf "$dir"
mv "$dir.tmp" "$dir"
