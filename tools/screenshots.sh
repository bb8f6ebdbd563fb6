#!/usr/bin/env bash
# Makes the README's pictures again: docs/menu.png (the menu with the sample art) and
# docs/form.png (the form half filled in). The program runs in a real xterm with true colour
# under a virtual X server; the keys are typed through that server and the window captured.
# Installs what is missing (as root), as ./run does. Usage: tools/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh screenshots
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIVELHOLM_TESTS=OFF >/dev/null
cmake --build build --target grivelholm-apply
program=$PWD/build/grivelholm-apply
mkdir -p docs

work=$(mktemp -d)
xvfb=""
xterm=""
finish() {
  [ -n "$xterm" ] && kill "$xterm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# A drive C: laid out as the package installs it.
mkdir -p "$work/c/TVK"
cp art/appansi.ans art/app2an.ans "$work/c/"
cp art/app2an.ans "$work/c/TVK/APP2AN.ANS"

# The X server picks a free display and tells its number.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# 80 x 25 cells, no scroll bar, a font that has every box and block glyph; bold is not drawn
# as a bolder font, so the bright colours look as on the PC.
LC_ALL=C.UTF-8 xterm -title grivelholm-apply -geometry 80x25+0+0 -b 0 -fa "DejaVu Sans Mono" \
  -fs 13 -bg black -fg '#AAAAAA' +sb -xrm 'XTerm*allowBoldFonts: false' \
  -xrm 'XTerm*cursorBlink: false' -xrm 'XTerm*boldColors: false' \
  -e env -C "$work/c" COLORTERM=truecolor TERM=xterm-256color GRIVELHOLM_DRIVE_C="$work/c" \
  "$program" &
xterm=$!
window=$(xdotool search --sync --name '^grivelholm-apply$' | head -1)
xdotool windowfocus --sync "$window"
xdotool mousemove 1279 799  # the pointer out of the picture

capture() {
  import -window "$window" "$work/shot.png"
  convert "$work/shot.png" -strip "docs/$1"
  echo "docs/$1"
}

# The report takes five seconds; then the menu.
sleep 7
capture menu.png

# Open the form with D and answer the first seven fields (the bar then has two pieces).
xdotool type --delay 30 d
sleep 1
answers=("Zed/Northern Lights" "Sven-Erik Johansson" "Gothenburg" "Sweden" "+46 31 123456" "19"
         "ACiD, iCE")
for answer in "${answers[@]}"; do
  xdotool type --delay 30 "$answer"
  xdotool key Return
done
# The next field shows its echo too, before Enter.
xdotool type --delay 30 "486DX2-66, 8 MB"
for _ in $(seq 50); do
  lines=$(tr -cd '\n' <"$work/c/DEAD.TXT" 2>/dev/null | wc -c)
  [ "$lines" -ge ${#answers[@]} ] && break
  sleep 0.1
done
sleep 1
capture form.png

xdotool key ctrl+c
wait "$xterm" || true
xterm=""
