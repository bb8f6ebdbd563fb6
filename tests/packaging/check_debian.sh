#!/usr/bin/env bash
# debian/changelog's newest entry is the release CMake builds (its upstream part), so that
# the upstream tarball and the Debian source package have one name. A tree without debian/
# (the upstream tarball) skips.
# Usage: check_debian.sh SOURCE_DIR VERSION
set -uo pipefail
sources=$1 version=$2
changelog=$sources/debian/changelog
[ -f "$changelog" ] || { echo "no debian/changelog: skipped"; exit 77; }
newest=$(sed -n '1s/^grivelholm-apply (\([^)]*\)).*/\1/p' "$changelog")
if [ "${newest%-*}" != "$version" ]; then
  echo "FAIL: debian/changelog's newest entry is $newest; the program is release $version"
  exit 1
fi
echo "debian/changelog names release $version ($newest)"
