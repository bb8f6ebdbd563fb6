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
# The source-tree forms of the help and the manual, the package lists read before an
# install (a fresh system knows no package until then), and where bugs go.
for words in "80 columns" "DEAD.TXT" "code page 437" "./run package" "dpkg -i" "man grivelholm-apply" \
             "build/grivelholm-apply --help" "man -l build/man/grivelholm-apply.1" "apt-get update" \
             "issues of the project's source repository"; do
  grep -qF -- "$words" "$readme" || fail "the README does not say $words"
done
grep -qF "apt-get update && apt-get install" "$sources/tools/setup.sh" ||
  fail "tools/setup.sh does not print apt-get update before apt-get install"
# Every command can be run a second time: a directory that is there already is no error.
again=$(grep -nE '(^|&&|;|\|) *mkdir +[^-]' "$readme")
[ -z "$again" ] || fail "mkdir without -p fails when run again:"$'\n'"$again"
# Ctrl+C at the menu acts at the next key, as the program and the manual say.
ctrl_c=$(grep -n 'Ctrl+C' "$readme")
grep -q 'at the menu' <<<"$ctrl_c" || fail "the README does not say when Ctrl+C acts at the menu:"$'\n'"$ctrl_c"
grep -qE '^\| *Error' "$readme" && fail "the error table belongs in the manual"
grep -qE '^ *sudo ' "$readme" && fail "the README uses sudo, which is not on every Debian machine"
lines=$(wc -l <"$readme")
[ "$lines" -le 100 ] || fail "the README has $lines lines; the details belong in docs/"

[ "$failed" -eq 0 ] && echo "README OK"
exit "$failed"
