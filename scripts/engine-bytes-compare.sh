#!/usr/bin/env bash
# Checks that a change to the extraction engine leaves its HTML and JPEG files byte for byte as
# they were: runs folioport-extract over every PDF of the corpus in both layouts (frames and
# -noframes; passwords from MANIFEST.tsv), and once more each for the page content it hands the
# reflow and for the reflowed flow (--page-content and --flow, printed into page-content.txt and
# flow.txt), and compares the two sets of output files.
#
#   scripts/engine-bytes-compare.sh run BUILD-OR-PROGRAM OUT [CORPUS]
#       writes OUT/<file>/{frames,single}/... and the result code of every run
#   scripts/engine-bytes-compare.sh compare OUT-A OUT-B
#       compares two such folders: exit 0 when every file is identical and none is missing
#   scripts/engine-bytes-compare.sh BUILD-A BUILD-B [CORPUS]
#       both steps for two builds (or two folioport-extract programs), in temporary folders
#
# A build folder is one with extract/folioport-extract in it. Keeping the output of the old build
# (run once, before the change) saves half the time of every later check. Options for every run
# of the engine can be added with ENGINE_OPTIONS, e.g. ENGINE_OPTIONS=--also-page-content to check
# that building the page content in the same run leaves the HTML alone; CONTENT_OPTIONS are added
# to the page-content and flow runs only, e.g. CONTENT_OPTIONS="--workers 2" to check that several
# workers hand on the same pages and make the same flow as one.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

program_of() {
  if [[ -d "$1" ]]; then echo "$1/extract/folioport-extract"; else echo "$1"; fi
}

run() {
  local extract corpus out file encrypted args dir layout rc
  extract="$(program_of "$1")"
  out="$2"
  corpus="${3:-$root/../shared/corpus}"
  [[ -x "$extract" ]] || { echo "no program $extract" >&2; return 2; }
  mkdir -p "$out"
  while IFS=$'\t' read -r file _ _ _ _ _ _ encrypted _; do
    [[ "$file" == "file" || -z "$file" ]] && continue
    args=()
    [[ "$encrypted" == user-pw:* ]] && args+=(-upw "${encrypted#user-pw:}")
    dir="$out/$(echo "$file" | tr -c 'A-Za-z0-9._\n-' '_')"
    for layout in frames single; do
      rm -rf "${dir:?}/$layout" && mkdir -p "$dir/$layout"
      [[ $layout == single ]] && layout_args=(-noframes) || layout_args=()
      # shellcheck disable=SC2086
      timeout 600 "$extract" -q ${ENGINE_OPTIONS:-} "${args[@]}" "${layout_args[@]}" "$corpus/$file" \
        "$dir/$layout/book.html" >/dev/null 2>"$dir/$layout.stderr"
      rc=$?
      echo "$rc" >"$dir/$layout.rc"
    done
    for kind in page-content flow; do
      # shellcheck disable=SC2086
      timeout 600 "$extract" --$kind ${CONTENT_OPTIONS:-} "${args[@]}" "$corpus/$file" \
        >"$dir/$kind.txt" 2>"$dir/$kind.stderr"
      echo "$?" >"$dir/$kind.rc"
    done
    echo "$file: $(cat "$dir/frames.rc") $(cat "$dir/single.rc") $(cat "$dir/page-content.rc")" \
      "$(cat "$dir/flow.rc")"
  done <"$corpus/MANIFEST.tsv"
}

compare() {
  local a="$1" b="$2"
  # Result codes and every output file; standard error may rightly differ (time, paths).
  if diff -r -q -x '*.stderr' "$a" "$b"; then
    echo "identical: $(find "$a" -type f ! -name '*.stderr' ! -name '*.rc' | wc -l) files"
    return 0
  fi
  echo "DIFFERENT (see the lines above)"
  return 1
}

case "${1:-}" in
  run) shift; run "$@" ;;
  compare) shift; compare "$@" ;;
  "" | -h | --help) sed -n '2,15p' "$0"; exit 2 ;;
  *)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    run "$1" "$work/a" "${3:-}" >/dev/null || exit 2
    run "$2" "$work/b" "${3:-}" >/dev/null || exit 2
    compare "$work/a" "$work/b"
    ;;
esac
