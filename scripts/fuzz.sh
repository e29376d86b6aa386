#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake preset "fuzz": clang with AddressSanitizer and UBSan, into
# build-fuzz/) and runs each for SECONDS (default 30) on its seed corpus from tests/fuzz/corpus.
# Prints one line per target: executions, corpus size, and whether it found a crash; a crash
# leaves its input in build-fuzz/artifacts/<target>/ and makes the exit status 1.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 30, scripts/fuzz.sh 600 engine
#
# The corpus a run grows is kept in build-fuzz/corpus/<target>/ and used again by the next run
# (scripts/fuzz-campaign.sh runs long campaigns on it); the repository's seeds stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(engine postprocessor mobi_markup palmdoc xml_text settings_file
                               command_lines)

command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed" >&2; exit 2; }
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}" >/dev/null

found=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  log=build-fuzz/fuzz-$target.log
  status=0
  # Inputs are kept small; an input that takes a minute is a finding too (a hostile file must not
  # stall us).
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    LSAN_OPTIONS=suppressions=tests/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/fuzz/fuzz_"$target" "$corpus" -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  size=$(find "$corpus" -type f | wc -l)
  if ((status != 0)); then
    found=1
    echo "fuzz_$target: ${runs:-?} executions, corpus $size, FOUND A FAILURE (see $log, $artifacts)"
    grep -m 3 -E "ERROR|SUMMARY|runtime error" "$log" || true
  else
    echo "fuzz_$target: ${runs:-?} executions, corpus $size, no failure"
  fi
done
exit $found
