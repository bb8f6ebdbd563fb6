#!/usr/bin/env bash
# What ./test prints after ctest: each failing test with its output and the list of them,
# where the log is, the tests skipped, and last, passed or not, the plain line
# "tests: N passed, M failed". Every line fits 80 columns. Exits 0 only when no test failed.
# Usage: tools/ctest_summary.sh CTEST_LOG [MORE_WORDS]
set -uo pipefail
log=$1 more=${2:-}
fit80=$(dirname "$0")/fit80

summary=$(grep -E '^[0-9]+% tests passed' "$log")
total=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<<"$summary")
failed=$(sed -nE 's/.* ([0-9]+) tests? failed out of.*/\1/p' <<<"$summary")
skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log")
if [ -z "$total" ] || [ -z "$failed" ]; then
  # ctest itself failed (no tests found, a crash): nothing passed that can be counted.
  echo "ctest gave no summary:"
  tail -5 "$log"
  total=0 failed=1 skipped=0
elif [ "$failed" -gt 0 ]; then
  awk '/\*\*\*(Failed|Exception|Timeout)|Not Run/ { show = 1 }
       /^ *[0-9]+\/[0-9]+ Test +#/ && !/\*\*\*|Not Run/ { show = 0 }
       /The following tests FAILED/ { show = 1 }
       /^Errors while running CTest/ { show = 0 }
       show' "$log"
fi | "$fit80"
{
  echo "Each test's own line is in $log."
  [ -z "$more" ] || echo "$more"
  [ "$skipped" -eq 0 ] || echo "$skipped tests skipped, each with its reason in $log"
  echo "tests: $((total - failed - skipped)) passed, $failed failed"
} | "$fit80"
[ "$failed" -eq 0 ]
