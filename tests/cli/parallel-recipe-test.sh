#!/usr/bin/env bash
# Runs the README's GNU parallel recipe for large collections on this machine (the host list is
# ":", this machine) over a few PDFs in chunks of two, one of them not a PDF at all, and checks
# what a user of the recipe relies on: every other file became a book, the chunk with the bad
# file has exit status 1 in the job log, and the reports name exactly that file for retrying.
#   parallel-recipe-test.sh README.md FOLDER-OF-folioport-cli SAMPLE.pdf
# Exit status 77 (skipped) when GNU parallel or python3 is missing.
set -euo pipefail
readme=$(realpath "$1") cli_folder=$(realpath "$2") sample=$(realpath "$3")
for tool in parallel python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
export PATH="$cli_folder:$PATH"

mkdir -p "$work/pdfs/inner"
for name in a "b and c" d e; do cp "$sample" "$work/pdfs/$name.pdf"; done
cp "$sample" "$work/pdfs/inner/f.PDF"
printf 'not a PDF at all\n' > "$work/pdfs/broken.pdf"

# The block between the recipe's markers, with this test's folders and chunk size.
recipe=$(awk '/<!-- recipe: gnu-parallel -->/ {on = 1; next}
              on && /^```sh/ {body = 1; next}
              body && /^```/ {exit}
              body {print}' "$readme")
[[ -n "$recipe" ]] || { echo "no recipe in $readme"; exit 1; }
grep -q '^PDFS=' <<<"$recipe" || { echo "the recipe sets no PDFS"; exit 1; }
recipe=$(sed "s|^PDFS=.*|PDFS='$work/pdfs' BOOKS='$work/books' CHUNK=2|" <<<"$recipe")

cd "$work"
echo ":" > hosts.txt
bash -euo pipefail -c "$recipe"

fail() { echo "parallel recipe: $*"; exit 1; }
for book in a "b and c" d e f; do
  [[ -f "books/$book.epub" ]] || fail "no book for $book"
done
[[ $(ls books | wc -l) -eq 5 ]] || fail "books: $(ls books)"
[[ "$(cat retry.txt)" == "$work/pdfs/broken.pdf" ]] || fail "retry.txt: $(cat retry.txt)"
# jobs.log: a header, then one line per chunk; the seventh column is the exit status.
[[ $(tail -n +2 jobs.log | wc -l) -eq 3 ]] || fail "jobs.log: $(cat jobs.log)"
[[ $(tail -n +2 jobs.log | awk -F'\t' '$7 == 1' | wc -l) -eq 1 ]] || fail "jobs.log: $(cat jobs.log)"
[[ $(tail -n +2 jobs.log | awk -F'\t' '$7 == 0' | wc -l) -eq 2 ]] || fail "jobs.log: $(cat jobs.log)"
[[ $(cat chunks/*.jsonl | wc -l) -eq 6 ]] || fail "reports: $(cat chunks/*.jsonl)"
echo "parallel recipe: 5 books, 1 file to retry, job log and reports as expected"
