#!/usr/bin/env bash
# What pictures cost the engine: for a few image-heavy corpus files, the best of five runs of
#   floor     the glyph-only floor (bench/GlyphFloor.cpp: the PDF core's text pass, nothing kept)
#   content   the page content in the text mode: every image decoded and encoded for a book
#   picture   the same in the picture mode (scans with text layers and unreadable pages as
#             pictures; pages are rendered only where they must be)
#   cover     the text mode plus the cover (page 1 rendered unless it is a scan) and the pictures
#             written to files
# and, with a second build given (one without picture decoding, e.g. an older main), that
# build's page-content run, so that the difference is the cost of the pictures.
#
#   bench/picture-bench.sh [BUILD] [OLD-BUILD] [CORPUS]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
old="${2:-}"
corpus="${3:-../shared/corpus}"
extract="$build/extract/folioport-extract"
floor="$build/bench/folioport-floor"
measure="$build/bench/folioport-measure"
for program in "$extract" "$floor" "$measure"; do
  [[ -x "$program" ]] || { echo "missing $program: build folioport-extract, folioport-floor" \
    "and folioport-measure" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best_of_five() {
  local best="" seconds
  for _ in 1 2 3 4 5; do
    read -r seconds _ < <("$measure" "$@" || true)
    if [[ -z "$best" ]] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
  done
  echo "$best"
}

printf '%-26s %6s %8s %8s %8s %8s %8s %9s\n' file pages floor-s content-s picture-s cover-s \
  old-s pictures
for name in center_of_why_images gobook_intro_go scan_book_chapter scan_jphysiol_ocr \
  scan_linn_jbig2; do
  pdf="$corpus/$name.pdf"
  [[ -f "$pdf" ]] || continue
  pages=$("$extract" --page-content "$pdf" 2>/dev/null | grep -c '^page ' || true)
  f=$(best_of_five "$floor" "$pdf")
  c=$(best_of_five "$extract" --page-content -q "$pdf")
  p=$(best_of_five "$extract" --page-content -q --picture-mode "$pdf")
  rm -rf "$work/pictures" && mkdir -p "$work/pictures"
  v=$(best_of_five "$extract" --page-content -q --pictures "$work/pictures" "$pdf")
  o=-
  [[ -n "$old" ]] && o=$(best_of_five "$old/extract/folioport-extract" --page-content -q "$pdf")
  bytes=$(cat "$work"/pictures/page-* 2>/dev/null | wc -c)
  printf '%-26s %6s %8s %8s %8s %8s %8s %9s\n' "$name" "$pages" "$f" "$c" "$p" "$v" "$o" "$bytes"
done
