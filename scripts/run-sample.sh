#!/usr/bin/env bash
# Sets up and builds Folioport, then does its main job on the sample PDF the repository carries:
# samples/sample.pdf becomes an ePub book in the default output folder
# (~/Documents/Quillmark/Folioport, or the XDG documents folder). A taken name is never
# replaced: a second run writes "sample (1).epub". The last line printed is the book's path.
# Only folioport-cli and what it needs are built (a few minutes less than the whole tree with
# its tests); "bash scripts/setup.sh" builds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dev folioport-cli
build/cli/folioport-cli --format epub samples/sample.pdf
