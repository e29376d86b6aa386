#!/usr/bin/env bash
# The archive's deflate, measured: every entry of real books compressed again at zlib levels 1-9
# and libdeflate levels 1-12, sizes against zlib's level 9 and processor times. The books are the
# ePubs folioport-cli makes in its default layout (reflowed) of every corpus PDF it converts, and
# reflowed ePubs of synthetic flows (1000 pages with pictures, 300 without) whose words come from
# Walden's book.
#   bench/deflate-bench.sh [build-folder] [corpus-folder]   (a Release build: cmake --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
cli="$build/cli/folioport-cli"
flowbook="$build/bench/folioport-flowbook-bench"
deflate="$build/bench/folioport-deflate-bench"
for program in "$cli" "$flowbook" "$deflate"; do
  [[ -x "$program" ]] || {
    echo "missing $program: build folioport-cli, folioport-flowbook-bench and" \
      "folioport-deflate-bench" >&2
    exit 2
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$work/books"

# Encrypted files need passwords the command line does not take; they are left out.
for pdf in "$corpus"/*.pdf "$corpus"/*.PDF; do
  [[ -f "$pdf" ]] || continue
  case "$(basename "$pdf")" in enc_*) continue ;; esac
  "$cli" --quiet --format epub --output "$work/books" "$pdf" >/dev/null 2>&1 || true
done

walden=$(ls "$work/books"/walden_book*.epub 2>/dev/null | head -n 1 || true)
prose=$work/prose.txt
if [[ -n "$walden" ]]; then
  python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for name in z.namelist():
    if name.lower().startswith("oebps/part"): sys.stdout.buffer.write(z.read(name))' "$walden" >"$prose"
else
  : >"$prose"
fi
"$flowbook" 1000 "$work/books/reflowed-1000-pictures" --prose "$prose" --pictures 10 --runs 1 \
  >/dev/null
"$flowbook" 300 "$work/books/reflowed-300" --prose "$prose" --runs 1 >/dev/null

"$deflate" --runs 3 "$work/books"/*.epub
