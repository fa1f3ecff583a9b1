#!/usr/bin/env bash
# Installs the Debian packages a make target needs, each group the one
# before it and more:
#   run    the window program alone (make run)
#   dist   both programs, their manual pages and the package (make install,
#          make deb): the build's own packages, no test tool
#   check  the build with its tests and benchmarks, and the plain suite
#          (make, make check)
#   test   (the default) every stage of make test: the web edition and its
#          page tests, the sanitizers, the fuzz targets, the package check
# Installs what is missing when root (or through sudo); otherwise prints the
# one apt-get line to run and stops.
set -euo pipefail

group=${1:-test}

run_packages=(
  cmake g++ make pkg-config
  libsdl2-dev          # the window
)

dist_packages=(
  "${run_packages[@]}"
  libpng-dev           # snapshots, ecg-tool render
  libcli11-dev         # ecg-tool's command line
  nlohmann-json3-dev   # truth files (score, rhythm strips, the web Rhythm view), lab reports
  libsamplerate0-dev   # importer: resampling to 125 Hz
  libsoxr-dev          # importer: resampling to 125 Hz at a fixed ratio
  libedf-dev           # importer: EDF/EDF+ files
  libcairo2-dev        # ecg-tool sheet: PDF, SVG and PNG pages
  libzip-dev           # ecg-tool lesson pack: the SCORM package's zip
  fonts-dejavu-core    # ecg-tool sheet: its font
  help2man             # manual pages
  dpkg-dev file        # make deb: dpkg-shlibdeps, and CPack's look at the binaries
)

check_packages=(
  "${dist_packages[@]}"
  libgtest-dev         # tests
  lld                  # the development build's linker: quick relinks of the test binaries
  ninja-build          # the development build's generator: quick to find what a change rebuilds
  libbenchmark-dev     # benchmarks
  libfftw3-dev         # benchmark peer only; never linked into the programs
  poppler-utils        # sheet tests: pdftoppm renders the PDF; the lab report's printed pages
  xvfb xdotool imagemagick xauth  # end-to-end tests in a real window
  python3
  time                 # bench/import_memory.py and bench/synth_figures.sh: wall, CPU and peak memory
)

test_packages=(
  "${check_packages[@]}"
  emscripten node-acorn nodejs chromium  # the web edition and its page tests
  brotli               # the web edition: .br beside each file of the site
  zopfli               # the web edition: its .gz files, smaller than gzip -9 makes them
  clang-14 libclang-rt-14-dev    # fuzz targets (libFuzzer with ASan and UBSan)
  lintian                        # the package check
  appstream-util desktop-file-utils  # the package check: metainfo and desktop entry
)

# From npm (package.json and its lock file): the web edition's plotting
# library (chartist, copied into the site), and playwright-core, through which
# the page tests drive Chromium, axe-core and scorm-again (a learning
# platform's SCORM run-times, the packaged lesson's host in a page test); only
# the test group (make web, make test) needs them.
npm_ci() {
  [ "$group" = test ] || return 0
  local root
  root=$(cd "$(dirname "$0")/.." && pwd)
  # Up to date when npm's record of the installed tree is newer than the lock.
  [ -d "$root/node_modules/playwright-core" ] && [ -d "$root/node_modules/chartist" ] &&
    [ ! "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ] && return 0
  command -v npm >/dev/null 2>&1 || { echo "setup: npm missing" >&2; return 1; }
  echo "setup: npm ci (chartist for the web edition, playwright-core for the page tests)"
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
}

# Debian's npm only where no npm came with Node.js itself (NodeSource's
# nodejs bundles one and conflicts with Debian's).
command -v npm >/dev/null 2>&1 || test_packages+=(npm)

case "$group" in
  run) packages=("${run_packages[@]}") ;;
  dist) packages=("${dist_packages[@]}") ;;
  check) packages=("${check_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *) echo "setup: unknown group '$group' (run, dist, check or test)" >&2; exit 1 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  npm_ci
  exit
fi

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
npm_ci
