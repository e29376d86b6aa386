#!/usr/bin/env bash
# Sets up a Debian 12 machine for Folioport and builds it.
#   scripts/setup.sh [dev|asan|release] [TARGET...]   (default: dev, every target)
# Installs the Debian packages the project needs (only those missing; apt-get update runs only
# then), configures the CMake preset and builds it: everything, or only the targets named (and
# what they need), e.g. "scripts/setup.sh dev folioport-cli".
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-dev}"
shift || true
targets=("$@")

packages=(
  build-essential cmake pkg-config git
  libpoppler-private-dev   # PDF core of the extraction engine
  poppler-data             # CMap tables for CJK fonts without a Unicode map of their own
  libhunspell-dev hunspell-en-us hunspell-de-de  # word lists for joining words hyphenated at line ends
  libpng-dev               # PNG pictures in books
  libjpeg62-turbo-dev      # JPEG pictures: photos that PNG holds badly, rendered pages, covers
  libpcre2-dev             # regular expressions of the ePub post-processing
  zlib1g-dev libminizip-dev  # CRC-32 for the ePub archive; minizip reads archives back in tests
  libdeflate-dev           # deflate for the ePub archive (bench/deflate-bench.sh chose it), and
                           # inflating page content streams
  libtiff-dev              # Group 4 (CCITT) pictures decoded whole: line art and scans
  libmimalloc-dev          # the allocator of the converting programs (faster than the C library's)
  libtinyxml-dev           # navigation document, manifest and spine
  libstb-dev               # toolbar pictures
  uuid-dev                 # book identifiers
  qt6-base-dev qt6-base-dev-tools  # the desktop program
  libgtest-dev libgmock-dev  # tests
  qpdf epubcheck default-jre-headless libmobi-dev libmobi-tools  # test tools
  weasyprint               # typesets the reflow's ground-truth PDFs from known prose
  hyphen-de                # ... and hyphenates their German page (English comes with weasyprint)
  clang libclang-rt-14-dev # libFuzzer for the fuzz targets
  xvfb xauth imagemagick xdotool  # the desktop screenshot script
  parallel                 # the README's recipe for large collections, and its test
  python3 fonts-dejavu-core
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset "$preset" >/dev/null
if ((${#targets[@]})); then
  cmake --build --preset "$preset" -j "$jobs" --target "${targets[@]}"
else
  cmake --build --preset "$preset" -j "$jobs"
fi
