#!/usr/bin/env bash
# Pictures of every corpus PDF in the page content: per file its size, the pages, the images
# drawn and those with pictures, the bytes of its distinct pictures (text mode) and the words
# of the text mode and of the picture mode.
#
#   scripts/corpus-picture-sweep.sh [BUILD] [CORPUS]
set -uo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
corpus="${2:-../shared/corpus}"
extract="$build/extract/folioport-extract"
[[ -x "$extract" ]] || { echo "no program $extract" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-34s %9s %5s %7s %7s %10s %7s %7s\n' file pdf-bytes pages images data pic-bytes \
  words pm-words
while IFS=$'\t' read -r file _ _ _ _ _ _ encrypted _; do
  [[ "$file" == "file" || -z "$file" ]] && continue
  args=()
  [[ "$encrypted" == user-pw:* ]] && args+=(-upw "${encrypted#user-pw:}")
  rm -rf "$work/p" && mkdir -p "$work/p"
  "$extract" "${args[@]}" -q --page-content --pictures "$work/p" "$corpus/$file" >/dev/null 2>&1
  "$extract" "${args[@]}" --page-content "$corpus/$file" >"$work/text" 2>/dev/null
  "$extract" "${args[@]}" --page-content --picture-mode "$corpus/$file" >"$work/picture" 2>/dev/null
  pic=$(find "$work/p" -name 'page-*' -exec md5sum {} + | sort -u -k1,1 | awk '{print $2}' |
    xargs -r cat | wc -c)
  printf '%-34s %9s %5s %7s %7s %10s %7s %7s\n' "${file:0:34}" "$(stat -c %s "$corpus/$file")" \
    "$(grep -c '^page ' "$work/text")" "$(grep -c '^  image ' "$work/text")" \
    "$(grep '^  image ' "$work/text" | grep -c ' bytes$')" "$pic" \
    "$(grep -c '^  word ' "$work/text")" "$(grep -c '^  word ' "$work/picture")"
done <"$corpus/MANIFEST.tsv"
