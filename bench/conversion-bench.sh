#!/usr/bin/env bash
# The speed of a whole reflowed conversion (engine, reflow and ePub writer, as
# folioport-convert-bench runs them), side by side with the glyph floor in one run:
#  1. processor time (user + system) of the conversion with one worker against the floor, per
#     file, and of the engine's page content alone (folioport-extract -q --page-content);
#  2. a 1000-page conversion with two workers against one: wall-clock time (target: at most
#     0.6 times) and processor time;
#  3. peak memory of the conversion for 1000 against 100 generated pages, with one and with two
#     workers (target: at most 1.2 times).
# Each figure is the best of RUNS runs (default 7), the programs taking turns, so that other work
# on a shared machine disturbs the comparison as little as possible; wall-clock times need a
# machine with two idle cores, so the load average is printed before and after. With an older
# build folder as well, its conversion takes turns with the others and is shown beside them.
#   bench/conversion-bench.sh [build-folder] [corpus-folder] [old-build-folder]
# Targets against the floor: geotopo 0.5, Walden 1.1, Free Culture 1.0, the generated 1000 pages
# 1.3 (gobook and itu_t81 are reported without one).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-release}"
corpus="${2:-../shared/corpus}"
old="${3:-}"
runs="${RUNS:-7}"
convert="$build/bench/folioport-convert-bench"
extract="$build/extract/folioport-extract"
floor="$build/bench/folioport-floor"
make_pdf="$build/bench/folioport-make-text-pdf"
measure="$build/bench/folioport-measure"
old_convert=${old:+$old/bench/folioport-convert-bench}
for program in "$convert" "$extract" "$floor" "$make_pdf" "$measure" $old_convert; do
  [[ -x "$program" ]] || { echo "missing $program: build folioport-convert-bench," \
    "folioport-extract, folioport-floor, folioport-make-text-pdf and folioport-measure" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The word lists' index goes into a cache of the run's own: the first conversion of a language
# builds it, the runs after map it, as a user's books do after their first (the best of the runs
# is then a run with the index mapped).
export XDG_CACHE_HOME=$work/cache
"$make_pdf" 100 "$work/text-100.pdf"
"$make_pdf" 1000 "$work/text-1000.pdf"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

# Best processor seconds, best wall seconds and highest peak KiB of `runs` runs of each command
# given (separated by "::"), the commands taking turns; prints one line "cpu wall peak" per
# command.
best_of() {
  local -a commands=() current=()
  for word in "$@"; do
    if [[ $word == "::" ]]; then
      commands+=("${current[*]}")
      current=()
    else
      current+=("$word")
    fi
  done
  commands+=("${current[*]}")
  local -a cpu wall peak
  local i seconds kilobytes elapsed
  for ((i = 0; i < ${#commands[@]}; ++i)); do cpu[i]=""; wall[i]=""; peak[i]=0; done
  for ((run = 0; run < runs; ++run)); do
    for ((i = 0; i < ${#commands[@]}; ++i)); do
      # shellcheck disable=SC2086
      read -r seconds kilobytes elapsed < <("$measure" --wall ${commands[i]} || true)
      if [[ -z ${cpu[i]} ]] || awk "BEGIN{exit !($seconds < ${cpu[i]})}"; then cpu[i]=$seconds; fi
      if [[ -z ${wall[i]} ]] || awk "BEGIN{exit !($elapsed < ${wall[i]})}"; then wall[i]=$elapsed; fi
      ((kilobytes > peak[i])) && peak[i]=$kilobytes
    done
  done
  for ((i = 0; i < ${#commands[@]}; ++i)); do echo "${cpu[i]} ${wall[i]} ${peak[i]}"; done
}

ratio() { awk "BEGIN{printf \"%.2f\", ($2 > 0 ? $1 / $2 : 0)}"; }

status=0
declare -A target=([geotopo_lecture_de.pdf]=0.5 [walden_book.pdf]=1.1 [freeculture_book.pdf]=1.0
  [text-1000.pdf]=1.3)
printf '%-24s %8s %9s %7s %7s %9s %7s' file floor-s convert-s ratio target content-s ratio
if [[ -n $old ]]; then printf ' %9s %7s' old-s ratio; fi
printf '\n'
files=("$work/text-1000.pdf")
for name in geotopo_lecture_de.pdf walden_book.pdf freeculture_book.pdf gobook_intro_go.pdf \
  itu_t81_jpeg_spec.pdf; do
  [[ -f "$corpus/$name" ]] && files+=("$corpus/$name")
done
for pdf in "${files[@]}"; do
  name=$(basename "$pdf")
  old_s=""
  {
    read -r floor_s _ _
    read -r convert_s _ _
    read -r content_s _ _
    if [[ -n $old ]]; then read -r old_s _ _; fi
  } < <(best_of "$floor" "$pdf" :: "$convert" "$pdf" "$work/book.epub" :: \
    "$extract" -q --page-content "$pdf" ${old:+:: "$old_convert" "$pdf" "$work/old.epub"})
  convert_ratio=$(ratio "$convert_s" "$floor_s")
  printf '%-24s %8s %9s %7s %7s %9s %7s' "$name" "$floor_s" "$convert_s" "$convert_ratio" \
    "${target[$name]:--}" "$content_s" "$(ratio "$content_s" "$floor_s")"
  if [[ -n $old ]]; then printf ' %9s %7s' "$old_s" "$(ratio "$old_s" "$floor_s")"; fi
  printf '\n'
  if [[ -n ${target[$name]:-} ]] && awk "BEGIN{exit !($convert_ratio > ${target[$name]})}"; then
    status=1
  fi
done

pdf=$work/text-1000.pdf
{
  read -r one_cpu one_wall one_peak
  read -r two_cpu two_wall two_peak
} < <(best_of "$convert" "$pdf" "$work/book.epub" :: "$convert" --workers 2 "$pdf" "$work/book.epub")
wall_ratio=$(ratio "$two_wall" "$one_wall")
echo "1000 pages, one worker: ${one_wall} s wall, ${one_cpu} s processor;" \
  "two workers: ${two_wall} s wall, ${two_cpu} s processor; wall ratio ${wall_ratio} (target <= 0.6)"
awk "BEGIN{exit !($wall_ratio > 0.6)}" && status=1

for workers in 1 2; do
  {
    read -r _ _ peak100
    read -r _ _ peak1000
  } < <(runs=3 best_of "$convert" --workers "$workers" "$work/text-100.pdf" "$work/book.epub" :: \
    "$convert" --workers "$workers" "$work/text-1000.pdf" "$work/book.epub")
  growth=$(ratio "$peak1000" "$peak100")
  echo "peak memory, $workers worker(s): 100 pages ${peak100} KiB, 1000 pages ${peak1000} KiB," \
    "ratio ${growth} (target <= 1.2)"
  awk "BEGIN{exit !($growth > 1.2)}" && status=1
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
((status == 0)) && echo "targets met" || echo "a target was missed"
exit $status
