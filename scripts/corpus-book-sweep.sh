#!/usr/bin/env bash
# Converts every PDF of the corpus with folioport-cli in both layouts ("reflowed" and "printed")
# and both formats, in a temporary home, and checks the books:
#   - every ePub with epubcheck (0 errors and 0 warnings required);
#   - every MOBI opens in mobitool (libmobi);
#   - a reflowed MOBI holds the words of its ePub, read through our reader and libmobi
#     (folioport-book-check), which also prints what a reader meets in the ePub: title, authors,
#     language, table-of-contents entries and how many land on a heading, their nesting depth,
#     the page list, the words;
#   - an "as printed" MOBI holds the text blocks of its ePub in order (folioport-mobi-acceptance).
# Encrypted corpus files get their password from MANIFEST.tsv: through folioport-cli's --password
# when it has one, else through folioport-make-book (the same makers, called directly).
# Prints one row per file and layout, with the PDF's size against the books' sizes, then the
# book checks of the reflowed books. Not a unit test: it takes many minutes (epubcheck starts a
# Java VM per book). Exit status 1 when any ePub has an epubcheck message or any MOBI check
# fails, else 0.
#
#   scripts/corpus-book-sweep.sh [--cli PATH] [--corpus DIR] [--keep DIR] [--layouts "reflowed printed"]
#     --cli      the folioport-cli to run (default: build/cli/folioport-cli)
#     --corpus   the PDFs with their MANIFEST.tsv (default: ../shared/corpus)
#     --keep     copy the books and the epubcheck reports into DIR
#     --layouts  the layouts to sweep (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

cli=build/cli/folioport-cli
corpus=../shared/corpus
keep=
layouts="reflowed printed"
while (($#)); do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --layouts) layouts=$2; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--corpus DIR] [--keep DIR] [--layouts LIST]" >&2; exit 2 ;;
  esac
done
[[ -x $cli ]] || { echo "no folioport-cli at $cli (build the folioport-cli target)" >&2; exit 2; }
cli=$(realpath "$cli")
build=$(dirname "$(dirname "$cli")")
bookcheck=$build/tests/makers/folioport-book-check
acceptance=$build/tests/mobi/folioport-mobi-acceptance
makebook=$build/tests/makers/folioport-make-book
for tool in "$bookcheck" "$acceptance" "$makebook"; do
  [[ -x $tool ]] || { echo "no $tool (build it first)" >&2; exit 2; }
done
corpus=$(realpath "$corpus")
epubcheck=/usr/share/java/epubcheck.jar
[[ -f $epubcheck ]] || { echo "epubcheck is not installed ($epubcheck)" >&2; exit 2; }
command -v mobitool >/dev/null || { echo "mobitool is not installed (libmobi-tools)" >&2; exit 2; }
takes_password=0
"$cli" --help 2>&1 | grep -q -- '--password' && takes_password=1

work=$(mktemp -d "${TMPDIR:-/tmp}/folioport-sweep-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CACHE_HOME=$work/home/.cache
settings=$XDG_CONFIG_HOME/Quillmark/Folioport/settings
mkdir -p "$(dirname "$settings")"
[[ -n $keep ]] && mkdir -p "$keep"

manifest_column() {  # file column
  awk -F'\t' -v f="$1" -v c="$2" '$1 == f { print $c; found = 1 } END { if (!found) print "?" }' \
    "$corpus/MANIFEST.tsv" 2>/dev/null || echo "?"
}

# Runs the CLI on one PDF; prints the book's path, or the failure line.
convert() {  # pdf format out
  local encrypted
  encrypted=$(manifest_column "$(basename "$1")" 8)
  if [[ $encrypted == user-pw:* ]]; then
    if ((takes_password)); then
      "$cli" --quiet --format "$2" --output "$3" --password "${encrypted#user-pw:}" "$1" \
        2>/dev/null | tail -n 1 || true
    else
      "$makebook" --format "$2" --layout "$layout" --password "${encrypted#user-pw:}" \
        --output "$3" "$1" 2>/dev/null | tail -n 1 || true
    fi
    return
  fi
  "$cli" --quiet --format "$2" --output "$3" "$1" 2>/dev/null | tail -n 1 || true
}

epubcheck_counts() {  # epub report-file -> "errors warnings"
  local report counts fatals errors warnings
  report=$(java -jar "$epubcheck" "$1" 2>&1 || true)
  [[ -n $2 ]] && printf '%s\n' "$report" >"$2"
  counts=$(grep -o 'Messages: [0-9]* fatals* / [0-9]* errors* / [0-9]* warnings*' <<<"$report" || true)
  if [[ -n $counts ]]; then
    read -r _ fatals _ _ errors _ _ warnings _ <<<"$counts"
    echo "$((errors + fatals)) $warnings"
  else
    echo "$(grep -c '^ERROR\|^FATAL' <<<"$report" || true) $(grep -c '^WARNING' <<<"$report" || true)"
  fi
}

size_of() { [[ -f $1 ]] && stat -c %s "$1" || echo -; }

rule=$(printf '%.0s-' {1..168})
printf '%-36s %-8s %5s %-40s %4s %4s %-24s %9s %9s %9s %7s\n' file layout pages \
  "ePub result" err warn "MOBI result" "PDF B" "ePub B" "MOBI B" seconds
echo "$rule"
books=0 failed=0 dirty=0 mobi_bad=0 index=0
checks=()
for layout in $layouts; do
  case $layout in
    reflowed) printf 'Layout\tREG_DWORD\t0\n' >"$settings" ;;
    printed) printf 'Layout\tREG_DWORD\t1\n' >"$settings" ;;
    *) echo "unknown layout $layout" >&2; exit 2 ;;
  esac
  while IFS= read -r -d '' pdf; do
    name=$(basename "$pdf")
    index=$((index + 1))
    out=$work/out/$index
    mkdir -p "$out"
    start=$EPOCHREALTIME
    epub_line=$(convert "$pdf" epub "$out")
    mobi_line=$(convert "$pdf" mobi "$out")
    seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
    errors=- warnings=- epub_result= mobi_result=
    epub_book= mobi_book=
    if [[ $epub_line == /* && -f $epub_line ]]; then
      epub_book=$epub_line
      books=$((books + 1))
      epub_result=book
      report=
      [[ -n $keep ]] && report="$keep/${name%.*}.$layout.epubcheck.txt"
      read -r errors warnings < <(epubcheck_counts "$epub_book" "$report")
      if ((errors + warnings > 0)); then dirty=$((dirty + 1)); fi
    else
      failed=$((failed + 1))
      epub_result=${epub_line#Failed: "$pdf": }
      [[ -z $epub_result ]] && epub_result="no output"
    fi
    if [[ $mobi_line == /* && -f $mobi_line ]]; then
      mobi_book=$mobi_line
      books=$((books + 1))
      if mobitool "$mobi_book" >/dev/null 2>&1; then mobi_result=mobitool-ok; else
        mobi_result=MOBITOOL-FAILED
        mobi_bad=$((mobi_bad + 1))
      fi
    else
      mobi_result=${mobi_line#Failed: "$pdf": }
      [[ -z $mobi_result ]] && mobi_result="no output"
    fi
    # The same text in both formats.
    if [[ -n $epub_book && -n $mobi_book ]]; then
      if [[ $layout == reflowed ]]; then
        check=$("$bookcheck" "$epub_book" "$mobi_book") || mobi_bad=$((mobi_bad + 1))
      else
        check=$("$acceptance" "$mobi_book" "$epub_book") || mobi_bad=$((mobi_bad + 1))
      fi
      checks+=("$(printf '%-36s %-8s %s' "$name" "$layout" "$check")")
    elif [[ -n $epub_book && $layout == reflowed ]]; then
      checks+=("$(printf '%-36s %-8s %s' "$name" "$layout" "$("$bookcheck" "$epub_book")")")
    elif [[ -n $mobi_book ]]; then
      mobi_bad=$((mobi_bad + 1))  # a MOBI without its ePub: one format refused what the other took
      checks+=("$(printf '%-36s %-8s %s' "$name" "$layout" "MOBI made, ePub not: $epub_result")")
    fi
    printf '%-36.36s %-8s %5s %-40.40s %4s %4s %-24.24s %9s %9s %9s %7s\n' "$name" "$layout" \
      "$(manifest_column "$name" 5)" "$epub_result" "$errors" "$warnings" "$mobi_result" \
      "$(size_of "$pdf")" "$(size_of "$epub_book")" "$(size_of "$mobi_book")" "$seconds"
    if [[ -n $keep ]]; then
      for book in "$epub_book" "$mobi_book"; do
        [[ -n $book ]] && cp "$book" "$keep/$(basename "${book%.*}").$layout.${book##*.}"
      done
    fi
    rm -rf "$out"
  done < <(find "$corpus" -maxdepth 1 -type f -iname '*.pdf' -print0 | LC_ALL=C sort -z)
done

echo "$rule"
echo "books: $books, no ePub: $failed, ePubs with epubcheck messages: $dirty, MOBI checks failed: $mobi_bad"
((takes_password)) || echo "(folioport-cli takes no --password: the encrypted files went through folioport-make-book)"
echo
echo "Book checks (reflowed: folioport-book-check; as printed: folioport-mobi-acceptance)"
printf '%s\n' "${checks[@]}"
((dirty == 0 && mobi_bad == 0))
