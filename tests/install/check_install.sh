#!/usr/bin/env bash
# `cmake --install` with a prefix and DESTDIR puts every file in its GNU place, and the sample
# screens form a drive C: (the menu and the form beside TVK/APP2AN.ANS, the form's copy).
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 sources=$2
stage=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$stage" "$log"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

DESTDIR="$stage" cmake --install "$build" --prefix /opt/gh >"$log" 2>&1 ||
  { cat "$log"; echo "FAIL: cmake --install"; exit 1; }
root=$stage/opt/gh
[ -x "$root/bin/grivelholm-apply" ] || fail "no bin/grivelholm-apply"
cmp -s "$root/share/man/man1/grivelholm-apply.1" "$sources/man/grivelholm-apply.1" ||
  fail "share/man/man1/grivelholm-apply.1 is not the manual"
cmp -s "$root/share/doc/grivelholm-apply/README.md" "$sources/README.md" ||
  fail "share/doc/grivelholm-apply/README.md is not the README"
for picture in $(grep -oE 'docs/[a-z]+\.png' "$sources/README.md" | sort -u); do
  [ -s "$root/share/doc/grivelholm-apply/$picture" ] || fail "the README's $picture is not installed"
done
data=$root/share/grivelholm-apply
cmp -s "$data/appansi.ans" "$sources/art/appansi.ans" || fail "no appansi.ans in share/grivelholm-apply"
cmp -s "$data/app2an.ans" "$sources/art/app2an.ans" || fail "no app2an.ans in share/grivelholm-apply"
cmp -s "$data/TVK/APP2AN.ANS" "$sources/art/app2an.ans" || fail "no TVK/APP2AN.ANS beside them"
# Nothing lands outside DESTDIR's prefix.
stray=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name opt)
[ -z "$stray" ] || fail "installed outside the prefix: $stray"

[ "$failed" -eq 0 ] && echo "install layout OK"
exit "$failed"
