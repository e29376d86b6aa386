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
# MOBI books (folioport-cli): for every file that converts to ePub, the MOBI book must open in
# our reader, in libmobi and in mobitool, hold the text of the ePub's part files in the same
# order and the ePub's pictures, and its outline links must land on their pages (checked
# against the engine's single HTML file by folioport-mobi-acceptance).
cli="$build/cli/folioport-cli"
check="$build/tests/mobi/folioport-mobi-acceptance"
if [[ -x "$cli" && -x "$check" ]]; then
  home="$out/mobi-home"
  mkdir -p "$home"
  run_cli() {
    env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
      XDG_CACHE_HOME="$home/.cache" timeout 600 "$cli" --quiet "$@"
  }
  echo
  printf '%-40s %-5s %-8s %s\n' file epub mobitool "MOBI against ePub"
  while IFS=$'\t' read -r file _ _ _ _ _ _ _ _; do
    [[ "$file" == "file" || -z "$file" ]] && continue
    dir="$out/mobi/$(echo "$file" | tr -c 'A-Za-z0-9._\n-' '_')"
    rm -rf "$dir" && mkdir -p "$dir/epub" "$dir/mobi"
    name="${file%.*}"
    run_cli --format epub --output "$dir/epub" "$corpus/$file" >"$dir/epub.txt" 2>&1
    if [[ ! -f "$dir/epub/$name.epub" ]]; then
      printf '%-40s %-5s\n' "${file:0:40}" "no"
      continue
    fi
    run_cli --format mobi --output "$dir/mobi" "$corpus/$file" >"$dir/mobi.txt" 2>&1
    "$extract" -q -noframes "$corpus/$file" "$dir/engine.html" >/dev/null 2>&1
    if [[ ! -f "$dir/mobi/$name.mobi" ]]; then
      printf '%-40s %-5s %-8s %s\n' "${file:0:40}" yes - "FAILED: no MOBI book"
      failures=$((failures + 1))
      continue
    fi
    tool=ok
    (cd "$dir" && mobitool -d "mobi/$name.mobi" >mobitool.txt 2>&1) || tool=FAILED
    result=$("$check" "$dir/mobi/$name.mobi" "$dir/epub/$name.epub" "$dir/engine.html" 2>&1)
    rc=$?
    printf '%-40s %-5s %-8s %s\n' "${file:0:40}" yes "$tool" "$result"
    if ((rc != 0)) || [[ "$tool" != ok ]]; then failures=$((failures + 1)); fi
  done <"$corpus/MANIFEST.tsv"
else
  echo "MOBI books not checked: build folioport-cli and folioport-mobi-acceptance first"
fi

echo "output in $out; $failures failure(s)"
((failures == 0))
