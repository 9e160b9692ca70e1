#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds the
# default preset. Idempotent and non-interactive. Run as root, or as a user who may use sudo.
# OZBL_JOBS sets the number of parallel build jobs (default: all cores).
set -euo pipefail

# Everything the build, the tests and the benchmarks need. Add to this list, one package a word.
OZBL_PACKAGES="cmake g++ make pkg-config binutils libtbb-dev qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev libcgal-dev libembree-dev gnuplot-nox clang libclang-rt-14-dev dpkg-dev xz-utils libopen3d-dev libpng-dev doxygen libassimp-dev python3-dev pybind11-dev python3-numpy python3-pytest abigail-tools python3-nibabel python3-skimage python3-matplotlib python3-scipy python3-distributed"

cd "$(dirname "$0")/.."

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for package in $OZBL_PACKAGES; do
  installed "$package" || missing+=("$package")
done

if (( ${#missing[@]} > 0 )); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then
    as_root=()
  elif command -v sudo > /dev/null; then
    as_root=(sudo -n)
  else
    echo "setup: missing packages (${missing[*]}) and neither root nor sudo to install them" >&2
    exit 1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

cmake --preset default
cmake --build --preset default -j"${OZBL_JOBS:-$(nproc)}"
