#!/usr/bin/env bash
# Sets up and builds Folioport, then converts the sample PDF the repository carries.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dev
for program in build/cli/folioport-cli build/extract/folioport-extract build/mobi/folioport-mobic; do
  [[ -x "$program" ]] && { "$program" --help 2>&1 || true; echo; }
done
# The main job: the sample PDF becomes an ePub book in the default output folder
# (~/Documents/Quillmark/Folioport); the last line printed is the book's path.
build/cli/folioport-cli --format epub samples/sample.pdf
