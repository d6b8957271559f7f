#!/usr/bin/env bash
# The packaging part of CI: builds the Debian packages as the README says,
# with their suite, checks them with lintian and for addresses that are not
# the project's, installs them with apt, uses them as a user and as a
# developer would, then removes them and checks that nothing of them is
# left. The machine ends as it began, also when a step fails, and a second
# run finds nothing of the first.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${MORVANE_PACKAGE_DIR:-build-packages}
packages=(libmorvane1 libmorvane-dev morvane)

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
apt() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 -y -qq "$@"; }
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null | awk '$1 ~ /^.i/ { print $2 }' | sort; }
step() { echo "== packages: $*"; }

# Packages of an earlier run cut short would hide what this one installs.
left=$(installed | grep -xF -f <(printf '%s\n' "${packages[@]}") || true)
if [[ -n $left ]]; then
  step "removing what an earlier run left: $left"
  apt purge $left >/dev/null
fi

step "build with the suite, as the README gives it"
DEB_BUILD_OPTIONS="parallel=${MORVANE_JOBS:-4}" timeout 1800 bash scripts/build-packages.sh >"$out.log" 2>&1 ||
  { tail -40 "$out.log"; echo "ci-packages: the package build failed (all of it in $out.log)" >&2; exit 1; }
grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$out.log" ||
  { echo "ci-packages: the package build ran no suite (all of it in $out.log)" >&2; exit 1; }
debs=()
for package in "${packages[@]}"; do
  deb=$(ls "$out/${package}"_*.deb)
  [[ $deb == /* ]] || deb=./$deb
  debs+=("$deb")
done

step "lintian"
timeout 600 lintian --fail-on error,warning "$out"/*.changes

step "no address but the project's, in the packages and the tree they are made of"
project=$(sed -n 's/^Maintainer: .*<\(.*\)>$/\1/p' debian/control)
[[ $project == *@* ]] || { echo "ci-packages: debian/control names no maintainer address" >&2; exit 1; }
address='[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[a-z]{2,}'
addresses() { grep -aohE "$address" || true; }
unpacked=$(mktemp -d)
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$unpacked"
  dpkg-deb -e "$deb" "$unpacked/DEBIAN-${deb##*/}"
done
found=$({ find "$unpacked" -type f -name '*.gz' -exec zcat {} + ; find "$unpacked" -type f ! -name '*.gz' -exec cat {} + ; } | addresses
  git grep -ahoE "$address" -- . || true)
rm -rf "$unpacked"
others=$(sort -u <<<"$found" | grep -vxF "$project" | tr '\n' ' ' || true)
[[ -z $others ]] || { echo "ci-packages: addresses other than $project: $others" >&2; exit 1; }

work=$(mktemp -d)
before=$(installed)
cleanup() {
  local added
  added=$(comm -13 <(printf '%s\n' "$before") <(installed))
  [[ -z $added ]] || apt purge $added >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step "install with apt"
apt install "${debs[@]}" >/dev/null

step "morvane print from the installed command"
version=$(cd "$work" && /usr/bin/morvane --version)
echo "$version"
grep -qE "^libmorvane [0-9.]+ \(/usr/lib/[^)]*/libmorvane\.so\.1\.[0-9.]+\)$" <<<"$version" ||
  { echo "ci-packages: the installed command did not load the installed library" >&2; exit 1; }
(cd "$work" && timeout 60 /usr/bin/morvane print --virtual --quiet)
[[ $(head -c 8 "$work/testpage.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
  { echo "ci-packages: morvane print wrote no PNG page" >&2; exit 1; }

step "a consumer of the installed libmorvane-dev, with CMake and with pkg-config"
cmake -S tests/exports/consumer -B "$work/consumer" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"
cc -o "$work/pkg-consumer" tests/exports/consumer/consumer.c $(pkg-config --cflags --libs morvane)
"$work/pkg-consumer"
ldd "$work/pkg-consumer" | grep -qE "libmorvane.so.1 => (/usr)?/lib/" ||
  { echo "ci-packages: the pkg-config consumer did not link the installed library" >&2; exit 1; }

step "manual pages and completion where man and bash look"
for page in morvane morvane-print morvane-drawer morvane-emulate morvane-render morvane-decode; do
  man -w "$page" >/dev/null
done
man -w morvane-print
# The completion as bash-completion finds it on demand, then one completion.
completed=$(bash -c 'source /usr/share/bash-completion/bash_completion
  _completion_loader morvane
  complete -p morvane >/dev/null || exit 1
  COMP_WORDS=(morvane print --prof); COMP_CWORD=2; COMP_LINE="morvane print --prof"; COMP_POINT=${#COMP_LINE}
  _morvane morvane --prof print 2>/dev/null
  echo "${COMPREPLY[*]}"')
[[ $completed == --profile ]] || { echo "ci-packages: the installed completion gave '$completed'" >&2; exit 1; }

step "remove, and check nothing of the packages is left"
files=$(for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done | sed 's|^\./|/|' | grep morvane | sort -u)
apt purge "${packages[@]}" >/dev/null
still=$(installed | grep -xF -f <(printf '%s\n' "${packages[@]}") || true)
[[ -z $still ]] || { echo "ci-packages: still installed: $still" >&2; exit 1; }
leftover=()
for file in $files; do
  [[ -e ${file%/} || -L ${file%/} ]] && leftover+=("$file")
done
((${#leftover[@]} == 0)) || { echo "ci-packages: left behind: ${leftover[*]}" >&2; exit 1; }
echo "ci-packages: all packaging checks passed; none of the $(wc -w <<<"$files") paths of the packages is left"
