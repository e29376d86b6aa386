#!/usr/bin/env bash
# What the reflow costs on top of the extraction that feeds it: processor time of
# folioport-extract --flow -q (page content built and reflowed, flow dropped) minus that of
# --page-content -q (page content built and dropped), against the extraction itself, on a
# generated 1000-page text PDF and the five largest books of the shared corpus; the peak memory
# of the reflow run for 1000 and 100 generated pages; and a page of 200,000 scattered letters.
# Times are the best of seven runs (processor time, user + system, from folioport-measure).
#   bench/reflow-bench.sh [build-folder] [corpus-folder]
# Targets: reflow <= 10% of the extraction for every file; peak(1000) / peak(100) <= 1.2.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
extract="$build/extract/folioport-extract"
make_pdf="$build/bench/folioport-make-text-pdf"
measure="$build/bench/folioport-measure"
for program in "$extract" "$make_pdf" "$measure"; do
  [[ -x "$program" ]] || { echo "missing $program: build folioport-extract," \
    "folioport-make-text-pdf and folioport-measure" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The word lists' index goes into a cache of the run's own: the first conversion of a language
# builds it, the runs after map it, as a user's books do after their first (the best of the runs
# is then a run with the index mapped).
export XDG_CACHE_HOME=$work/cache
"$make_pdf" 100 "$work/text-100.pdf"
"$make_pdf" 1000 "$work/text-1000.pdf"
"$make_pdf" --scattered 200000 "$work/scattered-200000.pdf"

# Best (lowest) processor time of seven runs and the highest peak; prints "seconds kilobytes".
best() {
  local best_s="" peak=0 seconds kilobytes
  for _ in 1 2 3 4 5 6 7; do
    read -r seconds kilobytes < <("$measure" "$@" || true)
    if [[ -z "$best_s" ]] || awk "BEGIN{exit !($seconds < $best_s)}"; then best_s=$seconds; fi
    ((kilobytes > peak)) && peak=$kilobytes
  done
  echo "$best_s $peak"
}

status=0
printf '%-26s %9s %9s %9s %9s %7s\n' file html-s content-s flow-s reflow-s share
files=("$work/text-1000.pdf" "$work/scattered-200000.pdf")
for name in freeculture_book.pdf walden_book.pdf itu_t81_jpeg_spec.pdf gobook_intro_go.pdf \
  geotopo_lecture_de.pdf; do
  [[ -f "$corpus/$name" ]] && files+=("$corpus/$name")
done
for pdf in "${files[@]}"; do
  rm -rf "$work/out" && mkdir "$work/out"
  read -r html_s _ < <(best "$extract" -q "$pdf" "$work/out/book.html")
  read -r content_s _ < <(best "$extract" --page-content -q "$pdf")
  read -r flow_s _ < <(best "$extract" --flow -q "$pdf")
  reflow_s=$(awk "BEGIN{d = $flow_s - $content_s; printf \"%.4f\", (d > 0 ? d : 0)}")
  # The share of the extraction the reflow adds; the page content run is the extraction it
  # rides on (the HTML run is shown beside it).
  share=$(awk "BEGIN{printf \"%.3f\", ($content_s > 0 ? $reflow_s / $content_s : 0)}")
  printf '%-26s %9s %9s %9s %9s %7s\n' "$(basename "$pdf")" "$html_s" "$content_s" "$flow_s" \
    "$reflow_s" "$share"
  awk "BEGIN{exit !($share > 0.10)}" && status=1
done

read -r _ peak100 < <(best "$extract" --flow -q "$work/text-100.pdf")
read -r _ peak1000 < <(best "$extract" --flow -q "$work/text-1000.pdf")
growth=$(awk "BEGIN{printf \"%.2f\", $peak1000 / $peak100}")
echo "peak memory of --flow: 100 pages ${peak100} KiB, 1000 pages ${peak1000} KiB, ratio ${growth}"
awk "BEGIN{exit !($growth > 1.2)}" && status=1
((status == 0)) && echo "targets met" || echo "a target was missed"
exit $status
