#!/usr/bin/env bash
# Builds the Debian source and binary packages of a commit as Debian would: the upstream
# tarball of that commit (tools/upstream_tarball.sh), unpacked on its own in DIR, and
# dpkg-buildpackage there. The results (.dsc, .orig.tar.xz, .debian.tar.xz, .deb, .changes)
# land in DIR; the build's output in DIR/build.log. The checkout itself is left untouched.
# Usage: tools/build_package.sh COMMIT DIR
set -euo pipefail
commit=$1 dir=$2
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
upstream=${version%-*}
tarball=$("$top/tools/upstream_tarball.sh" "$commit" "$dir")
rm -rf "$dir/grivelholm-apply-$upstream"
tar -xf "$tarball" -C "$dir"
log=$dir/build.log
if ! (cd "$dir/grivelholm-apply-$upstream" && dpkg-buildpackage -us -uc) >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "dpkg-buildpackage failed; all of its output is in $log" >&2
  exit 1
fi
rm -rf "$dir/grivelholm-apply-$upstream"
