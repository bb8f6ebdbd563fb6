#!/usr/bin/env bash
# Builds the Debian source and binary packages of a commit as Debian would: the upstream
# tarball of that commit (tools/upstream_tarball.sh) unpacked on its own in DIR, the
# commit's debian/ added, and dpkg-buildpackage there. The results (.dsc, .orig.tar.xz,
# .debian.tar.xz, .deb, .buildinfo, .changes) land in DIR, the build's output in
# DIR/build.log; the checkout itself is left as it is.
# Usage: tools/build_package.sh COMMIT DIR
set -euo pipefail
commit=$1 dir=$2
cd "$(dirname "$0")/.."
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
tarball=$(tools/upstream_tarball.sh "$commit" "$dir")
version=$(git show "$commit:debian/changelog" | sed -n '1s/^grivelholm-apply (\([^)]*\)).*/\1/p')
upstream=${version%-*}
if [ "$tarball" != "$dir/grivelholm-apply_$upstream.orig.tar.xz" ]; then
  echo "debian/changelog's newest entry ($version) is not the release CMakeLists.txt names" >&2
  exit 1
fi
tree=$dir/grivelholm-apply-$upstream
rm -rf "$tree"
tar -xf "$tarball" -C "$dir"
# debian/ as the commit has it, through an index of its own (the checkout's stays as it is).
index=$(mktemp)
trap 'rm -f "$index"' EXIT
rm -f "$index"
GIT_INDEX_FILE=$index git read-tree --prefix=debian/ "$commit:debian"
GIT_INDEX_FILE=$index git checkout-index -a --prefix="$tree/"
log=$dir/build.log
if ! (cd "$tree" && dpkg-buildpackage -us -uc) >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "dpkg-buildpackage failed; all of its output is in $log" >&2
  exit 1
fi
rm -rf "$tree"
