#!/usr/bin/env bash
# The ePub side of the speed targets, on the generated text PDFs of the engine benchmark:
#  1. the ePub assembly (post-processing, package documents and archive together) against the
#     extraction time of the same PDF, for 100 and 1000 pages (target: at most 25 %, and growing
#     linearly with the pages);
#  2. the whole folioport-cli conversion against the engine floor program, side by side in one run
#     (target: at most 1.5 times).
# Every time is the best of three runs (wall clock).
# The same assembly/extraction comparison follows for the largest books of the shared corpus.
#   bench/epub-bench.sh [build-folder] [corpus-folder]   (a Release build: cmake --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
extract="$build/extract/folioport-extract"
floor="$build/bench/folioport-floor"
make_pdf="$build/bench/folioport-make-text-pdf"
assemble="$build/bench/folioport-epub-bench"
cli="$build/cli/folioport-cli"
for program in "$extract" "$floor" "$make_pdf" "$assemble" "$cli"; do
  [[ -x "$program" ]] || {
    echo "missing $program: build folioport-extract, folioport-floor, folioport-make-text-pdf," \
      "folioport-epub-bench and folioport-cli" >&2
    exit 2
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

# The best wall-clock seconds of three runs of the command.
best_of_three() {
  local best=""
  for _ in 1 2 3; do
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local seconds
    seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z $best ]] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best=$seconds
    fi
  done
  echo "$best"
}

status=0
declare -A assembly
printf '%-26s %10s %12s %10s %10s %10s %9s\n' pdf extract postprocess package archive assembly ratio
# Extraction and assembly of one PDF: prints the table row, returns 1 when the assembly took
# more than a quarter of the extraction.
compare() {
  local label=$1 pdf=$2 base scratch extract_s post package archive total ratio
  base=$(basename "${pdf%.*}")
  scratch=$work/scratch-$base
  mkdir -p "$scratch/OEBPS"
  extract_s=$(best_of_three "$extract" -q "$pdf" "$scratch/OEBPS/$base.html")
  read -r post package archive total < <("$assemble" "$scratch" "$(basename "$pdf")" 3)
  ratio=$(awk -v a="$total" -v e="$extract_s" 'BEGIN { printf "%.1f%%", 100 * a / e }')
  printf '%-26s %10s %12s %10s %10s %10s %9s\n' "$label" "$extract_s" "$post" "$package" \
    "$archive" "$total" "$ratio"
  last_assembly=$total
  awk -v a="$total" -v e="$extract_s" 'BEGIN { exit !(a > 0.25 * e) }' && return 1
  return 0
}

for pages in 100 1000; do
  "$make_pdf" "$pages" "$work/text-$pages.pdf"
  compare "generated, $pages pages" "$work/text-$pages.pdf" || status=1
  assembly[$pages]=$last_assembly
done
growth=$(awk -v a="${assembly[1000]}" -v b="${assembly[100]}" 'BEGIN { printf "%.1f", a / b }')
echo "assembly time 1000 pages / 100 pages: $growth (linear: about 10)"

for name in freeculture_book.pdf walden_book.pdf itu_t81_jpeg_spec.pdf gobook_intro_go.pdf \
  center_of_why_images.pdf; do
  [[ -f "$corpus/$name" ]] && { compare "$name" "$corpus/$name" || true; }
done

pdf=$work/text-1000.pdf
cli_s=$(best_of_three "$cli" --quiet --output "$work/books" "$pdf")
floor_s=$(best_of_three "$floor" "$pdf")
ratio=$(awk -v c="$cli_s" -v f="$floor_s" 'BEGIN { printf "%.2f", c / f }')
echo "folioport-cli ${cli_s} s, floor ${floor_s} s, ratio ${ratio} (target <= 1.5)"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.5) }' && status=1
((status == 0)) && echo "targets met" || echo "a target was missed"
exit $status
