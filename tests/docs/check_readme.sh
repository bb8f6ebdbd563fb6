#!/usr/bin/env bash
# The README stays a newcomer's page: every file it links is there, it names the window and
# the answer file's text, and the reference (the error table) stays in the manual.
# Usage: check_readme.sh SOURCE_DIR
set -uo pipefail
sources=$1
readme=$sources/README.md
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for target in $(grep -oE '\]\([^)#]+\)' "$readme" | sed -E 's/^\]\(//; s/\)$//' | grep -v '://'); do
  [ -e "$sources/$target" ] || fail "the README links $target, which is not there"
done
for words in "80 columns" "DEAD.TXT" "code page 437" "./run package" "dpkg -i" "man grivelholm-apply"; do
  grep -qF -- "$words" "$readme" || fail "the README does not say $words"
done
grep -qE '^\| *Error' "$readme" && fail "the error table belongs in the manual"
grep -qE '^ *sudo ' "$readme" && fail "the README uses sudo, which is not on every Debian machine"
lines=$(wc -l <"$readme")
[ "$lines" -le 100 ] || fail "the README has $lines lines; the details belong in docs/"

[ "$failed" -eq 0 ] && echo "README OK"
exit "$failed"
