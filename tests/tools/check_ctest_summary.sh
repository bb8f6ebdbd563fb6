#!/usr/bin/env bash
# ./test's closing report: passed or failed, it ends on the plain "tests: N passed, M
# failed" line, counts skipped tests apart, shows each failing test's output, and no line is
# wider than 80 columns, however long the test names, the output or its tabs and glyphs.
# Usage: check_ctest_summary.sh SOURCE_DIR
set -uo pipefail
summary=$1/tools/ctest_summary.sh
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

long=Files/SceneArtTest.AFileWithSauceShowsItsArtAndNothingElseWhateverTheColourModeIs/OurFixtures
dots=$(printf '.%.0s' $(seq 60))
cat >"$work/passed.log" <<LOG
Test project /build-test
    Start 1: $long
1/3 Test #1: $long $dots   Passed    0.05 sec
    Start 2: Files/SceneArtTest.Other/ThirdPartyArt
2/3 Test #2: Files/SceneArtTest.Other/ThirdPartyArt $dots***Skipped   0.01 sec
3/3 Test #3: ManualPage $dots   Passed    0.26 sec

100% tests passed, 0 tests failed out of 3

Total Test time (real) =   0.32 sec

The following tests did not run:
	  2 - Files/SceneArtTest.Other/ThirdPartyArt (Skipped)
LOG
screen=$(printf '▄%.0s' $(seq 80))
cat >"$work/failed.log" <<LOG
Test project /build-test
1/3 Test #1: ManualPage $dots   Passed    0.26 sec
2/3 Test #2: $long $dots***Failed    0.23 sec
[ RUN      ] $long
./tests/terminal/screen_files_test.cpp:46: Failure
Expected equality of these values:$(printf '\t\t')the value held by a test after a tab or two, and then some more words
 1|$screen
[  FAILED  ] $long (189 ms)
3/3 Test #3: InstallLayout $dots   Passed    0.16 sec

67% tests passed, 1 tests failed out of 3

Total Test time (real) =   0.32 sec

The following tests FAILED:
	  2 - $long (Failed)
Errors while running CTest
LOG

widest() {
  perl -ne 'chomp; utf8::decode($_); 1 while s/\t/" " x (8 - length($`) % 8)/e;
            $w = length($_) if length($_) > $w; END { print $w + 0 }'
}
check() {
  local name=$1 status=$2 last=$3
  local out
  out=$("$summary" "$work/$name.log" "./test took 1 min 2 s.")
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status"
  [ "$(tail -n 1 <<<"$out")" = "$last" ] ||
    fail "$name: the last line is \"$(tail -n 1 <<<"$out")\", not \"$last\""
  local width
  width=$(widest <<<"$out")
  [ "$width" -le 80 ] || fail "$name: a line of $width columns:"$'\n'"$out"
  printf '%s\n' "$out" >"$work/$name.out"
}
check passed 0 "tests: 2 passed, 0 failed"
grep -q "^1 tests skipped" "$work/passed.out" || fail "passed: the skipped test is not counted"
check failed 1 "tests: 2 passed, 1 failed"
grep -q "Expected equality" "$work/failed.out" || fail "failed: the failing test's output is not shown"
grep -q "ManualPage" "$work/failed.out" && fail "failed: a passing test's line is shown"
grep -q "the value held" "$work/failed.out" || fail "failed: the words after the tabs are lost"

[ "$failed" -eq 0 ] && echo "ctest summary OK"
exit "$failed"
