#!/usr/bin/env bash
# The manual page renders with man, groff has no warning about it, its header names the
# release, and it documents every GRIVELHOLM_ setting the program reads.
# Usage: check_manual.sh MANUAL VERSION SOURCE_DIR
set -uo pipefail
manual=$1 version=$2 sources=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }

warnings=$(groff -man -ww -z "$manual" 2>&1) || fail "groff exited with $?"
[ -z "$warnings" ] || fail "groff -man -ww -z warns:"$'\n'"$warnings"

errors_file=$(mktemp)
trap 'rm -f "$errors_file"' EXIT
rendered=$(MANWIDTH=80 man -l "$manual" 2>"$errors_file") || fail "man -l exited with $?"
errors=$(cat "$errors_file")
[ -z "$errors" ] || fail "man -l complains:"$'\n'"$errors"
for section in NAME SYNOPSIS DESCRIPTION KEYS FILES ENVIRONMENT "EXIT STATUS" DIAGNOSTICS \
               "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || fail "no section $section in the rendered page"
done

header=$(grep -m1 '^\.TH ' "$manual")
grep -qF "\"grivelholm\\-apply $version\"" <<<"$header" ||
  fail "the .TH line does not name release $version: $header"

for setting in $(grep -rhoE '"GRIVELHOLM_[A-Z0-9_]+"' "$sources" | tr -d '"' | sort -u); do
  grep -qF "$setting" <<<"$rendered" || fail "$setting is read by the program but not in the manual"
done

[ "$failed" -eq 0 ] && echo "manual page OK"
exit "$failed"
