#!/usr/bin/env bash
# Installs what building and testing Morvane needs on Debian 12, by package
# name. Runs apt-get only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libfreetype-dev libzint-dev fonts-dejavu-core fonts-wqy-microhei
  zbar-tools valgrind iproute2 parallel time
  clang libclang-rt-14-dev
  man-db bash-completion
  util-linux
  libusb-1.0-0-dev umockdev
)
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
# The Debian packages: building them and checking them.
if [[ "${MORVANE_PACKAGES:-0}" == 1 ]]; then
  packages+=(debhelper dpkg-dev lintian)
fi
if [[ "${MORVANE_WINDOWS:-0}" == 1 ]]; then
  # wine32 runs the i686 programs; zip makes the Windows package.
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 zip)
  # wine32 is an i386 package; once the architecture is added, the apt-get
  # update below fetches its package lists.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
