#!/usr/bin/env bash
# setup.sh - installs the Debian packages the project needs, configures and builds it.
# Safe to run again: installed packages are skipped, the build is incremental.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

packages=(
  build-essential cmake ninja-build pkg-config git
  qtbase5-dev qtbase5-dev-tools
  libboost-dev libboost-graph-dev
  libeigen3-dev libfmt-dev libpng-dev
  libegl-dev libgl-dev libgl1-mesa-dev libegl1-mesa-dev libgl1-mesa-dri libegl-mesa0 libgles-dev
  libopengl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libomp-dev clang
  xvfb xauth procps
  python3 python3-networkx python3-igraph python3-numpy python3-skimage
  libnanoflann-dev python3-scipy
  fonts-dejavu-core
  libexpat1-dev
  libnifti2-dev python3-nibabel
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -q
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

# The pictures' captions and keys are set in DejaVu Sans. A machine image can ship its files with a
# font cache that does not list them; fontconfig then hands out whatever it knows (a TeX math font
# that some Python packages bring), and every caption comes out as a few unreadable pixels.
# (Asked by name, not piped to grep -q: under pipefail fc-list's SIGPIPE would read as missing.)
if [ -z "$(fc-list 'DejaVu Sans' 2>/dev/null)" ]; then
  echo "setup: rebuilding the font cache, which does not list DejaVu Sans"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd fc-cache -f >/dev/null
fi

jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" -j "$jobs"
