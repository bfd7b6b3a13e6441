#!/usr/bin/env bash
# Installs what the builds and tests need and is missing: CMake, g++, GoogleTest
# sources, Google Benchmark, the header-only libraries of the verrin command and
# of the calibration check (Eigen), MPFR (the sine and cosine tests' reference), MinGW-w64 for 32-bit Windows, Wine (with its
# 32-bit part and its own fonts, which the screenshot scripts need) and Xvfb to
# run the Windows programs, and for the packaging tests pkg-config, dpkg-dev,
# zip, llvm (llvm-dlltool makes the MSVC import library) and Python with pytest, numpy
# and setuptools. Quiet and quick when everything is present.
#
#   scripts/install-test-deps.sh            everything the four presets and their tests need
#   scripts/install-test-deps.sh --native   only what the native build needs
#
#   VERRIN_APT_LOCK_WAIT  seconds to wait for another install's lock (default 600)
set -euo pipefail

packages=(cmake g++ make googletest libbenchmark-dev libcli11-dev libfmt-dev nlohmann-json3-dev
  libeigen3-dev libmpfr-dev)
if [ "${1:-}" != "--native" ]; then
  packages+=(g++-mingw-w64-i686 wine wine32:i386 fonts-wine xvfb xauth python3
             python3-pytest python3-numpy python3-setuptools python3-wheel python3-venv python3-pip
             pkgconf dpkg-dev zip unzip llvm)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
# Another install (unattended upgrades, a second terminal) holds the package
# manager's lock for a while: wait for it, up to VERRIN_APT_LOCK_WAIT seconds
# (default 600), instead of failing at once.
lock_wait=(-o "DPkg::Lock::Timeout=${VERRIN_APT_LOCK_WAIT:-600}")
$sudo apt-get "${lock_wait[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock_wait[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}" >/dev/null
