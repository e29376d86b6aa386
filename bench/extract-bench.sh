#!/usr/bin/env bash
# Times folioport-extract against the glyph-only floor (same poppler, every page at 72 dpi) on a
# generated 1000-page text PDF and on the five largest books of the shared corpus, and compares
# the engine's peak memory for 1000 and 100 generated pages. Each time is the best of three runs
# (wall clock); peak memory is the maximum resident set size reported by /usr/bin/time.
#   bench/extract-bench.sh [build-folder] [corpus-folder]
# Targets: engine / floor <= 1.25 for every file; peak(1000 pages) / peak(100 pages) <= 1.2.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
extract="$build/extract/folioport-extract"
floor="$build/bench/folioport-floor"
make_pdf="$build/bench/folioport-make-text-pdf"
for program in "$extract" "$floor" "$make_pdf"; do
  [[ -x "$program" ]] || { echo "missing $program: build folioport-extract, folioport-floor and folioport-make-text-pdf" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_pdf" 100 "$work/text-100.pdf"
"$make_pdf" 1000 "$work/text-1000.pdf"

# Prints "seconds peak-kilobytes" of the best of three runs of the command.
measure() {
  local best="" peak=0
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
    read -r seconds kilobytes <"$work/time.txt"
    if [[ -z "$best" ]] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
    ((kilobytes > peak)) && peak=$kilobytes
  done
  echo "$best $peak"
}

status=0
printf '%-34s %8s %8s %7s %10s\n' file engine floor ratio peak-KiB
files=("$work/text-1000.pdf")
for name in freeculture_book.pdf walden_book.pdf itu_t81_jpeg_spec.pdf gobook_intro_go.pdf \
  geotopo_lecture_de.pdf; do
  [[ -f "$corpus/$name" ]] && files+=("$corpus/$name")
done
for pdf in "${files[@]}"; do
  rm -rf "$work/out" && mkdir "$work/out"
  read -r engine_s engine_kb < <(measure "$extract" -q "$pdf" "$work/out/book.html")
  read -r floor_s _ < <(measure "$floor" "$pdf")
  ratio=$(awk "BEGIN{printf \"%.2f\", ($floor_s > 0 ? $engine_s / $floor_s : 0)}")
  printf '%-34s %8s %8s %7s %10s\n' "$(basename "$pdf")" "$engine_s" "$floor_s" "$ratio" "$engine_kb"
  awk "BEGIN{exit !($ratio > 1.25)}" && status=1
done

rm -rf "$work/out" && mkdir "$work/out"
read -r _ peak100 < <(measure "$extract" -q "$work/text-100.pdf" "$work/out/a.html")
read -r _ peak1000 < <(measure "$extract" -q "$work/text-1000.pdf" "$work/out/b.html")
growth=$(awk "BEGIN{printf \"%.2f\", $peak1000 / $peak100}")
echo "peak memory: 100 pages ${peak100} KiB, 1000 pages ${peak1000} KiB, ratio ${growth}"
awk "BEGIN{exit !($growth > 1.2)}" && status=1
((status == 0)) && echo "targets met" || echo "a target was missed"
exit $status
