#!/usr/bin/env bash
# The tests' own screen files and their cells are what tests/data/art/make_fixtures.py makes:
# none was edited by hand, and none is missing or left over.
# Usage: check_fixtures.sh SOURCE_DIR PYTHON3
set -uo pipefail
data=$1/tests/data python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$data/art/make_fixtures.py" "$work" >/dev/null || { echo "FAIL: make_fixtures.py failed"; exit 1; }
failed=0
for dir in art screens; do
  # The script itself is the one file of art/ it does not write.
  if ! diff -r -q -x make_fixtures.py -x __pycache__ "$data/$dir" "$work/$dir"; then
    echo "FAIL: tests/data/$dir differs from what make_fixtures.py makes"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "fixtures OK"
exit "$failed"
