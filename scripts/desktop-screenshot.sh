#!/usr/bin/env bash
# Runs the desktop program under Xvfb the way a person would: the window comes up, a PDF file is
# added through the Add dialog, Convert runs until the book is in the output folder, a screenshot
# of the screen is saved, and File > Exit ends the program, which must exit with status 0.
#
#   scripts/desktop-screenshot.sh [BUILD_DIR] [PDF_FILE] [SCREENSHOT.png] [epub|mobi]
#
# Defaults: build folder "build", the corpus file tracemonkey_paper.pdf from ../shared/corpus,
# desktop-screenshot.png in the build folder, and ePUB. For MOBI the format is chosen in the
# settings dialog (Option > Settings..., MOBI, OK) before the conversion. Needs xvfb-run, xdotool and ImageMagick's
# import (all installed by scripts/setup.sh). Runs in a temporary home folder, never the real one.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
corpus="$(pwd)/../shared/corpus"
pdf="${2:-$corpus/tracemonkey_paper.pdf}"
shot="${3:-$build/desktop-screenshot.png}"
format="${4:-epub}"
[[ "$format" == epub || "$format" == mobi ]] || { echo "format: epub or mobi" >&2; exit 2; }
program="$(realpath "$build/shell/folioport")"
pdf="$(realpath "$pdf")"
shot="$(realpath -m "$shot")"

for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup.sh)" >&2; exit 1; }
done
[[ -x "$program" ]] || { echo "no program at $program: build first" >&2; exit 1; }
[[ -f "$pdf" ]] || { echo "no PDF file at $pdf" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"

# The part that runs inside the virtual screen.
cat >"$home/session.sh" <<'SESSION'
set -euo pipefail
program="$1" pdf="$2" shot="$3" format="$4"
books="$HOME/Documents/Quillmark/Folioport"
base="$(basename "$pdf")"
base="${base%.*}"

"$program" &
pid=$!
fail() {
  echo "desktop-screenshot: $*" >&2
  import -window root "${shot%.png}-failed.png" || true
  kill "$pid" 2>/dev/null
  exit 1
}

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Folioport$' | head -n 1) ||
  fail "the main window did not appear"
xdotool windowfocus --sync "$window"
sleep 1

# Opens a menu of the main window with its Alt key and picks an item by its mnemonic.
menu_item() {
  xdotool windowfocus --sync "$window"
  xdotool key --window "$window" "alt+$1"
  sleep 0.5
  xdotool key "$2"
}
# Waits for the dialog titled $1 and gives it the focus; fails when it does not appear.
focus_dialog() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) || return 1
  xdotool windowfocus --sync "$id"
  sleep 0.5
}

# File > Add PDF Files... opens the "Select PDF files" dialog; its file-name field has the focus.
menu_item f a
focus_dialog "Select PDF files" || fail "the Add dialog did not open"
xdotool type --delay 15 "$pdf"
xdotool key Return
sleep 1

if [[ "$format" == mobi ]]; then
  # Option > Settings..., then MOBI (Alt+M) and OK (Return) in the "Settings" dialog.
  menu_item n s
  focus_dialog "Settings" || fail "the settings dialog did not open"
  xdotool key alt+m
  sleep 0.3
  xdotool key Return
  sleep 1
fi

# Command > Convert, then wait for the book.
menu_item c c
for _ in $(seq 1 600); do
  if [[ -f "$books/$base.$format" ]]; then break; fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the conversion"
  sleep 0.2
done
[[ -f "$books/$base.$format" ]] || fail "no book appeared in $books"
sleep 1.5  # the link is drawn once the job has finished
import -window root "$shot"
ls -l "$books"

# File > Exit.
menu_item f x
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || fail "the program exited with status $status"
echo "desktop-screenshot: converted $(basename "$pdf"), exited cleanly, screenshot in $shot"
SESSION

# A clean environment, keeping only the sanitizers' options of a sanitizer build.
env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
  ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
  XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$home/session.sh" "$program" "$pdf" "$shot" \
  "$format"
