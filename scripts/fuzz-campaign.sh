#!/usr/bin/env bash
# A long fuzzing campaign: every libFuzzer target for SECONDS each (default 3600), one after
# another, on the corpus that earlier runs grew in build-fuzz/corpus/. See scripts/fuzz.sh.
#
#   scripts/fuzz-campaign.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
shift || true
exec bash scripts/fuzz.sh "$seconds" "$@"
