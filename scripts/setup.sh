#!/usr/bin/env bash
# Installs what Morvane needs on Debian 12, by package name. Runs apt-get
# only when something is missing.
#
# By default only what building the library and the command and running the
# command needs (the test print's first run); each variable set to 1 adds
# what one more job needs:
#
#   MORVANE_TESTS     the suite: GoogleTest, the programs the tests drive, the browser,
#                     Prometheus
#   MORVANE_FUZZ      the libFuzzer targets (clang and its sanitizer runtimes)
#   MORVANE_BENCH     the benchmarks (Google Benchmark, callgrind)
#   MORVANE_PACKAGES  the Debian packages: building them with their suite, lintian
#   MORVANE_CHROOT    the clean Debian 12 chroot the source package is built in
#   MORVANE_WINDOWS   the cross build for Windows and wine to run it
#   MORVANE_FORMAT    clang-format, for the check of changed lines
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libpng-dev libfreetype-dev libzint-dev fonts-dejavu-core fonts-wqy-microhei
  libusb-1.0-0-dev
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev
)
tests=(
  googletest libgtest-dev libgmock-dev
  zbar-tools valgrind iproute2 parallel
  man-db bash-completion util-linux umockdev
)
# The window's browser tests; the package build leaves them out.
browser=(chromium chromium-driver python3-selenium)
# The monitoring tests: promtool and a Prometheus server the tests start on
# loopback, systemd-analyze for the status timer's units, Ansible and jq for
# the README's recipe for fleets; the package build leaves them out too. On a machine whose services start at install, the
# prometheus package also starts its own server (systemctl disable --now
# prometheus stops it); the tests never use that one.
monitoring=(prometheus systemd ansible-core jq)
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
if [[ "${MORVANE_TESTS:-0}" == 1 ]]; then
  packages+=("${tests[@]}" "${browser[@]}" "${monitoring[@]}")
fi
if [[ "${MORVANE_FUZZ:-0}" == 1 ]]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [[ "${MORVANE_BENCH:-0}" == 1 ]]; then
  packages+=(libbenchmark-dev valgrind time)
fi
# The package build runs the suite unless told nocheck.
if [[ "${MORVANE_PACKAGES:-0}" == 1 ]]; then
  packages+=("${tests[@]}" debhelper dpkg-dev lintian udev)
fi
if [[ "${MORVANE_CHROOT:-0}" == 1 ]]; then
  packages+=(mmdebstrap dpkg-dev gpg)
fi
if [[ "${MORVANE_FORMAT:-0}" == 1 ]]; then
  packages+=(clang-format git)
fi
if [[ "${MORVANE_WINDOWS:-0}" == 1 ]]; then
  # wine32 runs the i686 programs; zip makes the Windows package; llvm
  # makes the import libraries for Microsoft's linker, and clang and lld
  # link a host as that linker would, to check them.
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 zip llvm lld clang)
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
