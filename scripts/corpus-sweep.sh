#!/usr/bin/env bash
# Runs folioport-extract over every PDF of the shared corpus (passwords from its MANIFEST.tsv)
# and prints one line per file: result code, pages written, seconds, JPEG files, text bytes.
# A crash (signal), a hang (timeout) or a sanitizer report makes the script exit non-zero.
#   scripts/corpus-sweep.sh [build-folder] [corpus-folder] [output-folder]
set -uo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
corpus="${2:-../shared/corpus}"
out="${3:-$(mktemp -d)}"
extract="$build/extract/folioport-extract"
[[ -x "$extract" ]] || { echo "no $extract: build the folioport-extract target first" >&2; exit 2; }

failures=0
printf '%-40s %3s %5s %7s %5s %9s\n' file rc pages seconds jpegs textbytes
while IFS=$'\t' read -r file _ _ _ pages _ _ encrypted _; do
  [[ "$file" == "file" || -z "$file" ]] && continue
  args=()
  [[ "$encrypted" == user-pw:* ]] && args+=(-upw "${encrypted#user-pw:}")
  dir="$out/$(echo "$file" | tr -c 'A-Za-z0-9._\n-' '_')"
  mkdir -p "$dir"
  start=$(date +%s%N)
  timeout 300 "$extract" -q "${args[@]}" "$corpus/$file" "$dir/book.html" \
    >"$dir/stdout.txt" 2>"$dir/stderr.txt"
  rc=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  seconds=$((ms / 1000)).$(printf %03d $((ms % 1000)))
  written=$(grep -c '^<A name=[0-9]' "$dir/books.html" 2>/dev/null || true)
  jpegs=$(find "$dir" -name '*.jpg' | wc -l)
  text=$(sed -e 's/<[^>]*>//g' "$dir/books.html" 2>/dev/null | wc -c)
  printf '%-40s %3s %5s %7s %5s %9s\n' "${file:0:40}" "$rc" "${written:-0}/$pages" "$seconds" \
    "$jpegs" "$text"
  if ((rc > 4)) || grep -q -E 'AddressSanitizer|runtime error|LeakSanitizer' "$dir/stderr.txt"; then
    echo "  FAILED: see $dir/stderr.txt"
    failures=$((failures + 1))
  fi
done <"$corpus/MANIFEST.tsv"
echo "output in $out; $failures failure(s)"
((failures == 0))
