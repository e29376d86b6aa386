#!/usr/bin/env bash
# Writes the expected "As printed" books of the sample PDF (samples/sample.pdf) as made by a given
# folioport-cli: one line per ePub entry and per MOBI text and image, with its size and CRC-32,
# the per-run values (UUIDs, dates) blanked in text. tests/makers/BookLayoutsTest.cpp compares the
# makers' "As printed" books with this list, so the list must come from a build whose "As printed"
# books are the reference (it was made by the build before the reflowed layout existed).
#
#   scripts/as-printed-golden.sh CLI > tests/makers/golden/sample-as-printed.txt
set -euo pipefail
(($# == 1)) || { echo "usage: $0 CLI" >&2; exit 2; }
cli=$(realpath "$1")
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/folioport-golden-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME/Quillmark/Folioport" "$work/out"
# "Layout" 1: As printed (builds without the setting make nothing else).
printf 'Layout\tREG_DWORD\t1\n' >"$XDG_CONFIG_HOME/Quillmark/Folioport/settings"
for format in epub mobi; do
  "$cli" --quiet --format "$format" --output "$work/out" samples/sample.pdf >/dev/null
done
mobitool -d -s -o "$work" "$work/out/sample.mobi" >/dev/null
mobitool -s -o "$work" "$work/out/sample.mobi" >/dev/null
python3 - "$work" <<'PY'
import re, sys, zipfile, zlib, pathlib
work = pathlib.Path(sys.argv[1])
def blank(data):
    data = re.sub(rb'[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}', b'UUID', data)
    return re.sub(rb'[0-9]{4}-[0-9]{2}-[0-9]{2}', b'DATE', data)
def line(kind, name, data):
    print(f"{kind} {name} {len(data)} {zlib.crc32(data):08x}")
print("# made by scripts/as-printed-golden.sh: kind, name, size, CRC-32 (UUIDs and dates blanked)")
with zipfile.ZipFile(work / "out/sample.epub") as book:
    for info in book.infolist():
        data = book.read(info)
        line("epub", info.filename, data if info.filename.endswith(".jpg") else blank(data))
line("mobi", "rawml", blank((work / "sample.rawml").read_bytes()))
for n, image in enumerate(sorted((work / "sample_markup").glob("resource*.jpg"))):
    line("mobi", f"image{n}", image.read_bytes())
PY
