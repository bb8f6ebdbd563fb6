#!/usr/bin/env bash
# Every failure location is one call's: no two constants have the same part and position,
# and each constant is named at one call, not through another name nor at a second call,
# so that an error line tells which call failed.
# Usage: check_failure_locations.sh SOURCE_DIR
set -uo pipefail
src="$1/src"
pattern='FailureLocation [A-Z_][A-Z0-9_]*[{]([a-z]+::)?[A-Z_]+, *[0-9]+[}]'
declared=$(grep -rhoE "$pattern" "$src" | sed -E 's/.*FailureLocation ([A-Z0-9_]+)[{]([a-z]+::)?([A-Z_]+), *([0-9]+)[}]/\1 \3 \4/')
[ -n "$declared" ] || { echo "FAIL: no failure locations found in $src"; exit 1; }
failed=0
shared=$(awk '{print $2, $3}' <<<"$declared" | sort | uniq -d)
if [ -n "$shared" ]; then
  echo "FAIL: locations given to more than one constant (part, position):"
  while read -r part position; do
    echo "  $part $position: $(awk -v p="$part" -v n="$position" '$2 == p && $3 == n {print $1}' \
      <<<"$declared" | tr '\n' ' ')"
  done <<<"$shared"
  failed=1
fi
aliases=$(grep -rnE 'FailureLocation [A-Z_][A-Z0-9_]* *= *[A-Z_]' "$src" | grep -v 'NO_LOCATION')
if [ -n "$aliases" ]; then
  echo "FAIL: locations named through another name:"
  echo "$aliases"
  failed=1
fi
while read -r name _; do
  uses=$(($(grep -rwo "$name" "$src" | wc -l) - 1))
  if [ "$uses" -ne 1 ]; then
    echo "FAIL: $name is named at $uses calls, not one:"
    grep -rnw "$name" "$src" | grep -v "FailureLocation $name{"
    failed=1
  fi
done <<<"$declared"
[ "$failed" -eq 0 ] || exit 1
echo "$(wc -l <<<"$declared") failure locations, each one call's"
