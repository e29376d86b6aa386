#!/usr/bin/env bash
# Sets up the machine, builds Folioport and runs the whole test suite twice: once in the normal
# build and once built with AddressSanitizer and UndefinedBehaviorSanitizer. Between the two,
# every libFuzzer target runs for FOLIOPORT_FUZZ_SECONDS (default 30) on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen

bash scripts/setup.sh dev
ctest --preset dev -j "$jobs"

bash scripts/fuzz.sh "${FOLIOPORT_FUZZ_SECONDS:-30}"

bash scripts/setup.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs"
