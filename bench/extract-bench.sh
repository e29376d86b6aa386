#!/usr/bin/env bash
# Times folioport-extract against the glyph-only floor (same poppler, every page at 72 dpi) on a
# generated 1000-page text PDF and on the five largest books of the shared corpus, and compares
# the engine's peak memory for 1000 and 100 generated pages. Times are processor time (user +
# system) of the best of nine runs, engine and floor taking turns, so that other work on a shared
# machine disturbs the comparison as little as possible; peak memory is the maximum resident set
# size. Both come from the child's resource usage (folioport-measure).
#   bench/extract-bench.sh [build-folder] [corpus-folder]
# Targets: engine / floor <= 1.25 for every file; peak(1000 pages) / peak(100 pages) <= 1.2.
# Also reported, without a target yet: the page-content run alone (folioport-extract -q
# --page-content: words, fonts, images, links, built and thrown away) and together with the HTML
# (--also-page-content), each against the floor; and one page of 200,000 scattered glyphs.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
extract="$build/extract/folioport-extract"
floor="$build/bench/folioport-floor"
make_pdf="$build/bench/folioport-make-text-pdf"
measure="$build/bench/folioport-measure"
for program in "$extract" "$floor" "$make_pdf" "$measure"; do
  [[ -x "$program" ]] || { echo "missing $program: build folioport-extract, folioport-floor," \
    "folioport-make-text-pdf and folioport-measure" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_pdf" 100 "$work/text-100.pdf"
"$make_pdf" 1000 "$work/text-1000.pdf"

# Runs the command once; prints "cpu-seconds peak-kilobytes".
run_once() {
  "$measure" "$@" || true
}

# Best (lowest) time of nine alternating runs of the engine and the floor on one file; prints
# "engine-seconds floor-seconds engine-peak-kilobytes".
compare() {
  local pdf=$1 best_engine="" best_floor="" peak=0 seconds kilobytes
  for _ in 1 2 3 4 5 6 7 8 9; do
    read -r seconds kilobytes < <(run_once "$extract" -q "$pdf" "$work/out/book.html")
    if [[ -z "$best_engine" ]] || awk "BEGIN{exit !($seconds < $best_engine)}"; then
      best_engine=$seconds
    fi
    ((kilobytes > peak)) && peak=$kilobytes
    read -r seconds _ < <(run_once "$floor" "$pdf")
    if [[ -z "$best_floor" ]] || awk "BEGIN{exit !($seconds < $best_floor)}"; then
      best_floor=$seconds
    fi
  done
  echo "$best_engine $best_floor $peak"
}

# Best time of five runs of the command.
best_of_five() {
  local best="" seconds
  for _ in 1 2 3 4 5; do
    read -r seconds _ < <(run_once "$@")
    if [[ -z "$best" ]] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
  done
  echo "$best"
}

# Highest peak memory of three runs of the engine.
peak_memory() {
  local peak=0 kilobytes
  for _ in 1 2 3; do
    read -r _ kilobytes < <(run_once "$extract" -q "$1" "$work/out/peak.html")
    ((kilobytes > peak)) && peak=$kilobytes
  done
  echo "$peak"
}

status=0
printf '%-34s %8s %8s %7s %10s %9s %7s %9s %7s\n' file engine-s floor-s ratio peak-KiB \
  content-s ratio both-s ratio
files=("$work/text-1000.pdf")
for name in freeculture_book.pdf walden_book.pdf itu_t81_jpeg_spec.pdf gobook_intro_go.pdf \
  geotopo_lecture_de.pdf; do
  [[ -f "$corpus/$name" ]] && files+=("$corpus/$name")
done
for pdf in "${files[@]}"; do
  rm -rf "$work/out" && mkdir "$work/out"
  read -r engine_s floor_s engine_kb < <(compare "$pdf")
  ratio=$(awk "BEGIN{printf \"%.2f\", ($floor_s > 0 ? $engine_s / $floor_s : 0)}")
  content_s=$(best_of_five "$extract" -q --page-content "$pdf")
  both_s=$(best_of_five "$extract" -q --also-page-content "$pdf" "$work/out/both.html")
  content_ratio=$(awk "BEGIN{printf \"%.2f\", ($floor_s > 0 ? $content_s / $floor_s : 0)}")
  both_ratio=$(awk "BEGIN{printf \"%.2f\", ($floor_s > 0 ? $both_s / $floor_s : 0)}")
  printf '%-34s %8s %8s %7s %10s %9s %7s %9s %7s\n' "$(basename "$pdf")" "$engine_s" "$floor_s" \
    "$ratio" "$engine_kb" "$content_s" "$content_ratio" "$both_s" "$both_ratio"
  awk "BEGIN{exit !($ratio > 1.25)}" && status=1
done

# The worst case for putting text in reading order: one page of scattered single letters.
"$make_pdf" --scattered 200000 "$work/scattered.pdf"
rm -rf "$work/out" && mkdir "$work/out"
scattered_s=$(best_of_five "$extract" -q "$work/scattered.pdf" "$work/out/scattered.html")
scattered_floor=$(best_of_five "$floor" "$work/scattered.pdf")
echo "one page of 200,000 scattered glyphs: engine ${scattered_s} s, floor ${scattered_floor} s"

rm -rf "$work/out" && mkdir "$work/out"
peak100=$(peak_memory "$work/text-100.pdf")
peak1000=$(peak_memory "$work/text-1000.pdf")
growth=$(awk "BEGIN{printf \"%.2f\", $peak1000 / $peak100}")
echo "peak memory: 100 pages ${peak100} KiB, 1000 pages ${peak1000} KiB, ratio ${growth}"
awk "BEGIN{exit !($growth > 1.2)}" && status=1
((status == 0)) && echo "targets met" || echo "a target was missed"
exit $status
