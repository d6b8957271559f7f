#!/usr/bin/env bash
# The source package on a clean Debian 12: made from what git tracks, built
# in a fresh chroot (mmdebstrap, from the Debian archive this machine's apt
# uses) that holds nothing but a build system and the package's
# Build-Depends, its packages installed there and the installed command run.
# A Build-Depends this machine happens to have but the package does not
# name fails here. The package's suite is not run in the chroot: CI runs it
# in the package build of scripts/ci-packages.sh and on its own.
#
# Off CI the step is skipped, with a message, when mmdebstrap is missing or
# the machine cannot make a chroot (it needs root); under CI (CI=true) that
# fails. MORVANE_CHROOT_TIMEOUT bounds the whole chroot in seconds (default
# 2400), MORVANE_JOBS the build's jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
limit=${MORVANE_CHROOT_TIMEOUT:-2400}
jobs=${MORVANE_JOBS:-2}

fail() {
  echo "ci-chroot: $*" >&2
  exit 1
}
unavailable() {
  [[ ${CI:-} == true ]] && fail "$1"
  echo "ci-chroot: skipped: $1"
  exit 0
}
[[ ${CI:-} == true ]] && MORVANE_CHROOT=1 bash scripts/setup.sh
command -v mmdebstrap >/dev/null || unavailable "mmdebstrap is missing (MORVANE_CHROOT=1 bash scripts/setup.sh installs it)"
command -v dpkg-source >/dev/null || unavailable "dpkg-source is missing (MORVANE_CHROOT=1 bash scripts/setup.sh installs it)"
(($(id -u) == 0)) || unavailable "making a chroot needs root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(dpkg-parsechangelog -S Version)
source=$work/morvane-$version
mkdir -p "$source"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$source"
(cd "$work" && dpkg-source --build "morvane-$version" >/dev/null)
dsc=$work/morvane_$version.dsc
[[ -f $dsc ]] || fail "dpkg-source made no $dsc"

# The Debian archive as apt here has it: the one-line entries and deb822
# stanzas of the Debian 12 suites, other repositories left out.
sources=$work/debian.sources
: >"$sources"
shopt -s nullglob
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $file ]] && grep -E '^deb[[:space:]].*[[:space:]]bookworm(-[a-z]+)?([[:space:]]|$)' "$file" >>"$work/debian.list" || true
done
for file in /etc/apt/sources.list.d/*.sources; do
  awk -v RS= -v ORS='\n\n' '/(^|\n)Suites:[^\n]*bookworm/ && /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/(^|\n)Enabled: *no/' "$file" >>"$sources"
done
shopt -u nullglob
if [[ -s $work/debian.list ]]; then
  archive=$work/debian.list
  [[ -s $sources ]] && fail "this machine names the Debian archive in both formats; give it in one"
elif [[ -s $sources ]]; then
  archive=$sources
else
  fail "apt on this machine names no Debian 12 archive (/etc/apt/sources.list*)"
fi
echo "ci-chroot: the Debian archive from $(grep -hoE '(URIs:|deb) +[^ ]+' "$archive" | awk '{ print $NF }' | sort -u | tr '\n' ' ')"

# Everything happens in the chroot's customize hook, where mmdebstrap has
# mounted /proc, /sys and /dev for it.
cat >"$work/inside.sh" <<EOF
set -eu
export DEBIAN_FRONTEND=noninteractive
cd /build
dpkg-source --extract morvane_$version.dsc morvane-$version >/dev/null
echo "== chroot: Build-Depends"
apt-get -qq update
apt-get -qq -y --no-install-recommends \\
  --build-profiles nocheck build-dep ./morvane-$version >/dev/null
echo "== chroot: dpkg-buildpackage"
if ! (cd morvane-$version && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b -Pnocheck) >build.log 2>&1; then
  # A configure that fails is followed by cmake's whole try-compile log.
  grep -A8 'CMake Error' build.log | head -60 || true
  tail -20 build.log
  echo "ci-chroot: the package did not build in the chroot (a Build-Depends missing?)" >&2
  exit 1
fi
echo "== chroot: install"
apt-get -qq -y --no-install-recommends install ./libmorvane1_*.deb ./libmorvane-dev_*.deb ./morvane_*.deb >/dev/null
echo "== chroot: morvane print"
mkdir -p /tmp/print && cd /tmp/print
/usr/bin/morvane --version
timeout 60 /usr/bin/morvane print --virtual --quiet
[ "\$(head -c 8 testpage.png | od -An -tx1 | tr -d ' \\n')" = 89504e470d0a1a0a ] ||
  { echo "ci-chroot: the installed morvane print wrote no PNG page" >&2; exit 1; }
EOF

echo "== chroot: a clean Debian 12 (mmdebstrap, bounded to $limit s)"
start=$(date +%s)
timeout --kill-after=60 "$limit" mmdebstrap --mode=root --variant=buildd --quiet \
  --customize-hook="mkdir \"\$1/build\"" \
  --customize-hook="copy-in $dsc $work/morvane_$version.tar.xz $work/inside.sh /build" \
  --customize-hook="chroot \"\$1\" sh /build/inside.sh" \
  bookworm "$work/chroot" "$archive" ||
  fail "the clean Debian 12 chroot failed or ran out of its $limit s (exit $?)"
echo "ci-chroot: the source package built, installed and printed in a clean Debian 12 chroot in $(($(date +%s) - start)) s"
