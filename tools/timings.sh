#!/usr/bin/env bash
# Measures how long the README's two commands take in a fresh clone of HEAD (the Debian
# packages already installed) and writes the figures into the README between its timings
# markers. Usage: tools/timings.sh
set -euo pipefail
cd "$(dirname "$0")/.."
clone=$(mktemp -d)
trap 'rm -rf "$clone"' EXIT
git clone -q . "$clone/grivelholm-apply"
log=$clone/log
# The seconds a command takes; a failing command stops the script with its output.
seconds() {
  local start=$SECONDS
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "$* failed" >&2; exit 1; }
  echo $((SECONDS - start))
}
spoken() { local s=$1; if [ "$s" -lt 60 ]; then echo "$s s"; else echo "$((s / 60)) min $((s % 60)) s"; fi; }
build=$(cd "$clone/grivelholm-apply" && seconds ./run build)
tests=$(cd "$clone/grivelholm-apply" && seconds ./test)
text="In a fresh clone, with the packages already installed, \`./run\` takes $(spoken "$build") to build
before the program starts and \`./test\` takes $(spoken "$tests") (measured on $(date -u +%Y-%m-%d), $(nproc) cores)."
awk -v text="$text" '
  /<!-- timings:/ { print; print text; skip = 1; next }
  /<!-- \/timings -->/ { skip = 0 }
  !skip' README.md >README.md.new
mv README.md.new README.md
echo "$text"
