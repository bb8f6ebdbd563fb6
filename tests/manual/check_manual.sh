#!/usr/bin/env bash
# The manual page renders with man, groff has no warning about it, its header names the
# release, it documents every GRIVELHOLM_ setting the program reads, it reads as a Unix
# manual (80 columns, no word cut by hyphenation, "directory"), and its paths are the ones
# of the install prefix.
# Usage: check_manual.sh MANUAL VERSION SOURCE_DIR SAMPLE_SCREENS_DIR
set -uo pipefail
manual=$1 version=$2 sources=$3 samples=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

warnings=$(groff -man -ww -z "$manual" 2>&1) || fail "groff exited with $?"
[ -z "$warnings" ] || fail "groff -man -ww -z warns:"$'\n'"$warnings"

errors_file=$(mktemp)
trap 'rm -f "$errors_file"' EXIT
# Piped, man gives plain text: no bold or underline by overstriking.
rendered=$(LANG=C.UTF-8 LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$manual" 2>"$errors_file") ||
  fail "man -l exited with $?"
errors=$(cat "$errors_file")
[ -z "$errors" ] || fail "man -l complains:"$'\n'"$errors"
# The sections of man-pages(7), in its order; everything else is a subsection of one.
expected_sections="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS ENVIRONMENT FILES NOTES BUGS
EXAMPLES AUTHORS REPORTING_BUGS COPYRIGHT SEE_ALSO"
sections=$(grep -E '^[A-Z][A-Z ]*[A-Z]$' <<<"$rendered" | tr ' ' _ | tr '\n' ' ')
[ "$(echo $sections)" = "$(echo $expected_sections)" ] ||
  fail "the sections are not those of man-pages(7) in its order:"$'\n'"  got:  $sections"$'\n'"  want: $(echo $expected_sections)"
synopsis=$(sed -n '/^SYNOPSIS$/,/^[A-Z]/p' <<<"$rendered")
for option in -h --help -V --version --door; do
  grep -qE -- "(^|[][ |])$option([][ |]|$)" <<<"$synopsis" || fail "the SYNOPSIS does not show $option"
done
# A reader who follows the page must reach someone: no address that cannot be delivered.
dead=$(grep -nE '[^[:space:]]+@[^[:space:]]+\.(invalid|example|test|localhost)\b' <<<"$rendered")
[ -z "$dead" ] || fail "an address that cannot be delivered:"$'\n'"$dead"

wide=$(LC_ALL=C.UTF-8; while IFS= read -r line; do
         [ ${#line} -le 80 ] || echo "${#line} columns: $line"
       done <<<"$rendered")
[ -z "$wide" ] || fail "lines wider than 80 columns at MANWIDTH=80:"$'\n'"$wide"
# A word cut at the end of a line ends in a hyphen right after a letter.
cut=$(grep -E '[[:alpha:]](-|‐)$' <<<"$rendered")
[ -z "$cut" ] || fail "words cut by hyphenation:"$'\n'"$cut"
folder=$(grep -inw 'folders\?' <<<"$rendered")
[ -z "$folder" ] || fail "\"folder\" where a Unix manual says directory:"$'\n'"$folder"

header=$(grep -m1 '^\.TH ' "$manual")
grep -qF "\"grivelholm\\-apply $version\"" <<<"$header" ||
  fail "the .TH line does not name release $version: $header"
unfilled=$(grep -n '@[A-Z_]*@' "$manual")
[ -z "$unfilled" ] || fail "placeholders left unfilled:"$'\n'"$unfilled"
grep -qF "$samples/" <<<"$rendered" || fail "FILES does not name the sample screens at $samples"

for setting in $(grep -rhoE '"GRIVELHOLM_[A-Z0-9_]+"' "$sources" | tr -d '"' | sort -u); do
  grep -qF "$setting" <<<"$rendered" || fail "$setting is read by the program but not in the manual"
done
for option in --help -h --version -V; do
  grep -qE -- "(^|[ ,])$option([ ,]|$)" <<<"$rendered" || fail "the option $option is not in the manual"
done

[ "$failed" -eq 0 ] && echo "manual page OK"
exit "$failed"
