#!/usr/bin/env bash
# Converts every corpus PDF with two builds of folioport-cli and compares the "As printed" ePub
# books file by file: the same entries with the same bytes, apart from what differs between any
# two runs (the book's UUID in content.opf, toc.ncx and the title page, and the date of the
# conversion). MOBI books are compared by their outcome (book or the failure line), since each
# carries its own time and identifier. Prints one line per PDF and format; exit status 1 when any differs.
#
#   scripts/compare-books.sh OLD-CLI NEW-CLI [CORPUS-DIR]
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 OLD-CLI NEW-CLI [CORPUS-DIR]" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
corpus=$(realpath "${3:-$(dirname "$0")/../../shared/corpus}")

work=$(mktemp -d "${TMPDIR:-/tmp}/folioport-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one CLI in a home of its own; prints its one result line with the folder made generic.
convert() {  # cli side format pdf
  local home=$work/$2/home out=$work/$2/out
  rm -rf "$out" && mkdir -p "$home" "$out"
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
    "$1" --quiet --format "$3" --output "$out" "$4" 2>/dev/null | sed "s|$out|OUT|" || true
}

# The book's entries, each as "name sha256", with the per-run values blanked.
entries() {  # epub
  local dir=$1.unzipped
  rm -rf "$dir" && mkdir -p "$dir" && (cd "$dir" && unzip -qq "$1")
  (cd "$dir" && find . -type f | LC_ALL=C sort | while read -r f; do
    sed -E 's/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/UUID/g; s/[0-9]{4}-[0-9]{2}-[0-9]{2}/DATE/g' "$f" |
      sha256sum | sed "s|-|$f|"
  done)
}

differ=0
while IFS= read -r -d '' pdf; do
  name=$(basename "$pdf")
  for format in epub mobi; do
    a=$(convert "$old" old "$format" "$pdf")
    b=$(convert "$new" new "$format" "$pdf")
    verdict=same
    if [[ $a != "$b" ]]; then
      verdict="different outcome: [$a] [$b]"
    elif [[ $format == epub && $a == OUT/* ]]; then
      book=${a#OUT/}
      if ! diff <(entries "$work/old/out/$book") <(entries "$work/new/out/$book") >"$work/diff"; then
        verdict="different book: $(head -c 300 "$work/diff" | tr '\n' ' ')"
      fi
    fi
    [[ $verdict == same ]] || differ=1
    printf '%-45s %-4s %s\n' "$name" "$format" "$verdict"
  done
done < <(find "$corpus" -maxdepth 1 -iname '*.pdf' -print0 | LC_ALL=C sort -z)
exit $differ
