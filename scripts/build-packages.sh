#!/usr/bin/env bash
# Builds the Debian packages libmorvane1, libmorvane-dev and morvane into
# build-packages/ (MORVANE_PACKAGE_DIR). The tree is copied first, so the
# build leaves neither the working tree nor its parent directory touched.
#
# DEB_BUILD_OPTIONS is passed through: nocheck skips the suite, parallel=N
# bounds the jobs (4 unless given).
set -euo pipefail
cd "$(dirname "$0")/.."
MORVANE_PACKAGES=1 bash scripts/setup.sh

out=${MORVANE_PACKAGE_DIR:-build-packages}
version=$(dpkg-parsechangelog -S Version)
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=4}
[[ $DEB_BUILD_OPTIONS == *parallel=* ]] || DEB_BUILD_OPTIONS+=" parallel=4"

rm -rf "$out"
source="$out/source/morvane-$version"
mkdir -p "$source"
# What git tracks or would track: no build trees, no earlier packages.
git ls-files -z --cached --others --exclude-standard |
  grep -zv "^$out/" | tar --null -T - -cf - | tar -xf - -C "$source"

(cd "$source" && dpkg-buildpackage -us -uc -b)
mv "$out"/source/*.deb "$out"/source/*.changes "$out"/source/*.buildinfo "$out"/
rm -rf "$out/source"
ls "$out"/*.deb
