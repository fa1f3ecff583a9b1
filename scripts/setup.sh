#!/usr/bin/env bash
# Installs the Debian packages a make target needs: `setup.sh run` only what
# the window program needs, `setup.sh test` (the default) everything the
# build, the tests, the web edition and the benchmarks need.
# Installs what is missing when root (or through sudo); otherwise prints the
# one apt-get line to run and stops.
set -euo pipefail

group=${1:-test}

run_packages=(
  cmake g++ make pkg-config
  libsdl2-dev          # the window
  libpng-dev           # snapshots
)

test_packages=(
  "${run_packages[@]}"
  libgtest-dev         # tests
  libbenchmark-dev     # benchmarks
  libcli11-dev         # ecg-tool's command line
  libsamplerate0-dev   # importer: resampling to 125 Hz
  libedf-dev           # importer: EDF/EDF+ files
  libfftw3-dev         # benchmark peer only; never linked into the programs
  xvfb xdotool imagemagick xauth  # end-to-end tests in a real window
  clang-14 libclang-rt-14-dev    # fuzz targets (libFuzzer with ASan and UBSan)
  python3
)

case "$group" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *) echo "setup: unknown group '$group' (run or test)" >&2; exit 1 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt_get() { DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  apt_get() { sudo DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
else
  echo "setup: these Debian packages are missing: ${missing[*]}" >&2
  echo "setup: run as root:  $line" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
apt_get update -qq
apt_get install -y -qq "${missing[@]}"
