#!/usr/bin/env bash
# Whole conversions as a user runs them: folioport-cli making a reflowed ePub, beside the poppler
# glyph floor (folioport-floor: every page's glyphs through the PDF core, nothing else) and
# beside the "as printed" ePub, side by side in one run, on walden_book, freeculture_book,
# geotopo_lecture_de and a generated 1000-page text PDF. Also the reflowed MOBI. Every figure is
# processor time (user + system, seconds, from folioport-measure), the best of RUNS rounds
# (default 5) in which the programs take turns.
# Target: reflowed ePub <= 1.5 x the floor for every file.
# Then the sizes: every corpus PDF against its reflowed ePub and MOBI (bytes).
#   bench/book-bench.sh [build-folder] [corpus-folder]   (a Release build: cmake --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
cli="$build/cli/folioport-cli"
floor="$build/bench/folioport-floor"
make_pdf="$build/bench/folioport-make-text-pdf"
measure="$build/bench/folioport-measure"
for program in "$cli" "$floor" "$make_pdf" "$measure"; do
  [[ -x "$program" ]] || { echo "missing $program: build folioport-cli, folioport-floor," \
    "folioport-make-text-pdf and folioport-measure" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CACHE_HOME=$work/home/.cache
settings=$XDG_CONFIG_HOME/Quillmark/Folioport/settings
mkdir -p "$(dirname "$settings")"
layout() { printf 'Layout\tREG_DWORD\t%d\n' "$1" >"$settings"; }  # 0 reflowed, 1 as printed

runs="${RUNS:-5}"
# One measured run; the settings file's layout is set first (0 reflowed, 1 as printed).
# Prints "seconds kilobytes".
measure_one() {
  local with_layout=$1
  shift
  [[ $with_layout == - ]] || layout "$with_layout"
  rm -rf "$work/out"
  "$measure" "$@" || true
}
"$make_pdf" 1000 "$work/generated-1000.pdf"
files=("$work/generated-1000.pdf")
for name in walden_book.pdf freeculture_book.pdf geotopo_lecture_de.pdf; do
  [[ -f "$corpus/$name" ]] && files+=("$corpus/$name")
done

status=0
printf '%-26s %8s %9s %7s %9s %7s %9s %10s %10s\n' file floor reflowed ratio printed ratio \
  mobi peak-KiB printed-KiB
for pdf in "${files[@]}"; do
  # The best (lowest) processor time of each program over RUNS rounds in which the programs take
  # turns, so that a slow spell of a shared machine falls on all of them alike; the peak memory
  # is the highest of all rounds.
  floor_s="" epub_s="" mobi_s="" printed_s="" epub_kb=0 printed_kb=0
  for ((round = 0; round < runs; ++round)); do
    read -r s _ < <(measure_one - "$floor" "$pdf")
    [[ -z $floor_s ]] || awk "BEGIN{exit !($s < $floor_s)}" && floor_s=$s
    read -r s kb < <(measure_one 0 "$cli" --quiet --format epub --output "$work/out" "$pdf")
    [[ -z $epub_s ]] || awk "BEGIN{exit !($s < $epub_s)}" && epub_s=$s
    ((kb > epub_kb)) && epub_kb=$kb
    read -r s _ < <(measure_one 0 "$cli" --quiet --format mobi --output "$work/out" "$pdf")
    [[ -z $mobi_s ]] || awk "BEGIN{exit !($s < $mobi_s)}" && mobi_s=$s
    read -r s kb < <(measure_one 1 "$cli" --quiet --format epub --output "$work/out" "$pdf")
    [[ -z $printed_s ]] || awk "BEGIN{exit !($s < $printed_s)}" && printed_s=$s
    ((kb > printed_kb)) && printed_kb=$kb
  done
  ratio=$(awk "BEGIN{printf \"%.2f\", $epub_s / $floor_s}")
  printed_ratio=$(awk "BEGIN{printf \"%.2f\", $printed_s / $floor_s}")
  printf '%-26s %8s %9s %7s %9s %7s %9s %10s %10s\n' "$(basename "$pdf")" "$floor_s" "$epub_s" \
    "$ratio" "$printed_s" "$printed_ratio" "$mobi_s" "$epub_kb" "$printed_kb"
  awk "BEGIN{exit !($ratio > 1.5)}" && status=1
done
((status == 0)) && echo "target met: every reflowed ePub within 1.5 x the floor" ||
  echo "a target was missed"

echo
echo "Sizes (bytes): the PDF against its reflowed books"
printf '%-36s %10s %10s %10s %7s %7s\n' file pdf epub mobi epub/pdf mobi/pdf
layout 0
while IFS= read -r -d '' pdf; do
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$cli" --quiet --format epub --output "$work/out" "$pdf" >/dev/null 2>&1 || true
  "$cli" --quiet --format mobi --output "$work/out" "$pdf" >/dev/null 2>&1 || true
  name=$(basename "$pdf")
  pdf_b=$(stat -c %s "$pdf")
  epub=$(find "$work/out" -name '*.epub' | head -n 1)
  mobi=$(find "$work/out" -name '*.mobi' | head -n 1)
  epub_b=$([[ -n $epub ]] && stat -c %s "$epub" || echo -)
  mobi_b=$([[ -n $mobi ]] && stat -c %s "$mobi" || echo -)
  share() { [[ $1 == - ]] && echo - || awk "BEGIN{printf \"%.2f\", $1 / $pdf_b}"; }
  printf '%-36.36s %10s %10s %10s %7s %7s\n' "$name" "$pdf_b" "$epub_b" "$mobi_b" \
    "$(share "$epub_b")" "$(share "$mobi_b")"
done < <(find "$corpus" -maxdepth 1 -type f -iname '*.pdf' -print0 | LC_ALL=C sort -z)
exit $status
