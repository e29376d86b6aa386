#!/usr/bin/env bash
# Times folioport-mobic against the extraction it follows: a generated 1000-page text PDF is
# extracted into the single-file layout (as for a MOBI job), then that HTML is compiled with
# PalmDOC compression (-c1) and stored (-c0). The largest corpus books are measured the same way.
# Each time is the best of three runs, wall clock and processor time (user + system), in
# milliseconds; the processor time shows what a busy machine does to the wall clock.
#   bench/mobic-bench.sh [build-folder] [corpus-folder]
# Target: compile time <= 15% of the extraction time of the 1000-page PDF (processor time).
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

# Prints "wall cpu": the least wall-clock time and the least processor time (user + system) of
# three runs of the command, in milliseconds.
best_ms() {
  local best_wall="" best_cpu=""
  for _ in 1 2 3; do
    local start end wall cpu
    start=$(date +%s%N)
    /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" >/dev/null 2>&1 ||
      { echo "failed: $*" >&2; return 1; }
    end=$(date +%s%N)
    wall=$(((end - start) / 1000000))
    cpu=$(awk '{printf "%d", ($1 + $2) * 1000}' "$work/time.txt")
    if [[ -z "$best_wall" ]] || ((wall < best_wall)); then best_wall=$wall; fi
    if [[ -z "$best_cpu" ]] || ((cpu < best_cpu)); then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

status=0
printf '%-26s %12s %9s %12s %13s %10s %10s\n' file extract-ms html-KiB compile-ms share-wall/cpu text-ratio stored-ms
files=("$work/text-1000.pdf")
for name in freeculture_book.pdf walden_book.pdf itu_t81_jpeg_spec.pdf gobook_intro_go.pdf; do
  [[ -f "$corpus/$name" ]] && files+=("$corpus/$name")
done
for pdf in "${files[@]}"; do
  rm -rf "$work/out" && mkdir "$work/out"
  html="$work/out/book.html"
  read -r extract_wall extract_cpu < <(best_ms "$extract" -q -noframes "$pdf" "$html")
  read -r compile_wall compile_cpu < <(best_ms "$mobic" "$html" -c1 -s0)
  compressed=$(stat -c %s "$work/out/book.mobi")
  read -r stored_wall _ < <(best_ms "$mobic" "$html" -c0 -s0)
  stored=$(stat -c %s "$work/out/book.mobi")
  share_wall=$(awk "BEGIN{printf \"%.1f\", ($extract_wall > 0 ? 100 * $compile_wall / $extract_wall : 0)}")
  share_cpu=$(awk "BEGIN{printf \"%.1f\", ($extract_cpu > 0 ? 100 * $compile_cpu / $extract_cpu : 0)}")
  text_length=$(mobitool -m "$work/out/book.mobi" 2>/dev/null | awk '/^text length:/ {print $3; exit}')
  if [[ -n "$text_length" ]]; then
    ratio=$(awk "BEGIN{printf \"%.3f\", 1 - ($stored - $compressed) / $text_length}")
  else
    ratio=$(awk "BEGIN{printf \"%.3f\", $compressed / $stored}")
  fi
  printf '%-26s %5s/%-6s %9s %5s/%-6s %13s %10s %10s\n' "$(basename "$pdf" | cut -c1-26)" \
    "$extract_wall" "$extract_cpu" "$(($(stat -c %s "$html") / 1024))" "$compile_wall" \
    "$compile_cpu" "$share_wall%/$share_cpu%" "$ratio" "$stored_wall"
  if [[ "$pdf" == "$work/text-1000.pdf" ]] && awk "BEGIN{exit !($compile_cpu > 0.15 * $extract_cpu)}"; then
    status=1
  fi
done
echo "(times: wall-clock/processor milliseconds, best of three; the target is judged on processor"
echo " time, all compiler threads counted, because other work on the machine skews the wall clock)"
((status == 0)) && echo "target met: compiling takes at most 15% of the extraction" ||
  echo "target missed: compiling takes more than 15% of the extraction"
exit $status
