#!/usr/bin/env bash
# Parallel batches: folioport-cli over 32 corpus PDFs with --jobs equal to the processor cores
# against --jobs 1, ePub, the stored default layout (target: a speed-up of at least 0.8 times
# the number of cores). The two settings take turns, three rounds, so that a change in the
# machine's load falls on both; the best and the median wall time of each are reported, with the
# processor time (user + system, of folioport-cli and its job processes) and the load average
# before and after, since a shared machine distorts wall times.
#   bench/parallel-bench.sh [build-folder] [corpus-folder] [jobs]
# The PDFs: the corpus files in name order, leaving out those that need a user password.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
cores=$(nproc)
jobs="${3:-$cores}"
cli="$(realpath "$build/cli/folioport-cli")"
[[ -x "$cli" ]] || { echo "missing $cli: build folioport-cli" >&2; exit 2; }
[[ -f "$corpus/MANIFEST.tsv" ]] || { echo "no corpus at $corpus" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

# Column 1: the file, column 8: its encryption.
tail -n +2 "$corpus/MANIFEST.tsv" | awk -F'\t' '$8 !~ /^user-pw/ {print $1}' | LC_ALL=C sort |
  head -n 32 | while IFS= read -r name; do realpath "$corpus/$name"; done > "$work/list"
count=$(wc -l < "$work/list")
bytes=$(tr '\n' '\0' < "$work/list" | du -cb --files0-from=- | tail -n 1 | cut -f1)
echo "$count PDFs, $((bytes / 1024)) KiB; $cores cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# One run: prints "wall user+system".
run() {
  local out=$work/out-$1-$2
  rm -rf "$out"
  /usr/bin/time -f '%e %U %S' -o "$work/time" \
    "$cli" --quiet --format epub --jobs "$1" --output "$out" --files-from "$work/list" \
    > "$work/log" 2>&1 || true
  local made
  made=$(find "$out" -name '*.epub' | wc -l)
  # The last line: a failed file makes time write "Command exited with non-zero status" first.
  tail -n 1 "$work/time" | awk -v m="$made" '{ printf "%.2f %.2f %d\n", $1, $2 + $3, m }'
}

declare -a one many
for round in 1 2 3; do
  one+=("$(run 1 "$round")")
  many+=("$(run "$jobs" "$round")")
done

# best and median wall time, median processor time, books made
summary() {
  printf '%s\n' "$@" | sort -n | awk '{ wall[NR] = $1; cpu[NR] = $2; made = $3 }
    END { printf "%.2f %.2f %.2f %d\n", wall[1], wall[2], cpu[2], made }'
}
read -r best1 median1 cpu1 made1 < <(summary "${one[@]}")
read -r bestn mediann cpun maden < <(summary "${many[@]}")
printf '%-10s %10s %12s %14s %6s\n' jobs best-wall median-wall median-cpu books
printf '%-10s %10s %12s %14s %6s\n' 1 "$best1" "$median1" "$cpu1" "$made1"
printf '%-10s %10s %12s %14s %6s\n' "$jobs" "$bestn" "$mediann" "$cpun" "$maden"
awk -v a="$best1" -v b="$bestn" -v m1="$median1" -v mn="$mediann" -v j="$jobs" 'BEGIN {
  printf "speed-up: %.2f (best), %.2f (median); target %.2f (0.8 x %d)\n", a / b, m1 / mn,
    0.8 * j, j }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
