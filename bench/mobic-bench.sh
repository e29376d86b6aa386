#!/usr/bin/env bash
# Times folioport-mobic against the extraction it follows: a generated 1000-page text PDF is
# extracted into the single-file layout (as for a MOBI job), then that HTML is compiled with
# PalmDOC compression (-c1) and stored (-c0). The largest corpus books are measured the same way.
# Each time is the best of three runs in milliseconds of processor time (user + system), which a
# busy machine disturbs far less than the wall clock.
#   bench/mobic-bench.sh [build-folder] [corpus-folder]
# Target: compile time <= 15% of the extraction time of the 1000-page PDF.
# "text ratio" is the PalmDOC compression ratio of the book's text: the -c1 and -c0 books differ
# only in their text records, so it is 1 - (stored - compressed) / text length, the length read
# from the book's header with mobitool (without it, the ratio of the two book sizes).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
extract="$build/extract/folioport-extract"
mobic="$build/mobi/folioport-mobic"
make_pdf="$build/bench/folioport-make-text-pdf"
for program in "$extract" "$mobic" "$make_pdf"; do
  [[ -x "$program" ]] || { echo "missing $program: build folioport-extract, folioport-mobic and folioport-make-text-pdf" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_pdf" 1000 "$work/text-1000.pdf"

# Prints the least processor time (user + system) of three runs of the command, in milliseconds.
best_ms() {
  local best=""
  for _ in 1 2 3; do
    local ms
    /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" >/dev/null 2>&1 ||
      { echo "failed: $*" >&2; return 1; }
    ms=$(awk '{printf "%d", ($1 + $2) * 1000}' "$work/time.txt")
    if [[ -z "$best" ]] || ((ms < best)); then best=$ms; fi
  done
  echo "$best"
}

status=0
printf '%-28s %10s %10s %10s %7s %8s %10s\n' file extract-ms html-KiB compile-ms share text-ratio stored-ms
files=("$work/text-1000.pdf")
for name in freeculture_book.pdf walden_book.pdf itu_t81_jpeg_spec.pdf gobook_intro_go.pdf; do
  [[ -f "$corpus/$name" ]] && files+=("$corpus/$name")
done
for pdf in "${files[@]}"; do
  rm -rf "$work/out" && mkdir "$work/out"
  html="$work/out/book.html"
  extract_ms=$(best_ms "$extract" -q -noframes "$pdf" "$html")
  compile_ms=$(best_ms "$mobic" "$html" -c1 -s0)
  compressed=$(stat -c %s "$work/out/book.mobi")
  stored_ms=$(best_ms "$mobic" "$html" -c0 -s0)
  stored=$(stat -c %s "$work/out/book.mobi")
  share=$(awk "BEGIN{printf \"%.1f%%\", ($extract_ms > 0 ? 100 * $compile_ms / $extract_ms : 0)}")
  text_length=$(mobitool -m "$work/out/book.mobi" 2>/dev/null | awk '/^text length:/ {print $3; exit}')
  if [[ -n "$text_length" ]]; then
    ratio=$(awk "BEGIN{printf \"%.3f\", 1 - ($stored - $compressed) / $text_length}")
  else
    ratio=$(awk "BEGIN{printf \"%.3f\", $compressed / $stored}")
  fi
  printf '%-28s %10s %10s %10s %7s %8s %10s\n' "$(basename "$pdf" | cut -c1-28)" "$extract_ms" \
    "$(($(stat -c %s "$html") / 1024))" "$compile_ms" "$share" "$ratio" "$stored_ms"
  if [[ "$pdf" == "$work/text-1000.pdf" ]] && awk "BEGIN{exit !($compile_ms > 0.15 * $extract_ms)}"; then
    status=1
  fi
done
((status == 0)) && echo "target met: compiling takes at most 15% of the extraction" ||
  echo "target missed: compiling takes more than 15% of the extraction"
exit $status
