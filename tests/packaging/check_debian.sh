#!/usr/bin/env bash
# The Debian packaging agrees with the rest of the tree: debian/changelog's newest entry is
# the release CMake builds (its upstream part), so that the upstream tarball and the source
# package have one name, and `tools/setup.sh package` installs every build dependency, so
# that `./run package` builds on a machine that had none of them. A tree without debian/
# (the upstream tarball) skips.
# Usage: check_debian.sh SOURCE_DIR VERSION
set -uo pipefail
sources=$1 version=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
[ -f "$sources/debian/changelog" ] || { echo "no debian/changelog: skipped"; exit 77; }

newest=$(sed -n '1s/^grivelholm-apply (\([^)]*\)).*/\1/p' "$sources/debian/changelog")
[ "${newest%-*}" = "$version" ] ||
  fail "debian/changelog's newest entry is $newest; the program is release $version"

# Build-Depends up to the next field, each name without its version or build profiles;
# debhelper-compat is debhelper's.
wanted=$(sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/{/^Build-Depends:/{s/^Build-Depends://;p;d};/^[A-Z]/d;p}' \
           "$sources/debian/control" |
         tr ',' '\n' | sed -E 's/[[(<].*//; s/^ +//; s/ +$//' | grep -v '^$' |
         sed 's/^debhelper-compat$/debhelper/')
[ -n "$wanted" ] || fail "no Build-Depends found in debian/control"
installed=$(sed -n '/^need_run=(/,/)$/p; /^need_package=(/,/)$/p' "$sources/tools/setup.sh")
for package in $wanted; do
  grep -qE "(\(| )$package( |\))" <<<"$installed" ||
    fail "debian/control builds with $package, which tools/setup.sh package does not install"
done

[ "$failed" -eq 0 ] && echo "debian/ names release $version ($newest); its build dependencies are installed by tools/setup.sh"
exit "$failed"
