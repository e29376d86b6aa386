#!/usr/bin/env bash
# Converts every PDF of the corpus into a book with folioport-cli (in a temporary home, one run
# per file) and checks each ePub book with epubcheck. Prints one table row per file:
#   file, pages (from MANIFEST.tsv), result (book, or the reason of the failure), epubcheck
#   errors and warnings, seconds of the conversion.
# Not a unit test: it takes minutes (epubcheck starts a Java VM per book). Exit status 1 when any
# book has an epubcheck error or warning, else 0.
#
#   scripts/corpus-book-sweep.sh [--cli PATH] [--corpus DIR] [--keep DIR]
#     --cli     the folioport-cli to run (default: build/cli/folioport-cli)
#     --corpus  the PDFs with their MANIFEST.tsv (default: ../shared/corpus)
#     --keep    copy the books and the epubcheck reports into DIR
set -euo pipefail
cd "$(dirname "$0")/.."

cli=build/cli/folioport-cli
corpus=../shared/corpus
keep=
while (($#)); do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--corpus DIR] [--keep DIR]" >&2; exit 2 ;;
  esac
done
[[ -x $cli ]] || { echo "no folioport-cli at $cli (build the folioport-cli target)" >&2; exit 2; }
cli=$(realpath "$cli")
corpus=$(realpath "$corpus")
epubcheck=/usr/share/java/epubcheck.jar
[[ -f $epubcheck ]] || { echo "epubcheck is not installed ($epubcheck)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/folioport-sweep-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
[[ -n $keep ]] && mkdir -p "$keep"

pages_of() {
  awk -F'\t' -v f="$1" '$1 == f { print $5; found = 1 } END { if (!found) print "?" }' \
    "$corpus/MANIFEST.tsv" 2>/dev/null || echo "?"
}

rule=$(printf '%.0s-' {1..150})
printf '%-42s %6s  %-72s %7s %8s %8s\n' file pages result errors warnings seconds
echo "$rule"
books=0 failed=0 dirty=0 total_errors=0 total_warnings=0 index=0
while IFS= read -r -d '' pdf; do
  name=$(basename "$pdf")
  index=$((index + 1))
  out=$work/out/$index
  mkdir -p "$out"
  start=$EPOCHREALTIME
  status=0
  line=$("$cli" --quiet --output "$out" "$pdf" 2>/dev/null | tail -n 1) || status=$?
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  errors=- warnings=-
  if [[ $line == /* && -f $line ]]; then
    books=$((books + 1))
    result=book
    report=$(java -jar "$epubcheck" "$line" 2>&1 || true)
    counts=$(grep -o 'Messages: [0-9]* fatals* / [0-9]* errors* / [0-9]* warnings*' \
      <<<"$report" || true)
    if [[ -n $counts ]]; then
      read -r _ fatals _ _ errors _ _ warnings _ <<<"$counts"
      errors=$((errors + fatals))
    else
      errors=$(grep -c '^ERROR\|^FATAL' <<<"$report" || true)
      warnings=$(grep -c '^WARNING' <<<"$report" || true)
    fi
    total_errors=$((total_errors + errors))
    total_warnings=$((total_warnings + warnings))
    if ((errors + warnings > 0)); then dirty=$((dirty + 1)); fi
    if [[ -n $keep ]]; then
      cp "$line" "$keep/"
      printf '%s\n' "$report" >"$keep/${name%.*}.epubcheck.txt"
    fi
  else
    failed=$((failed + 1))
    result=${line#Failed: "$pdf": }
    [[ -z $result ]] && result="no output (exit $status)"
  fi
  printf '%-42s %6s  %-72.72s %7s %8s %8s\n' "$name" "$(pages_of "$name")" "$result" \
    "$errors" "$warnings" "$seconds"
  rm -rf "$out"
done < <(find "$corpus" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z)

echo "$rule"
echo "books: $books, no book: $failed, books with epubcheck messages: $dirty" \
  "(errors: $total_errors, warnings: $total_warnings)"
((dirty == 0))
