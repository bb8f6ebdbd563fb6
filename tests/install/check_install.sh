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
manual=$root/share/man/man1/grivelholm-apply.1.gz
gzip -t "$manual" 2>/dev/null || fail "share/man/man1/grivelholm-apply.1.gz is not a gzip file"
cmp -s <(gzip -dc "$manual") "$build/man/grivelholm-apply.1" ||
  fail "share/man/man1/grivelholm-apply.1.gz is not the manual"
# gzip -n: neither the name nor the time of the file in the header (bytes 4-7 are the time).
[ "$(od -An -tx1 -j3 -N5 "$manual" | tr -d ' ')" = 0000000000 ] ||
  fail "the manual's gzip header keeps a name or a time"

doc=$root/share/doc/grivelholm-apply
[ -s "$doc/README.md" ] || fail "no README.md in share/doc/grivelholm-apply"
# The installed README is the users' one: nothing about building from the source tree.
grep -nE '\./run|\./test|cmake|source tree|@[A-Z_]+@' "$doc/README.md" &&
  fail "the installed README speaks of the source tree"
for picture in $(grep -oE 'docs/[a-z]+\.png' "$doc/README.md" | sort -u); do
  [ -s "$doc/$picture" ] || fail "the README's $picture is not installed"
done
cmp -s <(gzip -dc "$doc/door.md.gz" 2>/dev/null) "$sources/docs/door.md" ||
  fail "share/doc/grivelholm-apply/door.md.gz is not the door notes"
[ "$(od -An -tx1 -j3 -N5 "$doc/door.md.gz" | tr -d ' ')" = 0000000000 ] ||
  fail "the door notes' gzip header keeps a name or a time"
cmp -s "$doc/copyright" "$sources/LICENSE" || fail "share/doc/grivelholm-apply/copyright is not the licence"
cmp -s "$doc/examples/DOOR32.SYS" "$sources/docs/examples/DOOR32.SYS" ||
  fail "the sample DOOR32.SYS is not in share/doc/grivelholm-apply/examples"

data=$root/share/grivelholm-apply
cmp -s "$data/appansi.ans" "$sources/art/appansi.ans" || fail "no appansi.ans in share/grivelholm-apply"
cmp -s "$data/app2an.ans" "$sources/art/app2an.ans" || fail "no app2an.ans in share/grivelholm-apply"
cmp -s "$data/TVK/APP2AN.ANS" "$sources/art/app2an.ans" || fail "no TVK/APP2AN.ANS beside them"
# Nothing lands outside DESTDIR's prefix.
stray=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name opt)
[ -z "$stray" ] || fail "installed outside the prefix: $stray"

[ "$failed" -eq 0 ] && echo "install layout OK"
exit "$failed"
