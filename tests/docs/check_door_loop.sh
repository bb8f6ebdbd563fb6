#!/usr/bin/env bash
# The loop docs/door.md gives for collecting the applications works for every caller's
# directory the program makes, and for those earlier versions made: names that begin with
# '-' included, which a tool would take for an option.
# Usage: check_door_loop.sh SOURCE_DIR
set -uo pipefail
guide=$1/docs/door.md
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The code block that follows "To collect the applications:", without its cd to the drive.
loop=$(awk '/^To collect the applications:/ { found = 1; next }
            found && /^```/ { if (inside) exit; inside = 1; next }
            inside' "$guide" | grep -v '^cd ')
[ -n "$loop" ] || { echo "FAIL: docs/door.md has no loop after \"To collect the applications:\""; exit 1; }

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
# Answers in code page 437 with CR LF, as the program writes them: "Jöns" and "Ada".
for folder in JONS-7 COUNTESS_ADA-4 __HELP-7 _C-3 -C-3 --HELP-8; do
  mkdir "$drive/$folder"
  printf 'J\224ns\r\nAda\r\n' >"$drive/$folder/DEAD.TXT"
done
out=$(cd "$drive" && bash -c "$loop" 2>"$drive.err")
status=$?
errors=$(cat "$drive.err"); rm -f "$drive.err"
[ "$status" -eq 0 ] || fail "the loop ended with status $status"
[ -z "$errors" ] || fail "the loop complained:"$'\n'"$errors"
for folder in JONS-7 COUNTESS_ADA-4 __HELP-7 _C-3 -C-3 --HELP-8; do
  grep -qxF -- "== $folder" <<<"$out" || fail "the loop does not name $folder:"$'\n'"$out"
done
count=$(grep -cxF 'Jöns' <<<"$out")
[ "$count" -eq 6 ] || fail "the loop gave $count of 6 applications in UTF-8 without CR:"$'\n'"$out"

[ "$failed" -eq 0 ] && echo "door collection loop OK"
