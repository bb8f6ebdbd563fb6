#!/usr/bin/env bash
# Every test is named for what it checks: no parameterised case is known only by its index
# or by the bytes of its parameter, so that a result line reads as a sentence.
# Usage: check_test_names.sh BUILD_DIR
set -uo pipefail
names=$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "FAIL: ctest lists no tests"; exit 1; }
bad=$(grep -E 'GetParam|/[0-9]+$|[<>]' <<<"$names")
if [ -n "$bad" ]; then
  echo "FAIL: tests named by an index or by their parameter's bytes:"
  echo "$bad"
  exit 1
fi
echo "$(wc -l <<<"$names") test names OK"
